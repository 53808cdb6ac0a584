/*
 * Stores B-splines as 16 or 8 bit integers, the knots under one common scale and each control
 * component under its own scale and offset, and turns them back into floats. PlanStorage lays out
 * the record and its arrays, WriteKnots derives the scales from the data and fills them in, and
 * LocateKnot and ReadKnots work from what the record holds. The knot count follows from the array
 * lengths, so these must be set before writing. ComponentScales and ComponentOffsets hide whether
 * the scales lie in an array or in the record, which lets one set of templates serve both layouts.
 */
#include "rt/anim/tarvo_curve_quantised.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "rt/anim/tarvo_curve_encoding.h"
#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_assert.h"
#include "rt/tv2/tarvo_basic_types.h"

// The members follow the field order of curve_data_DaK16uC16u; one array member covers both a
// count and the pointer after it.
constinit const TypeDefinition DaK16uC16uType[] = {
    Member(InlineMember, "CurveDataHeader_DaK16uC16u", CurveDataHeaderType),
    Member(UInt16Member, "OneOverKnotScaleTrunc"),
    Member(ReferenceToArrayMember, "ControlScaleOffsets", Real32Type),
    Member(ReferenceToArrayMember, "KnotsControls", UInt16Type),
    EndOfMembers(),
};

constinit const TypeDefinition DaK8uC8uType[] = {
    Member(InlineMember, "CurveDataHeader_DaK8uC8u", CurveDataHeaderType),
    Member(UInt16Member, "OneOverKnotScaleTrunc"),
    Member(ReferenceToArrayMember, "ControlScaleOffsets", Real32Type),
    Member(ReferenceToArrayMember, "KnotsControls", UInt8Type),
    EndOfMembers(),
};

constinit const TypeDefinition D3K16uC16uType[] = {
    Member(InlineMember, "CurveDataHeader_D3K16uC16u", CurveDataHeaderType),
    Member(UInt16Member, "OneOverKnotScaleTrunc"),
    Member(Real32Member, "ControlScales", nullptr, 3),
    Member(Real32Member, "ControlOffsets", nullptr, 3),
    Member(ReferenceToArrayMember, "KnotsControls", UInt16Type),
    EndOfMembers(),
};

constinit const TypeDefinition D3K8uC8uType[] = {
    Member(InlineMember, "CurveDataHeader_D3K8uC8u", CurveDataHeaderType),
    Member(UInt16Member, "OneOverKnotScaleTrunc"),
    Member(Real32Member, "ControlScales", nullptr, 3),
    Member(Real32Member, "ControlOffsets", nullptr, 3),
    Member(ReferenceToArrayMember, "KnotsControls", UInt8Type),
    EndOfMembers(),
};

uint16_t TruncatedKnotScaleBits(uint32_t top, float lastKnot)
{
    // The upper half keeps the sign, the exponent and 7 bits of the fraction. For top 65535 and a
    // last knot at 10 the scale 6553.5 becomes 6528, so the last knot is stored as 65280. Cutting
    // toward zero keeps the scale from growing, which would push the last knots past top.
    float scale = float(top) / lastKnot;
    uint32_t bits;
    std::memcpy(&bits, &scale, sizeof bits);
    return static_cast<uint16_t>(bits >> 16);
}

float KnotScaleFromBits(uint16_t bits)
{
    uint32_t wide = uint32_t{bits} << 16;
    float scale;
    std::memcpy(&scale, &wide, sizeof scale);
    return scale;
}

uint32_t QuantiseClamped(float value, uint32_t top)
{
    if (!(value > 0.0f))
        return 0;
    if (value >= float(top))
        return top;
    return static_cast<uint32_t>(value + 0.5f);
}

uint32_t QuantisedKnotKey(float time, float scale, uint32_t top)
{
    float position = time * scale;
    if (!(position > 0.0f))
        return 0;
    if (position >= float(top))
        return top;
    // Knots are rounded but the key is truncated: a whole number is at or below the position
    // exactly when it is at or below its integer part. At scale 127.5 a knot at 1.0 is stored as
    // 128, and time 1.0 gives key 127, still before the decoded knot at about 1.004.
    return static_cast<uint32_t>(position);
}

void QuantisedComponentRange(const float* values, int64_t count, int64_t stride, float step, float* scale,
                             float* offset)
{
    // Reads the first value unconditionally, so count must be at least 1; WriteKnots returns early
    // for a curve without knots.
    float lowest = values[0];
    float highest = values[0];
    for (int64_t i = 1; i < count; ++i)
    {
        float value = values[i * stride];
        if (!(value >= lowest))
            lowest = value;
        if (value > highest)
            highest = value;
    }
    // The step is folded in so that decoding needs one multiplication: values from 2 to 7 at 8
    // bits give a scale of about 0.0196, and 255 * 0.0196 + 2 is 7 again. A flat component would
    // make WriteKnots divide by zero; with scale 1 it stores zeros, which decode to the offset.
    float range = (highest - lowest) * step;
    *scale = range == 0.0f ? 1.0f : range;
    *offset = lowest;
}

