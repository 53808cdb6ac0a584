/*
 * Provides the small operations that encoding tables share: empty hooks, fixed widths and counts,
 * the declaration of records and arrays to a block builder, and the remapping of float controls in
 * place. A planner declares the record first, since the offset it gets back is needed for each
 * array.
 */
#include "rt/anim/tarvo_curve_encoding.h"

#include <cstring>

#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_assert.h"

void DoNothing(int32_t, int32_t, float*) {}
void DoNothing(curve2*, int32_t, int32_t, const float*) {}
void DoNothing(curve2*, int32_t, const float*, const float*, const int32_t*) {}

int32_t ReturnZero(const curve2*) { return 0; }
int32_t ReturnOne(const curve2*) { return 1; }
int32_t ReturnThree(const curve2*) { return 3; }
int32_t ReturnFour(const curve2*) { return 4; }
int32_t ReturnNine(const curve2*) { return 9; }
int32_t LocateFirstKnot(const curve2*, float) { return 0; }

uint64_t PlanCurveRecord(AggrBlockBuilder* block, void** data, uint64_t recordBytes)
{
    return AggrBlockAddArray(block, data, recordBytes);
}

void PlanCurveArray(AggrBlockBuilder* block, uint64_t recordOffset, uint64_t countOffset, uint64_t count,
                    uint64_t elementBytes)
{
    // The aggregate refuses a negative count, and so the block.
    int32_t planned = count > uint64_t{INT32_MAX} ? -1 : static_cast<int32_t>(count);
    // The pointer is taken to start 4 bytes after the count, so a record must have no padding
    // between the two.
    AggrBlockAddCountedArray(block, recordOffset, countOffset, countOffset + 4, planned, elementBytes);
}

void RemapFloatControls(float* controls, int64_t count, int32_t dimension, const float* scales,
                        const float* offsets, const int32_t* permutation)
{
    TARVO_ASSERT(dimension <= CurveRemapMaxDimension);
    float old[CurveRemapMaxDimension];
    for (int64_t i = 0; i < count; ++i)
    {
        // The control is copied aside because permutation can name a component already rewritten:
        // with {1, 0}, the second would otherwise receive the new first.
        float* control = controls + i * dimension;
        CopyArray(old, control, dimension);
        for (int32_t c = 0; c < dimension; ++c)
            control[c] = old[permutation[c]] * scales[c] + offsets[c];
    }
}
