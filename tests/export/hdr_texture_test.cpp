/*
 * Checks a float texture that accumulates weighted samples: its layout and size limits, the
 * filling of texels nothing was cast on, and the conversions to 8-bit pixels. A texel is a run of
 * sums followed by a weight, a link and a flag; the last two hold integers in float slots and are
 * therefore read as bits. The hole tests put samples in with Cast, fill a copy with the plain
 * filler and the original with the texture's own, and compare the two bit for bit. The conversion
 * tests write sums and weights straight into the texels and hold the bytes against worked tables.
 */
#include "casting_meshes.h"
#include "hole_fill_reference.h"

#include "export/tarvo_hdr_texture.h"
#include "tests/rt/log_capture.h"
#include "tests/rt/memory_failure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Stands for a spoilt sum in one table and a spoilt weight in another; both have to end as byte 0.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Frees a texture through its own function, also when a failed ASSERT leaves the test early.
struct TextureDeleter
{
    void operator()(float_texture* texture) const { FreeFloatTexture(texture); }
};
using TexturePointer = std::unique_ptr<float_texture, TextureDeleter>;

// Gives an empty pointer when the size is refused or memory runs out, which the refusal tests rely
// on. A texel takes sums + 3 floats.
TexturePointer NewTexture(int32_t width, int32_t height, int32_t sums)
{
    return TexturePointer(FloatTextureCreate(width, height, sums));
}

TexturePointer Copy(const float_texture* texture)
{
    // The weight follows directly after the sums, so its index is also their number and gives the
    // copy the same layout.
    TexturePointer copy = NewTexture(texture->Width, texture->Height, texture->WeightIndex);
    // Copying memory keeps the bits of the link and flag slots, which as floats may be NaN
    // patterns.
    std::memcpy(copy->Values, texture->Values, sizeof(float) * static_cast<size_t>(texture->ValueCount));
    return copy;
}

// A sample of value `value` (times the weight) in every sum.
void Cast(float_texture* texture, int32_t x, int32_t y, float value, float weight = 1.0f)
{
    float* texel = FloatTextureTexel(texture, x, y);
    // The sums get different averages, so a mix-up between them shows: value 0.5 with weight 0.75
    // adds 0.375, 1.125 and 1.875, averages 0.5, 1.5 and 2.5. A second cast on the same texel adds
    // to the first.
    for (int32_t i = 0; i < texture->WeightIndex; ++i)
        texel[i] += weight * (value + static_cast<float>(i));
    *FloatTextureWeight(texture, texel) += weight;
}

// The flag is an integer: 1 on a cast texel and, after filling, one more for every step away from
// the nearest cast one.
uint32_t Flag(float_texture* texture, int32_t x, int32_t y)
{
    return hole_fill_reference::Bits(FloatTextureTexel(texture, x, y) + texture->FlagIndex);
}

// The texture's filler and the plain one leave every value, link and flag to the bit alike.
void ExpectFillsLikeTheReference(float_texture* texture, const std::string& what)
{
    // The copy has to be taken first, because both fillers work in place.
    TexturePointer reference = Copy(texture);
    hole_fill_reference::FillHoles(reference.get());
    FloatTextureFillHoles(texture);
    // Bits are compared because a NaN pattern differs from itself as a float, while 0 and -0 would
    // pass as equal. The ASSERT returns from this helper only; the caller goes on.
    for (int32_t i = 0; i < texture->ValueCount; ++i)
        ASSERT_EQ(hole_fill_reference::Bits(reference->Values + i),
                  hole_fill_reference::Bits(texture->Values + i))
            << what << " value " << i << " of texel " << i / texture->ValuesPerTexel;
}

