/*
 * Turns a client size and measured text widths into window rectangles, and a step count into a
 * filled width and percentage. Text and bar hang from the top edge, the buttons stand on the
 * bottom edge, and the log box gets the space between. No state is kept between calls.
 */
#include "export/shared/tarvo_progress_layout.h"

#include <cmath>

namespace {

int32_t RoundToNearest(double value) { return static_cast<int32_t>(std::floor(value + 0.5)); }

window_rect ButtonEndingAt(int32_t right, int32_t width, int32_t top, int32_t bottom)
{
    return {right - width, top, right, bottom};
}

} // namespace

progress_layout LayoutProgressWindow(const progress_layout_input& input)
{
    const int32_t h = input.TextHeight;
    const int32_t third = h / 3;
    const int32_t half = h / 2;
    const int32_t width = input.ClientWidth;
    const int32_t height = input.ClientHeight;

    progress_layout layout;
    layout.TextLeft = third;
    layout.TextTop = third;
    layout.TextRight = width - third;
    layout.Bar = {layout.TextLeft, 3 * h + half, layout.TextRight, 5 * h};

    const int32_t buttons_bottom = height - half;
    // Multiplying before dividing keeps the quarter: a text height of 13 gives 65 / 4 = 16, not 5
    // * 3 = 15.
    const int32_t buttons_top = buttons_bottom - 5 * h / 4;
    layout.Cancel = ButtonEndingAt(layout.TextRight, input.CancelTextWidth + 40, buttons_top, buttons_bottom);
    // Placed leftwards from Cancel, so Cancel must be laid out first.
    layout.Minimize = ButtonEndingAt(layout.Cancel.Left - half, input.MinimizeTextWidth + 40, buttons_top,
                                     buttons_bottom);
    layout.CloseWhenComplete = {layout.TextLeft, buttons_top,
                                layout.TextLeft + input.CloseWhenCompleteTextWidth + 30, buttons_bottom};

    layout.LogBox = {layout.TextLeft, 5 * h + half, layout.TextRight, buttons_top - half};
    layout.RightStrip = {layout.TextRight, 0, width, height};
    layout.BottomStrip = {0, buttons_bottom, width, height};
    return layout;
}

progress_bar_fill FillProgressBar(window_rect inner, int32_t current, int32_t total)
{
    if (current > total)
        current = total;
    double fraction = total != 0 ? static_cast<double>(current) / total : 0.0;
    if (fraction < 0.0)
        fraction = 0.0;
    if (fraction > 1.0)
        fraction = 1.0;

    progress_bar_fill fill;
    fill.Current = current;
    // Step 1 of 3 in a bar from 10 to 210 fills 66.7 pixels, rounded to 67, so FilledRight is 77
    // and Percent 33.
    fill.FilledRight = inner.Left + RoundToNearest((inner.Right - inner.Left) * fraction);
    fill.Percent = RoundToNearest(fraction * 100.0);
    return fill;
}
