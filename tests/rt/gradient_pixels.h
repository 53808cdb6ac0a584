#pragma once
// Smooth 8:8:8:8 images for texture tests, red first: every channel changes from place to
// place, so that a resampled or block-coded image stays close to its source. And the source
// resampled as the texture builder resamples it.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "rt/image/tarvo_image_operations.h"

// Alpha falls from left to right unless a constant is given.
inline std::vector<uint8_t> GradientPixels(int32_t w, int32_t h, int32_t alpha = -1)
{
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(40 + x * 180 / w);
            p[1] = uint8_t(30 + y * 200 / h);
            p[2] = uint8_t(200 - (x + y) * 150 / (w + h));
            p[3] = uint8_t(alpha >= 0 ? alpha : 255 - x * 200 / w);
        }
    return pixels;
}

inline std::vector<uint8_t> ResampledPixels(const std::vector<uint8_t>& pixels, int32_t w, int32_t h,
                                            int32_t toW, int32_t toH)
{
    std::vector<uint8_t> out(size_t(toW) * toH * 4);
    EXPECT_TRUE(
        ResampleImage(ResampleFilterCubic, w, h, w * 4, pixels.data(), toW, toH, toW * 4, out.data()));
    return out;
}
