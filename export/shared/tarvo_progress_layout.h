#pragma once
// Where the progress window's parts go and how full its bar is, computed from measured
// text sizes so that the arithmetic is checked without a window.
#include "export/shared/tarvo_window_placement.h"

struct progress_layout_input
{
    int32_t ClientWidth;
    int32_t ClientHeight;
    int32_t TextHeight; // character height of the dialog font
    int32_t CloseWhenCompleteTextWidth;
    int32_t MinimizeTextWidth;
    int32_t CancelTextWidth;
};

struct progress_layout
{
    // The three text lines run from TextLeft to TextRight, starting at TextTop.
    int32_t TextLeft;
    int32_t TextTop;
    int32_t TextRight;
    window_rect Bar;
    window_rect CloseWhenComplete;
    window_rect Minimize;
    window_rect Cancel;
    window_rect LogBox;
    // Filled on every paint: nothing else covers them.
    window_rect RightStrip;
    window_rect BottomStrip;
};

progress_layout LayoutProgressWindow(const progress_layout_input& input);

struct progress_bar_fill
{
    int32_t Current; // current step, clamped to the total
    int32_t FilledRight; // the filled part runs from the inner left edge to here
    int32_t Percent;
};

// Total 0 shows an empty bar at 0 %; a current step past the total shows a full bar. The
// fraction is also kept within 0 to 1 for negative steps, which would otherwise paint the
// filled part left of the bar.
progress_bar_fill FillProgressBar(window_rect inner, int32_t current, int32_t total);
