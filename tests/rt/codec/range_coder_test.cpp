#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "rt/codec/tarvo_range_coder_internal.h"
#include "rt/codec/tarvo_range_model_internal.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Model memory for one encoding-form and one decoding-form model of the same shape.
struct ModelPair
{
    std::vector<uint64_t> EncodeMemory, DecodeMemory, Map;
    RangeModel* Encoder;
    RangeModel* Decoder;
    ModelPair(uint32_t largest, uint32_t count)
        : EncodeMemory(RangeModelSizeWithMap(largest, count) / 8 + 1),
          DecodeMemory(RangeModelSize(count) / 8 + 1), Map(RangeModelMapSize(largest + 1) / 8 + 1)
    {
        Encoder = RangeModelInit(EncodeMemory.data(), reinterpret_cast<uint16_t*>(Map.data()), largest,
                                 count);
        Decoder = RangeModelInit(DecodeMemory.data(), nullptr, largest, count);
    }
};

} // namespace

TEST(RangeCoder, FlushingNothingWritesFourZeroBytes)
{
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    RangeEncoder encoder;
    RangeEncoderInit(&encoder, out, sizeof out);
    RangeEncoderFlush(&encoder);
    EXPECT_EQ(RangeCoderBitsUsed(&encoder), 32u);
    EXPECT_EQ(Bytes(out, out + 5), (Bytes{0, 0, 0, 0, 0xEE}));
}

TEST(RangeCoder, ACarryTurnsPendingFFBytesToZeroAndIncrementsTheByteBefore)
{
    uint8_t out[16] = {0x12};
    RangeEncoder encoder;
    RangeEncoderInit(&encoder, out, sizeof out);
    encoder.Count = 1;
    encoder.PendingBytes = 2;
    encoder.Low = 0x9A000000u; // carry set, next byte 0x34
    encoder.Range = 0x100;
    RangeEncoderNormalize(&encoder);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x13, 0x00, 0x00, 0x34}));
    EXPECT_EQ(encoder.PendingBytes, 0u);
}

TEST(RangeCoder, WritesPastCapacityAreDroppedAndReported)
{
    uint8_t out[6] = {};
    RangeEncoder encoder;
    RangeEncoderInit(&encoder, out, 2);
    for (uint32_t k = 0; k < 40; ++k)
        RangeEncodeUniform(&encoder, k % 7, 7);
    RangeEncoderFlush(&encoder);
    EXPECT_TRUE(encoder.Overflow);
    EXPECT_GT(RangeCoderBitsUsed(&encoder), 16u);
    EXPECT_EQ(Bytes(out + 2, out + 6), Bytes(4, 0));
}

