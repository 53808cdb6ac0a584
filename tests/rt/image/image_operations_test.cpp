/*
 * Checks pixel repacking between layouts and image resampling, partly against pinned bytes and
 * partly against properties that hold for any input. Buffers are filled beforehand with a marker
 * byte where a stray or missing write has to show, and strides are made wider than the rows, or
 * negative, to check the addressing. Refused calls are judged by their log messages and by a
 * destination that keeps its bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "log_capture.h"
#include "random_bytes.h"
#include "memory_failure.h"
#include "rt/image/tarvo_image_operations.h"

namespace {

struct named_layout
{
    const char* Name;
    const pixel_layout* Layout;
};

const named_layout kLayouts[] = {
    {"RGB555", &PixelLayoutRGB555},     {"RGB565", &PixelLayoutRGB565},
    {"RGBA5551", &PixelLayoutRGBA5551}, {"RGBA4444", &PixelLayoutRGBA4444},
    {"ByteOrderRGB", &ByteOrderRGB},    {"ByteOrderRGBA", &ByteOrderRGBA},
    {"BGR565", &PixelLayoutBGR565},     {"BGRA5551", &PixelLayoutBGRA5551},
    {"BGRA4444", &PixelLayoutBGRA4444}, {"ByteOrderBGR", &ByteOrderBGR},
    {"ByteOrderBGRA", &ByteOrderBGRA},
};

// Exactly one message is wanted: a refused call must stop at its first failed check and not go on
// to report another.
bool OnlyParameterCheck(const LogCapture& log)
{
    return log.Messages().size() == 1 && log.Messages()[0].Text == TARVO_PARAMETER_CHECK_TEXT &&
           log.Messages()[0].Category == 35;
}

TEST(RepackPixels, PinnedConversions)
{
    // Two pixels in one row: 1, 2, 3, 4 becomes 3, 2, 1, with the alpha dropped since the
    // destination has none.
    const uint8_t rgba[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t bgr[6] = {};
    RepackPixels(2, 1, &ByteOrderRGBA, 8, rgba, &ByteOrderBGR, 6, bgr);
    const uint8_t expectedBgr[6] = {3, 2, 1, 7, 6, 5};
    EXPECT_EQ(0, std::memcmp(bgr, expectedBgr, 6));

    const uint8_t white565[2] = {0xFF, 0xFF};
    // Filled with 9 so that the 0 expected for alpha must have been written. Five set bits give 31
    // << 3 = 0xF8, six give 63 << 2 = 0xFC.
    uint8_t out[4] = {9, 9, 9, 9};
    RepackPixels(1, 1, &PixelLayoutBGR565, 2, white565, &ByteOrderRGBA, 4, out);
    const uint8_t expected[4] = {0xF8, 0xFC, 0xF8, 0x00}; // no bit replication, no alpha
    EXPECT_EQ(0, std::memcmp(out, expected, 4));
}

// Through every layout and back: each component keeps its top bits, a missing one comes back
// 0. The source lacks alpha in half of the layouts, which must not shift by 32.
TEST(RepackPixels, EveryLayoutKeepsTheTopBitsOfEachComponent)
{
    const int32_t width = 5, height = 3;
    std::vector<uint8_t> source = RandomBytes(width * height * 4, 7);
    for (const named_layout& named : kLayouts)
    {
        SCOPED_TRACE(named.Name);
        const pixel_layout& layout = *named.Layout;
        // Three spare bytes a row give an odd stride for the 16-bit layouts: 5 * 2 + 3 = 13, so
        // their second row starts at an odd offset.
        int32_t stride = width * layout.BytesPerPixel + 3;
        std::vector<uint8_t> packed(size_t(stride) * height, 0xCD);
        std::vector<uint8_t> back(width * height * 4);
        RepackPixels(width, height, &ByteOrderRGBA, width * 4, source.data(), &layout, stride, packed.data());
        RepackPixels(width, height, &layout, stride, packed.data(), &ByteOrderRGBA, width * 4, back.data());
        for (int32_t y = 0; y < height; ++y)
            for (int32_t pad = width * layout.BytesPerPixel; pad < stride; ++pad)
                EXPECT_EQ(packed[size_t(y) * stride + pad], 0xCD) << "row padding was written";
        for (size_t i = 0; i < back.size(); ++i)
        {
            int32_t bits = layout.BitsForComponent[i % 4];
            // Five bits give the mask 0xF8, so a source byte of 0x9D must come back as 0x98.
            uint8_t keep = bits ? uint8_t(0xFF << (8 - bits)) : 0;
            ASSERT_EQ(back[i], source[i] & keep) << "byte " << i;
        }
    }
}

TEST(RepackPixels, NegativeDestinationStrideWritesRowsBottomUp)
{
    const uint8_t source[3 * 4] = {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33};
    uint8_t dest[3 * 3] = {};
    // The destination pointer names the last row in memory, and the stride of -3 steps back from
    // it, so source row 0 ends up at dest + 6 and row 2 at dest.
    RepackPixels(1, 3, &ByteOrderRGBA, 4, source, &ByteOrderRGB, -3, dest + 6);
    const uint8_t expected[9] = {30, 31, 32, 20, 21, 22, 10, 11, 12};
    EXPECT_EQ(0, std::memcmp(dest, expected, 9));
}

TEST(RepackPixels, UnreadableLayoutsAreRefused)
{
    // Two layouts that a 32-bit pixel word cannot hold: one of 5 bytes, and one whose 8 alpha bits
    // would start at bit 28 and end past bit 32. The null layout is the third bad one.
    pixel_layout wide = ByteOrderRGBA;
    wide.BytesPerPixel = 5;
    pixel_layout pastTheWord = ByteOrderRGBA;
    pastTheWord.ShiftForComponent[3] = 28;
    const pixel_layout* bad[] = {&wide, &pastTheWord, nullptr};
    for (const pixel_layout* layout : bad)
    {
        uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8}, out[8] = {};
        LogCapture log;
        // Each bad layout is tried as the destination and then as the source, hence two messages a
        // round. The zeroed output must stay untouched.
        RepackPixels(1, 1, &ByteOrderRGBA, 4, in, layout, 8, out);
        RepackPixels(1, 1, layout, 8, in, &ByteOrderRGBA, 4, out);
        EXPECT_EQ(log.Messages().size(), 2u);
        EXPECT_EQ(out[0], 0);
    }
}

// ---- resampling -------------------------------------------------------------------------------

std::vector<uint8_t> Resample(int32_t filter, int32_t sw, int32_t sh, const std::vector<uint8_t>& source,
                              int32_t dw, int32_t dh)
{
    // The marker fill makes a sample that the resampler skipped show up in the comparisons.
    std::vector<uint8_t> dest(size_t(dw) * dh * 4, 0xEE);
    EXPECT_TRUE(ResampleImage(filter, sw, sh, sw * 4, source.data(), dw, dh, dw * 4, dest.data()));
    return dest;
}

// One channel of a w x 1 image, the other three 0.
std::vector<uint8_t> Row(const std::vector<uint8_t>& values)
{
    std::vector<uint8_t> pixels(values.size() * 4, 0);
    for (size_t i = 0; i < values.size(); ++i)
        pixels[i * 4] = values[i];
    return pixels;
}

std::vector<int> FirstChannel(const std::vector<uint8_t>& pixels)
{
    std::vector<int> values;
    for (size_t i = 0; i < pixels.size(); i += 4)
        values.push_back(pixels[i]);
    return values;
}

TEST(ResampleImage, AConstantImageStaysConstantForEveryFilterAndSize)
{
    // 0 and 255 sit at the ends of the range, where a weight sum slightly off 1 or a missing clamp
    // would be most likely to show.
    const uint8_t colour[4] = {0, 13, 200, 255};
    for (int32_t filter = 0; filter < ResampleFilterCount; ++filter)
        for (int32_t side = 1; side <= 70; ++side)
        {
            // The sides always add up to 71, so each run enlarges one direction and reduces the
            // other, from 1 x 70 to 70 x 1 up to the reverse. As 71 is odd, the two sizes are
            // never equal.
            int32_t sw = side, sh = 71 - side, dw = 71 - side, dh = side;
            std::vector<uint8_t> source(size_t(sw) * sh * 4);
            for (size_t i = 0; i < source.size(); ++i)
                source[i] = colour[i % 4];
            std::vector<uint8_t> dest = Resample(filter, sw, sh, source, dw, dh);
            for (size_t i = 0; i < dest.size(); ++i)
                ASSERT_EQ(dest[i], colour[i % 4]) << "filter " << filter << ", " << sw << "x" << sh << " to "
                                                  << dw << "x" << dh << ", byte " << i;
        }
}

TEST(ResampleImage, PinnedRows)
{
    struct Case
    {
        int32_t Filter;
        std::vector<uint8_t> Source;
        // -1 stands for a result of 127.5, where both neighbours are accepted.
        std::vector<int> Expected;
    };
    // The same-size cubic row by hand: the middle is 255 * 16/18 = 226.7, so 227. The left sample
    // gets 255/18 from its right neighbour and again from the mirrored one, 28.3 in all, so 28.
    const Case cases[] = {
        // The box's only contributor of the middle sample sits on its open edge: it keeps its
        // nearest sample rather than a weight sum of 0.
        {ResampleFilterBox, {100, 100}, {100, 100, 100}},
        {ResampleFilterBox, {100, 0}, {100, 0, 0}},
        {ResampleFilterTent, {0, 200}, {0, 100, 200}},
        // Same size: weights 1/18, 16/18, 1/18, the left edge mirrored onto sample 1.
        {ResampleFilterCubic, {0, 255, 0}, {28, 227, 28}},
        // Enlarged step: the negative lobes give a negative sum (0) and one above 254.5 (255).
        {ResampleFilterCubic, {0, 0, 0, 255, 255, 255}, {0, 0, 0, 0, 14, -1, 241, 255, 255, 255, 255}},
    };
    for (const Case& c : cases)
    {
        int32_t n = int32_t(c.Expected.size());
        std::vector<int> got = FirstChannel(
            Resample(c.Filter, int32_t(c.Source.size()), 1, Row(c.Source), n, 1));
        for (int32_t i = 0; i < n; ++i)
        {
            if (c.Expected[i] < 0)
                EXPECT_TRUE(got[i] == 127 || got[i] == 128) << got[i]; // 127.5 up to float rounding
            else
                EXPECT_EQ(got[i], c.Expected[i]) << "filter " << c.Filter << " sample " << i;
        }
    }
}

TEST(ResampleImage, BoxAtTheSameSizeCopies)
{
    // The source rows carry 12 random bytes of padding, which must not reach the tightly packed
    // result. At equal size each box covers just its own sample, so even noise comes back exactly.
    const int32_t w = 13, h = 9, stride = w * 4 + 12;
    std::vector<uint8_t> source = RandomBytes(size_t(stride) * h, 3);
    std::vector<uint8_t> dest(size_t(w) * h * 4);
    ASSERT_TRUE(ResampleImage(ResampleFilterBox, w, h, stride, source.data(), w, h, w * 4, dest.data()));
    for (int32_t y = 0; y < h; ++y)
        EXPECT_EQ(0, std::memcmp(&dest[size_t(y) * w * 4], &source[size_t(y) * stride], size_t(w) * 4));
}

TEST(ResampleImage, ReducingToOnePixelMirrorsAboutTheFirstSample)
{
    // Scale n / m = 1/8 and centre 0: the cubic reaches 16 samples either side, folded back
    // onto the row (below 0 at -j mod 8, from 8 on at 7 - (j - 7) mod 8).
    const std::vector<uint8_t> values = {200, 100, 100, 100, 0, 0, 0, 0};
    std::vector<int> got = FirstChannel(Resample(ResampleFilterCubic, 8, 1, Row(values), 1, 1));
    double sum = 0, weightSum = 0;
    for (int j = -16; j <= 16; ++j)
    {
        double x = std::abs(j) / 8.0;
        // The Mitchell-Netravali cubic with B = C = 1/3, which is 0 from a distance of 2 on. Here
        // x reaches 2 at j = 16, so the loop covers the whole filter.
        double w = x < 1 ? 7.0 / 6 * x * x * x - 2 * x * x + 8.0 / 9
                         : (x < 2 ? -7.0 / 18 * x * x * x + 2 * x * x - 10.0 / 3 * x + 16.0 / 9 : 0);
        // Worked values: j = -3 reads sample 3, j = -8 sample 0, j = 8 sample 6 and j = 15 sample
        // 7.
        int index = j < 0 ? -j % 8 : (j >= 8 ? 7 - (j - 7) % 8 : j);
        sum += w * values[size_t(index)];
        weightSum += w;
    }
    // The sum is divided by the weights, as they do not add up to 1 at this scale. Half a step is
    // left for rounding to a byte, the rest for float error.
    EXPECT_NEAR(got[0], sum / weightSum, 0.5 + 1e-4);
}

// Rows read bottom-up through a negative stride, written into a wide destination: the sanitizer
// sees every access, and the bytes between rows stay as they were.
TEST(ResampleImage, WideAndNegativeStridesStayInsideTheirRows)
{
    const int32_t sw = 17, sh = 11, sourceStride = sw * 4 + 20, dw = 9, dh = 23, destStride = dw * 4 + 28;
    std::vector<uint8_t> source = RandomBytes(size_t(sourceStride) * sh, 11);
    // The same picture with its rows stored in reverse, padding included. Read from its last row
    // with a negative stride, it gives the rows of source in their own order.
    std::vector<uint8_t> flipped(source.size());
    for (int32_t y = 0; y < sh; ++y)
        std::memcpy(&flipped[size_t(sh - 1 - y) * sourceStride], &source[size_t(y) * sourceStride],
                    size_t(sourceStride));
    std::vector<uint8_t> plain(size_t(dw) * dh * 4);
    std::vector<uint8_t> wide(size_t(destStride) * dh, 0x5A);
    for (int32_t filter = 0; filter < ResampleFilterCount; ++filter)
    {
        // The tightly packed result is the reference for the pass with negative strides, filter by
        // filter.
        ASSERT_TRUE(ResampleImage(filter, sw, sh, sourceStride, source.data(), dw, dh, dw * 4, plain.data()));
        const uint8_t* lastRow = &flipped[size_t(sh - 1) * sourceStride];
        uint8_t* lastOut = &wide[size_t(dh - 1) * destStride];
        ASSERT_TRUE(ResampleImage(filter, sw, sh, -sourceStride, lastRow, dw, dh, -destStride, lastOut));
        for (int32_t y = 0; y < dh; ++y)
        {
            // Written bottom-up, output row y lies at row dh - 1 - y in memory.
            const uint8_t* row = &wide[size_t(dh - 1 - y) * destStride];
            EXPECT_EQ(0, std::memcmp(row, &plain[size_t(y) * dw * 4], size_t(dw) * 4)) << "row " << y;
            for (int32_t pad = dw * 4; pad < destStride; ++pad)
                ASSERT_EQ(row[pad], 0x5A);
        }
    }
}

TEST(ResampleImage, RefusalsWriteNothing)
{
    std::vector<uint8_t> source(4 * 4 * 4, 77);
    std::vector<uint8_t> dest(4 * 4 * 4, 1);
    {
        LogCapture log;
        EXPECT_FALSE(ResampleImage(3, 4, 4, 16, source.data(), 4, 4, 16, dest.data()));
        ASSERT_EQ(log.Messages().size(), 1u);
        EXPECT_EQ(log.Messages()[0].Text, "Invalid pixel filter specified (3)");
        EXPECT_EQ(log.Messages()[0].Severity, LogSeverityError);
        EXPECT_EQ(log.Messages()[0].Category, 35);
    }
    // Each row has one of the four sizes at 0 or below and the others valid, so each size needs a
    // check of its own to pass.
    const int32_t sizes[][4] = {{0, 4, 4, 4}, {4, 0, 4, 4}, {4, 4, 0, 4}, {4, 4, 4, -1}};
    for (const auto& s : sizes)
    {
        LogCapture log;
        EXPECT_FALSE(
            ResampleImage(ResampleFilterTent, s[0], s[1], 16, source.data(), s[2], s[3], 16, dest.data()));
        EXPECT_TRUE(OnlyParameterCheck(log));
    }
    {
        FailingAllocations failing;
        EXPECT_FALSE(ResampleImage(ResampleFilterCubic, 4, 4, 16, source.data(), 2, 2, 8, dest.data()));
    }
    // All the refusals above shared this destination, so one sweep at the end shows that none of
    // them wrote to it.
    for (uint8_t b : dest)
        ASSERT_EQ(b, 1);
}

} // namespace
