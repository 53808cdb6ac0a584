/*
 * Tests the wavelet image codec from encoder to texture builder. MakeImage draws a pattern, Encode
 * runs it through the public encoder and again through an observed one that records the coded
 * bands, and DecodeAndCheck decodes the bytes with the separate test decoder and compares bands,
 * steps and byte counts. Further tests cover rate control, padding, full buffers, failing
 * allocations, texture levels and pinned checksums. FillPlanes and the weights in Encode repeat
 * the encoder's front end and must change along with it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "image/ravlo_test_decoder.h"
#include "log_capture.h"
#include "pinned_bytes.h"
#include "rt/base/tarvo_crc32.h"
#include "rt/base/tarvo_memory.h"
#include "rt/image/tarvo_texture.h"
#include "rt/image/tarvo_texture_builder.h"
#include "rt/image/tarvo_ravlo.h"
#include "rt/image/tarvo_ravlo_internal.h"
#include "rt/image/tarvo_ravlo_wavelet_internal.h"

namespace {

// ---- images ------------------------------------------------------------------------------------

struct rgba_image
{
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> Pixels;
    // The first of the pixel's four bytes; x and y are not checked against the size.
    uint8_t* At(int32_t x, int32_t y) { return &Pixels[(size_t(y) * Width + x) * 4]; }
};

// Crops of two of scikit-image's photographs (astronaut, coffee), 128 x 96, as binary PPM.
rgba_image ReadPhoto(const std::string& name)
{
    rgba_image image;
    std::ifstream file(std::string(TARVO_SOURCE_DIR) + "/tests/rt/image/photos/" + name + ".ppm",
                       std::ios::binary);
    std::string magic;
    int most = 0;
    file >> magic >> image.Width >> image.Height >> most;
    // Takes the single whitespace byte that ends the PPM header. Skipping whitespace with >>
    // instead could swallow pixel bytes that look like blanks.
    file.get();
    EXPECT_EQ(magic, "P6") << name;
    // The file has three bytes a pixel. Each goes to the front of a four-byte slot, whose alpha
    // keeps this 255.
    image.Pixels.assign(size_t(image.Width) * image.Height * 4, 255);
    for (size_t i = 0; file && i < size_t(image.Width) * image.Height; ++i)
        file.read(reinterpret_cast<char*>(&image.Pixels[i * 4]), 3);
    EXPECT_TRUE(file.good()) << name;
    return image;
}

// Reads each photograph once and keeps it, since MakeImage asks again for every pixel. Entries of
// a std::map do not move, so a returned reference stays good when another photo is added.
const rgba_image& Photo(const std::string& name)
{
    static std::map<std::string, rgba_image> photos;
    auto found = photos.find(name);
    if (found == photos.end())
        found = photos.emplace(name, ReadPhoto(name)).first;
    return found->second;
}

enum class pattern
{
    Astronaut,
    Coffee,
    Noise,
    Flat,
    Gradient,
    Lines, // one-pixel lines on a dark ground
    AlphaRamp,
};

const char* PatternName(pattern p)
{
    // In the order of the enumerators, whose values index this array.
    static const char* const names[] = {"astronaut", "coffee", "noise",     "flat",
                                        "gradient",  "lines",  "alpha ramp"};
    return names[int(p)];
}

rgba_image MakeImage(pattern p, int32_t w, int32_t h)
{
    rgba_image image;
    image.Width = w;
    image.Height = h;
    image.Pixels.assign(size_t(w) * h * 4, 255);
    // The seed depends on the size alone, and mt19937 gives the same numbers on every platform, so
    // noise of one size is repeatable. The pinned streams rely on that and on the order in which
    // the pixels and channels draw.
    std::mt19937 random(uint32_t(w * 131 + h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            uint8_t* px = image.At(x, y);
            switch (p)
            {
            case pattern::Astronaut:
            case pattern::Coffee: {
                const rgba_image& photo = Photo(p == pattern::Astronaut ? "astronaut_crop" : "coffee_crop");
                // The photograph repeats where the image is larger: in an image of 1 x 300, row 96
                // shows row 0 of the photo again.
                std::memcpy(px, &photo.Pixels[(size_t(y % photo.Height) * photo.Width + x % photo.Width) * 4],
                            4);
                break;
            }
            case pattern::Noise:
                for (int32_t k = 0; k < 4; ++k)
                    px[k] = uint8_t(random());
                break;
            case pattern::Flat:
                px[0] = 90, px[1] = 140, px[2] = 200, px[3] = 70;
                break;
            case pattern::Gradient:
                // The max keeps images one pixel wide or tall from dividing by 0.
                px[0] = uint8_t(x * 255 / std::max(w - 1, 1));
                px[1] = uint8_t(y * 255 / std::max(h - 1, 1));
                px[2] = uint8_t((x + y) * 127 / std::max(w + h - 2, 1));
                px[3] = uint8_t(255 - x * 255 / std::max(w - 1, 1));
                break;
            case pattern::Lines: {
                bool on = x % 7 == 3 || y % 5 == 1;
                // Red, green and blue are equal, which GreyPixelsGiveZeroChroma depends on.
                px[0] = px[1] = px[2] = on ? 250 : 10;
                px[3] = on ? 255 : 0;
                break;
            }
            case pattern::AlphaRamp:
                px[0] = 200, px[1] = 60, px[2] = 30;
                px[3] = uint8_t((x * 256 / w + y * 3) & 255);
                break;
            }
        }
    return image;
}

// ---- encoding with the bands as coded ----------------------------------------------------------

struct seen_band
{
    int32_t Width = 0, Height = 0, Step = 0;
    std::vector<int32_t> Samples;
};

// The bands of the last pass, and how many passes there were.
struct band_record
{
    int32_t Passes = 0;
    std::map<std::pair<int32_t, int32_t>, seen_band> Bands;

    // Called with each coded band of each pass; user is the band_record. A later pass overwrites
    // the band stored under the same plane and number, so the last one stays. Passes are numbered
    // from 0, hence the + 1.
    static void See(void* user, const ravlo_band_view& view)
    {
        auto* record = static_cast<band_record*>(user);
        record->Passes = std::max(record->Passes, view.Pass + 1);
        seen_band& band = record->Bands[{view.Plane, view.Band}];
        band.Width = view.Width;
        band.Height = view.Height;
        band.Step = view.Step;
        band.Samples.clear();
        // Copied row by row without the gap between Width and Stride, in the form of the decoder's
        // samples, so that the two vectors can be compared directly.
        for (int32_t y = 0; y < view.Height; ++y)
            for (int32_t x = 0; x < view.Width; ++x)
                band.Samples.push_back(view.Samples[y * view.Stride + x]);
    }
};

struct encoded
{
    std::vector<uint8_t> Bytes;
    // Stays empty when Encode is told not to watch, when the image has at most 256 pixels, or when
    // the encoding fails.
    band_record Record;
    ravlo_failure Failure = RavloSucceeded;
};

// The front end's planes, as RavloEncodeRGBA fills them.
std::vector<std::vector<int16_t>> FillPlanes(const rgba_image& image, int32_t flags, int32_t W, int32_t H)
{
    // Adding the flag itself works because RavloHasAlpha has the value 1.
    int32_t planes = 3 + (flags & RavloHasAlpha);
    std::vector<std::vector<int16_t>> out(size_t(planes), std::vector<int16_t>(size_t(W) * H));
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
        {
            // Beyond the right or bottom edge, the last column or row is repeated.
            const uint8_t* p = &image.Pixels[(size_t(std::min(y, image.Height - 1)) * image.Width +
                                              std::min(x, image.Width - 1)) *
                                             4];
            size_t at = size_t(y) * W + x;
            bool transform = (flags & RavloNoColorTransform) == 0;
            // With the transform, the pixel 90, 140, 200, 70 gives (90 + 280 + 200) >> 2 = 142,
            // -50, 60 and 70. Nothing is lost: green is 142 - ((-50 + 60) >> 2) = 140, and the
            // others follow from it. Without the transform all values are multiplied by 4: 360,
            // 560, 800 and 280.
            int32_t c[4] = {transform ? (p[0] + 2 * p[1] + p[2]) >> 2 : p[0] * 4,
                            transform ? p[0] - p[1] : p[1] * 4, transform ? p[2] - p[1] : p[2] * 4,
                            transform ? p[3] : p[3] * 4};
            for (int32_t k = 0; k < planes; ++k)
                out[size_t(k)][at] = int16_t(c[k]);
        }
    return out;
}

// Through RavloEncodeRGBA; with watch, the same planes once more through the seam, which must
// give the same bytes.
encoded Encode(const rgba_image& image, int32_t flags, int32_t ratio, bool watch = true, uint8_t fill = 0xCD)
{
    encoded out;
    uint64_t bound = RavloEncodedSizeBound(image.Width, image.Height, flags, ratio);
    out.Bytes.assign(size_t(bound), fill);
    uint64_t written = RavloEncodeRGBA(image.Width, image.Height, image.Width * 4, image.Pixels.data(), flags,
                                       ratio, out.Bytes.data(), bound, &out.Failure);
    out.Bytes.resize(size_t(written));
    // So few pixels are stored as they are, so there are no bands to record.
    if (!watch || int64_t(image.Width) * image.Height <= 256 || written == 0)
        return out;
    int32_t W = image.Width, H = image.Height;
    // 17 x 16 becomes 32 x 16, and 33 x 47 becomes 48 x 48. The planes and the target below need
    // the padded size.
    RavloPadDimensions(&W, &H);
    std::vector<std::vector<int16_t>> planes = FillPlanes(image, flags, W, H);
    std::vector<int16_t*> pointers;
    for (auto& plane : planes)
        pointers.push_back(plane.data());
    int32_t count = int32_t(planes.size());
    // The first plane counts six times as much as the others when it holds brightness. These must
    // equal the encoder's own weights, or the rate control decides differently and the bytes no
    // longer match.
    double weights[4] = {(flags & RavloNoColorTransform) ? 1.0 : 6.0, 1.0, 1.0, 1.0};
    // One byte a sample divided by the ratio: three planes of 128 x 96 at 15 give 36864 / 15 =
    // 2457 bytes. A ratio below 1 counts as 1.
    uint64_t target = uint64_t(count) * W * H / uint64_t(std::max(ratio, 1));
    // Filled with the complement of the first buffer's byte, so an output byte that was counted
    // but never written would differ between the two.
    std::vector<uint8_t> again(size_t(bound), uint8_t(~fill));
    ravlo_band_observer observer = {band_record::See, &out.Record};
    uint64_t seen = RavloCompressObserved(again.data(), bound, target, pointers.data(), weights, count, W, H,
                                          nullptr, 0, nullptr, &observer);
    again.resize(size_t(seen));
    EXPECT_EQ(again, out.Bytes) << "the seam codes other bytes";
    return out;
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t at)
{
    // Puts the word together from its lowest byte up, whatever the machine's own byte order; at +
    // 3 must lie inside the vector.
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

int32_t PlaneCount(int32_t flags) { return 3 + (flags & RavloHasAlpha); }

// What the rate controller aims at: the target plus 72 bytes for each plane's headers.
uint64_t Goal(int32_t W, int32_t H, int32_t flags, int32_t ratio)
{
    // For 128 x 96 without alpha at 15 this is 2457 + 3 * 72 = 2673 bytes.
    uint64_t planes = uint64_t(PlaneCount(flags));
    return planes * W * H / uint64_t(std::max(ratio, 1)) + planes * 72;
}

// Decodes, and checks what every stream must hold: it stays within the bound, decodes to the
// bands the encoder coded, uses up each plane's range-coded bytes and raw words, and tells a
// decoder enough memory for its models.
ravlo_decoded DecodeAndCheck(const rgba_image& image, int32_t flags, int32_t ratio, const encoded& e)
{
    EXPECT_EQ(e.Failure, RavloSucceeded);
    EXPECT_LE(e.Bytes.size(), RavloEncodedSizeBound(image.Width, image.Height, flags, ratio));
    ravlo_decoded d = RavloTestDecode(e.Bytes.data(), e.Bytes.size(), image.Width, image.Height, flags);
    EXPECT_EQ(d.Problem, "");
    // Raw pixels have no bands to compare, and after a decoding problem, reported just above, the
    // planes cannot be relied on.
    if (d.Raw || !d.Problem.empty())
        return d;
    // Thirteen bands a plane, 39 without alpha and 52 with it. A compressed image must therefore
    // come from an Encode that watched; an empty record fails here.
    EXPECT_EQ(e.Record.Bands.size(), size_t(PlaneCount(flags) * 13));
    for (const auto& [key, band] : e.Record.Bands)
    {
        const ravlo_decoded_band& decoded = d.Planes[size_t(key.first)].Bands[key.second];
        EXPECT_EQ(decoded.Samples, band.Samples) << "plane " << key.first << " band " << key.second;
        EXPECT_EQ(decoded.Step, band.Step) << "plane " << key.first << " band " << key.second;
    }
    for (const ravlo_decoded_plane& plane : d.Planes)
    {
        // The coder's last bytes lie at most 2 past the decoder's last read (the flush resolves
        // the interval a little further than decoding needs); RangeBytes rounds that up to 4.
        EXPECT_LE(plane.RangeBytesRead, plane.RangeBytes);
        // If the decoder read 101 bytes, the coder may have written 103, which is stored as 104.
        EXPECT_LE(plane.RangeBytes, (plane.RangeBytesRead + 2 + 3) & ~uint64_t{3});
        EXPECT_EQ(plane.BitWordsRead * 4, plane.BitBytes);
    }
    // Room for one plane of 16-bit samples or for the largest models, whichever is more, plus a
    // byte for each row.
    uint64_t planeBytes = 2 * uint64_t(d.W) * uint64_t(d.H);
    EXPECT_GE(d.MemoryBytes, std::max(planeBytes, d.LargestCountedModelBytes) + uint64_t(d.H));
    return d;
}

} // namespace

// Photographs, noise, flat colour, gradients, one-pixel lines and alpha ramps at sizes that are
// stored raw, need padding, or have bands one sample wide or tall; with and without alpha and
// colour transform; at ratios 1, 15 and 64.
TEST(Ravlo, EveryStreamDecodesToTheBandsItCoded)
{
    const pattern patterns[] = {pattern::Astronaut, pattern::Coffee, pattern::Noise,    pattern::Flat,
                                pattern::Gradient,  pattern::Lines,  pattern::AlphaRamp};
    // 16 x 16 is the largest square stored raw, and 17 x 16 is just past the limit of 256 pixels.
    // In all this makes 7 patterns, 7 sizes, 4 flag sets and 3 ratios, or 588 streams.
    const std::pair<int32_t, int32_t> sizes[] = {{16, 16}, {17, 16}, {16, 64}, {64, 16},
                                                 {20, 20}, {33, 47}, {1, 300}};
    for (pattern p : patterns)
        for (auto [w, h] : sizes)
            for (int32_t flags : {0, 1, 2, 3})
                for (int32_t ratio : {1, 15, 64})
                {
                    SCOPED_TRACE(testing::Message() << PatternName(p) << " " << w << "x" << h << " flags "
                                                    << flags << " ratio " << ratio);
                    rgba_image image = MakeImage(p, w, h);
                    encoded e = Encode(image, flags, ratio);
                    ravlo_decoded d = DecodeAndCheck(image, flags, ratio, e);
                    if (d.Raw)
                    {
                        // 256 pixels or fewer: the pixels themselves, without alpha when there is none.
                        EXPECT_EQ(e.Bytes.size(), size_t(PlaneCount(flags) * w * h));
                        // Without alpha the stream holds three bytes a pixel, and the decoded
                        // pixels are expected to be opaque.
                        std::vector<uint8_t> expected = image.Pixels;
                        if (!(flags & RavloHasAlpha))
                            for (size_t i = 3; i < expected.size(); i += 4)
                                expected[i] = 255;
                        EXPECT_EQ(RavloTestPixels(d, w, h, flags), expected);
                    }
                    // The texture flag means nothing to the stream.
                    if (ratio == 15)
                    {
                        EXPECT_EQ(Encode(image, flags | RavloTextureFlag, ratio, false).Bytes, e.Bytes);
                    }
                }
}

// Photographs at the ratios of the settings' range land near what the rate controller aims at,
// and the quality grows with the bytes.
TEST(Ravlo, PhotosLandWithinFivePercentOfTheTarget)
{
    for (pattern p : {pattern::Astronaut, pattern::Coffee})
        for (int32_t flags : {0, 1, 2, 3})
        {
            double previous = 0.0;
            // The smaller stream comes first, so the step to 15 must gain more than 2 dB over it;
            // on the first round the limit is just 2 dB.
            for (int32_t ratio : {64, 15})
            {
                SCOPED_TRACE(testing::Message()
                             << PatternName(p) << " flags " << flags << " ratio " << ratio);
                rgba_image image = MakeImage(p, 128, 96);
                encoded e = Encode(image, flags, ratio);
                ravlo_decoded d = DecodeAndCheck(image, flags, ratio, e);
                double goal = double(Goal(128, 96, flags, ratio));
                // The leading word with the decoder's memory size is not part of the goal. For a
                // goal of 2673 bytes the stream may be about 133 bytes off either way.
                EXPECT_NEAR(double(e.Bytes.size() - 4), goal, goal * 0.05);
                std::vector<uint8_t> pixels = RavloTestPixels(d, 128, 96, flags);
                double psnr = RavloPsnrRGB(pixels.data(), image.Pixels.data(), 128 * 96);
                EXPECT_GT(psnr, previous + 2.0);
                previous = psnr;
            }
        }
}

TEST(Ravlo, SmallImagesAreStoredAsPixelsAndLargerOnesCompressed)
{
    rgba_image image = MakeImage(pattern::Noise, 16, 16);
    EXPECT_EQ(RavloEncodedSizeBound(16, 16, RavloHasAlpha, 15), 1024u);
    EXPECT_EQ(RavloEncodedSizeBound(16, 16, 0, 15), 768u);
    encoded alpha = Encode(image, RavloHasAlpha, 15);
    EXPECT_EQ(alpha.Bytes, image.Pixels);
    encoded plain = Encode(image, 0, 15);
    ASSERT_EQ(plain.Bytes.size(), 768u);
    // Byte 765 is 255 * 3, the start of the last pixel, so the three-byte pixels are packed
    // without gaps.
    EXPECT_EQ(0, std::memcmp(&plain.Bytes[765], image.At(15, 15), 3));
    // 17 x 16 is padded to 32 x 16: MemoryBytes is at least 2 x 32 x 16 + 16.
    rgba_image wider = MakeImage(pattern::Noise, 17, 16);
    encoded compressed = Encode(wider, 0, 15);
    // One word for the whole stream, and at least 8 bytes for each of the three planes.
    ASSERT_GE(compressed.Bytes.size(), 4u + 3 * 8);
    EXPECT_GE(Word(compressed.Bytes, 0), 2u * 32 * 16 + 16);
    EXPECT_EQ(RavloEncodedSizeBound(17, 16, 0, 15), 16384u);
}

TEST(Ravlo, PaddingRepeatsTheLastColumnAndRow)
{
    rgba_image image = MakeImage(pattern::Astronaut, 20, 20);
    rgba_image padded = MakeImage(pattern::Astronaut, 32, 32);
    // Replaces the whole pattern, so columns and rows 20 to 31 repeat column and row 19.
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x)
            std::memcpy(padded.At(x, y), image.At(std::min(x, 19), std::min(y, 19)), 4);
    // Equal bytes also show that the target follows from the padded size, 32 x 32 for both, and
    // not from the 20 x 20 pixels given.
    for (int32_t flags : {0, 3})
        EXPECT_EQ(Encode(image, flags, 15).Bytes, Encode(padded, flags, 15).Bytes);
}

TEST(Ravlo, FlatPlanesCodeEveryDetailBandAsFlatZero)
{
    // Padded to 48 x 32. Repeating the edge of a flat image leaves it flat, so no detail appears
    // at the border.
    rgba_image image = MakeImage(pattern::Flat, 40, 24);
    encoded e = Encode(image, RavloHasAlpha, 15);
    ravlo_decoded d = DecodeAndCheck(image, RavloHasAlpha, 15, e);
    ASSERT_EQ(d.Planes.size(), 4u);
    for (const ravlo_decoded_plane& plane : d.Planes)
    {
        EXPECT_TRUE(plane.Bands[0].Flat);
        for (int32_t b = 1; b < 13; ++b)
        {
            EXPECT_TRUE(plane.Bands[b].Flat) << b;
            EXPECT_EQ(plane.Bands[b].Step, 1) << b;
            EXPECT_EQ(plane.Bands[b].Samples, std::vector<int32_t>(plane.Bands[b].Samples.size(), 0)) << b;
        }
        // One flag for each of the 32 rows of the padded plane, the 8 added ones included.
        EXPECT_EQ(plane.ZeroRows, std::vector<uint8_t>(24 + 8, 1));
    }
    // A flat image comes back exactly even at 1 to 15, since there is no detail to lose.
    EXPECT_EQ(RavloTestPixels(d, 40, 24, RavloHasAlpha), image.Pixels);
}

TEST(Ravlo, GreyPixelsGiveZeroChroma)
{
    rgba_image image = MakeImage(pattern::Lines, 48, 32);
    encoded e = Encode(image, 0, 15);
    DecodeAndCheck(image, 0, 15, e);
    for (const auto& [key, band] : e.Record.Bands)
    {
        // Plane 0 is the brightness. The other two hold red minus green and blue minus green,
        // which are 0 for grey pixels and stay 0 through the transform.
        if (key.first == 0)
            continue;
        EXPECT_EQ(band.Samples, std::vector<int32_t>(band.Samples.size(), 0))
            << key.first << " " << key.second;
    }
}

TEST(Ravlo, AFirstEstimateThatFitsCodesOnePassWithStepsOfOne)
{
    rgba_image image = MakeImage(pattern::Astronaut, 128, 96);
    // At ratio 1 the target is a whole byte for each sample, so the first estimate fits and
    // nothing has to be quantised.
    encoded e = Encode(image, 0, 1);
    DecodeAndCheck(image, 0, 1, e);
    EXPECT_EQ(e.Record.Passes, 1);
    for (const auto& [key, band] : e.Record.Bands)
        EXPECT_EQ(band.Step, 1) << key.first << " " << key.second;
    // At 1 to 15 the controller quantises and re-aims.
    encoded aimed = Encode(image, 0, 15);
    EXPECT_GT(aimed.Record.Passes, 1);
}

// At level 4 of a 32 x 32 plane the region is 4 x 4 samples, 8 rows apart: Haar both ways.
TEST(Ravlo, TheFourthLevelOfA32By32PlaneIsHaar)
{
    std::vector<int16_t> plane(32 * 32, 0);
    // Neighbours in a row lie side by side, while the rows of the region are 8 plane rows apart.
    auto at = [&](int32_t x, int32_t y) -> int16_t& { return plane[size_t(y) * 8 * 32 + x]; };
    const int16_t region[4][4] = {{10, 3, -7, 8}, {5, 5, 2, -9}, {100, -100, 1, 0}, {-3, 4, 7, 7}};
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            at(x, y) = region[y][x];
    std::vector<int16_t> work(32 * 32);
    RavloTransformLevel(plane.data(), 32, 32, 4, work.data());
    // Division rounds towards zero, so -7 and 2 give -2, where a right shift would give -3.
    auto low = [](int32_t a, int32_t b) { return (a + b) / 2; };
    // Rows are paired first, then columns. The low row stays at i and the difference goes to i +
    // 1, while the low columns move to the left half and the differences to the right. In the top
    // left corner the lows are 7 and 4, so sample 0 becomes 5 and sample 2 becomes 3.
    for (int32_t i = 0; i < 4; i += 2)
    {
        int32_t v[2][4];
        for (int32_t x = 0; x < 4; ++x)
        {
            v[0][x] = low(region[i][x], region[i + 1][x]);
            v[1][x] = region[i][x] - region[i + 1][x];
        }
        for (int32_t r = 0; r < 2; ++r)
            for (int32_t j = 0; j < 2; ++j)
            {
                EXPECT_EQ(at(j, i + r), low(v[r][2 * j], v[r][2 * j + 1])) << i + r << " " << j;
                EXPECT_EQ(at(2 + j, i + r), v[r][2 * j] - v[r][2 * j + 1]) << i + r << " " << j;
            }
    }
}

TEST(Ravlo, BuffersFilledWithOtherBytesGetTheSameStream)
{
    rgba_image image = MakeImage(pattern::Coffee, 33, 47);
    for (int32_t flags : {0, 1, 2, 3})
    {
        // Watching is off here, so that only the fill of the output buffer differs between the two
        // encodings.
        std::vector<uint8_t> a = Encode(image, flags, 15, false, 0x00).Bytes;
        // The padded size of 33 x 47, written out because RavloCompress takes planes that are
        // already padded.
        EXPECT_EQ(a, Encode(image, flags, 15, false, 0xFF).Bytes);
        // The caller's work memory, filled either way.
        int32_t W = 48, H = 48;
        std::vector<uint8_t> streams[2];
        for (int32_t k = 0; k < 2; ++k)
        {
            // Filled anew for each round, so that the second one does not depend on what the first
            // left in the planes.
            std::vector<std::vector<int16_t>> planes = FillPlanes(image, flags, W, H);
            std::vector<int16_t*> pointers;
            for (auto& plane : planes)
                pointers.push_back(plane.data());
            // Held as 64-bit words for alignment, and rounded up so that at least RavloWorkSize
            // bytes are there. The first round gets all zero bits, the second all ones.
            std::vector<uint64_t> work(RavloWorkSize(W, H) / 8 + 1, k ? ~uint64_t{0} : 0);
            double weights[4] = {(flags & RavloNoColorTransform) ? 1.0 : 6.0, 1.0, 1.0, 1.0};
            uint64_t bound = RavloCompressBound(W, H, PlaneCount(flags), PlaneCount(flags) * W * H / 15);
            streams[k].assign(size_t(bound), uint8_t(k * 0xA5));
            streams[k].resize(size_t(RavloCompress(streams[k].data(), bound, PlaneCount(flags) * W * H / 15,
                                                   pointers.data(), weights, PlaneCount(flags), W, H,
                                                   work.data(), work.size() * 8, nullptr)));
        }
        EXPECT_EQ(streams[0], a);
        EXPECT_EQ(streams[1], a);
    }
}

// A stream that does not fit fails whole: nothing is cut, nothing written past the capacity.
TEST(Ravlo, AStreamThatDoesNotFitFailsWithoutWritingPastTheCapacity)
{
    rgba_image image = MakeImage(pattern::Astronaut, 64, 48);
    std::vector<uint8_t> whole = Encode(image, 0, 4, false).Bytes;
    // No room at all, less than the first word, a cut early in the stream, and one byte too few.
    for (uint64_t capacity : {uint64_t{0}, uint64_t{3}, uint64_t{50}, uint64_t(whole.size() - 1)})
    {
        std::vector<uint8_t> out(whole.size() + 16, 0xEE);
        ravlo_failure failure = RavloSucceeded;
        EXPECT_EQ(RavloEncodeRGBA(64, 48, 64 * 4, image.Pixels.data(), 0, 4, out.data(), capacity, &failure),
                  0u);
        EXPECT_EQ(failure, RavloOutputFull) << capacity;
        // From the capacity on, each byte must still be the marker; the 16 spare bytes catch
        // writes past the stream's full length as well.
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + long(capacity), out.end()),
                  std::vector<uint8_t>(out.size() - capacity, 0xEE))
            << capacity;
    }
    // The exact size is enough, so a caller need not provide the larger bound. This call also
    // shows that the failure pointer may be null.
    std::vector<uint8_t> exact(whole.size());
    EXPECT_EQ(RavloEncodeRGBA(64, 48, 64 * 4, image.Pixels.data(), 0, 4, exact.data(), exact.size(), nullptr),
              whole.size());
    EXPECT_EQ(exact, whole);
    {
        LogCapture log;
        ravlo_failure bad = RavloSucceeded;
        EXPECT_EQ(RavloEncodeRGBA(0, 48, 0, image.Pixels.data(), 0, 4, exact.data(), exact.size(), &bad), 0u);
        EXPECT_EQ(bad, RavloBadArguments);
        EXPECT_EQ(log.Messages().size(), 1u);
    }
    // Plain pixels too.
    rgba_image small = MakeImage(pattern::Noise, 8, 8);
    ravlo_failure failure = RavloSucceeded;
    // 8 x 8 pixels of three bytes need 192, so this is one byte short.
    EXPECT_EQ(RavloEncodeRGBA(8, 8, 32, small.Pixels.data(), 0, 4, exact.data(), 191, &failure), 0u);
    EXPECT_EQ(failure, RavloOutputFull);
}

namespace {

// How many allocations may still succeed.
int32_t g_allocationsLeft = 0;
// Counts each request, the refused ones too.
int32_t g_allocationsMade = 0;

void* CountdownAllocate(const char* file, int32_t line, uint64_t alignment, uint64_t size, uint32_t usage)
{
    g_allocationsMade += 1;
    // Lowered even when it is already 0 or below, so after the first refusal the later requests
    // are refused as well. With 2 left, two succeed and the third gets null.
    if (g_allocationsLeft-- <= 0)
        return nullptr;
    return TrackedAllocate(file, line, alignment, size, usage);
}

} // namespace

// Each allocation of an encoding failing in turn: the encoding fails as out of memory and
// frees what it had; in the texture builder that is its out-of-memory error.
TEST(Ravlo, MemoryThatCannotBeHadFailsTheEncoding)
{
    rgba_image image = MakeImage(pattern::Coffee, 64, 48);
    uint64_t bound = RavloEncodedSizeBound(64, 48, 1, 15);
    std::vector<uint8_t> out(static_cast<size_t>(bound));
    // Allocation is counted, but freeing goes straight to the tracked allocator that the blocks
    // came from.
    MemoryHooks previous, countdown = {CountdownAllocate, TrackedDeallocate};
    GetMemoryHooks(&previous);
    // Placed before the first counted encoding, so the leak report at the end covers the
    // successful run and all the failing ones.
    void* mark = PlaceLeakMark();
    SetMemoryHooks(&countdown);
    // Far more than an encoding needs: this run succeeds and only finds out how many allocations
    // there are to fail.
    g_allocationsLeft = 1000;
    g_allocationsMade = 0;
    EXPECT_GT(RavloEncodeRGBA(64, 48, 256, image.Pixels.data(), 1, 15, out.data(), bound, nullptr), 0u);
    int32_t made = g_allocationsMade;
    // k allocations succeed and the next one fails, so k = 0 refuses the very first and made - 1
    // the last.
    for (int32_t k = 0; k < made; ++k)
    {
        g_allocationsLeft = k;
        ravlo_failure failure = RavloSucceeded;
        EXPECT_EQ(RavloEncodeRGBA(64, 48, 256, image.Pixels.data(), 1, 15, out.data(), bound, &failure), 0u)
            << k;
        EXPECT_EQ(failure, RavloOutOfMemory) << k;
    }
    SetMemoryHooks(&previous);
    EXPECT_GE(made, 4); // work, planes, histograms, models
    EXPECT_TRUE(ReportLeaksSinceMark(mark));

    texture_builder* builder = NewRavloTextureBuilder(64, 48, 15, RavloTextureFlag);
    {
        LogCapture log;
        SetMemoryHooks(&countdown);
        g_allocationsLeft = 1; // the builder's image, then the codec's work memory fails
        EXPECT_FALSE(TextureBuilderAddImage(builder, 64, 48, 256, 2, image.Pixels.data()));
        SetMemoryHooks(&previous);
        ASSERT_EQ(log.Messages().size(), 1u);
        EXPECT_EQ(log.Messages()[0].Text, "Out of memory in texture image builder");
    }
    std::vector<uint64_t> memory(TextureBuilderResultSize(builder) / 8 + 1);
    // A builder whose image failed can still be finished. The image is there, but its levels hold
    // no bytes.
    texture* t = TextureBuilderFinishInPlace(builder, memory.data());
    ASSERT_EQ(t->ImageCount, 1u);
    EXPECT_EQ(t->Images[0].MIPLevels[0].PixelByteCount, 0u);
    EXPECT_EQ(t->Images[0].MIPLevels[1].PixelByteCount, 0u);
}

TEST(RavloTextureBuilder, EveryLevelIsAStreamOfItsOwnSize)
{
    rgba_image image = MakeImage(pattern::Astronaut, 128, 96);
    texture_builder* builder = NewRavloTextureBuilder(64, 48, 15, RavloTextureFlag | RavloHasAlpha);
    // The image is twice the builder's size each way, so it is scaled down to 64 x 48 before it is
    // encoded.
    ASSERT_TRUE(TextureBuilderAddImage(builder, 128, 96, 128 * 4, 7, image.Pixels.data()));
    std::vector<uint64_t> memory(TextureBuilderResultSize(builder) / 8 + 1);
    texture* t = TextureBuilderFinishInPlace(builder, memory.data());
    EXPECT_EQ(t->Encoding, TextureEncodingRavlo);
    EXPECT_EQ(t->SubFormat, RavloTextureFlag | RavloHasAlpha);
    EXPECT_EQ(0, std::memcmp(&t->Layout, &ByteOrderRGBA, sizeof(pixel_layout)));
    ASSERT_EQ(t->ImageCount, 1u);
    ASSERT_EQ(t->Images[0].MIPLevelCount, 7u);
    int32_t w = 64, h = 48;
    uint64_t total = 0;
    // The sizes run 64 x 48, 32 x 24, 16 x 12, 8 x 6, 4 x 3, 2 x 1 and 1 x 1; the max keeps the
    // height from reaching 0.
    for (uint32_t i = 0; i < 7; ++i, w = std::max(w / 2, 1), h = std::max(h / 2, 1))
    {
        const texture_mip_level& level = t->Images[0].MIPLevels[i];
        SCOPED_TRACE(testing::Message() << "level " << i);
        EXPECT_EQ(level.Stride, 0);
        EXPECT_LE(level.PixelByteCount, RavloEncodedSizeBound(w, h, t->SubFormat, 15));
        ravlo_decoded d = RavloTestDecode(level.PixelBytes, level.PixelByteCount, w, h, t->SubFormat);
        EXPECT_EQ(d.Problem, "");
        // 32 x 24 is still compressed; from 16 x 12, with 192 pixels, on the levels are raw.
        EXPECT_EQ(d.Raw, w * h <= 256);
        EXPECT_EQ(d.StreamBytes, level.PixelByteCount);
        total += level.PixelByteCount;
        if (i > 0)
        {
            // Each level starts right where the one before it ends.
            EXPECT_EQ(level.PixelBytes, t->Images[0].MIPLevels[i - 1].PixelBytes +
                                            t->Images[0].MIPLevels[i - 1].PixelByteCount);
        }
    }
    // The block holds the streams and nothing of the bounds reserved for them.
    EXPECT_LT(total, RavloEncodedSizeBound(64, 48, t->SubFormat, 15));
    // Without the texture flag: reported, then added.
    LogCapture log;
    // The capture has to be in place before this call, since the message comes from creating the
    // builder. The missing flag then appears in the finished texture's SubFormat.
    builder = NewRavloTextureBuilder(32, 32, 64, RavloNoColorTransform);
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0].Text, "Parameter check failed. (Verbose logging disabled)");
    EXPECT_EQ(log.Messages()[0].Category, 35);
    std::vector<uint64_t> small(TextureBuilderResultSize(builder) / 8 + 1);
    t = TextureBuilderFinishInPlace(builder, small.data());
    EXPECT_EQ(t->SubFormat, RavloNoColorTransform | RavloTextureFlag);
    EXPECT_EQ(0, std::memcmp(&t->Layout, &ByteOrderRGB, sizeof(pixel_layout)));
}

// Every build, 64- and 32-bit, codes the same pixels to the same plane blocks: the rate
// controller's decisions do not depend on the precision the compiler keeps. (MemoryBytes counts
// the models as the build lays them out, so it is left out.) The CRCs of the plane blocks are
// pinned; scripts/pin-format pins them anew after a deliberate change of the stream.
TEST(Ravlo, PinnedStreamsAreTheSameOnEveryBuild)
{
    struct pinned_case
    {
        pattern Pattern;
        int32_t Flags, Ratio;
    };
    const pinned_case cases[] = {
        {pattern::Astronaut, 0, 15}, {pattern::Astronaut, 1, 64}, {pattern::Coffee, 2, 15},
        {pattern::Coffee, 3, 40},    {pattern::Noise, 0, 8},      {pattern::Gradient, 2, 64},
        {pattern::Lines, 1, 24},     {pattern::AlphaRamp, 1, 15},
    };
    std::vector<uint8_t> crcs;
    for (const pinned_case& c : cases)
    {
        rgba_image image = MakeImage(c.Pattern, 128, 96);
        std::vector<uint8_t> bytes = Encode(image, c.Flags, c.Ratio, false).Bytes;
        // Skips the first word, MemoryBytes, the part that differs between builds.
        uint32_t crc = Crc32Of(uint32_t(bytes.size() - 4), bytes.data() + 4);
        // Stored lowest byte first, so the pinned data does not depend on the machine. Eight cases
        // give 32 bytes in the order of the table; reordering the cases changes them.
        for (int32_t k = 0; k < 4; ++k)
            crcs.push_back(uint8_t(crc >> (8 * k)));
    }
    ExpectPinned("ravlo_plane_blocks.crc32", crcs);
}
