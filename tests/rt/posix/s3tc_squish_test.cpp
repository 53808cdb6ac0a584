// libsquish as an independent decoder of our blocks and of random ones. DXT3 and DXT5 decode
// alike to the bit. For DXT1 we interpolate on the 5- and 6-bit values, libsquish on the
// expanded bytes: the endpoints and transparent black agree, the interpolants are near.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <squish.h>
#include <vector>

#include "random_bytes.h"
#include "rt/image/tarvo_s3tc.h"
#include "rt/image/tarvo_texture.h"

namespace {

// Ours in BGRA, turned to libsquish's RGBA.
std::vector<uint8_t> OursAsRgba(int32_t format, const std::vector<uint8_t>& blocks, int32_t w, int32_t h)
{
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    if (format == S3TCFormatDXT1)
        DecodeDXT1Image(pixels.data(), blocks.data(), w, h);
    else if (format == S3TCFormatDXT3)
        DecodeDXT3Image(pixels.data(), blocks.data(), w, h);
    else
        DecodeDXT5Image(pixels.data(), blocks.data(), w, h);
    for (size_t i = 0; i < pixels.size(); i += 4)
        std::swap(pixels[i], pixels[i + 2]);
    return pixels;
}

std::vector<uint8_t> Theirs(int32_t format, const std::vector<uint8_t>& blocks, int32_t w, int32_t h)
{
    int flags = format == S3TCFormatDXT1 ? squish::kDxt1
                                         : (format == S3TCFormatDXT3 ? squish::kDxt3 : squish::kDxt5);
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    squish::DecompressImage(pixels.data(), w, h, blocks.data(), flags);
    return pixels;
}

// DXT1: equal where no interpolation happens, near where it does.
void ExpectDXT1Near(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs)
{
    for (size_t i = 0; i < ours.size(); i += 4)
    {
        ASSERT_EQ(ours[i + 3], theirs[i + 3]) << "pixel " << i / 4;
        ASSERT_LE(std::abs(int(ours[i]) - int(theirs[i])), 4) << "red of pixel " << i / 4;
        ASSERT_LE(std::abs(int(ours[i + 1]) - int(theirs[i + 1])), 2) << "green of pixel " << i / 4;
        ASSERT_LE(std::abs(int(ours[i + 2]) - int(theirs[i + 2])), 4) << "blue of pixel " << i / 4;
    }
}

void ExpectAgreement(int32_t format, const std::vector<uint8_t>& blocks, int32_t w, int32_t h)
{
    std::vector<uint8_t> ours = OursAsRgba(format, blocks, w, h), theirs = Theirs(format, blocks, w, h);
    if (format == S3TCFormatDXT1)
        ExpectDXT1Near(ours, theirs);
    else
        EXPECT_EQ(ours, theirs) << "format " << format;
}

TEST(S3TCSquish, RandomBlocksDecodeAlike)
{
    for (int32_t format : {S3TCFormatDXT1, S3TCFormatDXT3, S3TCFormatDXT5})
    {
        std::vector<uint8_t> blocks = RandomBytes(S3TCImageBytes(format, 64, 64), uint32_t(format + 1));
        ExpectAgreement(format, blocks, 64, 64);
    }
    // Endpoints and the entries that are not interpolated match exactly.
    const uint8_t block[8] = {0x00, 0xF8, 0x00, 0x00, 0xE4, 0xE4, 0xE4, 0xE4}; // indices 0, 1, 2, 3
    std::vector<uint8_t> one(block, block + 8);
    std::vector<uint8_t> ours = OursAsRgba(S3TCFormatDXT1, one, 4, 4),
                         theirs = Theirs(S3TCFormatDXT1, one, 4, 4);
    EXPECT_EQ(ours[0], 255);
    EXPECT_EQ(theirs[0], 255);
    EXPECT_EQ(ours[4], 0);
    EXPECT_EQ(ours[8], 173); // the third nearer colour0, on 5-bit values
    EXPECT_EQ(theirs[8], 170);
    EXPECT_EQ(ours[12], 82);
    EXPECT_EQ(theirs[12], 85);
}

TEST(S3TCSquish, OurBlocksDecodeAlikeIncludingPartialBlocks)
{
    for (auto [w, h] : {std::pair{64, 32}, std::pair{5, 7}, std::pair{6, 6}, std::pair{2, 3}})
    {
        std::vector<uint8_t> pixels = RandomBytes(size_t(w) * h * 4, uint32_t(w * h));
        std::vector<uint8_t> dxt1(S3TCImageBytes(S3TCFormatDXT1, w, h)),
            dxt3(S3TCImageBytes(S3TCFormatDXT3, w, h)), dxt5(dxt3.size());
        EncodeDXT1Image(dxt1.data(), pixels.data(), w * 4, w, h);
        EncodeDXT3Image(dxt3.data(), pixels.data(), w * 4, w, h);
        EncodeDXT5Image(dxt5.data(), pixels.data(), w * 4, w, h);
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        ExpectAgreement(S3TCFormatDXT1, dxt1, w, h);
        ExpectAgreement(S3TCFormatDXT3, dxt3, w, h);
        ExpectAgreement(S3TCFormatDXT5, dxt5, w, h);
        // DXT1 with alpha: transparent pixels are transparent black for libsquish too.
        EncodeDXT1AlphaImage(dxt1.data(), pixels.data(), w * 4, w, h);
        std::vector<uint8_t> theirs = Theirs(S3TCFormatDXT1, dxt1, w, h);
        ExpectAgreement(S3TCFormatDXT1, dxt1, w, h);
        for (size_t i = 0; i < pixels.size(); i += 4)
            EXPECT_EQ(theirs[i + 3], pixels[i + 3] >= 128 ? 255 : 0) << "pixel " << i / 4;
    }
}

} // namespace
