// The resampler against stb_image_resize (Mitchell filter, one thread) on the work of a
// texture's MIP chain: every level of a 4096 x 4096 RGBA image made from the source itself, as
// the texture builder does. Each level costs about the same (a level's columns each read a
// window of the source that grows as the level shrinks), so the chain costs levels x width x
// height. stb_image_resize clamps its edges here: reflecting, it reads past its source once
// the filter is wider than the image.
//
//   resample_bench [side, default 4096]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>

#include "bench/bench_timer.h"
#include "rt/image/tarvo_image_operations.h"

namespace {

// A photograph-like mix: smooth gradients with noise on top.
std::vector<uint8_t> SourceImage(int32_t side)
{
    std::mt19937 random(5);
    std::vector<uint8_t> pixels(size_t(side) * side * 4);
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x)
        {
            uint8_t* p = &pixels[(size_t(y) * side + x) * 4];
            double u = double(x) / side, v = double(y) / side;
            int noise = int(random() % 32) - 16;
            p[0] = uint8_t(std::clamp(int(128 + 100 * std::sin(9 * u) * std::cos(7 * v)) + noise, 0, 255));
            p[1] = uint8_t(std::clamp(int(255 * u * v) + noise, 0, 255));
            p[2] = uint8_t(std::clamp(int(200 - 150 * v) + noise, 0, 255));
            p[3] = uint8_t(255 - (x ^ y) % 64);
        }
    return pixels;
}

} // namespace

int main(int argc, char** argv)
{
    int32_t side = argc > 1 ? std::atoi(argv[1]) : 4096;
    std::vector<uint8_t> source = SourceImage(side);
    std::vector<uint8_t> ours(size_t(side / 2 > 0 ? side / 2 : 1) * (side / 2 > 0 ? side / 2 : 1) * 4);
    std::vector<uint8_t> theirs(ours.size());
    std::printf("%6s %12s %12s %8s %10s\n", "level", "ours ms", "stbir ms", "ratio", "mean diff");
    double oursTotal = 0, theirsTotal = 0;
    int32_t level = 1;
    for (int32_t w = side / 2; w >= 1; w /= 2, ++level)
    {
        double oursSeconds = BestSeconds(2, [&] {
            ResampleImage(ResampleFilterCubic, side, side, side * 4, source.data(), w, w, w * 4, ours.data());
            KeepResult(ours[0]);
        });
        double theirsSeconds = BestSeconds(2, [&] {
            stbir_resize_uint8_generic(source.data(), side, side, side * 4, theirs.data(), w, w, w * 4, 4,
                                       STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_MITCHELL,
                                       STBIR_COLORSPACE_LINEAR, nullptr);
            KeepResult(theirs[0]);
        });
        double difference = 0;
        for (size_t i = 0; i < size_t(w) * w * 4; ++i)
            difference += std::abs(int(ours[i]) - int(theirs[i]));
        difference /= double(w) * w * 4;
        oursTotal += oursSeconds;
        theirsTotal += theirsSeconds;
        std::printf("%6d %12.1f %12.1f %8.2f %10.2f\n", level, oursSeconds * 1e3, theirsSeconds * 1e3,
                    oursSeconds / theirsSeconds, difference);
    }
    std::printf("%6s %12.1f %12.1f %8.2f   (goal: ratio at most 2)\n", "chain", oursTotal * 1e3,
                theirsTotal * 1e3, oursTotal / theirsTotal);
    return 0;
}
