/*
 * Turns symbol intervals into bytes and back by narrowing an interval held as Low and Range.
 * Encoding renormalises, divides Range into equal units and narrows, while top bytes leave Low
 * once a later carry can no longer ripple through them. Decoding mirrors the same divisions, so
 * both sides must use the same totals in the same order. An encoder goes through init, encodes and
 * one flush; a decoder's look-up leaves its unit in Step for the update that follows.
 */
#include "rt/codec/tarvo_range_coder_internal.h"

#include "rt/base/tarvo_assert.h"

namespace {

constexpr uint32_t kRangeBottom = 0x800000; // renormalise at or below 2^23
constexpr uint32_t kCarryLimit = 0x7F800000;

void PutByte(RangeEncoder* encoder, uint32_t value)
{
    if (encoder->Count < encoder->Capacity)
    {
        encoder->Start[encoder->Count] = static_cast<uint8_t>(value);
    }
    else
    {
        encoder->Overflow = 1;
    }
    // Counts dropped bytes too, so the count still gives the size the output would have needed.
    encoder->Count += 1;
}

// The byte written last absorbs a carry; no carry ever reaches past the first byte.
void CarryIntoLastByte(RangeEncoder* encoder)
{
    // 0xFF bytes are held back as pending, so the byte a carry reaches can never wrap.
    TARVO_ASSERT(encoder->Count != 0);
    TARVO_ASSERT(encoder->Count > encoder->Capacity || encoder->Start[encoder->Count - 1] != 0xFF);
    size_t last = encoder->Count - 1;
    if (encoder->Count != 0 && last < encoder->Capacity)
        encoder->Start[last] += 1;
}

void PutPending(RangeEncoder* encoder, uint32_t value)
{
    for (; encoder->PendingBytes != 0; --encoder->PendingBytes)
        PutByte(encoder, value);
}

// Division leaves a remainder, which the last interval absorbs: with Range 2^31 and total 3 the
// unit is 715827882, and the third value gets 715827884. Low starts below 2^31 and Range is at
// most 2^31, so the sum fits in 32 bits with bit 31 as the carry.
void NarrowInterval(RangeEncoder* encoder, uint32_t unit, uint32_t cumulative, uint32_t frequency,
                    uint32_t total)
{
    encoder->Low += unit * cumulative;
    if (cumulative + frequency >= total)
    {
        encoder->Range -= unit * cumulative; // the last interval takes all that is left
    }
    else
    {
        encoder->Range = unit * frequency;
    }
}

} // namespace

void RangeEncoderInit(RangeEncoder* encoder, uint8_t* output, size_t capacity)
{
    encoder->Low = 0;
    encoder->Range = 0x80000000u;
    encoder->Count = 0;
    encoder->PendingBytes = 0;
    encoder->Start = output;
    encoder->Capacity = capacity;
    encoder->Overflow = 0;
}

void RangeEncoderNormalize(RangeEncoder* encoder)
{
    while (encoder->Range <= kRangeBottom)
    {
        if (encoder->Low < kCarryLimit)
        {
            PutPending(encoder, 0xFF);
            PutByte(encoder, encoder->Low >> 23);
        }
        else if (encoder->Low & 0x80000000u)
        {
            // The carry must land before the pending bytes go out, as it belongs to the byte in
            // front of them. Each held 0xFF then wraps to 0x00. For Low 0x80800000, that byte
            // gains 1 and 0x01 follows.
            CarryIntoLastByte(encoder);
            PutPending(encoder, 0x00);
            PutByte(encoder, (encoder->Low >> 23) & 0xFF);
        }
        else
        {
            // The top byte is exactly 0xFF here, so a later carry would pass through it.
            encoder->PendingBytes += 1;
        }
        encoder->Range <<= 8;
        encoder->Low = (encoder->Low & 0x7FFFFF) << 8;
    }
}

void RangeEncode(RangeEncoder* encoder, uint32_t cumulative, uint32_t frequency, uint32_t total)
{
    RangeEncoderNormalize(encoder);
    NarrowInterval(encoder, RangeDivide(encoder->Range, total), cumulative, frequency, total);
}

