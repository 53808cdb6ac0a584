/*
 * Converts between float and half by moving the sign, exponent and mantissa fields with integer
 * arithmetic, so the results do not depend on the processor's floating-point rounding mode.
 */
#include "rt/math/tarvo_half_float.h"

#include "rt/base/tarvo_log.h"

#include <cstring>

static uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

uint32_t EncodeHalfFloat(float value)
{
    uint32_t bits = FloatBits(value);
    uint32_t sign = (bits >> 16) & 0x8000u;
    int32_t exponent = int32_t((bits >> 23) & 0xFFu);
    uint32_t mantissa = bits & 0x7FFFFFu;
    // Changes the exponent bias from 127 to 15: 1.0 has exponent 127, which gives 15 and encodes
    // as 0x3C00.
    int32_t halfExponent = exponent - 112;

    if (halfExponent >= 31)
    {
        if (exponent == 255 && mantissa != 0) // keep a NaN a NaN even when its payload is low
            return sign | 0x7C00u | ((mantissa >> 13) != 0 ? (mantissa >> 13) : 1u);
        return sign | 0x7C00u;
    }
    if (halfExponent >= 1)
    {
        if (mantissa < 0x7FF000u)
            return sign | (uint32_t(halfExponent) << 10) | ((mantissa + 4096u) >> 13);
        // At half exponent 30 this gives 31 with a zero mantissa, so 65520 becomes infinity.
        return sign | (uint32_t(halfExponent + 1) << 10); // the rounding carries
    }
    // Subnormal halves: the implicit one is made explicit and shifted down. 2^-25 has exponent
    // 102, shifts by 11 to 4096 and rounds up to 1; anything smaller becomes a signed zero.
    if (halfExponent >= -10)
        return sign | ((((mantissa | 0x800000u) >> (113 - exponent)) + 4096u) >> 13);
    return sign;
}

void DecodeHalfFloat(uint16_t half, float* out)
{
    if (!out)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryDataTypes);
        return;
    }
    uint32_t sign = uint32_t(half & 0x8000u) << 16;
    uint32_t exponent = (half >> 10) & 0x1Fu;
    uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    if (exponent == 31)
        bits = sign | 0x7F800000u | (mantissa << 13);
    else if (exponent != 0)
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    else if (mantissa != 0)
    {
        // Moves the leading one up to bit 10, lowering the exponent at each step: mantissa 1 takes
        // 10 shifts and gets exponent 103, which is 2^-24.
        uint32_t shifts = 0;
        while ((mantissa & 0x400u) == 0)
        {
            mantissa <<= 1;
            ++shifts;
        }
        bits = sign | ((113 - shifts) << 23) | ((mantissa & 0x3FFu) << 13);
    }
    else
        bits = sign;
    std::memcpy(out, &bits, sizeof(bits));
}