namespace {

template <typename Data>
constexpr bool kThreeComponents = std::is_same_v<Data, curve_data_D3K16uC16u> ||
                                  std::is_same_v<Data, curve_data_D3K8uC8u>;

template <typename Data>
int32_t ComponentCount(const Data* data)
{
    // The variable layout has no dimension field, so half the length of its scale and offset array
    // stands in for one.
    if constexpr (kThreeComponents<Data>)
        return 3;
    else
        return static_cast<int32_t>(data->ControlScaleOffsetCount / 2);
}

template <typename Data>
float* ComponentScales(Data* data)
{
    if constexpr (kThreeComponents<Data>)
        return data->ControlScales;
    else
        return data->ControlScaleOffsets;
}

template <typename Data>
float* ComponentOffsets(Data* data)
{
    if constexpr (kThreeComponents<Data>)
        return data->ControlOffsets;
    else
        return data->ControlScaleOffsets + ComponentCount(data);
}

// Gives a non-const record from a const curve because ComponentScales and ComponentOffsets take
// one. ReadKnots and CopyFrom must not write through it.
template <typename Data>
Data* Editable(const curve2* curve)
{
    return static_cast<Data*>(curve->CurveData.Object);
}

template <typename Data>
int32_t Dimension(const curve2* curve)
{
    return ComponentCount(CurveDataAs<Data>(curve));
}

template <typename Data>
int32_t KnotCount(const curve2* curve)
{
    const Data* data = CurveDataAs<Data>(curve);
    // A knot takes one entry for its time and one per component: 20 entries in three components
    // are 5 knots.
    return KnotsInArray(data->KnotsControlCount, uint32_t(ComponentCount(data)) + 1);
}

template <typename Data>
int32_t LocateKnot(const curve2* curve, float time)
{
    const Data* data = CurveDataAs<Data>(curve);
    return LocateQuantisedKnot(KnotCount<Data>(curve), data->KnotsControls, time,
                               KnotScaleFromBits(data->OneOverKnotScaleTrunc));
}

template <typename Data>
void ReadKnots(const curve2* curve, int32_t first, int32_t count, float* knots, float* controls, const float*)
{
    Data* data = Editable<Data>(curve);
    const StoredOf<Data>* stored = data->KnotsControls;
    if (knots != nullptr)
        DecodeKnots(knots, stored + first, count, KnotScaleFromBits(data->OneOverKnotScaleTrunc));
    if (controls == nullptr)
        return;
    int64_t dimension = ComponentCount(data);
    const float* scales = ComponentScales(data);
    const float* offsets = ComponentOffsets(data);
    // Controls start after all the knots: with 5 knots, three components and first = 2, reading
    // begins at entry 5 + 6 = 11.
    const StoredOf<Data>* values = stored + KnotCount<Data>(curve) + first * dimension;
    for (int64_t i = 0; i < count * dimension; i += dimension)
        for (int64_t c = 0; c < dimension; ++c)
            controls[i + c] = float(values[i + c]) * scales[c] + offsets[c];
}

// The range arguments are ignored. Scales and offsets come from the extremes of the whole curve,
// so knots and controls must cover every knot.
template <typename Data>
void WriteKnots(curve2* curve, int32_t, int32_t, const float* knots, const float* controls)
{
    using Stored = StoredOf<Data>;
    constexpr uint32_t top = quantised_width<Stored>::Top;
    Data* data = MutableCurveDataAs<Data>(curve);
    int64_t knotCount = KnotCount<Data>(curve);
    // Without knots there is no last knot to scale by.
    if (knotCount == 0)
        return;
    data->OneOverKnotScaleTrunc = TruncatedKnotScaleBits(top, knots[knotCount - 1]);
    // Uses the scale read back from the truncated bits, the one decoding will use. With a last
    // knot at 10, the exact scale would store 65535, which would read back as about 10.04.
    QuantiseKnots(data->KnotsControls, knotCount, knots, KnotScaleFromBits(data->OneOverKnotScaleTrunc));
    int64_t dimension = ComponentCount(data);
    float* scales = ComponentScales(data);
    float* offsets = ComponentOffsets(data);
    for (int64_t c = 0; c < dimension; ++c)
        QuantisedComponentRange(controls + c, knotCount, dimension, quantised_width<Stored>::Step, &scales[c],
                                &offsets[c]);
    Stored* values = data->KnotsControls + knotCount;
    for (int64_t i = 0; i < knotCount * dimension; i += dimension)
        for (int64_t c = 0; c < dimension; ++c)
            values[i + c] = static_cast<Stored>(
                QuantiseClamped((controls[i + c] - offsets[c]) / scales[c], top));
}

template <typename Data>
void PlanStorage(AggrBlockBuilder* block, const curve_builder* builder, void** data)
{
    uint64_t at = PlanCurveRecord(block, data, sizeof(Data));
    uint64_t knots = builder->KnotCount;
    // The three-component records do not look at the builder's dimension.
    uint64_t dimension = kThreeComponents<Data> ? 3 : builder->Dimension;
    if constexpr (!kThreeComponents<Data>)
        PlanCurveArray(block, at, offsetof(Data, ControlScaleOffsetCount), 2 * dimension, sizeof(float));
    // Counts are in entries, not bytes, and must agree with the division in KnotCount.
    PlanCurveArray(block, at, offsetof(Data, KnotsControlCount), knots * (dimension + 1),
                   sizeof(StoredOf<Data>));
}

// Copies the stored integers with their scales, so nothing is quantised again. Knots and controls
// are copied as one run, which keeps its meaning only if both curves have equal knot counts and
// dimensions.
template <typename Data>
void CopyFrom(curve2* destination, const curve2* source)
{
    Data* to = MutableCurveDataAs<Data>(destination);
    Data* from = Editable<Data>(source);
    to->OneOverKnotScaleTrunc = from->OneOverKnotScaleTrunc;
    if constexpr (kThreeComponents<Data>)
    {
        std::memcpy(to->ControlScales, from->ControlScales, sizeof to->ControlScales);
        std::memcpy(to->ControlOffsets, from->ControlOffsets, sizeof to->ControlOffsets);
    }
    else
    {
        CopyArray(to->ControlScaleOffsets, from->ControlScaleOffsets,
                  SmallerCount(to->ControlScaleOffsetCount, from->ControlScaleOffsetCount));
    }
    CopyArray(to->KnotsControls, from->KnotsControls,
              SmallerCount(to->KnotsControlCount, from->KnotsControlCount));
}

// Only the scale and offset tables change and the stored components are permuted: the
// decoded curve becomes exactly scales[c] * old component permutation[c] + offsets[c].
template <typename Data>
void RemapComponents(curve2* curve, int32_t, const float* scales, const float* offsets,
                     const int32_t* permutation)
{
    using Stored = StoredOf<Data>;
    Data* data = MutableCurveDataAs<Data>(curve);
    int32_t dimension = ComponentCount(data);
    // The buffers below have this fixed size.
    TARVO_ASSERT(dimension <= CurveRemapMaxDimension);
    float* newScales = ComponentScales(data);
    float* newOffsets = ComponentOffsets(data);
    float oldScales[CurveRemapMaxDimension], oldOffsets[CurveRemapMaxDimension];
    CopyArray(oldScales, newScales, dimension);
    CopyArray(oldOffsets, newOffsets, dimension);
    // For an old scale of 0.1 and offset of 2, remapping by scale 3 and offset 1 gives scale 0.3
    // and offset 2 * 3 + 1 = 7.
    for (int32_t c = 0; c < dimension; ++c)
    {
        newScales[c] = oldScales[permutation[c]] * scales[c];
        newOffsets[c] = oldOffsets[permutation[c]] * scales[c] + offsets[c];
    }
    int64_t knotCount = KnotCount<Data>(curve);
    Stored* values = data->KnotsControls + knotCount;
    Stored old[CurveRemapMaxDimension];
    for (int64_t i = 0; i < knotCount * dimension; i += dimension)
    {
        // The permutation works in place, so each control is saved whole before its components are
        // overwritten. It must be the one used for the tables, or values would be decoded with
        // another component's scale.
        CopyArray(old, values + i, dimension);
        for (int32_t c = 0; c < dimension; ++c)
            values[i + c] = old[permutation[c]];
    }
}

template <typename Data>
constexpr curve_encoding Row(const TypeDefinition* type, const char* name)
{
    return EncodingRow<LocateKnot<Data>>(type, name, Dimension<Data>, KnotCount<Data>, ReadKnots<Data>,
                                         WriteKnots<Data>, PlanStorage<Data>, CopyFrom<Data>,
                                         RemapComponents<Data>);
}

} // namespace