TEST(RangeCoder, IntervalsRoundTrip)
{
    struct Symbol
    {
        uint32_t Kind, Value, Frequency, Shift, Total;
    };
    std::mt19937 random(42);
    std::vector<Symbol> symbols;
    for (uint32_t k = 0; k < 5000; ++k)
    {
        uint32_t kind = random() % 4, shift = 1 + random() % 16, total = 1 + random() % 65535;
        if (kind >= 2)
            total = 1u << shift;
        uint32_t value = random() % total;
        uint32_t frequency = 1 + random() % (total - value);
        if (kind == 1 || kind == 3)
            frequency = 1;
        symbols.push_back({kind, value, frequency, shift, total});
    }
    Bytes out(64 * 1024);
    RangeEncoder encoder;
    RangeEncoderInit(&encoder, out.data(), out.size());
    for (auto& s : symbols)
    {
        switch (s.Kind)
        {
        case 0:
            RangeEncode(&encoder, s.Value, s.Frequency, s.Total);
            break;
        case 1:
            RangeEncodeUniform(&encoder, s.Value, s.Total);
            break;
        case 2:
            RangeEncodeShift(&encoder, s.Value, s.Frequency, s.Shift, s.Total);
            break;
        default:
            RangeEncodeShiftUniform(&encoder, s.Value, s.Shift, s.Total);
            break;
        }
    }
    RangeEncoderFlush(&encoder);
    ASSERT_FALSE(encoder.Overflow);
    RangeDecoder decoder;
    RangeDecoderInit(&decoder, out.data(), encoder.Count);
    for (auto& s : symbols)
    {
        uint32_t value = 0;
        switch (s.Kind)
        {
        case 0:
        case 2: {
            // A frequency decode: any point inside the interval identifies it.
            RangeDecoderNormalize(&decoder);
            uint32_t unit = s.Kind == 0 ? decoder.Range / s.Total : decoder.Range >> s.Shift;
            decoder.Step = unit;
            value = decoder.Low / unit;
            if (value >= s.Total)
                value = s.Total - 1;
            ASSERT_GE(value, s.Value);
            ASSERT_LT(value, s.Value + s.Frequency);
            RangeDecodeUpdate(&decoder, s.Value, s.Frequency, s.Total);
            continue;
        }
        case 1:
            value = RangeDecodeUniform(&decoder, s.Total);
            break;
        default:
            value = RangeDecodeShiftUniform(&decoder, s.Shift, s.Total);
            break;
        }
        ASSERT_EQ(value, s.Value);
    }
    EXPECT_EQ(decoder.Overrun, 0u);
}

// The uniform codes divide the range by their count through a reciprocal. For every count a
// model can send a value among, the multiplier's excess over the exact reciprocal must stay
// below what a range of at most 2^31 can carry into the quotient (the proof), and the quotient
// must equal the division at the edges of every quotient near the top and across the range.
TEST(RangeCoder, ReciprocalsGiveTheQuotientOfEveryCount)
{
    std::mt19937 random(3);
    for (uint32_t count = 1; count <= RangeReciprocalCounts + 2; ++count)
    {
        SCOPED_TRACE(count);
        if (count <= RangeReciprocalCounts)
        {
            const RangeReciprocal& reciprocal = RangeReciprocals.Entries[count];
            uint64_t excess = uint64_t{count} * reciprocal.Multiplier - (uint64_t{1} << reciprocal.Shift);
            ASSERT_LT(excess, uint64_t{count});
            ASSERT_LT(excess << 31, uint64_t{1} << reciprocal.Shift);
        }
        const uint32_t top = 0x80000000u;
        for (uint32_t back = 0; back < 3 * count + 3 && back <= top; ++back)
            ASSERT_EQ(RangeDivide(top - back, count), (top - back) / count);
        for (uint32_t sample = 0; sample < 20000; ++sample)
        {
            uint32_t range = random() % top + 1;
            ASSERT_EQ(RangeDivide(range, count), range / count);
            uint32_t edge = range / count * count;
            ASSERT_EQ(RangeDivide(edge, count), edge / count);
            if (edge != 0)
            {
                ASSERT_EQ(RangeDivide(edge - 1, count), (edge - 1) / count);
            }
        }
    }
}

TEST(RangeModel, InitialisationPinsItsConstants)
{
    struct Case
    {
        uint32_t Largest, Count, RescaleLimit, IncrementCap;
    } cases[] = {
        {3, 4, 256, 128},          {64, 65, 2048, 128},         {255, 256, 8160, 510},
        {1000, 1001, 15160, 2000}, {10000, 10001, 15160, 7548},
    };
    for (auto& c : cases)
    {
        ModelPair pair(c.Largest, c.Count);
        for (RangeModel* model : {pair.Encoder, pair.Decoder})
        {
            EXPECT_EQ(model->RescaleLimit, c.RescaleLimit) << c.Largest;
            EXPECT_EQ(model->IncrementCap, c.IncrementCap) << c.Largest;
            EXPECT_EQ(model->Total, 4);
            EXPECT_EQ(model->Frequencies[0], 4);
            EXPECT_EQ(model->NextUpdate, 8);
            EXPECT_EQ(model->Increment, 4);
            EXPECT_EQ(model->Cumulative[0], 32768);
            EXPECT_EQ(model->Cumulative[1], 49152);
        }
    }
    EXPECT_EQ(RangeModelMapSize(256), 2u * 260u);
    EXPECT_FLOAT_EQ(CostLog2(8.0f), 3.0f);
}