// Here shift must be log2 of total: it replaces the division, while total only identifies the last
// interval.
void RangeEncodeShift(RangeEncoder* encoder, uint32_t cumulative, uint32_t frequency, uint32_t shift,
                      uint32_t total)
{
    RangeEncoderNormalize(encoder);
    NarrowInterval(encoder, encoder->Range >> shift, cumulative, frequency, total);
}

void RangeEncodeShiftUniform(RangeEncoder* encoder, uint32_t value, uint32_t shift, uint32_t count)
{
    RangeEncodeShift(encoder, value, 1, shift, count);
}

void RangeEncodeUniform(RangeEncoder* encoder, uint32_t value, uint32_t count)
{
    RangeEncode(encoder, value, 1, count);
}

void RangeEncoderFlush(RangeEncoder* encoder)
{
    RangeEncoderNormalize(encoder);
    uint32_t top = encoder->Low >> 23;
    if (top < 256)
    {
        PutPending(encoder, 0xFF);
    }
    else
    {
        CarryIntoLastByte(encoder);
        PutPending(encoder, 0x00);
    }
    // Low's remaining 31 bits fill four bytes, the last holding seven bits above a zero.
    PutByte(encoder, top & 0xFF);
    PutByte(encoder, (encoder->Low >> 15) & 0xFF);
    PutByte(encoder, (encoder->Low >> 7) & 0xFF);
    PutByte(encoder, (encoder->Low << 1) & 0xFF);
}

uint64_t RangeCoderBitsUsed(const RangeEncoder* encoder) { return 8 * static_cast<uint64_t>(encoder->Count); }

bool RangeEncoderOverflowed(const RangeEncoder* encoder) { return encoder->Overflow != 0; }

void RangeDecoderInit(RangeDecoder* decoder, const uint8_t* input, size_t size)
{
    decoder->Start = input;
    decoder->Size = size;
    decoder->Cursor = 0;
    decoder->Overrun = 0;
    decoder->Step = 1;
    uint8_t first = RangeDecoderNextByte(decoder);
    decoder->Low = first >> 1;
    // Seven bits are loaded, so Range starts at 2^7; the first normalisation reads three more
    // bytes and brings it to the encoder's initial 2^31.
    decoder->Range = 128;
    decoder->KeptBit = first & 1;
}

namespace {

uint32_t DecodeUniformWithUnit(RangeDecoder* decoder, uint32_t unit, uint32_t count)
{
    decoder->Step = unit;
    uint32_t value = decoder->Low / unit;
    // Low can lie in the division's remainder: 2147483647 / 715827882 gives 3 for count 3, which
    // belongs to value 2.
    if (value >= count)
        value = count - 1;
    RangeDecodeUpdate(decoder, value, 1, count);
    return value;
}

} // namespace

uint32_t RangeDecodeShiftUniform(RangeDecoder* decoder, uint32_t shift, uint32_t count)
{
    RangeDecoderNormalize(decoder);
    return DecodeUniformWithUnit(decoder, decoder->Range >> shift, count);
}

uint32_t RangeDecodeUniform(RangeDecoder* decoder, uint32_t count)
{
    RangeDecoderNormalize(decoder);
    return DecodeUniformWithUnit(decoder, RangeDivide(decoder->Range, count), count);
}

// Low and Range stay un-narrowed until RangeDecodeUpdate, which needs this same total and the Step
// set here.
uint32_t RangeDecodeFrequency(RangeDecoder* decoder, uint32_t total)
{
    RangeDecoderNormalize(decoder);
    decoder->Step = RangeDivide(decoder->Range, total);
    uint32_t value = decoder->Low / decoder->Step;
    return value < total ? value : total - 1;
}

size_t RangeDecoderBytesRead(const RangeDecoder* decoder) { return decoder->Cursor; }

size_t RangeDecoderOverrun(const RangeDecoder* decoder) { return decoder->Overrun; }
