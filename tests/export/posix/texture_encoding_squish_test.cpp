// The S3TC and YCoCg rows of the texture formats, decoded by libsquish and held against the
// source as the builder resamples it, level by level.
#include "texture_fixture.h"

#include <squish.h>

#include <algorithm>
#include <cstdlib>

#include "export/tarvo_settings_vocabulary.h"
#include "rt/image/tarvo_s3tc.h"

namespace {

int SquishFlags(int32_t format)
{
    return format <= S3TCFormatDXT1Alpha ? squish::kDxt1
                                         : (format == S3TCFormatDXT3 ? squish::kDxt3 : squish::kDxt5);
}

// YCoCg in a DXT5 block's pixels: chroma in red and green, luma in alpha.
std::vector<uint8_t> ToYCoCg(std::vector<uint8_t> pixels)
{
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        const int r = pixels[i], g = pixels[i + 1], b = pixels[i + 2];
        pixels[i] = uint8_t(((2 * r - 2 * b + 2) >> 2) + 127);
        pixels[i + 1] = uint8_t(((2 * g - r - b + 2) >> 2) + 127);
        pixels[i + 2] = 0;
        pixels[i + 3] = uint8_t((r + 2 * g + b + 2) >> 2);
    }
    return pixels;
}

// RGBA from the YCoCg kept in a DXT5 block.
void FromYCoCg(std::vector<uint8_t>& pixels)
{
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        const int co = pixels[i] - 127, cg = pixels[i + 1] - 127, y = pixels[i + 3];
        pixels[i] = uint8_t(std::clamp(y + co - cg, 0, 255));
        pixels[i + 1] = uint8_t(std::clamp(y + cg, 0, 255));
        pixels[i + 2] = uint8_t(std::clamp(y - co - cg, 0, 255));
        pixels[i + 3] = 255;
    }
}

std::vector<uint8_t> Decoded(const void* blocks, int32_t format, int32_t w, int32_t h, bool ycocg)
{
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    squish::DecompressImage(pixels.data(), w, h, blocks, SquishFlags(format));
    if (ycocg)
        FromYCoCg(pixels);
    return pixels;
}

struct difference
{
    double Mean = 0;
    int Largest = 0;
};

difference Compare(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, bool withAlpha)
{
    difference d;
    int64_t sum = 0, count = 0;
    for (size_t i = 0; i < got.size(); ++i)
    {
        if (!withAlpha && i % 4 == 3)
            continue;
        const int delta = std::abs(int(got[i]) - int(want[i]));
        sum += delta;
        ++count;
        d.Largest = std::max(d.Largest, delta);
    }
    d.Mean = double(sum) / double(count);
    return d;
}

} // namespace

TEST_F(TextureItemTest, S3TCAndYCoCgRowsDecodeNearTheResampledSourceAtEveryLevel)
{
    struct block_case
    {
        uint32_t Option;
        int32_t Encoding, SubFormat; // an auto-alpha texture keeps the format it chose
        bool Alpha;
    };
    const block_case cases[] = {
        {S3TCNoAlphaOptionId, TextureEncodingS3TC, S3TCFormatDXT1, false},
        {S3TCOneBitAlphaOptionId, TextureEncodingS3TC, S3TCFormatDXT1Alpha, false},
        {S3TCExplicitAlphaOptionId, TextureEncodingS3TC, S3TCFormatDXT3, true},
        {S3TCInterpolatedAlphaOptionId, TextureEncodingS3TC, S3TCFormatDXT5, true},
        {S3TCAutoAlphaOptionId, TextureEncodingS3TC, -1, true},
        {YCoCgOptionId, TextureEncodingYCoCg, 0, false},
    };
    // 50 x 20 fits to 64 x 16; seven levels down to 1 x 1 with the full series.
    const std::vector<uint8_t> translucent = GradientPixels(50, 20);
    std::vector<uint8_t> opaque = translucent;
    for (size_t i = 3; i < opaque.size(); i += 4)
        opaque[i] = 255;
    SetBool(27, true);
    SetBool(253, true);
    for (const block_case& c : cases)
    {
        // Alpha formats under "Alpha", the others under "No alpha": what a user would choose.
        Select(c.Alpha ? 36 : 19, c.Option);
        const std::vector<uint8_t>& source = c.Alpha ? translucent : opaque;
        finished_texture made = Build(source, 50, 20, c.Alpha);
        ASSERT_NE(made.Texture, nullptr) << c.Option;
        EXPECT_EQ(Value(made.Texture->Encoding), c.Encoding) << c.Option;
        const int32_t format = c.Encoding == TextureEncodingYCoCg ? S3TCFormatDXT5 : made.Texture->SubFormat;
        if (c.SubFormat >= 0)
            EXPECT_EQ(Value(made.Texture->SubFormat), c.SubFormat) << c.Option;
        else
            EXPECT_TRUE(format == S3TCFormatDXT3 || format == S3TCFormatDXT5) << format;
        ASSERT_EQ(Value(made.Texture->Images[0].MIPLevelCount), 7u) << c.Option;
        for (uint32_t level = 0; level < 7; ++level)
        {
            const int32_t w = std::max(64 >> level, 1), h = std::max(16 >> level, 1);
            const texture_mip_level bytes = made.Level(level);
            ASSERT_EQ(uint64_t(bytes.PixelByteCount), S3TCImageBytes(format, w, h))
                << c.Option << " " << level;
            const bool ycocg = c.Encoding == TextureEncodingYCoCg;
            const std::vector<uint8_t> expected = ResampledPixels(source, 50, 20, w, h);
            const difference ours = Compare(Decoded(bytes.PixelBytes, format, w, h, ycocg), expected,
                                            c.Alpha);
            // What libsquish's own encoder makes of the same level is the measure of what the
            // format can keep of it.
            std::vector<uint8_t> blocks(bytes.PixelByteCount);
            squish::CompressImage(ycocg ? ToYCoCg(expected).data() : expected.data(), w, h, blocks.data(),
                                  SquishFlags(format) | squish::kColourClusterFit);
            const difference theirs = Compare(Decoded(blocks.data(), format, w, h, ycocg), expected, c.Alpha);
            EXPECT_LE(ours.Mean, theirs.Mean * 2 + 1) << c.Option << " level " << level;
            EXPECT_LE(ours.Largest, theirs.Largest * 2 + 8) << c.Option << " level " << level;
        }
    }
}
