#include "export/shared/tarvo_progress_layout.h"

#include <gtest/gtest.h>

namespace {

void ExpectRect(const window_rect& got, const window_rect& expected, const char* what)
{
    EXPECT_EQ(got.Left, expected.Left) << what;
    EXPECT_EQ(got.Top, expected.Top) << what;
    EXPECT_EQ(got.Right, expected.Right) << what;
    EXPECT_EQ(got.Bottom, expected.Bottom) << what;
}

} // namespace

TEST(ProgressLayout, PlacesTextBarButtonsLogBoxAndStrips)
{
    // Text height 16: a third is 5, a half 8; the buttons are 20 high, ending 8 above the bottom.
    progress_layout_input input = {584, 362, 16, 110, 130, 35};
    progress_layout layout = LayoutProgressWindow(input);
    EXPECT_EQ(layout.TextLeft, 5);
    EXPECT_EQ(layout.TextTop, 5);
    EXPECT_EQ(layout.TextRight, 579);
    ExpectRect(layout.Bar, {5, 56, 579, 80}, "bar");
    ExpectRect(layout.Cancel, {504, 334, 579, 354}, "cancel");
    ExpectRect(layout.Minimize, {326, 334, 496, 354}, "minimize");
    ExpectRect(layout.CloseWhenComplete, {5, 334, 145, 354}, "close when complete");
    ExpectRect(layout.LogBox, {5, 88, 579, 326}, "log box");
    ExpectRect(layout.RightStrip, {579, 0, 584, 362}, "right strip");
    ExpectRect(layout.BottomStrip, {0, 354, 584, 362}, "bottom strip");
}

TEST(ProgressLayout, TextHeightsThatDoNotDivideEvenly)
{
    // Height 13: third 4, half 6, five quarters 16; bar from 45 to 65.
    progress_layout layout = LayoutProgressWindow({500, 300, 13, 100, 120, 40});
    ExpectRect(layout.Bar, {4, 45, 496, 65}, "bar");
    ExpectRect(layout.Cancel, {416, 278, 496, 294}, "cancel");
    ExpectRect(layout.LogBox, {4, 71, 496, 272}, "log box");
}

TEST(ProgressBar, FillsByTheClampedFraction)
{
    const window_rect inner = {10, 0, 110, 20}; // 100 pixels wide
    struct
    {
        int32_t Current, Total;
        progress_bar_fill Expected;
    } cases[] = {
        {0, 4, {0, 10, 0}},    {1, 3, {1, 43, 33}}, // 33.3 pixels and per cent round down
        {2, 3, {2, 77, 67}}, // 66.7 rounds up
        {1, 8, {1, 23, 13}}, // 12.5 rounds half up
        {4, 4, {4, 110, 100}}, {7, 4, {4, 110, 100}}, // past the total: clamped, full bar
        {5, 0, {0, 10, 0}}, // no total: empty at 0 % whatever the step
        {0, 0, {0, 10, 0}},    {-3, 4, {-3, 10, 0}}, // never paints left of the bar
    };
    for (const auto& c : cases)
    {
        progress_bar_fill fill = FillProgressBar(inner, c.Current, c.Total);
        EXPECT_EQ(fill.Current, c.Expected.Current) << c.Current << " of " << c.Total;
        EXPECT_EQ(fill.FilledRight, c.Expected.FilledRight) << c.Current << " of " << c.Total;
        EXPECT_EQ(fill.Percent, c.Expected.Percent) << c.Current << " of " << c.Total;
    }
}
