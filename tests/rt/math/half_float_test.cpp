#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "log_capture.h"
#include "rt/math/tarvo_half_float.h"

namespace {

uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof(b));
    return b;
}

float FromBits(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, sizeof(f));
    return f;
}

float Decode(uint32_t half)
{
    float f = -1234.0f;
    DecodeHalfFloat(uint16_t(half), &f);
    return f;
}

// The x87 unit quiets a signalling NaN that passes through it, so NaN bits are read from
// memory rather than from a returned float.
uint32_t DecodeBits(uint32_t half)
{
    float f = -1234.0f;
    DecodeHalfFloat(uint16_t(half), &f);
    return Bits(f);
}

TEST(HalfFloat, EncodeEdgeCases)
{
    struct Case
    {
        float Value;
        uint32_t Half;
    };
    const Case cases[] = {
        {1.0f, 0x3C00},
        {65504.0f, 0x7BFF},
        {65520.0f, 0x7C00},
        {1e-8f, 0x0000},
        {-0.0f, 0x8000},
        {-2.0f, 0xC000},
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {-1e10f, 0xFC00},
        {5.9604645e-8f, 0x0001}, // 2^-24, the smallest subnormal
        {2.9802322e-8f, 0x0001}, // 2^-25 is a tie: it rounds up, away from zero
        {1.0f + 1.0f / 2048.0f, 0x3C01}, // a tie between 0x3C00 and 0x3C01 goes up
        {FromBits(0xFFC00000u), 0xFE00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncodeHalfFloat(c.Value), c.Half) << std::hex << Bits(c.Value);
#if !defined(__i386__)
    // A NaN whose payload would shift out stays a NaN. (Only signalling NaNs have such low
    // payloads, and the x87 unit quiets those before they arrive.)
    EXPECT_EQ(EncodeHalfFloat(FromBits(0x7F800001u)), 0x7C01u);
#endif
}

TEST(HalfFloat, DecodeEdgeCasesAndNullOutput)
{
    EXPECT_EQ(Decode(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(Decode(0xFC00), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(DecodeBits(0x8000), 0x80000000u);
    EXPECT_EQ(DecodeBits(0x7C01), 0x7F802000u); // the payload is kept as it is
    EXPECT_EQ(Decode(0x03FF), std::ldexp(1023.0f, -24));

    LogCapture capture;
    DecodeHalfFloat(0x3C00, nullptr);
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].Category, LogCategoryDataTypes);
    EXPECT_EQ(capture.Messages()[0].Text, TARVO_PARAMETER_CHECK_TEXT);
}

#ifdef __FLT16_MAX__

// The compiler's own binary16 is the reference. It rounds ties to even; ours rounds ties
// up in magnitude, so at an exact tie the expected half is the one further from zero.
uint32_t ReferenceEncode(float value)
{
    _Float16 nearest = _Float16(value);
    uint16_t bits;
    std::memcpy(&bits, &nearest, sizeof(bits));
    if (std::isnan(value) || (std::isinf(float(nearest)) && !std::isinf(value)))
        return bits;
    double error = std::fabs(double(value)) - std::fabs(double(float(nearest)));
    if (error == 0.0)
        return bits;
    uint16_t other = uint16_t(error > 0 ? bits + 1 : bits - 1);
    _Float16 neighbour;
    std::memcpy(&neighbour, &other, sizeof(other));
    double otherError = std::fabs(double(value)) - std::fabs(double(float(neighbour)));
    if (std::fabs(otherError) == std::fabs(error)) // a tie: away from zero
        return (std::fabs(float(neighbour)) > std::fabs(float(nearest))) ? other : bits;
    return bits;
}

TEST(HalfFloat, EveryDecodeMatchesTheCompiler)
{
    for (uint32_t half = 0; half < 0x10000; ++half)
    {
        uint16_t h = uint16_t(half);
        _Float16 reference;
        std::memcpy(&reference, &h, sizeof(h));
        float expected = float(reference);
        uint32_t actual = DecodeBits(half);
        if (std::isnan(expected))
        {
            // A NaN keeps sign and payload bit for bit (no quieting).
            EXPECT_EQ(actual, ((half & 0x8000u) << 16) | 0x7F800000u | ((half & 0x3FFu) << 13));
            continue;
        }
        ASSERT_EQ(actual, Bits(expected)) << std::hex << half;
    }
}

TEST(HalfFloat, EncodesMatchTheCompilerAwayFromTies)
{
    std::vector<float> samples;
    // Around every half value: the value, the midpoint to the next one (a tie) and the
    // floats just beside that midpoint, where rounding goes one way or the other.
    for (uint32_t half = 0; half < 0x7C00; ++half)
    {
        float low = Decode(half), high = Decode(half + 1);
        float middle = float((double(low) + double(high)) / 2.0);
        for (float value : {low, middle, std::nextafter(middle, 0.0f), std::nextafter(middle, 1e9f)})
        {
            samples.push_back(value);
            samples.push_back(-value);
        }
    }
    std::mt19937 engine(61);
    for (int i = 0; i < 1000000; ++i) // plus random bit patterns of every magnitude
        samples.push_back(FromBits(uint32_t(engine())));

    for (float value : samples)
    {
        if (std::isnan(value))
            continue;
        ASSERT_EQ(EncodeHalfFloat(value), ReferenceEncode(value)) << std::hex << Bits(value);
    }
}

#endif

} // namespace
