#pragma once
// The model record, and what only the codec's own coders use: adjusting counts and pricing
// symbols. Slot 0 is the escape; slots 1 to Used hold one symbol each. The cumulative table is
// rebuilt only at doubling distances, so symbols that appear between two rebuilds travel
// through the escape as a slot index.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "rt/base/tarvo_single_precision.h"
#include "rt/codec/tarvo_range_coder_internal.h"
#include "rt/codec/tarvo_range_model.h"

// What the decoder needs of the tabled slot that holds the first unit of one stretch of the
// table: its interval in table units (0 to 16384) and whether it is the last tabled slot, so a
// decode whose value falls inside that interval reads one entry and nothing else.
struct RangeModelLookupEntry
{
    uint16_t Start;
    uint16_t End;
    uint16_t Slot;
    uint16_t Last; // 1 for the last tabled slot, whose interval takes all that is left
};

struct RangeModel
{
    uint16_t Total;
    uint16_t NextUpdate;
    uint16_t IncrementCap;
    uint16_t Increment;
    uint16_t RescaleLimit;
    uint16_t Used;
    uint16_t Tabled;
    uint16_t SymbolCount;
    uint16_t LargestValue;
    uint16_t* Slots; // encoding form: slot of each value; decoding form: value of each slot
    uint16_t* Frequencies; // per slot; slots above Used hold 0
    uint32_t MostUsed; // encoding form: the largest Used the model has had
    uint16_t* SlotSymbols; // encoding form: scratch map slot -> value, rebuilt at each rescale
    uint16_t* Cumulative; // start of each slot's interval plus 32768; ends at 49152
    // Decoding form: the entry of every (1 << LookupShift)-th unit of the table, where the search
    // for a decoded value starts. Each rebuild sizes the lookup to the slots it tables: a few
    // entries per slot keep the search short and the rebuild cheap.
    RangeModelLookupEntry* Lookup;
    uint32_t LookupShift;
};

// The codec's own decoders decode through these inline forms of RangeModelDecode and
// RangeModelDecodeValue; the out-of-line parts are the table rebuilt when due and the escape (a
// symbol met since the last rebuild, or a new one).
inline uint32_t RangeModelDecodeInline(RangeModel* model, RangeDecoder* decoder, uint16_t** newSlot);
inline uint32_t RangeModelDecodeValueInline(RangeModel* model, RangeDecoder* decoder, uint32_t uniformCount);
void RangeModelRebuild(RangeModel* model);
uint32_t RangeModelDecodeEscape(RangeModel* model, RangeDecoder* decoder, uint16_t** newSlot);

void RangeModelAdjust(RangeModel* model, uint32_t value, int32_t delta);
// Prices are single-precision floats (the logarithm double) and the match search compares
// them, so every build must round them alike: where the compiler keeps floating-point values
// wider than their type (the x87 unit of the 32-bit builds), each price is rounded through
// memory. Otherwise a 32-bit build would choose other matches and write other bytes.
template <typename T>
inline T CostRounded(T value)
{
    return RoundedToType(value);
}

// The estimated reciprocal probability of coding value: Total over its frequency, or for a value
// without a slot the escape's reciprocal times uniformCount. Inline: the match search prices
// every candidate with it.
inline float RangeModelCostRatio(const RangeModel* model, uint32_t value, uint32_t uniformCount)
{
    uint32_t slot = model->Slots[value];
    float total = model->Total;
    if (slot != 0 && model->Frequencies[slot] != 0)
        return CostRounded(total / model->Frequencies[slot]);
    if (model->Frequencies[0] == 0)
        return INFINITY;
    return CostRounded(CostRounded(total / model->Frequencies[0]) * static_cast<float>(uniformCount));
}
uint32_t RangeModelMostUsed(RangeModel* model);
inline float CostLog2(float value)
{
    double naturalLog = CostRounded(std::log(static_cast<double>(value)));
    return CostRounded(static_cast<float>(CostRounded(naturalLog * 1.442695036924675)));
}

// ---- decoding, inline: every symbol of a section goes through it ---------------------------

constexpr uint32_t RangeModelTableStart = 32768;
constexpr uint32_t RangeModelTableShift = 14;

// The entry of the tabled slot whose interval holds value, when the lookup's entry ends below it.
RangeModelLookupEntry RangeModelFindEntry(const RangeModel* model, uint32_t value, uint32_t slot);

inline uint32_t RangeModelDecodeInline(RangeModel* model, RangeDecoder* decoder, uint16_t** newSlot)
{
    if (model->Total >= model->NextUpdate)
        RangeModelRebuild(model);
    RangeDecoderNormalize(decoder);
    uint32_t step = decoder->Range >> RangeModelTableShift;
    decoder->Step = step;
    // Low / step clamped to the table: Low >= step << 14 says the quotient passes it, and is known
    // before the division ends (step << 14 is at most 2^31).
    constexpr uint32_t last = (1u << RangeModelTableShift) - 1;
    uint32_t low = decoder->Low;
    uint32_t value = low >= (step << RangeModelTableShift) ? last : low / step;
    // The lookup's entry holds the value unless a later slot starts inside its stretch; then the
    // next entry's slot, the one that reaches past the stretch, holds it unless a third slot lies
    // between them. The choice is a select, not a branch: it is as hard to guess as the symbol.
    const RangeModelLookupEntry* here = model->Lookup + (value >> model->LookupShift);
    RangeModelLookupEntry entry = value >= here[0].End ? here[1] : here[0];
    if (value < entry.Start)
        entry = RangeModelFindEntry(model, value, here[0].Slot);
    uint32_t base = step * entry.Start;
    decoder->Low = low - base;
    uint32_t rest = decoder->Range - base;
    uint32_t narrowed = step * uint32_t(entry.End - entry.Start);
    decoder->Range = entry.Last ? rest : narrowed;
    uint32_t slot = entry.Slot;
    if (slot == 0)
        return RangeModelDecodeEscape(model, decoder, newSlot);
    model->Frequencies[slot] += 1;
    model->Total += 1;
    return model->Slots[slot];
}

// The value of a decoded symbol: for a new one, the value the stream sends next among
// uniformCount, kept in the slot the model gave it.
inline uint32_t RangeModelValueOfSymbol(uint32_t symbol, uint16_t* newSlot, RangeDecoder* decoder,
                                        uint32_t uniformCount)
{
    if (symbol != RangeModelNewSymbol)
        return symbol;
    uint32_t value = RangeDecodeUniform(decoder, uniformCount);
    *newSlot = static_cast<uint16_t>(value);
    return value;
}

inline uint32_t RangeModelDecodeValueInline(RangeModel* model, RangeDecoder* decoder, uint32_t uniformCount)
{
    uint16_t* newSlot = nullptr;
    uint32_t symbol = RangeModelDecodeInline(model, decoder, &newSlot);
    return RangeModelValueOfSymbol(symbol, newSlot, decoder, uniformCount);
}
