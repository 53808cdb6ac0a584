#pragma once
// Byte-oriented range coder: 31-bit low end with a carry bit, pending 0xFF bytes, and
// renormalisation whenever the range falls to 2^23 or below. Both directions work in caller
// memory and never touch a byte outside the buffer they were given: the encoder drops bytes
// past its capacity and says so, the decoder reads zeros past its input and says so.
#include <cstddef>
#include <cstdint>

struct RangeEncoder
{
    uint32_t Low; // bit 31 is the carry into the bytes already written
    uint32_t Range;
    size_t Count; // bytes written so far; the last one may still take a carry
    uint32_t PendingBytes; // 0xFF bytes held back because a carry may still change them
    uint8_t* Start;
    size_t Capacity; // bytes the caller made room for
    uint32_t Overflow; // set once a byte did not fit; the output is then unusable
};

struct RangeDecoder
{
    uint32_t Low; // the code value minus the low end of the interval
    uint32_t Range;
    size_t Cursor; // index of the next input byte
    uint32_t Step; // unit width kept from RangeDecodeShiftFrequency for RangeDecodeUpdate
    uint32_t KeptBit; // lowest bit of the byte read last
    const uint8_t* Start;
    size_t Size; // readable input bytes
    size_t Overrun; // bytes asked for past Size (read as zero)
};

void RangeEncoderInit(RangeEncoder* encoder, uint8_t* output, size_t capacity);
void RangeEncoderNormalize(RangeEncoder* encoder);
void RangeEncode(RangeEncoder* encoder, uint32_t cumulative, uint32_t frequency, uint32_t total);
void RangeEncodeShift(RangeEncoder* encoder, uint32_t cumulative, uint32_t frequency, uint32_t shift,
                      uint32_t total);
void RangeEncodeShiftUniform(RangeEncoder* encoder, uint32_t value, uint32_t shift, uint32_t count);
void RangeEncodeUniform(RangeEncoder* encoder, uint32_t value, uint32_t count);
void RangeEncoderFlush(RangeEncoder* encoder);
// 8 times the bytes written, counting those that did not fit.
uint64_t RangeCoderBitsUsed(const RangeEncoder* encoder);

void RangeDecoderInit(RangeDecoder* decoder, const uint8_t* input, size_t size);
inline void RangeDecoderNormalize(RangeDecoder* decoder);
inline uint32_t RangeDecodeShiftFrequency(RangeDecoder* decoder, uint32_t shift, uint32_t total);
inline void RangeDecodeUpdate(RangeDecoder* decoder, uint32_t cumulative, uint32_t frequency, uint32_t total);
uint32_t RangeDecodeShiftUniform(RangeDecoder* decoder, uint32_t shift, uint32_t count);
uint32_t RangeDecodeUniform(RangeDecoder* decoder, uint32_t count);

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

inline void RangeDecodeUpdate(RangeDecoder* decoder, uint32_t cumulative, uint32_t frequency, uint32_t total)
{
    uint32_t unit = decoder->Step;
    decoder->Low -= unit * cumulative;
    if (cumulative + frequency >= total)
        decoder->Range -= unit * cumulative;
    else
        decoder->Range = unit * frequency;
}