// Plans four entries per knot. The line curves need two and therefore plan their own storage.
void PlanD3K16uC16uStorage(AggrBlockBuilder* block, const curve_builder* builder, void** data)
{
    PlanStorage<curve_data_D3K16uC16u>(block, builder, data);
}

void PlanD3K8uC8uStorage(AggrBlockBuilder* block, const curve_builder* builder, void** data)
{
    PlanStorage<curve_data_D3K8uC8u>(block, builder, data);
}

// Goes by the array length and not by the entries per knot, so the line curves can use it as well.
void CopyD3K16uC16u(curve2* destination, const curve2* source)
{
    CopyFrom<curve_data_D3K16uC16u>(destination, source);
}

void CopyD3K8uC8u(curve2* destination, const curve2* source)
{
    CopyFrom<curve_data_D3K8uC8u>(destination, source);
}

// With constinit the tables are filled at compile time, so initialisers of other globals can
// already use them.
constinit const curve_encoding DaK16uC16uEncoding = Row<curve_data_DaK16uC16u>(DaK16uC16uType, "DaK16uC16u");
constinit const curve_encoding DaK8uC8uEncoding = Row<curve_data_DaK8uC8u>(DaK8uC8uType, "DaK8uC8u");
constinit const curve_encoding D3K16uC16uEncoding = Row<curve_data_D3K16uC16u>(D3K16uC16uType, "D3K16uC16u");
constinit const curve_encoding D3K8uC8uEncoding = Row<curve_data_D3K8uC8u>(D3K8uC8uType, "D3K8uC8u");
