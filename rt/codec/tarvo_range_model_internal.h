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
    uint16_t* Lookup; // decoding form: the tabled slot at each 64th of the table, where the search starts
};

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
