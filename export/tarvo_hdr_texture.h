#pragma once
// Where casting sums its samples: every texel holds N running sums and the sum of their
// weights, so that sums over weight is the average. Texels no sample reached are filled from
// their neighbours, and the averages become 8-bit colour, grey or normal images.

#include "rt/image/tarvo_pixel_layout.h"

#include <cstdint>

// A texel is N sums, its weight, and a link and a flag: 32-bit integers kept in float slots,
// used while holes are filled (moved as bits, never as floats: some are NaN patterns).
struct float_texture
{
    int32_t Width;
    int32_t Height;
    int32_t ValuesPerTexel; // N + 3
    int32_t ValueCount; // (N + 3) width height
    float* Values; // row by row from row 0; texel (x, y) at ((width y) + x) (N + 3)
    int32_t WeightIndex; // N
    int32_t LinkIndex; // N + 1
    int32_t FlagIndex; // N + 2
};

// The link of a texel waiting to be filled packs the next one as (y << 16) | x, so sides
// stay below 32768; all bits set end the chain.
constexpr int32_t FloatTextureSideLimit = 32767;
constexpr uint32_t FloatTextureChainEnd = 0xFFFFFFFFu;

// N = sumCount sums a texel, every value 0. Null when it cannot be had, or for a side outside
// 1..32767, N below 0 or a value count beyond a signed 32-bit number.
float_texture* FloatTextureCreate(int32_t width, int32_t height, int32_t sumCount);
void FreeFloatTexture(float_texture* texture);

int32_t FloatTextureWidth(const float_texture* texture);
int32_t FloatTextureHeight(const float_texture* texture);
// x and y inside the texture.
float* FloatTextureTexel(float_texture* texture, int32_t x, int32_t y);
float* FloatTextureWeight(float_texture* texture, float* texel);

// Every texel that no sample reached and that touches the cast ones through neighbours takes
// the falloff-weighted averages of its nearer neighbours, nearest first. The flag ends 1 for a
// cast texel and k + 1 for one filled k steps away; the links keep the order of filling.
void FloatTextureFillHoles(float_texture* texture);

// Conversions into width × height pixels of four bytes, red, green, blue, alpha, row by row.
// Averages of values first, first + 1 and first + 2 as colour, alpha 255.
void FloatTextureToColour(const float_texture* texture, void* pixels, int32_t first);
// The average of value `value` from the lowest (0) to the highest (255) over the texture.
void FloatTextureToGreyscale(const float_texture* texture, void* pixels, int32_t value);
// The direction of values first to first + 2 as a colour-coded unit normal; an uncast texel,
// or one whose values sum to no direction, is (128, 128, 128). Alpha from the weight or 255.
void FloatTextureToNormals(const float_texture* texture, void* pixels, int32_t first, bool alphaFromWeight);

// Writes the pixels as the extension after the file name's last '.' says, ignoring case: "bmp"
// BMP, "dds" DDS, "tif" TIFF, anything else (or none) TGA. The writer's result.
bool WriteImageFile(const char* fileName, int32_t width, int32_t height, const pixel_layout* sourceLayout,
                    int32_t sourceStride, const void* sourcePixels, const pixel_layout* destLayout);