TEST(FloatTexture, LayoutAndSizes)
{
    TexturePointer texture = NewTexture(5, 3, 4);
    ASSERT_TRUE(texture);
    EXPECT_EQ(5, FloatTextureWidth(texture.get()));
    EXPECT_EQ(3, FloatTextureHeight(texture.get()));
    EXPECT_EQ(7, texture->ValuesPerTexel);
    EXPECT_EQ(7 * 15, texture->ValueCount);
    EXPECT_EQ(4, texture->WeightIndex);
    EXPECT_EQ(5, texture->LinkIndex);
    EXPECT_EQ(6, texture->FlagIndex);
    // Texels run row by row: (3, 2) is number 5 * 2 + 3 = 13 and starts at float 91.
    EXPECT_EQ(texture->Values + (5 * 2 + 3) * 7, FloatTextureTexel(texture.get(), 3, 2));
    float* texel = FloatTextureTexel(texture.get(), 1, 1);
    EXPECT_EQ(texel + 4, FloatTextureWeight(texture.get(), texel));
    for (int32_t i = 0; i < texture->ValueCount; ++i)
        ASSERT_EQ(0.0f, texture->Values[i]);
}

TEST(FloatTexture, SizesTheLinksOrTheCountCannotHoldAreRefused)
{
    LogCapture log;
    EXPECT_FALSE(NewTexture(0, 4, 3));
    EXPECT_FALSE(NewTexture(4, -1, 3));
    EXPECT_FALSE(NewTexture(32768, 1, 3));
    EXPECT_FALSE(NewTexture(1, 32768, 3));
    EXPECT_FALSE(NewTexture(4, 4, -1));
    EXPECT_FALSE(NewTexture(8192, 8192, 67)); // 70 × 8192² values
    // Each side is allowed by itself; it is the 3 * 32767² = 3221028867 values that exceed a
    // signed 32-bit count.
    EXPECT_FALSE(NewTexture(32767, 32767, 0));
    // One message for each refusal above, counted before the accepted sizes and the failed
    // allocation.
    EXPECT_EQ(7u, log.Messages().size());
    EXPECT_TRUE(NewTexture(32767, 1, 3));
    EXPECT_TRUE(NewTexture(1, 32767, 3));
    // From here to the end of the test allocations fail, so a size that is otherwise fine gives
    // null as well.
    FailingAllocations failing;
    EXPECT_FALSE(NewTexture(16, 16, 3));
}

TEST(FloatTextureHoles, ATextureWithoutCastTexelsIsLeftAsItWas)
{
    TexturePointer texture = NewTexture(6, 5, 3);
    float* texel = FloatTextureTexel(texture.get(), 2, 2);
    texel[0] = 0.25f; // a value without weight: not cast
    TexturePointer before = Copy(texture.get());
    FloatTextureFillHoles(texture.get());
    // The loop takes in links and flags too: with nothing cast, no texel may be flagged or
    // chained.
    for (int32_t i = 0; i < texture->ValueCount; ++i)
        ASSERT_EQ(before->Values[i], texture->Values[i]);
}

// Its eight direct neighbours gather from it alone and take exactly its average.
TEST(FloatTextureHoles, OneCastTexelFillsAllOthersAndItsNeighboursTakeItsAverage)
{
    TexturePointer texture = NewTexture(8, 8, 3);
    Cast(texture.get(), 3, 4, 0.5f, 0.75f);
    ExpectFillsLikeTheReference(texture.get(), "one texel");
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
        {
            // The fill spreads in square rings, diagonals included, so the larger of the two
            // offsets counts: (5, 5) is two steps away and has flag 3.
            int32_t distance = std::max(std::abs(x - 3), std::abs(y - 4));
            EXPECT_EQ(static_cast<uint32_t>(distance + 1), Flag(texture.get(), x, y)) << x << " " << y;
            float* texel = FloatTextureTexel(texture.get(), x, y);
            EXPECT_GT(texel[texture->WeightIndex], 0.0f);
            // Only the first ring is compared exactly. Texels further out also gather from filled
            // ones, and their averages carry rounding.
            for (int32_t i = 0; i < 3 && distance == 1; ++i)
                EXPECT_EQ((0.5f + static_cast<float>(i)), texel[i] / texel[texture->WeightIndex]);
        }
}

