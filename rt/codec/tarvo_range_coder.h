#pragma once
// Range coding for coders outside the codec layer, such as the wavelet image codec: the
// encoder and decoder records they hold and the operations they call. Both directions work in
// caller memory and never touch a byte outside the buffer they were given: the encoder drops
// bytes past its capacity and says so, the decoder reads zeros past its input and says so.
// How the coder renormalises and carries stays with the codec
// (tarvo_range_coder_internal.h); callers read the records only through the functions below.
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
    uint32_t Step; // unit width kept from the frequency look-up for RangeDecodeUpdate
    uint32_t KeptBit; // lowest bit of the byte read last
    const uint8_t* Start;
    size_t Size; // readable input bytes
    size_t Overrun; // bytes asked for past Size (read as zero)
};

void RangeEncoderInit(RangeEncoder* encoder, uint8_t* output, size_t capacity);
// The interval [cumulative, cumulative + frequency) of total; total at most 2^16.
void RangeEncode(RangeEncoder* encoder, uint32_t cumulative, uint32_t frequency, uint32_t total);
// One of count equally likely values; count at most 2^16.
void RangeEncodeUniform(RangeEncoder* encoder, uint32_t value, uint32_t count);
// Writes the last four bytes, resolving held-back carries.
void RangeEncoderFlush(RangeEncoder* encoder);
// 8 times the bytes written, counting those that did not fit.
uint64_t RangeCoderBitsUsed(const RangeEncoder* encoder);
// Whether a byte fell past the capacity; the output is then unusable.
bool RangeEncoderOverflowed(const RangeEncoder* encoder);

void RangeDecoderInit(RangeDecoder* decoder, const uint8_t* input, size_t size);
// The position of the next symbol among total; then RangeDecodeUpdate with that symbol's
// interval.
uint32_t RangeDecodeFrequency(RangeDecoder* decoder, uint32_t total);
inline void RangeDecodeUpdate(RangeDecoder* decoder, uint32_t cumulative, uint32_t frequency, uint32_t total);
uint32_t RangeDecodeUniform(RangeDecoder* decoder, uint32_t count);
// Input bytes read so far, counting those asked for past the input.
size_t RangeDecoderBytesRead(const RangeDecoder* decoder);
// Bytes asked for past the input (read as zero).
size_t RangeDecoderOverrun(const RangeDecoder* decoder);

inline void RangeDecodeUpdate(RangeDecoder* decoder, uint32_t cumulative, uint32_t frequency, uint32_t total)
{
    uint32_t unit = decoder->Step;
    decoder->Low -= unit * cumulative;
    if (cumulative + frequency >= total)
        decoder->Range -= unit * cumulative;
    else
        decoder->Range = unit * frequency;
}
