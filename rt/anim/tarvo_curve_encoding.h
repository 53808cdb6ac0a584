#pragma once
// What the encoding families share: the one-line operations that several rows hold, the
// empty hooks, and the counted-array declaration every PlanStorage makes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "rt/anim/tarvo_curve.h"

// The hooks no encoding uses, and component remapping of encodings that store no values.
void DoNothing(int32_t sampleCount, int32_t dimension, float* samples);
void DoNothing(curve2* curve, int32_t sampleCount, int32_t sampleDimension, const float* samples);
void DoNothing(curve2* curve, int32_t dimension, const float* scales, const float* offsets,
               const int32_t* permutation);

int32_t ReturnZero(const curve2* curve);
int32_t ReturnOne(const curve2* curve);
int32_t ReturnThree(const curve2* curve);
int32_t ReturnFour(const curve2* curve);
int32_t ReturnNine(const curve2* curve);
int32_t LocateFirstKnot(const curve2* curve, float time); // the encodings with one knot or none

// Every row's LocateKnotNear: LocateKnot with the hint ignored.
template <CurveLocateKnotOperation* Locate>
int32_t LocateKnotIgnoringHint(const curve2* curve, float time, int32_t)
{
    return Locate(curve, time);
}

// A row of the table: the sample hooks do nothing, as in every encoding, and LocateKnotNear
// is LocateKnot.
template <CurveLocateKnotOperation* Locate>
constexpr curve_encoding EncodingRow(const TypeDefinition* type, const char* name,
                                     CurveDimensionOperation* dimension, CurveKnotCountOperation* knotCount,
                                     CurveReadKnotsOperation* read, CurveWriteKnotsOperation* write,
                                     CurvePlanStorageOperation* plan, CurveCopyFromOperation* copy,
                                     CurveRemapComponentsOperation* remap)
{
    return curve_encoding{type, name,      dimension, knotCount, Locate, LocateKnotIgnoringHint<Locate>,
                          read, DoNothing, DoNothing, write,     plan,   copy,
                          remap};
}

// The data record of `recordBytes`, whose address goes to *data; its offset in the block.
uint64_t PlanCurveRecord(AggrBlockBuilder* block, void** data, uint64_t recordBytes);
// A counted array member of the record at recordOffset: a u32 count at countOffset and the
// pointer right after it. A count past the signed 32-bit range refuses the whole block.
void PlanCurveArray(AggrBlockBuilder* block, uint64_t recordOffset, uint64_t countOffset, uint64_t count,
                    uint64_t elementBytes);

// control[c] = old[permutation[c]] * scales[c] + offsets[c] for `count` controls of
// `dimension` floats; callers hold dimension to CurveRemapMaxDimension.
void RemapFloatControls(float* controls, int64_t count, int32_t dimension, const float* scales,
                        const float* offsets, const int32_t* permutation);

// The knots of a KnotsControls array that holds `perKnot` values for each.
inline int32_t KnotsInArray(uint32_t arrayCount, uint32_t perKnot)
{
    uint32_t knots = arrayCount / perKnot;
    return knots > uint32_t{INT32_MAX} ? INT32_MAX : static_cast<int32_t>(knots);
}

// The element type of a record's KnotsControls array.
template <typename Data>
using StoredOf = std::remove_pointer_t<decltype(Data::KnotsControls)>;

// The knots of a record whose KnotsControls array holds ValuesPerKnot values for each.
template <typename Data, uint32_t ValuesPerKnot>
int32_t KnotsControlsKnotCount(const curve2* curve)
{
    return KnotsInArray(CurveDataAs<Data>(curve)->KnotsControlCount, ValuesPerKnot);
}

// The record and its KnotsControls array, ValuesPerKnot values for each of the builder's knots.
template <typename Data, uint32_t ValuesPerKnot>
void PlanKnotsControls(AggrBlockBuilder* block, const curve_builder* builder, void** data)
{
    uint64_t at = PlanCurveRecord(block, data, sizeof(Data));
    PlanCurveArray(block, at, offsetof(Data, KnotsControlCount), uint64_t{builder->KnotCount} * ValuesPerKnot,
                   sizeof(StoredOf<Data>));
}

// Copies count elements; empty counted arrays hold null, which memcpy may not be given.
template <typename T>
void CopyArray(T* to, const T* from, int64_t count)
{
    if (count > 0)
        std::memcpy(to, from, sizeof(T) * static_cast<size_t>(count));
}

inline int64_t SmallerCount(int64_t a, int64_t b) { return a < b ? a : b; }
