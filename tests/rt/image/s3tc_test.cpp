/*
 * Checks the S3TC encoders and decoders against a second measure of their error kept here.
 * Synthetic RGBA images go through Encode to block bytes and through Decode back to BGRA pixels,
 * and RecomputedError adds up the differences in the format's own measure, to be compared with the
 * error the encoder returned. Further tests pin the bytes of small blocks, decode palettes put
 * together by hand, and cover partial blocks, rows stored bottom-up and refused arguments. The
 * helpers share no state, and the images come from fixed seeds or literal colours, so a failure
 * can be repeated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "log_capture.h"
#include "rt/image/tarvo_s3tc.h"
#include "rt/image/tarvo_texture.h"

namespace {

// Rows run top to bottom without padding, in red, green, blue, alpha order, so the stride is Width
// * 4. Decode gives blue first, so comparisons with these pixels have to swap bytes 0 and 2.
struct image
{
    int32_t Width, Height;
    std::vector<uint8_t> Rgba;
    // x and y have to lie inside the image. In a 5 wide image, At(2, 1) points at byte (1 * 5 + 2)
    // * 4 = 28.
    const uint8_t* At(int32_t x, int32_t y) const { return &Rgba[(size_t(y) * Width + x) * 4]; }
};

// Fills alpha as well as colour with noise, which two endpoints and the steps between them can
// rarely fit exactly. mt19937 gives the same sequence for a seed with every standard library.
image RandomImage(int32_t w, int32_t h, uint32_t seed)
{
    std::mt19937 random(seed);
    image im = {w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
    for (uint8_t& b : im.Rgba)
        b = uint8_t(random());
    return im;
}

// Smooth colours with a little noise and soft alpha edges, like a photograph with a mask.
image PhotoImage(int32_t w, int32_t h, uint32_t seed)
{
    std::mt19937 random(seed);
    image im = {w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            uint8_t* p = &im.Rgba[(size_t(y) * w + x) * 4];
            double u = double(x) / w, v = double(y) / h;
            // One draw between -4 and 4 serves red, green and blue, so the noise moves the three
            // channels together.
            int noise = int(random() % 9) - 4;
            p[0] = uint8_t(std::clamp(int(120 + 90 * std::sin(7 * u + 2 * v)) + noise, 0, 255));
            p[1] = uint8_t(std::clamp(int(200 * u * v + 30) + noise, 0, 255));
            p[2] = uint8_t(std::clamp(int(60 + 150 * v * v) + noise, 0, 255));
            // Opaque up to a distance of 0.25 from the centre, where the value before clamping
            // reaches 1.5 * 255 = 382, then falling to 21 in the corner at u = v = 0.
            p[3] = uint8_t(std::clamp(int(255 * (1.5 - 2 * std::hypot(u - 0.5, v - 0.5))), 0, 255));
        }
    return im;
}

// Returns the blocks, and the encoder's own error in *error if asked for. chosen is passed on for
// the automatic format alone and otherwise stays as the caller left it.
std::vector<uint8_t> Encode(int32_t format, const image& im, uint64_t* error = nullptr,
                            int32_t* chosen = nullptr)
{
    // DXT3 and DXT5 both use 16 bytes a block, so the DXT3 size holds either outcome of the
    // automatic choice. The 0xA5 fill keeps a byte the encoder skipped from passing for a written
    // zero.
    std::vector<uint8_t> blocks(
        S3TCImageBytes(format == S3TCFormatAutoAlpha ? S3TCFormatDXT3 : format, im.Width, im.Height), 0xA5);
    const int32_t stride = im.Width * 4;
    uint64_t e = 0;
    switch (format)
    {
    case S3TCFormatDXT1:
        e = EncodeDXT1Image(blocks.data(), im.Rgba.data(), stride, im.Width, im.Height);
        break;
    case S3TCFormatDXT1Alpha:
        e = EncodeDXT1AlphaImage(blocks.data(), im.Rgba.data(), stride, im.Width, im.Height);
        break;
    case S3TCFormatDXT3:
        e = EncodeDXT3Image(blocks.data(), im.Rgba.data(), stride, im.Width, im.Height);
        break;
    case S3TCFormatDXT5:
        e = EncodeDXT5Image(blocks.data(), im.Rgba.data(), stride, im.Width, im.Height);
        break;
    default:
        e = EncodeS3TCAutoAlphaImage(blocks.data(), im.Rgba.data(), stride, im.Width, im.Height, chosen);
        break;
    }
    if (error)
        *error = e;
    return blocks;
}

// Decoded BGRA pixels.
std::vector<uint8_t> Decode(int32_t format, const std::vector<uint8_t>& blocks, int32_t w, int32_t h)
{
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    // Both DXT1 variants share one block layout and one decoder. The comparison relies on their
    // constants being the two lowest.
    if (format <= S3TCFormatDXT1Alpha)
        DecodeDXT1Image(pixels.data(), blocks.data(), w, h);
    else if (format == S3TCFormatDXT3)
        DecodeDXT3Image(pixels.data(), blocks.data(), w, h);
    else
        DecodeDXT5Image(pixels.data(), blocks.data(), w, h);
    return pixels;
}

// The colour halves of 16-byte blocks, decoded the way the encoder measured them: on the 5:6:5
// values, as a DXT1 block of the same words (the encoders never give index 3 to a block whose
// colour0 is not above colour1).
std::vector<uint8_t> DecodeColourHalves(const std::vector<uint8_t>& blocks, int32_t w, int32_t h)
{
    std::vector<uint8_t> halves;
    // A 16-byte block keeps alpha in its first 8 bytes and colour in its last 8. Two blocks thus
    // give bytes 8 to 15 and 24 to 31, joined as two DXT1 blocks.
    for (size_t i = 0; i < blocks.size(); i += 16)
        halves.insert(halves.end(), blocks.begin() + ptrdiff_t(i) + 8, blocks.begin() + ptrdiff_t(i) + 16);
    return Decode(S3TCFormatDXT1, halves, w, h);
}

// Sum of absolute differences in 5:6:5 units. Red 255 against a decoded 173 counts 31 - 21 = 10,
// and differences in the dropped low bits count nothing.
uint32_t QuantisedDistance(const uint8_t* rgba, const uint8_t* bgra)
{
    return uint32_t(std::abs((rgba[0] >> 3) - (bgra[2] >> 3)) + std::abs((rgba[1] >> 2) - (bgra[1] >> 2)) +
                    std::abs((rgba[2] >> 3) - (bgra[0] >> 3)));
}

// With skipTransparent, pixels decoded to alpha 0 add nothing, since their colour is not seen;
// what they lose is counted by PixelAlphaError instead.
uint64_t ColourError(const image& im, const std::vector<uint8_t>& decoded, bool skipTransparent)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < decoded.size(); i += 4)
        if (!skipTransparent || decoded[i + 3] != 0)
            sum += QuantisedDistance(&im.Rgba[i], &decoded[i]);
    return sum;
}

// Alpha is measured per pixel in full 8-bit units, and sits at byte 3 in RGBA and BGRA alike. A
// source alpha of 40 decoded as 0 adds 40.
uint64_t PixelAlphaError(const image& im, const std::vector<uint8_t>& decoded)
{
    uint64_t sum = 0;
    for (size_t i = 3; i < decoded.size(); i += 4)
        sum += uint64_t(std::abs(int(im.Rgba[i]) - int(decoded[i])));
    return sum;
}

// Once per distinct alpha value of each block: the interpolated alpha's own measure.
uint64_t DistinctAlphaError(const image& im, const std::vector<uint8_t>& decoded)
{
    uint64_t sum = 0;
    for (int32_t by = 0; by < im.Height; by += 4)
        for (int32_t bx = 0; bx < im.Width; bx += 4)
        {
            // The set starts empty for each block, so ten pixels of 255 and six of 0 give two
            // terms, and the first pixel with a value stands for the rest. The inner loops do not
            // clip, so both image sides must be multiples of 4.
            std::set<int> seen;
            for (int32_t y = by; y < by + 4; ++y)
                for (int32_t x = bx; x < bx + 4; ++x)
                {
                    size_t i = (size_t(y) * im.Width + x) * 4 + 3;
                    if (seen.insert(im.Rgba[i]).second)
                        sum += uint64_t(std::abs(int(im.Rgba[i]) - int(decoded[i])));
                }
        }
    return sum;
}

// DXT1 counts colour alone; its alpha variant leaves out the colour of transparent pixels and adds
// alpha per pixel. The 16-byte formats take colour from DecodeColourHalves, because their own
// decoders interpolate on 8-bit values, and count alpha per pixel for DXT3 or per distinct value
// for DXT5.
uint64_t RecomputedError(int32_t format, const image& im, const std::vector<uint8_t>& blocks)
{
    std::vector<uint8_t> decoded = Decode(format, blocks, im.Width, im.Height);
    switch (format)
    {
    case S3TCFormatDXT1:
        return ColourError(im, decoded, false);
    case S3TCFormatDXT1Alpha:
        return ColourError(im, decoded, true) + PixelAlphaError(im, decoded);
    case S3TCFormatDXT3:
        return ColourError(im, DecodeColourHalves(blocks, im.Width, im.Height), false) +
               PixelAlphaError(im, decoded);
    default:
        return ColourError(im, DecodeColourHalves(blocks, im.Width, im.Height), false) +
               DistinctAlphaError(im, decoded);
    }
}

// Demands equality and not a bound, so an encoder that writes other indices than it measured fails
// even where the picture looks right.
TEST(S3TC, ReportedErrorEqualsTheErrorOfTheDecodedPixels)
{
    // The sides are multiples of 4, so no repeated edge pixels enter the encoder's sum that the
    // recomputed one would miss.
    const image images[] = {RandomImage(32, 32, 1), PhotoImage(64, 48, 2), PhotoImage(16, 16, 3)};
    for (const image& im : images)
        for (int32_t format : {S3TCFormatDXT1, S3TCFormatDXT1Alpha, S3TCFormatDXT3, S3TCFormatDXT5})
        {
            uint64_t reported = 0;
            std::vector<uint8_t> blocks = Encode(format, im, &reported);
            EXPECT_EQ(reported, RecomputedError(format, im, blocks))
                << "format " << format << ", " << im.Width;
        }
}

TEST(S3TC, AutoAlphaKeepsTheFormatItsErrorPrefers)
{
    const image images[] = {RandomImage(32, 32, 4), PhotoImage(64, 48, 5)};
    for (const image& im : images)
    {
        uint64_t auto3or5 = 0, dxt3 = 0, dxt5 = 0;
        int32_t chosen = -1;
        std::vector<uint8_t> blocks = Encode(S3TCFormatAutoAlpha, im, &auto3or5, &chosen);
        std::vector<uint8_t> explicitBlocks = Encode(S3TCFormatDXT3, im, &dxt3);
        std::vector<uint8_t> interpolatedBlocks = Encode(S3TCFormatDXT5, im, &dxt5);
        // A tie goes to DXT5: with an error of 900 for both, DXT5 is expected, and the automatic
        // encoder must return that encoder's error and bytes.
        int32_t expected = dxt5 > dxt3 ? S3TCFormatDXT3 : S3TCFormatDXT5;
        EXPECT_EQ(chosen, expected);
        EXPECT_EQ(auto3or5, expected == S3TCFormatDXT3 ? dxt3 : dxt5);
        EXPECT_EQ(blocks, expected == S3TCFormatDXT3 ? explicitBlocks : interpolatedBlocks);
    }
    // Alphas that explicit alpha holds exactly: DXT3 without trying interpolated alpha.
    image exact = PhotoImage(16, 16, 6);
    // 4-bit alpha n decodes to 17 * n, so the values 0, 17, 34 up to 255 lose nothing and the DXT3
    // error is colour error alone. Pixel 3 gets 51.
    for (size_t i = 3; i < exact.Rgba.size(); i += 4)
        exact.Rgba[i] = uint8_t(17 * (i / 4 % 16));
    int32_t chosen = -1;
    uint64_t error = 0, colourOnly = 0;
    Encode(S3TCFormatAutoAlpha, exact, &error, &chosen);
    Encode(S3TCFormatDXT3, exact, &colourOnly);
    EXPECT_EQ(chosen, S3TCFormatDXT3);
    EXPECT_EQ(error, colourOnly);
}

// Repeats a list of 0xRRGGBB colours over 16 opaque pixels in row order. The list must not be
// empty, as its size is the divisor. With three colours, pixel 4, the first of the second row,
// takes colour 4 % 3 = 1.
image Block(const std::vector<uint32_t>& rgb)
{
    image im = {4, 4, std::vector<uint8_t>(64)};
    for (size_t i = 0; i < 16; ++i)
    {
        uint32_t c = rgb[i % rgb.size()];
        im.Rgba[i * 4] = uint8_t(c >> 16);
        im.Rgba[i * 4 + 1] = uint8_t(c >> 8);
        im.Rgba[i * 4 + 2] = uint8_t(c);
        im.Rgba[i * 4 + 3] = 255;
    }
    return im;
}

// Blocks store words low byte first, whatever the machine's own order: bytes 00 F8 read as 0xF800,
// pure red in 5:6:5.
uint32_t Word16(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); }
uint32_t Word32(const uint8_t* p) { return Word16(p) | Word16(p + 2) << 16; }

TEST(S3TC, PinnedBlocks)
{
    // Starts at 1 so that a 0 found later must have been stored by Encode.
    uint64_t error = 1;
    std::vector<uint8_t> black = Encode(S3TCFormatDXT1, Block({0x000000}), &error);
    EXPECT_EQ(Word16(&black[0]), 0xFFFFu);
    EXPECT_EQ(Word16(&black[2]), 0u);
    // Every index is 1, so all pixels use the black colour1. The white colour0 serves none of them
    // but keeps colour0 above colour1, which selects the four-colour palette.
    EXPECT_EQ(Word32(&black[4]), 0x55555555u);
    EXPECT_EQ(error, 0u);

    // Endpoints (31, 63, 31) and (1, 3, 1) in 5:6:5 units with both thirds between them.
    const uint32_t b = 0xF8FCF8, a = 0x080C08, nearB = 0xA8ACA8, nearA = 0x585C58;
    // (2 * 31 + 1) / 3 = 21 is the five-bit value of 0xA8, and (31 + 2 * 1) / 3 = 11 that of 0x58.
    // The first pixel is a third and not an endpoint.
    image four = Block({nearA, b, a, nearB, a, a, b});
    std::vector<uint8_t> exact = Encode(S3TCFormatDXT1, four, &error);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(ColourError(four, Decode(S3TCFormatDXT1, exact, 4, 4), false), 0u);

    // Reds 3, 0, 1 in 5-bit units: solving an endpoint from the first two gives -2, which
    // is no colour; the exact fit between 0 and 3 is found instead.
    image three = Block({0x180000, 0x000000, 0x080000});
    std::vector<uint8_t> fitted = Encode(S3TCFormatDXT1, three, &error);
    EXPECT_EQ(error, 0u);
    // Red 3 sits in the top five bits, with black as colour1. The remaining red 1 is the third (3
    // + 2 * 0) / 3, so the three colours are hit exactly.
    EXPECT_EQ(Word16(&fitted[0]), 3u << 11);
    EXPECT_EQ(Word16(&fitted[2]), 0u);
    EXPECT_EQ(ColourError(three, Decode(S3TCFormatDXT1, fitted, 4, 4), false), 0u);

    // A 2 x 3 image is tiled to one 4 x 4 block.
    image small = RandomImage(2, 3, 9);
    // Columns run 0 1 0 1 and rows 0 1 2 0. Partial blocks of larger images, tested further down,
    // repeat the last column and row instead.
    image tiled = {4, 4, std::vector<uint8_t>(64)};
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            std::memcpy(&tiled.Rgba[size_t(y * 4 + x) * 4], small.At(x % 2, y % 3), 4);
    for (int32_t format : {S3TCFormatDXT1, S3TCFormatDXT1Alpha, S3TCFormatDXT3, S3TCFormatDXT5})
        EXPECT_EQ(Encode(format, small), Encode(format, tiled)) << format;
}

TEST(S3TC, InterpolatedAlphaCases)
{
    image two = Block({0x808080});
    // Pixel 0 gets alpha 0 and pixel 1 gets 255. With just these two values in the block, both are
    // endpoints and decode exactly.
    for (size_t i = 0; i < 16; ++i)
        two.Rgba[i * 4 + 3] = i % 3 ? 255 : 0;
    std::vector<uint8_t> blocks = Encode(S3TCFormatDXT5, two);
    EXPECT_EQ(blocks[0], 0); // the first met
    EXPECT_EQ(blocks[1], 255);
    std::vector<uint8_t> decoded = Decode(S3TCFormatDXT5, blocks, 4, 4);
    EXPECT_EQ(PixelAlphaError(two, decoded), 0u);

    two.Rgba[5 * 4 + 3] = 100; // a third value: the searches, which find 0 and 255 among six levels
    uint64_t error = 0;
    blocks = Encode(S3TCFormatDXT5, two, &error);
    decoded = Decode(S3TCFormatDXT5, blocks, 4, 4);
    EXPECT_EQ(error, DistinctAlphaError(two, decoded));
    // Pixels 0 and 1 still hold 0 and 255, which are fixed entries of the six-level palette, so
    // they must stay exact even if 100 is approximated.
    EXPECT_EQ(decoded[3], 0);
    EXPECT_EQ(decoded[4 + 3], 255);
}

// Lays out both colours and the index word low byte first. Pixel 0 owns the lowest two index bits,
// and the others follow in row order.
std::vector<uint8_t> ColourBlock(uint32_t c0, uint32_t c1, uint32_t indices)
{
    return {uint8_t(c0),
            uint8_t(c0 >> 8),
            uint8_t(c1),
            uint8_t(c1 >> 8),
            uint8_t(indices),
            uint8_t(indices >> 8),
            uint8_t(indices >> 16),
            uint8_t(indices >> 24)};
}

// Decodes blocks written by hand, so a mistake shared by encoder and decoder cannot cancel out.
// The first loop walks the four colours of a palette, the second the eight alphas.
TEST(S3TC, DecodedPalettes)
{
    // Pixel k takes index k.
    const uint32_t indices = 0 | 1 << 2 | 2 << 4 | 3 << 6;
    struct Case
    {
        int32_t Format;
        uint32_t Colour0, Colour1;
        uint8_t Expected[4][4]; // BGRA of indices 0 to 3
    };
    // The half of 31 drops from 15.5 to 15, which expands to 123. On 8-bit values the thirds of
    // 255 are 85 and 170. The last case has equal colours, where a DXT1 block would make index 3
    // transparent.
    const Case cases[] = {
        // Entry 2 is the third nearer colour0, on 5-bit values: 21 expands to 173, 10 to 82.
        {S3TCFormatDXT1, 0xF800, 0, {{0, 0, 255, 255}, {0, 0, 0, 255}, {0, 0, 173, 255}, {0, 0, 82, 255}}},
        // Not above: the average and transparent black.
        {S3TCFormatDXT1, 0, 0xF800, {{0, 0, 0, 255}, {0, 0, 255, 255}, {0, 0, 123, 255}, {0, 0, 0, 0}}},
        // With an alpha half, always four colours, on the 8-bit values.
        {S3TCFormatDXT3, 0, 0xF800, {{0, 0, 0, 255}, {0, 0, 255, 255}, {0, 0, 85, 255}, {0, 0, 170, 255}}},
        {S3TCFormatDXT5,
         0x001F,
         0x001F,
         {{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}}},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> block = ColourBlock(c.Colour0, c.Colour1, indices);
        // Sixteen 4-bit alphas of 15, fully opaque, go before the colour half.
        if (c.Format == S3TCFormatDXT3)
            block.insert(block.begin(), 8, 0xFF);
        if (c.Format == S3TCFormatDXT5)
        {
            const uint8_t opaque[8] = {255, 255, 0, 0, 0, 0, 0, 0};
            block.insert(block.begin(), opaque, opaque + 8);
        }
        std::vector<uint8_t> pixels = Decode(c.Format, block, 4, 4);
        for (int32_t k = 0; k < 4; ++k)
            EXPECT_EQ(0, std::memcmp(&pixels[size_t(k) * 4], c.Expected[k], 4))
                << "format " << c.Format << " index " << k << ": " << int(pixels[k * 4]) << " "
                << int(pixels[k * 4 + 1]) << " " << int(pixels[k * 4 + 2]) << " " << int(pixels[k * 4 + 3]);
    }
    // Interpolated alpha: eight levels when alpha0 is above alpha1, else six with 0 and 255.
    const uint8_t eight[16] = {210, 70, 0x88, 0xC6, 0xFA, 0, 0, 0};
    // Pixels 0 to 7 take indices 0 to 7. The range from 70 to 210 is 140, which makes seven steps
    // of 20 in the block above and five steps of 28 in this one, followed by the fixed 0 and 255.
    const uint8_t six[16] = {70, 210, 0x88, 0xC6, 0xFA, 0, 0, 0};
    const int expectedEight[8] = {210, 70, 190, 170, 150, 130, 110, 90};
    const int expectedSix[8] = {70, 210, 98, 126, 154, 182, 0, 255};
    for (int32_t which = 0; which < 2; ++which)
    {
        std::vector<uint8_t> block(which ? six : eight, (which ? six : eight) + 8);
        std::vector<uint8_t> colour = ColourBlock(0, 0, 0);
        block.insert(block.end(), colour.begin(), colour.end());
        std::vector<uint8_t> pixels = Decode(S3TCFormatDXT5, block, 4, 4);
        for (int32_t k = 0; k < 8; ++k)
            EXPECT_EQ(pixels[size_t(k) * 4 + 3], (which ? expectedSix : expectedEight)[k])
                << which << " " << k;
    }
}

// A partial block repeats the image's last column and row; rows may run bottom-up.
TEST(S3TC, PartialBlocksRepeatTheEdgeAndDecodeClipped)
{
    // 5 x 7 has partial blocks in both directions, 13 x 4 in the width alone. The sides are at
    // least 4, because smaller ones would be tiled.
    for (auto [w, h] : {std::pair{5, 7}, std::pair{6, 6}, std::pair{13, 4}})
    {
        image im = PhotoImage(w, h, uint32_t(w * 10 + h));
        image padded = {int32_t(S3TCPaddedSide(w)), int32_t(S3TCPaddedSide(h)), {}};
        padded.Rgba.resize(size_t(padded.Width) * padded.Height * 4);
        for (int32_t y = 0; y < padded.Height; ++y)
            for (int32_t x = 0; x < padded.Width; ++x)
                std::memcpy(&padded.Rgba[(size_t(y) * padded.Width + x) * 4],
                            im.At(std::min(x, w - 1), std::min(y, h - 1)), 4);
        image flipped = im;
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(&flipped.Rgba[size_t(h - 1 - y) * w * 4], im.At(0, y), size_t(w) * 4);
        for (int32_t format : {S3TCFormatDXT1, S3TCFormatDXT1Alpha, S3TCFormatDXT3, S3TCFormatDXT5})
        {
            std::vector<uint8_t> blocks = Encode(format, im);
            EXPECT_EQ(blocks, Encode(format, padded)) << w << "x" << h << " format " << format;
            std::vector<uint8_t> bottomUp(blocks.size());
            uint64_t (*encoders[])(void*, const void*, int32_t, int32_t, int32_t) = {
                EncodeDXT1Image, EncodeDXT1AlphaImage, EncodeDXT3Image, EncodeDXT5Image};
            // The format is the index, so the array order has to match the format constants. The
            // source pointer addresses the last row in memory, which is the top of the picture,
            // and the negative stride walks back from there.
            encoders[format](bottomUp.data(), &flipped.Rgba[size_t(h - 1) * w * 4], -w * 4, w, h);
            EXPECT_EQ(blocks, bottomUp);
            // Decoding to w x h must clip the blocks and still agree with the top left part of the
            // full decoding. Rows are compared one at a time because the two buffers have
            // different strides.
            std::vector<uint8_t> small = Decode(format, blocks, w, h);
            std::vector<uint8_t> whole = Decode(format, blocks, padded.Width, padded.Height);
            for (int32_t y = 0; y < h; ++y)
                EXPECT_EQ(0, std::memcmp(&small[size_t(y) * w * 4], &whole[size_t(y) * padded.Width * 4],
                                         size_t(w) * 4));
        }
    }
}

TEST(S3TC, BadArgumentsWriteNothing)
{
    std::vector<uint8_t> blocks(16, 0x33), pixels(64, 0x44);
    // The capture has to exist before the calls. A zero width, a null source and a negative height
    // are refused with one message each, and the fills 0x33 and 0x44 reveal a write to either
    // buffer.
    LogCapture log;
    EXPECT_EQ(EncodeDXT1Image(blocks.data(), pixels.data(), 16, 0, 4), 0u);
    EXPECT_EQ(EncodeDXT5Image(blocks.data(), nullptr, 16, 4, 4), 0u);
    DecodeDXT3Image(pixels.data(), blocks.data(), 4, -1);
    EXPECT_EQ(log.Messages().size(), 3u);
    for (uint8_t b : blocks)
        EXPECT_EQ(b, 0x33);
    for (uint8_t b : pixels)
        EXPECT_EQ(b, 0x44);
}

TEST(S3TC, LabelsAndLayouts)
{
    EXPECT_STREQ(S3TCFormatLabel(S3TCFormatDXT1), "S3TC RGB555 (DXT1)");
    EXPECT_STREQ(S3TCFormatLabel(S3TCFormatDXT1Alpha), "S3TC RGBA5551 (DXT1 with alpha)");
    EXPECT_STREQ(S3TCFormatLabel(S3TCFormatDXT3), "S3TC RGBA8888, mapped alpha (DXT2/3)");
    EXPECT_STREQ(S3TCFormatLabel(S3TCFormatDXT5), "S3TC RGBA8888, interpolated alpha (DXT4/5)");
    // The automatic choice is not a stored format and has no label.
    EXPECT_EQ(S3TCFormatLabel(S3TCFormatAutoAlpha), nullptr);
    // Compares addresses, so the function has to return the shared layout objects and not copies.
    // An unknown number such as 12 falls back to the BGRA layout.
    EXPECT_EQ(S3TCFormatPixelLayout(S3TCFormatDXT1), &PixelLayoutBGR565);
    EXPECT_EQ(S3TCFormatPixelLayout(S3TCFormatDXT1Alpha), &PixelLayoutBGRA5551);
    EXPECT_EQ(S3TCFormatPixelLayout(S3TCFormatDXT5), &ByteOrderBGRA);
    EXPECT_EQ(S3TCFormatPixelLayout(12), &ByteOrderBGRA);
}

} // namespace