// A texel three steps out (flag 4) looks at its 7 × 7 square; from eight steps on the square
// stays 17 × 17. With only column 0 cast, column k has flag k + 1 and its weight is the sum of
// the falloffs of the columns it reaches.
TEST(FloatTextureHoles, TheSquareGrowsWithTheDistanceUpToSeventeen)
{
    TexturePointer texture = NewTexture(40, 3, 1);
    for (int32_t y = 0; y < 3; ++y)
        Cast(texture.get(), 0, y, static_cast<float>(y), 0.5f);
    ExpectFillsLikeTheReference(texture.get(), "band");
    for (int32_t x = 0; x < 40; ++x)
        EXPECT_EQ(static_cast<uint32_t>(x + 1), Flag(texture.get(), x, 1));
    for (int32_t column : {3, 8, 12, 30})
    {
        // The reach is the flag less one, at most 8: column 3 looks 3 columns back, columns 8, 12
        // and 30 look 8 back.
        int32_t reach = std::min(column, 8);
        float weight = 0.0f;
        // Row 1 has just one row on either side. Only columns to the left count, since a texel
        // gathers from lower flags, and its own column has the same flag.
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -reach; dx <= -1; ++dx)
            {
                float q = *FloatTextureWeight(texture.get(),
                                              FloatTextureTexel(texture.get(), column + dx, 1 + dy));
                // Without rounding q would cancel and leave the falloff, 1 - 64/128 = 0.5 at eight
                // columns straight back. The division, product and sum are rounded in the filler's
                // own order, because the result is compared exactly.
                float scale = hole_fill_reference::Rounded(
                    (1.0f - static_cast<float>(dx * dx + dy * dy) / 128.0f) / q);
                weight = hole_fill_reference::Rounded(weight + hole_fill_reference::Rounded(scale * q));
            }
        EXPECT_EQ(weight, *FloatTextureWeight(texture.get(), FloatTextureTexel(texture.get(), column, 1)))
            << column;
    }
}

TEST(FloatTextureHoles, RandomTexturesFillLikeThePlainFiller)
{
    TestRandom random(21);
    // A single texel, a single row and column, and sides both below and above the 17 texels of the
    // largest square.
    const int32_t sides[][2] = {{1, 1}, {1, 9}, {9, 1}, {17, 13}, {64, 48}, {3, 70}};
    for (const auto& side : sides)
        for (int32_t sums : {0, 3, 7})
            for (int32_t percent : {0, 1, 10, 50, 95})
            {
                TexturePointer texture = NewTexture(side[0], side[1], sums);
                for (int32_t y = 0; y < side[1]; ++y)
                    for (int32_t x = 0; x < side[0]; ++x)
                        if (random.Below(100) < percent)
                            Cast(texture.get(), x, y, random.Uniform(-2, 2), random.Uniform(0.01f, 3));
                // A negative weight counts as cast but gives nothing.
                if (percent == 10)
                    Cast(texture.get(), 0, 0, 1.0f, -1.0f);
                ExpectFillsLikeTheReference(
                    texture.get(), std::to_string(side[0]) + "x" + std::to_string(side[1]) + " sums " +
                                       std::to_string(sums) + " cast " + std::to_string(percent) + "%");
                // A failed ASSERT in the helper does not stop this test, so it stops itself
                // instead of repeating the failure over up to 90 textures.
                if (::testing::Test::HasFailure())
                    return;
            }
}

// Links of rows from 32640 on are NaN patterns; moved as floats through the x87 unit they
// would change, and the chain would break.
TEST(FloatTextureHoles, TheTallestTextureKeepsItsLinks)
{
    TexturePointer texture = NewTexture(4, FloatTextureSideLimit, 3);
    ASSERT_TRUE(texture);
    Cast(texture.get(), 1, 0, 0.25f);
    ExpectFillsLikeTheReference(texture.get(), "4 x 32767");
    // Starts ten rows before the NaN patterns. Row 32640 is 0x7F80, so the link to (1, 32640) is
    // 0x7F800001.
    for (int32_t y = 32630; y < FloatTextureSideLimit; ++y)
        for (int32_t x = 0; x < 4; ++x)
        {
            ASSERT_EQ(static_cast<uint32_t>(std::max(y, std::abs(x - 1)) + 1), Flag(texture.get(), x, y));
            ASSERT_GT(*FloatTextureWeight(texture.get(), FloatTextureTexel(texture.get(), x, y)), 0.0f);
        }
    // The bottom right texel is the last to join the chain, so it must hold the end mark. Had the
    // chain broken earlier, its link would still be zero.
    uint32_t lastLink = hole_fill_reference::Bits(FloatTextureTexel(texture.get(), 3, 32766) +
                                                  texture->LinkIndex);
    EXPECT_EQ(FloatTextureChainEnd, lastLink);
}

