#pragma once
// The two operations on whole images that textures and image files share: repacking pixels
// from one bit layout into another, and rescaling a 4-byte-per-pixel image with a separable
// filter whose edges mirror.

#include <cstdint>

#include "rt/image/tarvo_pixel_layout.h"

// Narrowing a component keeps its top bits, widening leaves the new low bits 0, and a
// component the source lacks is 0. A negative destination stride writes bottom-up: pass the
// address of the last row. Bytes between rows are not written. Bad arguments (negative sizes,
// null pixels, a layout that is not PixelLayoutIsValid) log the parameter check.
void RepackPixels(int32_t width, int32_t height, const pixel_layout* sourceLayout, int32_t sourceStride,
                  const void* sourcePixels, const pixel_layout* destLayout, int32_t destStride,
                  void* destPixels);

enum : int32_t
{
    ResampleFilterCubic = 0, // Mitchell-Netravali, B = C = 1/3, support 2
    ResampleFilterTent = 1, // support 1
    ResampleFilterBox = 2, // support 1/2
    ResampleFilterCount = 3,
};

// Pixels are 4 bytes in any byte order: each byte is a channel and keeps its place. The first
// and last destination samples of each axis fall on the first and last source samples. True
// when the destination was written; false, with nothing written, for a bad filter (logged),
// a side below 1, null pixels (the parameter check) or memory that cannot be had.
bool ResampleImage(int32_t filter, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceStride,
                   const void* sourcePixels, int32_t destWidth, int32_t destHeight, int32_t destStride,
                   void* destPixels);
