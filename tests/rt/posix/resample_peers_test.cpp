// The resampler beside two independent ones, stb_image_resize and ImageMagick, both with the
// Mitchell filter. They place samples at pixel centres where ours puts the end samples on the
// end samples, so they agree only on smooth images, and only roughly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>

#include "rt/image/tarvo_image_operations.h"
#include "temp_file.h"

namespace {

// Makes smooth RGBA images, resizes them with our cubic filter and with a second resampler, and
// bounds the mean and the largest byte difference. Both tests run the same sizes through the same
// helpers and differ only in how the other result is obtained: by a library call, or by a command
// that reads and writes raw files. The images have to stay smooth, since the limits are too tight
// for sharp edges.
std::vector<uint8_t> SmoothImage(int32_t w, int32_t h)
{
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            // u and v stay below 1, which keeps each channel within a byte: the second runs from
            // 40 to below 220, the third from 200 down to above 50. A value that wrapped would
            // make a sharp edge.
            double u = double(x) / w, v = double(y) / h;
            uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(128 + 100 * std::sin(2.0 * u + 1.0) * std::cos(1.5 * v));
            p[1] = uint8_t(40 + 180 * u * v);
            p[2] = uint8_t(200 - 150 * v * v);
            p[3] = uint8_t(255 - 60 * u);
        }
    return pixels;
}

struct difference
{
    double Mean;
    int Largest;
};

// Takes the length from a, so b must be at least as long, and a must not be empty or the mean is
// 0/0. Bytes {10, 20} against {13, 20} give a mean of 1.5 and a largest of 3.
difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    difference d = {0, 0};
    for (size_t i = 0; i < a.size(); ++i)
    {
        int delta = std::abs(int(a[i]) - int(b[i]));
        d.Mean += delta;
        d.Largest = std::max(d.Largest, delta);
    }
    d.Mean /= double(a.size());
    return d;
}

struct size_case
{
    int32_t SourceWidth, SourceHeight, DestWidth, DestHeight;
};

const size_case kSizes[] = {{97, 61, 40, 30}, {64, 64, 32, 32}, {23, 17, 50, 41}};

// A failed resize is recorded but does not stop the test; the zero-filled or partly written image
// is still compared.
std::vector<uint8_t> Ours(const size_case& s, const std::vector<uint8_t>& source)
{
    std::vector<uint8_t> dest(size_t(s.DestWidth) * s.DestHeight * 4);
    EXPECT_TRUE(ResampleImage(ResampleFilterCubic, s.SourceWidth, s.SourceHeight, s.SourceWidth * 4,
                              source.data(), s.DestWidth, s.DestHeight, s.DestWidth * 4, dest.data()));
    return dest;
}

TEST(ResamplePeers, NearStbImageResizeOnSmoothImages)
{
    for (const size_case& s : kSizes)
    {
        std::vector<uint8_t> source = SmoothImage(s.SourceWidth, s.SourceHeight);
        std::vector<uint8_t> theirs(size_t(s.DestWidth) * s.DestHeight * 4);
        // Alpha is filtered like the other channels and the bytes are taken as linear, so no
        // weighting or gamma step adds a difference of its own.
        ASSERT_TRUE(stbir_resize_uint8_generic(
            source.data(), s.SourceWidth, s.SourceHeight, s.SourceWidth * 4, theirs.data(), s.DestWidth,
            s.DestHeight, s.DestWidth * 4, 4, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_REFLECT,
            STBIR_FILTER_MITCHELL, STBIR_COLORSPACE_LINEAR, nullptr));
        difference d = Compare(Ours(s, source), theirs);
        EXPECT_LT(d.Mean, 1.5) << s.SourceWidth << " to " << s.DestWidth;
        EXPECT_LE(d.Largest, 6) << s.SourceWidth << " to " << s.DestWidth;
    }
}

TEST(ResamplePeers, NearImageMagickOnSmoothImages)
{
    const char* convert = "/usr/bin/convert";
    if (!std::ifstream(convert))
        GTEST_SKIP() << "ImageMagick is not installed (scripts/setup installs it)";
    for (const size_case& s : kSizes)
    {
        std::vector<uint8_t> source = SmoothImage(s.SourceWidth, s.SourceHeight);
        TempFile in("resample_in"), out("resample_out");
        // The temporary stream closes at the end of this statement, so the whole file is written
        // before the command reads it.
        std::ofstream(in.Path(), std::ios::binary)
            .write(reinterpret_cast<const char*>(source.data()), std::streamsize(source.size()));
        // Raw RGBA has no header, so size and depth must be given. The "!" forces the exact size;
        // without it 97 x 61 would keep its proportions and become 40 x 25 instead of 40 x 30.
        std::string command = std::string(convert) + " -size " + std::to_string(s.SourceWidth) + "x" +
                              std::to_string(s.SourceHeight) + " -depth 8 rgba:" + in.Path() +
                              " -filter Mitchell -resize " + std::to_string(s.DestWidth) + "x" +
                              std::to_string(s.DestHeight) + "! -depth 8 rgba:" + out.Path();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream result(out.Path(), std::ios::binary);
        std::vector<uint8_t> theirs((std::istreambuf_iterator<char>(result)),
                                    std::istreambuf_iterator<char>());
        // Compare reads as many bytes from theirs as ours has, so a short file has to stop the
        // test here.
        ASSERT_EQ(theirs.size(), size_t(s.DestWidth) * s.DestHeight * 4);
        difference d = Compare(Ours(s, source), theirs);
        EXPECT_LT(d.Mean, 1.5) << s.SourceWidth << " to " << s.DestWidth;
        EXPECT_LE(d.Largest, 6) << s.SourceWidth << " to " << s.DestWidth;
    }
}

} // namespace
