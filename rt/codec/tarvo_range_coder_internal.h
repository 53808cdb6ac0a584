#pragma once
// Byte-oriented range coder: 31-bit low end with a carry bit, pending 0xFF bytes, and
// renormalisation whenever the range falls to 2^23 or below. Beside what other layers may
// call (tarvo_range_coder.h), the codec's own models code intervals of a power-of-two total
// and decode through inline steps.
#include "rt/codec/tarvo_range_coder.h"

void RangeEncoderNormalize(RangeEncoder* encoder);
void RangeEncodeShift(RangeEncoder* encoder, uint32_t cumulative, uint32_t frequency, uint32_t shift,
                      uint32_t total);
void RangeEncodeShiftUniform(RangeEncoder* encoder, uint32_t value, uint32_t shift, uint32_t count);

inline void RangeDecoderNormalize(RangeDecoder* decoder);
inline uint32_t RangeDecodeShiftFrequency(RangeDecoder* decoder, uint32_t shift, uint32_t total);
uint32_t RangeDecodeShiftUniform(RangeDecoder* decoder, uint32_t shift, uint32_t count);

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