// Where a model rebuilds its table is part of the format: a stream whose models rebuild
// elsewhere decodes to other bytes. Shapes around the cap's branch (2L = 126, 128, 130) and
// on both sides of the smallest RescaleLimit, coded one symbol at a time in both forms; every
// rebuild must land where the rule, written out here, puts it.
TEST(RangeModel, RebuildPointsFollowTheIncrementCapRule)
{
    struct Shape
    {
        uint32_t Largest, Count;
    } shapes[] = {{3, 4},   {7, 8},     {8, 9},       {63, 64},      {64, 65},
                  {65, 66}, {255, 256}, {1000, 1001}, {10000, 10001}};
    for (auto& shape : shapes)
    {
        SCOPED_TRACE(shape.Largest);
        const uint32_t largest = shape.Largest;
        const uint32_t rescaleLimit = 32 * largest < 256 ? 256 : std::min(32 * largest, 15160u);
        const uint32_t cap = 2 * largest < 128 ? 128 : std::min(2 * largest, rescaleLimit / 2 - 32);
        ModelPair pair(largest, shape.Count);
        EXPECT_EQ(pair.Encoder->IncrementCap, cap);
        EXPECT_EQ(pair.Decoder->IncrementCap, cap);

        // A rebuild shows as a new NextUpdate; the coded symbol then added 1 to the Total it
        // was taken from. Rescales show as a Total that fell.
        struct Rebuild
        {
            uint32_t Total, NextUpdate;
            bool Rescaled;
        };
        auto watch = [](RangeModel* model, std::vector<Rebuild>* rebuilds, auto code) {
            uint32_t before = model->Total, next = model->NextUpdate;
            code();
            if (model->NextUpdate != next)
                rebuilds->push_back({model->Total - 1u, model->NextUpdate, model->Total - 1u < before});
        };
        const uint32_t symbols = 3 * rescaleLimit;
        const uint32_t value = largest / 2;
        Bytes out(4096);
        RangeEncoder encoder;
        RangeEncoderInit(&encoder, out.data(), out.size());
        std::vector<Rebuild> encoded, decoded;
        for (uint32_t k = 0; k < symbols; ++k)
            watch(pair.Encoder, &encoded, [&] {
                if (RangeModelEncode(pair.Encoder, &encoder, value) == RangeModelNewSymbol)
                    RangeEncodeUniform(&encoder, value, largest + 1);
            });
        RangeEncoderFlush(&encoder);
        ASSERT_FALSE(encoder.Overflow);
        RangeDecoder decoder;
        RangeDecoderInit(&decoder, out.data(), encoder.Count);
        for (uint32_t k = 0; k < symbols; ++k)
            watch(pair.Decoder, &decoded,
                  [&] { ASSERT_EQ(RangeModelDecodeValue(pair.Decoder, &decoder, largest + 1), value); });

        // The rule: the distance doubles from 4 while twice it stays within the cap, then is
        // the cap; a rebuild due at or above the RescaleLimit halves first.
        uint32_t increment = 4, next = 8;
        bool rescaled = false;
        for (const Rebuild& rebuild : encoded)
        {
            EXPECT_EQ(rebuild.Rescaled, next >= rescaleLimit) << rebuild.Total;
            rescaled |= rebuild.Rescaled;
            uint32_t distance = 2 * increment <= cap ? (increment *= 2) : cap;
            next = rebuild.Total + distance;
            ASSERT_EQ(rebuild.NextUpdate, next) << rebuild.Total;
        }
        EXPECT_TRUE(rescaled);
        ASSERT_EQ(decoded.size(), encoded.size());
        for (size_t k = 0; k < encoded.size(); ++k)
        {
            EXPECT_EQ(decoded[k].Total, encoded[k].Total) << k;
            EXPECT_EQ(decoded[k].NextUpdate, encoded[k].NextUpdate) << k;
        }
    }
}

