/*
 * Centres a window of a given size over a parent rectangle, in the parent's coordinates.
 */
#include "export/shared/tarvo_window_placement.h"

window_placement CenterOverRect(window_rect parent, int32_t width, int32_t height)
{
    int32_t parent_width = parent.Right - parent.Left;
    int32_t parent_height = parent.Bottom - parent.Top;
    window_placement placement;
    // A parent from 100 to 500 and a width of 300 give 100 + 200 - 150 = 150.
    placement.X = parent.Left + parent_width / 2 - width / 2;
    placement.Y = parent.Top + parent_height / 2 - height / 2;
    placement.Width = width;
    placement.Height = height;
    return placement;
}
