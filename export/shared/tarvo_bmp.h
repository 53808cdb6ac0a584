#pragma once
// BMP files: a 40-byte information header, rows bottom-up, each padded to 4 bytes.

#include "rt/image/tarvo_pixel_layout.h"

#include <cstdint>

// The file holds destLayout's pixels, 8 × BytesPerPixel bits each. True when every write
// succeeded; false, with nothing written, for a side below 1 or a file past 2^31 bytes.
bool WriteBMPFile(const char* fileName, int32_t width, int32_t height, const pixel_layout* sourceLayout,
                  int32_t sourceStride, const void* sourcePixels, const pixel_layout* destLayout);
