#pragma once
// What the BMP, TGA, TIFF and DDS writers share: the checks of the image's size, the file,
// the pixels converted into the file's layout, and the header and pixels written in order.

#include "rt/image/tarvo_pixel_layout.h"

#include <cstdint>

// The caller's image: rows from row 0, stride bytes apart, in any layout.
struct image_file_source
{
    int32_t Width;
    int32_t Height;
    const pixel_layout* Layout;
    int32_t Stride;
    const void* Pixels;
};

// How a format stores the pixels: in the file's layout, rows of RowBytes (any bytes past the
// pixels zero), bottom-up or top-down, after a header of HeaderBytes.
struct image_file_format
{
    const pixel_layout* Layout;
    uint32_t RowBytes;
    bool BottomUp;
    const uint8_t* Header;
    uint32_t HeaderBytes;
};

// Sides from 1, usable layouts and pixels, and a file that signed 32-bit sizes describe; the
// parameter check otherwise.
bool ImageFileArgumentsValid(const image_file_source* image, const pixel_layout* fileLayout, int64_t rowBytes,
                             int64_t headerBytes);
// Bytes of a row of width pixels of bytesPerPixel, padded to a multiple of `multiple`.
int64_t ImageFileRowBytes(int32_t width, int32_t bytesPerPixel, int32_t multiple);

// Opens the file anew, converts, writes the header and then the pixels; true when every
// write succeeded. A failed write leaves the partial file.
bool WriteImageFileParts(const char* fileName, const image_file_source* image,
                         const image_file_format* format);

void PutImageFileU16(uint8_t* bytes, uint32_t offset, uint32_t value);
void PutImageFileU32(uint8_t* bytes, uint32_t offset, uint32_t value);
