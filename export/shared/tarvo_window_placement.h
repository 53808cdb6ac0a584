#pragma once
// Window geometry that needs no window: rectangles and centring, so the arithmetic is
// checked in every build and the Win32 side only feeds it measured values.
#include <cstdint>

struct window_rect
{
    int32_t Left;
    int32_t Top;
    int32_t Right;
    int32_t Bottom;
};

struct window_placement
{
    int32_t X;
    int32_t Y;
    int32_t Width;
    int32_t Height;
};

// Centres a width x height window over the parent rectangle. Halves truncate toward zero
// and nothing is clamped, so a window larger than its parent may start left of or above it.
window_placement CenterOverRect(window_rect parent, int32_t width, int32_t height);
