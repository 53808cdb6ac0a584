#pragma once
// TIFF files: little-endian, one directory, one uncompressed strip of 8-bit RGB or RGBA samples.

#include "rt/image/tarvo_pixel_layout.h"

#include <cstdint>

// destLayout's BytesPerPixel (3 or 4) is the samples a pixel, stored red, green, blue and,
// with 4, unassociated alpha, whatever the order of destLayout's bytes. False, with nothing
// written, for another size, a side below 1 or a file past 2^31 bytes.
bool WriteTIFFFile(const char* fileName, int32_t width, int32_t height, const pixel_layout* sourceLayout,
                   int32_t sourceStride, const void* sourcePixels, const pixel_layout* destLayout);
