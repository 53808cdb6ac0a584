/*
 * Checks the calculations behind a settings pane: which rows show, where a row's controls go,
 * where a scroll request lands, and how setting paths and trackbar tips are formed. The row and
 * path tests take settings from groups built through SettingsContext, while placement and
 * scrolling work on plain numbers. ShownRows carries state from row to row, since whether a
 * separator shows depends on the last row that was shown.
 */
#include "settings_fixture.h"

#include "export/shared/tarvo_pane_layout.h"
#include "export/shared/tarvo_requester_lookup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The ids of the rows a pane would show, in order.
std::vector<uint32_t> ShownRows(const requester* group, uint32_t detailLevel)
{
    std::vector<uint32_t> ids;
    const setting* previous = nullptr;
    for (const setting* at = group->FirstSetting; at; at = at->Next)
    {
        if (!IsPaneRowShown(at, detailLevel, previous))
            continue;
        ids.push_back(at->Id);
        // Moves on only for shown rows. A hidden setting therefore does not part two separators,
        // because the second is still compared with the first.
        previous = at;
    }
    return ids;
}

} // namespace

TEST(PaneRows, DetailLevelAndSeparatorsThatWouldTouch)
{
    SettingsContext context;
    requester* mesh = context.Build(BuildMeshSettingsTemplate);
    std::vector<uint32_t> simple = ShownRows(mesh, 0);
    // Must stop the test here, as the first two ids are indexed next.
    ASSERT_GE(simple.size(), 2u);
    EXPECT_EQ(simple[0], 75u);
    EXPECT_EQ(simple[1], 80u);
    for (uint32_t id : simple)
        EXPECT_EQ(FindSettingById(mesh, id)->DetailLevel, 0u) << id;
    EXPECT_GT(ShownRows(mesh, 1).size(), simple.size());

    // Two separators with only hidden settings between them show as one.
    requester* group = context.NewGroup(500, "Rows");
    NewSeparatorSetting(group, 1);
    NewBoolSetting(group, 2, 1, "Advanced", 0, nullptr);
    NewSeparatorSetting(group, 3);
    NewBoolSetting(group, 4, 0, "Plain", 0, nullptr);
    NewSeparatorSetting(group, 5);
    // At level 0 setting 2 is hidden, so separator 3 would touch 1 and is dropped; 5 stays because
    // 4 lies before it, though nothing follows. At level 1 setting 2 shows and keeps 1 and 3
    // apart.
    EXPECT_EQ(ShownRows(group, 0), (std::vector<uint32_t>{1, 4, 5}));
    EXPECT_EQ(ShownRows(group, 1), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

TEST(PaneRows, RowPlacementIndentsCentresAndShares)
{
    pane_metrics metrics;
    EXPECT_EQ(PaneRowLeft(metrics, 0, 0), 3);
    // The margin is 3 and each level adds 8, so 3 + 2 * 8 = 19. The last argument takes levels off
    // again, giving 11 on the next line.
    EXPECT_EQ(PaneRowLeft(metrics, 2, 0), 19);
    EXPECT_EQ(PaneRowLeft(metrics, 2, 1), 11);
    EXPECT_EQ(PaneRowLeft(metrics, 0, 1), 3) << "never left of the margin";

    // lock, label, growing edit, growing trackbar across 0..300
    pane_row_control row[] = {
        {40, 20, false, true}, {50, 16, false, false}, {30, 22, true, false}, {30, 30, true, false}};
    int32_t next = LayoutPaneRow(metrics, 10, 300, 100, row, 4);
    // The next row starts below the tallest control, 30 high, plus a gap of 3.
    EXPECT_EQ(next, 100 + 30 + 3);
    EXPECT_EQ(row[0].X, 300 - 40 - 6 + 3) << "lock right-aligned";
    EXPECT_EQ(row[1].X, 10);
    EXPECT_EQ(row[2].X, 10 + 50 + 3);
    // Left over: 254 for the flowing controls less 50 fixed and two gaps.
    EXPECT_EQ(row[2].PlacedWidth, (254 - 10 - 50 - 6) / 2);
    EXPECT_EQ(row[3].PlacedWidth, row[2].PlacedWidth);
    EXPECT_EQ(row[3].X, row[2].X + row[2].PlacedWidth + 3);
    // Compared at double size so that no half pixel is lost to integer division; the label of
    // height 16 sits at 107, and 214 + 16 = 230.
    for (const pane_row_control& control : row)
        EXPECT_EQ(control.Y * 2 + control.Height, 2 * 100 + 30) << "centred on the row";

    EXPECT_EQ(PaneContentHeight(metrics, 133, true), 139);
    EXPECT_EQ(PaneContentHeight(metrics, 133, false), 0);
    EXPECT_EQ(RangeTickFrequency(0, 12), 1);
    EXPECT_EQ(RangeTickFrequency(0, 100), 10);
    // A range with a single position still gets a frequency of 1, not 0.
    EXPECT_EQ(RangeTickFrequency(5, 5), 1);
}

TEST(PaneScroll, RequestsStayWithinTheRange)
{
    struct
    {
        // Position, visible length and full length. The furthest position is full less visible,
        // 400 - 100 = 300, or 0 when everything fits. A line moves 10 and a page moves the visible
        // length, so page down from 250 stops at 300 instead of 350.
        pane_scroll_axis Axis;
        pane_scroll_request Request;
        // Matters for thumb requests alone; the other rows leave it 0.
        int32_t Thumb;
        int32_t Expected;
    } cases[] = {
        {{0, 100, 400}, pane_scroll_request::line_down, 0, 10},
        {{5, 100, 400}, pane_scroll_request::line_up, 0, 0},
        {{250, 100, 400}, pane_scroll_request::page_down, 0, 300},
        {{150, 100, 400}, pane_scroll_request::page_up, 0, 50},
        {{0, 100, 400}, pane_scroll_request::thumb, 120, 120},
        {{0, 100, 400}, pane_scroll_request::thumb, 999, 300},
        {{80, 100, 400}, pane_scroll_request::top, 0, 0},
        {{0, 100, 400}, pane_scroll_request::bottom, 0, 300},
        {{0, 500, 400}, pane_scroll_request::bottom, 0, 0},
        {{0, 500, 400}, pane_scroll_request::line_down, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScrollTarget(c.Axis, c.Request, c.Thumb), c.Expected)
            << (int)c.Request << " from " << c.Axis.Position;

    // The content shrank under a scrolled pane: 280 is now beyond 300 - 100.
    pane_scroll_axis shrunk = {280, 100, 300};
    ClampScrollAxis(&shrunk);
    EXPECT_EQ(shrunk.Position, 200);
}

TEST(PaneEdits, PathsAndTrackbarTips)
{
    uint32_t ids[32];
    pane_option_hop hops[] = {{185, 177}};
    // A hop contributes both its ids and the setting's own id comes last.
    ASSERT_EQ(MakeSettingPath(32, ids, hops, 1, 158), 3u);
    EXPECT_EQ(std::vector<uint32_t>(ids, ids + 3), (std::vector<uint32_t>{185, 177, 158}));
    EXPECT_EQ(MakeSettingPath(32, ids, nullptr, 0, 99), 1u);
    EXPECT_EQ(ids[0], 99u);
    EXPECT_EQ(MakeSettingPath(2, ids, hops, 1, 158), 2u) << "cut at the capacity";

    SettingsContext context;
    requester* texture = context.Build(BuildTextureSettingsTemplate);
    setting* width = FindSettingById(texture, 13);
    char tip[16];
    std::string tips;
    // Both ends are included. Each position shows a power of two, so thirteen positions run from 1
    // to 4096.
    for (int32_t position = width->Value.Range.Minimum; position <= width->Value.Range.Maximum; ++position)
    {
        FormatTrackbarTip(width, position, tip, sizeof(tip));
        tips += std::string(tip) + " ";
    }
    EXPECT_EQ(tips, "1 2 4 8 16 32 64 128 256 512 1024 2048 4096 ");
}
