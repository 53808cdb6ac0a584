#pragma once
// Byte-oriented range coder: 31-bit low end with a carry bit, pending 0xFF bytes, and
// renormalisation whenever the range falls to 2^23 or below. Beside what other layers may
// call (tarvo_range_coder.h), the codec's own models code intervals of a power-of-two total
// and decode through inline steps.
#include "rt/base/tarvo_assert.h"
#include "rt/codec/tarvo_range_coder.h"

void RangeEncoderNormalize(RangeEncoder* encoder);
void RangeEncodeShift(RangeEncoder* encoder, uint32_t cumulative, uint32_t frequency, uint32_t shift,
                      uint32_t total);
void RangeEncodeShiftUniform(RangeEncoder* encoder, uint32_t value, uint32_t shift, uint32_t count);

inline void RangeDecoderNormalize(RangeDecoder* decoder);
inline uint32_t RangeDecodeShiftFrequency(RangeDecoder* decoder, uint32_t shift, uint32_t total);
uint32_t RangeDecodeShiftUniform(RangeDecoder* decoder, uint32_t shift, uint32_t count);

// Range / count without a division for the counts the models send values among (at most 256):
// floor(Range * M >> (31 + l)) with l = ceil(log2 count) and M = ceil(2^(31 + l) / count) equals
// floor(Range / count) for every Range up to 2^31, since count * M - 2^(31 + l) < 2^l. M fits in
// 32 bits. Larger counts divide.
struct RangeReciprocal
{
    uint32_t Multiplier;
    uint32_t Shift;
};

constexpr uint32_t RangeReciprocalCounts = 256;

constexpr RangeReciprocal RangeReciprocalOf(uint32_t count)
{
    uint32_t bits = 0;
    while ((uint64_t{1} << bits) < count)
        ++bits;
    uint64_t power = uint64_t{1} << (31 + bits);
    return RangeReciprocal{static_cast<uint32_t>((power + count - 1) / count), 31 + bits};
}

struct RangeReciprocalTable
{
    RangeReciprocal Entries[RangeReciprocalCounts + 1];
    constexpr RangeReciprocalTable() : Entries()
    {
        for (uint32_t count = 1; count <= RangeReciprocalCounts; ++count)
            Entries[count] = RangeReciprocalOf(count);
    }
};

inline constexpr RangeReciprocalTable RangeReciprocals{};

// range is at most 2^31 (the coder's range never exceeds it); count is at least 1.
inline uint32_t RangeDivide(uint32_t range, uint32_t count)
{
    TARVO_ASSERT(range <= 0x80000000u && count != 0);
    if (count > RangeReciprocalCounts)
        return range / count;
    const RangeReciprocal& reciprocal = RangeReciprocals.Entries[count];
    return static_cast<uint32_t>((uint64_t{range} * reciprocal.Multiplier) >> reciprocal.Shift);
}

// The decoder's per-symbol steps are inline: every model decode goes through them.

inline uint8_t RangeDecoderNextByte(RangeDecoder* decoder)
{
    size_t at = decoder->Cursor++;
    if (at < decoder->Size)
        return decoder->Start[at];
    decoder->Overrun += 1;
    return 0;
}

inline void RangeDecoderNormalize(RangeDecoder* decoder)
{
    while (decoder->Range <= 0x800000)
    {
        uint8_t next = RangeDecoderNextByte(decoder);
        decoder->Low = (decoder->Low << 8) | (decoder->KeptBit << 7) | (next >> 1);
        decoder->KeptBit = next & 1;
        decoder->Range <<= 8;
    }
}

inline uint32_t RangeDecodeShiftFrequency(RangeDecoder* decoder, uint32_t shift, uint32_t total)
{
    RangeDecoderNormalize(decoder);
    decoder->Step = decoder->Range >> shift;
    uint32_t value = decoder->Low / decoder->Step;
    return value < total ? value : total - 1;
}
