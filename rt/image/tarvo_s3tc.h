#pragma once
// Encoders and decoders of the S3TC block formats: 4 x 4 pixels in 8 bytes (DXT1) or 16 bytes
// (DXT3, DXT5: an alpha half, then a colour block). The encoders search endpoint colours over
// small candidate sets in 5:6:5 space with integer error measures and fixed tie-breaks, so the
// same pixels always give the same blocks.
//
// An image is ceil(width / 4) x ceil(height / 4) blocks, row by row. A side below 4 is tiled
// (pixel x of a row of width 2 reads x mod 2); a partial block of a larger image repeats the
// image's last column and row. Decoders write only the image's own pixels.

#include <cstdint>

#include "rt/image/tarvo_pixel_layout.h"

// A texture's SubFormat when its encoding is S3TC.
enum : int32_t
{
    S3TCFormatDXT1 = 0, // always 4-colour blocks
    S3TCFormatDXT1Alpha = 1, // 3-colour blocks with transparent pixels where needed
    S3TCFormatDXT3 = 2, // explicit 4-bit alpha
    S3TCFormatDXT5 = 3, // interpolated alpha
    // For encoding only: DXT3 or DXT5, whichever the error measure prefers.
    S3TCFormatAutoAlpha = 65535,
};

// "S3TC RGB555 (DXT1)" and the others; null for a value that is not a format.
const char* S3TCFormatLabel(int32_t format);
// The layout of the decoded pixels: BGR565 for DXT1, BGRA5551 for DXT1 with alpha, else BGRA.
const pixel_layout* S3TCFormatPixelLayout(int32_t format);

// A side in whole blocks' pixels: 4 * ceil(side / 4), at least 4. An image takes
// S3TCPaddedSide(width) * S3TCPaddedSide(height) / 2 bytes as DXT1, twice that as DXT3 or DXT5
// (S3TCImageBytes, tarvo_texture.h).
int64_t S3TCPaddedSide(int32_t side);

// Pixels are ByteOrderRGBA rows of stride bytes (negative: bottom-up, pass the first row to
// read). Each gives the summed error of its blocks; a side below 1 or null pointers log the
// parameter check and write nothing.
uint64_t EncodeDXT1Image(void* blocks, const void* pixels, int32_t stride, int32_t width, int32_t height);
uint64_t EncodeDXT1AlphaImage(void* blocks, const void* pixels, int32_t stride, int32_t width,
                              int32_t height);
uint64_t EncodeDXT3Image(void* blocks, const void* pixels, int32_t stride, int32_t width, int32_t height);
uint64_t EncodeDXT5Image(void* blocks, const void* pixels, int32_t stride, int32_t width, int32_t height);
// Encodes as DXT3, then tries interpolated alpha; *format receives the one kept.
uint64_t EncodeS3TCAutoAlphaImage(void* blocks, const void* pixels, int32_t stride, int32_t width,
                                  int32_t height, int32_t* format);

// Decoded pixels are ByteOrderBGRA rows of exactly width pixels. The blocks must hold the
// whole image's blocks; a side below 1 or null pointers log the parameter check.
void DecodeDXT1Image(void* pixels, const void* blocks, int32_t width, int32_t height);
void DecodeDXT3Image(void* pixels, const void* blocks, int32_t width, int32_t height);
void DecodeDXT5Image(void* pixels, const void* blocks, int32_t width, int32_t height);
