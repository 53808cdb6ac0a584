#pragma once
// TGA files: uncompressed true colour, rows bottom-up without padding.

#include "rt/image/tarvo_pixel_layout.h"

#include <cstdint>

// The file holds destLayout's pixels; the descriptor names its alpha bits. False, with nothing
// written, for a side below 1 or above 65535 (the header's 16 bits).
bool WriteTGAFile(const char* fileName, int32_t width, int32_t height, const pixel_layout* sourceLayout,
                  int32_t sourceStride, const void* sourcePixels, const pixel_layout* destLayout);
