#pragma once
// DDS files: uncompressed 8-bit blue, green, red (and alpha) pixels written, DXT1 to DXT5
// blocks read.

#include "rt/image/tarvo_pixel_layout.h"

#include <cstdint>

// destLayout must be ByteOrderBGR or ByteOrderBGRA, the layouts the header describes. Rows
// top-down, BytesPerPixel × width bytes each. False, with nothing written, for another layout,
// a side below 1 or a file past 2^31 bytes.
bool WriteDDSFile(const char* fileName, int32_t width, int32_t height, const pixel_layout* sourceLayout,
                  int32_t sourceStride, const void* sourcePixels, const pixel_layout* destLayout);

// The image of a DXT1 to DXT5 file as width × height ByteOrderRGBA pixels in a block from
// AllocateMemory that the caller frees. On false the block is null and the sides 0: the file
// could not be opened (logged), was short, or its header names no such image.
bool ReadDDSFile(const char* fileName, void** pixels, int32_t* width, int32_t* height);