TEST(RangeModel, EscapesNewAndUntabledSymbols)
{
    ModelPair pair(255, 256);
    Bytes out(256);
    RangeEncoder encoder;
    RangeEncoderInit(&encoder, out.data(), out.size());
    // 'a' is new; then, before any rebuild, seen but untabled: escape, flag 1 and its slot.
    EXPECT_EQ(RangeModelEncode(pair.Encoder, &encoder, 'a'), RangeModelNewSymbol);
    RangeEncodeUniform(&encoder, 'a', 256);
    EXPECT_EQ(pair.Encoder->Tabled, 0);
    EXPECT_EQ(RangeModelEncode(pair.Encoder, &encoder, 'a'), uint32_t{'a'});
    RangeEncoderFlush(&encoder);

    RangeDecoder decoder;
    RangeDecoderInit(&decoder, out.data(), encoder.Count);
    uint16_t* slot = nullptr;
    ASSERT_EQ(RangeModelDecode(pair.Decoder, &decoder, &slot), RangeModelNewSymbol);
    *slot = static_cast<uint16_t>(RangeDecodeUniform(&decoder, 256));
    slot = nullptr;
    EXPECT_EQ(RangeModelDecode(pair.Decoder, &decoder, &slot), uint32_t{'a'});
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(pair.Decoder->Total, pair.Encoder->Total);
}

TEST(RangeModel, AFullModelDropsItsEscape)
{
    ModelPair pair(3, 4);
    Bytes out(256);
    RangeEncoder encoder;
    RangeEncoderInit(&encoder, out.data(), out.size());
    std::vector<uint32_t> values = {0, 1, 2, 3, 3, 0, 1, 2, 2, 2, 1, 0, 3};
    for (uint32_t value : values)
    {
        if (RangeModelEncode(pair.Encoder, &encoder, value) == RangeModelNewSymbol)
        {
            RangeEncodeUniform(&encoder, value, 4);
        }
        if (pair.Encoder->Used == 4)
        {
            EXPECT_EQ(pair.Encoder->Frequencies[0], 0);
        }
    }
    // Rebuilt since the fourth symbol arrived: the escape's interval is empty.
    EXPECT_EQ(pair.Encoder->Tabled, 4);
    EXPECT_EQ(pair.Encoder->Cumulative[1], pair.Encoder->Cumulative[0]);
    RangeEncoderFlush(&encoder);

    RangeDecoder decoder;
    RangeDecoderInit(&decoder, out.data(), encoder.Count);
    for (uint32_t value : values)
        ASSERT_EQ(RangeModelDecodeValue(pair.Decoder, &decoder, 4), value);
    EXPECT_EQ(pair.Decoder->Frequencies[0], 0);
    // A full model asked for another new symbol reports it instead of writing past its room.
    // Give the escape an interval again, as corrupt data could ask for, and rebuild the table.
    pair.Decoder->Frequencies[0] = 4;
    pair.Decoder->Total += 4;
    pair.Decoder->NextUpdate = pair.Decoder->Total;
    uint8_t zeros[16] = {};
    RangeDecoderInit(&decoder, zeros, sizeof zeros);
    uint16_t* slot = nullptr;
    EXPECT_EQ(RangeModelDecode(pair.Decoder, &decoder, &slot), RangeModelNoRoom);
}