// ---- Conversions ----

struct ByteCase
{
    // Value is the sum as stored; Byte is what Value / Weight must become.
    float Value, Weight;
    uint8_t Byte;
};

// Four bytes a texel, preset to a value none of the tables expects, so a byte left unwritten
// shows.
std::vector<uint8_t> Pixels(const float_texture* texture)
{
    return std::vector<uint8_t>(static_cast<size_t>(texture->Width) * texture->Height * 4, 0xAA);
}

TEST(FloatTextureConversions, ColourBytesFromAverages)
{
    // Averages are clamped to 0..1 and rounded to the nearest of 255 steps: 0.3 / 3 gives 25.5 and
    // so 26, 3 / 2 gives 255. NaN and a weight of zero give 0.
    const ByteCase cases[] = {
        {0.5f, 1.0f, 128}, {1.0f, 1.0f, 255},     {2.0f, 2.0f, 255},   {3.0f, 2.0f, 255},
        {0.0f, 1.0f, 0},   {-0.5f, 1.0f, 0},      {kNaN, 1.0f, 0},     {0.25f, 0.0f, 0},
        {0.3f, 3.0f, 26},  {1.0f / 255, 1.0f, 1}, {0.998f, 1.0f, 254},
    };
    // Four sums, though a colour needs three: the conversion is told to start at sum 1, which
    // leaves sum 0 unused and puts the weight at index 4.
    TexturePointer texture = NewTexture(static_cast<int32_t>(std::size(cases)), 1, 4);
    for (int32_t x = 0; x < texture->Width; ++x)
    {
        float* texel = FloatTextureTexel(texture.get(), x, 0);
        texel[1] = cases[x].Value;
        texel[2] = cases[x].Value * 0.5f;
        texel[3] = 0.0f;
        texel[4] = cases[x].Weight;
    }
    std::vector<uint8_t> pixels = Pixels(texture.get());
    FloatTextureToColour(texture.get(), pixels.data(), 1);
    for (int32_t x = 0; x < texture->Width; ++x)
    {
        EXPECT_EQ(cases[x].Byte, pixels[4 * x]) << cases[x].Value << " / " << cases[x].Weight;
        EXPECT_EQ(0, pixels[4 * x + 2]);
        // Alpha is opaque even for the texel without weight.
        EXPECT_EQ(255, pixels[4 * x + 3]);
    }
    EXPECT_EQ(64, pixels[1]); // 0.25
}

TEST(FloatTextureConversions, GreyIsScaledFromTheLowestToTheHighestAverage)
{
    TexturePointer texture = NewTexture(4, 1, 1);
    const float values[4][2] = {{2.0f, 1.0f}, {6.0f, 2.0f}, {0.0f, 0.0f}, {4.0f, 1.0f}}; // 2, 3, uncast 0, 4
    for (int32_t x = 0; x < 4; ++x)
    {
        FloatTextureTexel(texture.get(), x, 0)[0] = values[x][0];
        FloatTextureTexel(texture.get(), x, 0)[1] = values[x][1];
    }
    std::vector<uint8_t> pixels = Pixels(texture.get());
    FloatTextureToGreyscale(texture.get(), pixels.data(), 0);
    // The uncast texel counts as 0 and sets the low end, so the range is 0 to 4: 2 gives 127.5 and
    // so 128, 3 gives 191.25 and so 191.
    const uint8_t expected[4] = {128, 191, 0, 255};
    for (int32_t x = 0; x < 4; ++x)
    {
        EXPECT_EQ(expected[x], pixels[4 * x]) << x;
        EXPECT_EQ(expected[x], pixels[4 * x + 1]);
        EXPECT_EQ(expected[x], pixels[4 * x + 2]);
        EXPECT_EQ(255, pixels[4 * x + 3]);
    }
    // All averages alike: no scale, every grey 0.
    TexturePointer flat = NewTexture(3, 2, 1);
    // One sum, weight, link and flag make four floats a texel.
    for (int32_t i = 0; i < 6; ++i)
    {
        flat->Values[4 * i] = 0.7f;
        flat->Values[4 * i + 1] = 1.0f;
    }
    pixels = Pixels(flat.get());
    FloatTextureToGreyscale(flat.get(), pixels.data(), 0);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(0, pixels[4 * i]);
}

