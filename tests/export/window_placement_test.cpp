#include "export/shared/tarvo_window_placement.h"

#include <gtest/gtest.h>

TEST(WindowPlacement, CentresOverTheParentWithHalvesTruncatedTowardZero)
{
    struct
    {
        window_rect Parent;
        int32_t Width, Height;
        window_placement Expected;
    } cases[] = {
        {{100, 50, 901, 651}, 640, 480, {180, 110, 640, 480}},
        {{0, 0, 1280, 1024}, 600, 400, {340, 312, 600, 400}},
        // Larger than the parent: nothing is clamped, the window starts left of and above it.
        {{10, 10, 110, 60}, 301, 201, {-90, -65, 301, 201}},
        // A parent of negative extent halves toward zero, not toward minus infinity.
        {{100, 100, 99, 97}, 3, 3, {99, 98, 3, 3}},
    };
    for (const auto& c : cases)
    {
        window_placement got = CenterOverRect(c.Parent, c.Width, c.Height);
        EXPECT_EQ(got.X, c.Expected.X);
        EXPECT_EQ(got.Y, c.Expected.Y);
        EXPECT_EQ(got.Width, c.Expected.Width);
        EXPECT_EQ(got.Height, c.Expected.Height);
    }
}