TEST(RangeModel, RescaleOfSingleCountsLeavesOnlyTheEscape)
{
    ModelPair pair(255, 256);
    RangeModel* model = pair.Encoder;
    for (uint32_t value : {5u, 9u, 200u})
        RangeModelAdjust(model, value, +1);
    ASSERT_EQ(model->Used, 3);
    // Force the next rebuild to rescale.
    model->Frequencies[0] = 3;
    model->Total = static_cast<uint16_t>(3 + 3 + model->RescaleLimit);
    model->NextUpdate = model->RescaleLimit;
    model->Frequencies[0] = static_cast<uint16_t>(model->Total - 3);
    Bytes out(64);
    RangeEncoder encoder;
    RangeEncoderInit(&encoder, out.data(), out.size());
    RangeModelEncode(model, &encoder, 7);
    for (uint32_t value : {5u, 9u, 200u})
        EXPECT_EQ(model->Slots[value], 0) << value;
    EXPECT_EQ(model->Used, 1); // only the value just coded
    EXPECT_GE(model->Frequencies[0], 1);
    EXPECT_EQ(RangeModelMostUsed(model), 3u);
}

TEST(RangeModel, AdjustingUpAndBackLeavesTheModelAsItWas)
{
    ModelPair pair(255, 256);
    Bytes out(4096);
    RangeEncoder encoder;
    RangeEncoderInit(&encoder, out.data(), out.size());
    for (uint32_t k = 0; k < 300; ++k)
        RangeModelEncode(pair.Encoder, &encoder, (k * k) % 40);
    std::vector<uint64_t> before = pair.EncodeMemory;
    Bytes run = {3, 3, 77, 200, 3, 201};
    for (uint8_t value : run)
        RangeModelAdjust(pair.Encoder, value, +1);
    EXPECT_GT(RangeModelCostRatio(pair.Encoder, 77, 256), 1.0f);
    for (uint8_t value : run)
        RangeModelAdjust(pair.Encoder, value, -1);
    EXPECT_EQ(before, pair.EncodeMemory);
}

TEST(RangeModel, CostRatioPricesKnownAndNewSymbols)
{
    ModelPair pair(255, 256);
    RangeModel* model = pair.Encoder;
    EXPECT_FLOAT_EQ(RangeModelCostRatio(model, 10, 256), 4.0f / 4.0f * 256.0f);
    RangeModelAdjust(model, 10, +3);
    // Total 4 + 1 + 3, escape 5, slot 3.
    EXPECT_FLOAT_EQ(RangeModelCostRatio(model, 10, 256), 8.0f / 3.0f);
    EXPECT_FLOAT_EQ(RangeModelCostRatio(model, 11, 4), 8.0f / 5.0f * 4.0f);
}

// Several models interleaved over a long skewed sequence: rebuilds, rescales, escapes and
// slot moves must stay in step on both sides.
TEST(RangeModel, ModelsRoundTripLongSkewedSequences)
{
    struct Shape
    {
        uint32_t Largest, Count;
    } shapes[] = {{255, 256}, {64, 65}, {3, 4}, {255, 40}};
    std::vector<ModelPair> pairs;
    for (auto& shape : shapes)
        pairs.emplace_back(shape.Largest, shape.Count);
    std::mt19937 random(7);
    std::vector<std::pair<uint32_t, uint32_t>> symbols;
    for (uint32_t k = 0; k < 60000; ++k)
    {
        uint32_t which = random() % 4;
        uint32_t limit = which == 3 ? 40 : shapes[which].Largest + 1;
        uint32_t phase = (k / 5000) % 3;
        uint32_t value = static_cast<uint32_t>(
            std::min<double>(limit - 1, std::exponential_distribution<>(0.05 + 0.3 * phase)(random)));
        symbols.push_back({which, which == 3 ? (value * 7) % 40 : value});
    }
    Bytes out(1 << 20);
    RangeEncoder encoder;
    RangeEncoderInit(&encoder, out.data(), out.size());
    for (auto [which, value] : symbols)
    {
        if (RangeModelEncode(pairs[which].Encoder, &encoder, value) == RangeModelNewSymbol)
        {
            RangeEncodeUniform(&encoder, value, shapes[which].Largest + 1);
        }
    }
    RangeEncoderFlush(&encoder);
    ASSERT_FALSE(encoder.Overflow);
    RangeDecoder decoder;
    RangeDecoderInit(&decoder, out.data(), encoder.Count);
    for (auto [which, value] : symbols)
    {
        ASSERT_EQ(RangeModelDecodeValue(pairs[which].Decoder, &decoder, shapes[which].Largest + 1), value);
    }
    EXPECT_EQ(decoder.Overrun, 0u);
}