struct NormalCase
{
    const char* Name;
    // The stored sums, not divided by the weight.
    float X, Y, Z, Weight;
    // Alpha is the byte expected when it is taken from the weight; otherwise 255 is.
    uint8_t Red, Green, Blue, Alpha;
};

TEST(FloatTextureConversions, NormalsAreCodedUnitDirections)
{
    // A component n becomes (n + 1) * 127.5, rounded: 0.7071 gives 218, -0.7071 gives 37, 0 gives
    // 128. The weight does not touch the direction, only alpha, where it is clamped to 0..1.
    // Squares of 1e-30 vanish in single precision and those of 3e30 overflow, yet both directions
    // must survive.
    const NormalCase cases[] = {
        {"up", 0, 0, 3, 2, 128, 128, 255, 255},
        {"sideways", -5, 0, 0, 0.5f, 0, 128, 128, 128},
        {"diagonal", 1, 1, 0, 1, 218, 218, 128, 255},
        {"uncast", 0, 0, 0, 0, 128, 128, 128, 0},
        {"cast but no direction", 0, 0, 0, 1.5f, 128, 128, 128, 255},
        {"too short to square", 1e-30f, 0, -1e-30f, 1, 218, 128, 37, 255},
        {"too long to square", 3e30f, 3e30f, 0, 1, 218, 218, 128, 255},
        {"negative weight", 0, 1, 0, -1, 128, 255, 128, 0},
        {"weight NaN", 0, 0, 1, kNaN, 128, 128, 255, 0},
    };
    TexturePointer texture = NewTexture(static_cast<int32_t>(std::size(cases)), 1, 3);
    for (int32_t x = 0; x < texture->Width; ++x)
    {
        float* texel = FloatTextureTexel(texture.get(), x, 0);
        texel[0] = cases[x].X, texel[1] = cases[x].Y, texel[2] = cases[x].Z, texel[3] = cases[x].Weight;
    }
    for (bool alphaFromWeight : {true, false})
    {
        std::vector<uint8_t> pixels = Pixels(texture.get());
        FloatTextureToNormals(texture.get(), pixels.data(), 0, alphaFromWeight);
        for (int32_t x = 0; x < texture->Width; ++x)
        {
            const NormalCase& c = cases[x];
            EXPECT_EQ(c.Red, pixels[4 * x]) << c.Name;
            EXPECT_EQ(c.Green, pixels[4 * x + 1]) << c.Name;
            EXPECT_EQ(c.Blue, pixels[4 * x + 2]) << c.Name;
            EXPECT_EQ(alphaFromWeight ? c.Alpha : 255, pixels[4 * x + 3]) << c.Name;
        }
    }
}

TEST(FloatTextureConversions, ValuesOutsideTheTexelAreParameterErrors)
{
    // With three sums, a colour from sum 1 would run into the weight at index 3, -1 lies before
    // the texel, and grey from 3 would read the weight itself.
    TexturePointer texture = NewTexture(2, 2, 3);
    std::vector<uint8_t> pixels = Pixels(texture.get());
    LogCapture log;
    FloatTextureToColour(texture.get(), pixels.data(), 1);
    FloatTextureToNormals(texture.get(), pixels.data(), -1, false);
    FloatTextureToGreyscale(texture.get(), pixels.data(), 3);
    EXPECT_EQ(3u, log.Messages().size());
    for (uint8_t byte : pixels)
        EXPECT_EQ(0xAA, byte);
}

} // namespace