namespace {

// The decode as the table defines it: the quotient, then a walk over the cumulative table from
// the escape's slot, with none of the lookup's shortcuts.
uint32_t DecodeByTableWalk(RangeModel* model, RangeDecoder* decoder, uint32_t uniformCount)
{
    if (model->Total >= model->NextUpdate)
        RangeModelRebuild(model);
    RangeDecoderNormalize(decoder);
    uint32_t step = decoder->Range >> RangeModelTableShift;
    decoder->Step = step;
    uint32_t value = std::min(decoder->Low / step, (1u << RangeModelTableShift) - 1);
    const uint16_t* cumulative = model->Cumulative;
    uint32_t slot = 0;
    while (slot < model->Tabled && cumulative[slot + 1] <= value + RangeModelTableStart)
        ++slot;
    uint32_t start = cumulative[slot] - RangeModelTableStart;
    decoder->Low -= step * start;
    if (slot == model->Tabled)
        decoder->Range -= step * start;
    else
        decoder->Range = step * uint32_t(cumulative[slot + 1] - cumulative[slot]);
    if (slot != 0)
    {
        model->Frequencies[slot] += 1;
        model->Total += 1;
        return model->Slots[slot];
    }
    uint16_t* newSlot = nullptr;
    uint32_t symbol = RangeModelDecodeEscape(model, decoder, &newSlot);
    return RangeModelValueOfSymbol(symbol, newSlot, decoder, uniformCount);
}

} // namespace

// The decoder's lookup must give what the plain table walk gives for every input, not only for
// streams an encoder wrote: arbitrary bytes reach model states and code values no encoder sends.
TEST(RangeModel, LookupDecodesAsThePlainTableWalkOnArbitraryBytes)
{
    struct Shape
    {
        uint32_t Largest, Count;
    } shapes[] = {{255, 256}, {64, 65}, {64, 9}, {3, 4}, {255, 40}, {4095, 4096}, {0, 1}};
    std::mt19937 random(11);
    for (auto& shape : shapes)
    {
        for (uint32_t skew = 0; skew < 3; ++skew)
        {
            // Bytes of low values decode mostly to the first slots: a skewed model with few
            // symbols; uniform bytes fill the model up.
            Bytes input(1 << 16);
            for (auto& byte : input)
                byte = static_cast<uint8_t>(skew == 0 ? random() : random() % (skew == 1 ? 64 : 4));
            ModelPair lookup(shape.Largest, shape.Count), walk(shape.Largest, shape.Count);
            RangeDecoder fast, plain;
            RangeDecoderInit(&fast, input.data(), input.size());
            RangeDecoderInit(&plain, input.data(), input.size());
            // A model left with one symbol codes it in no bits: the count ends those runs.
            for (uint32_t k = 0; fast.Overrun == 0 && k < 200000; ++k)
            {
                uint32_t expected = DecodeByTableWalk(walk.Decoder, &plain, shape.Largest + 1);
                ASSERT_EQ(RangeModelDecodeValue(lookup.Decoder, &fast, shape.Largest + 1), expected)
                    << "shape " << shape.Count << " skew " << skew << " symbol " << k;
                ASSERT_EQ(fast.Low, plain.Low);
                ASSERT_EQ(fast.Range, plain.Range);
                ASSERT_EQ(fast.Cursor, plain.Cursor);
            }
        }
    }
}
