/*
 * Stores and decodes 3 by 3 matrix curves that keep nothing but their diagonal, as 16-bit or 8-bit
 * quantised values. A record has one array with all the knots first and the values of each knot
 * after them, plus a scale and an offset for each value per knot. Writing must settle the scales
 * and offsets before it quantises, because reading rebuilds the floats from them. The templates
 * are written once over the record type, and Row binds them into the four constant tables at the
 * end.
 */
#include "rt/anim/tarvo_curve_diagonal.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "rt/anim/tarvo_curve_encoding.h"
#include "rt/base/tarvo_aggr_block.h"
#include "rt/tv2/tarvo_basic_types.h"

// The entries follow the struct's fields in order. ReferenceToArrayMember stands for the count and
// the pointer together, so KnotsControlCount has no entry of its own.
constinit const TypeDefinition D9I1K16uC16uType[] = {
    Member(InlineMember, "CurveDataHeader_D9I1K16uC16u", CurveDataHeaderType),
    Member(UInt16Member, "OneOverKnotScaleTrunc"),
    Member(Real32Member, "ControlScale"),
    Member(Real32Member, "ControlOffset"),
    Member(ReferenceToArrayMember, "KnotsControls", UInt16Type),
    EndOfMembers(),
};

// The trailing 3 declares three floats inside the record itself, not an array reached through a
// pointer.
constinit const TypeDefinition D9I3K16uC16uType[] = {
    Member(InlineMember, "CurveDataHeader_D9I3K16uC16u", CurveDataHeaderType),
    Member(UInt16Member, "OneOverKnotScaleTrunc"),
    Member(Real32Member, "ControlScales", nullptr, 3),
    Member(Real32Member, "ControlOffsets", nullptr, 3),
    Member(ReferenceToArrayMember, "KnotsControls", UInt16Type),
    EndOfMembers(),
};

constinit const TypeDefinition D9I1K8uC8uType[] = {
    Member(InlineMember, "CurveDataHeader_D9I1K8uC8u", CurveDataHeaderType),
    Member(UInt16Member, "OneOverKnotScaleTrunc"),
    Member(Real32Member, "ControlScale"),
    Member(Real32Member, "ControlOffset"),
    Member(ReferenceToArrayMember, "KnotsControls", UInt8Type),
    EndOfMembers(),
};

constinit const TypeDefinition D9I3K8uC8uType[] = {
    Member(InlineMember, "CurveDataHeader_D9I3K8uC8u", CurveDataHeaderType),
    Member(UInt16Member, "OneOverKnotScaleTrunc"),
    Member(Real32Member, "ControlScales", nullptr, 3),
    Member(Real32Member, "ControlOffsets", nullptr, 3),
    Member(ReferenceToArrayMember, "KnotsControls", UInt8Type),
    EndOfMembers(),
};

namespace {

constexpr int32_t kMatrixElements = 9;
constexpr int32_t kDiagonalStride = 4; // elements 0, 4 and 8 of a row-major 3 by 3 matrix

// Stored values per knot: 1 for the uniform forms, 3 for the per-element ones.
template <typename Data>
constexpr int32_t kValuesPerKnot =
    std::is_same_v<Data, curve_data_D9I1K16uC16u> || std::is_same_v<Data, curve_data_D9I1K8uC8u> ? 1 : 3;

// The added 1 is the knot itself: an array of 12 entries holds 12 / 2 = 6 knots in a uniform form
// and 12 / 4 = 3 in a per-element one.
template <typename Data>
constexpr CurveKnotCountOperation* KnotCount =
    KnotsControlsKnotCount<Data, uint32_t(kValuesPerKnot<Data> + 1)>;

template <typename Data>
int32_t LocateKnot(const curve2* curve, float time)
{
    const Data* data = CurveDataAs<Data>(curve);
    // The knots are at the front of KnotsControls, so the array pointer doubles as the knot
    // pointer.
    return LocateQuantisedKnot(KnotCount<Data>(curve), data->KnotsControls, time,
                               KnotScaleFromBits(data->OneOverKnotScaleTrunc));
}

// The scales and offsets of the stored values, one for each of them.
template <typename Data>
void ValueTables(Data* data, float** scales, float** offsets)
{
    if constexpr (kValuesPerKnot<Data> == 1)
    {
        *scales = &data->ControlScale;
        *offsets = &data->ControlOffset;
    }
    else
    {
        *scales = data->ControlScales;
        *offsets = data->ControlOffsets;
    }
}

// Knots and controls are separate requests, and either pointer may be null. The range from first
// must lie inside the curve, as it is not checked here.
template <typename Data>
void ReadKnots(const curve2* curve, int32_t first, int32_t count, float* knots, float* controls, const float*)
{
    constexpr int32_t perKnot = kValuesPerKnot<Data>;
    Data* data = static_cast<Data*>(curve->CurveData.Object);
    if (knots != nullptr)
        DecodeKnots(knots, data->KnotsControls + first, count,
                    KnotScaleFromBits(data->OneOverKnotScaleTrunc));
    if (controls == nullptr)
        return;
    float* scales;
    float* offsets;
    ValueTables(data, &scales, &offsets);
    // Values start after all the knots. With 10 knots, 3 values each and first = 2, reading begins
    // at entry 10 + 3 * 2 = 16.
    const StoredOf<Data>* values = data->KnotsControls + KnotCount<Data>(curve) + perKnot * int64_t{first};
    for (int32_t i = 0; i < count; ++i, values += perKnot, controls += kMatrixElements)
    {
        // The loop below sets elements 0, 4 and 8 only, so the other six get their 0 here.
        std::memset(controls, 0, sizeof(float) * kMatrixElements);
        for (int32_t j = 0; j < 3; ++j)
        {
            // A uniform form has one value per knot, which is repeated on all three diagonal
            // elements.
            int32_t v = perKnot == 1 ? 0 : j;
            controls[kDiagonalStride * j] = float(values[v]) * scales[v] + offsets[v];
        }
    }
}

// The knot count comes from the record's own array count, not from the arguments. The array must
// therefore be in place before the call, and knots and controls must hold that many entries.
template <typename Data>
void WriteKnots(curve2* curve, int32_t, int32_t, const float* knots, const float* controls)
{
    using Stored = StoredOf<Data>;
    constexpr int32_t perKnot = kValuesPerKnot<Data>;
    constexpr uint32_t top = quantised_width<Stored>::Top;
    Data* data = MutableCurveDataAs<Data>(curve);
    int64_t knotCount = KnotCount<Data>(curve);
    // Without a knot there is no last knot to take the scale from; the line below would read
    // before the array.
    if (knotCount == 0)
        return;
    // The scale is kept in 16 bits, so the knots are quantised against the value read back from
    // those bits. That is the same value LocateKnot and ReadKnots decode with.
    data->OneOverKnotScaleTrunc = TruncatedKnotScaleBits(top, knots[knotCount - 1]);
    QuantiseKnots(data->KnotsControls, knotCount, knots, KnotScaleFromBits(data->OneOverKnotScaleTrunc));
    float* scales;
    float* offsets;
    ValueTables(data, &scales, &offsets);
    // The uniform forms look at element 0 alone, the others at the three diagonal elements.
    for (int32_t v = 0; v < perKnot; ++v)
        QuantisedComponentRange(controls + kDiagonalStride * v, knotCount, kMatrixElements,
                                quantised_width<Stored>::Step, &scales[v], &offsets[v]);
    Stored* values = data->KnotsControls + knotCount;
    for (int64_t i = 0; i < knotCount; ++i)
        for (int32_t v = 0; v < perKnot; ++v)
        {
            // This is the inverse of the decoding in ReadKnots. With scale 0.5 and offset 1, an
            // element of 3 becomes (3 - 1) / 0.5 = 4, and reading gives 4 * 0.5 + 1 = 3.
            float element = controls[kMatrixElements * i + kDiagonalStride * v];
            values[perKnot * i + v] = static_cast<Stored>(
                QuantiseClamped((element - offsets[v]) / scales[v], top));
        }
}

// The stored integers mean nothing without their scales and offset, so these are copied along with
// them. The smaller count keeps the copy inside both arrays, but knots and values line up only if
// both curves have the same knot count.
template <typename Data>
void CopyUniform(curve2* destination, const curve2* source)
{
    Data* to = MutableCurveDataAs<Data>(destination);
    const Data* from = CurveDataAs<Data>(source);
    to->OneOverKnotScaleTrunc = from->OneOverKnotScaleTrunc;
    to->ControlScale = from->ControlScale;
    to->ControlOffset = from->ControlOffset;
    CopyArray(to->KnotsControls, from->KnotsControls,
              SmallerCount(to->KnotsControlCount, from->KnotsControlCount));
}

template <typename Data>
void RemapUniform(curve2* curve, int32_t, const float* scales, const float* offsets, const int32_t*)
{
    Data* data = MutableCurveDataAs<Data>(curve);
    // The change is folded into scale and offset, and no stored value is touched. With scale 2,
    // offset 1 and a remap by 3 and 4, the record gets 6 and 7: a stored 5 decoded to 11 before
    // and now gives 5 * 6 + 7 = 37, which is 11 * 3 + 4. Only entry 0 of the remap is read, so it
    // has to hold for the whole diagonal.
    data->ControlScale *= scales[0];
    data->ControlOffset = data->ControlOffset * scales[0] + offsets[0];
}

// The permutation must map the diagonal positions onto themselves, as that of a matrix under
// a signed axis permutation does; an off-diagonal source position holds 0.
template <typename Data>
void RemapDiagonal(curve2* curve, int32_t, const float* scales, const float* offsets,
                   const int32_t* permutation)
{
    using Stored = StoredOf<Data>;
    Data* data = MutableCurveDataAs<Data>(curve);
    // The old scales and offsets are spread out to matrix positions so that permutation, whose
    // entries are such positions, can index them directly. They are copies because the record's
    // own are overwritten below.
    float oldScales[kMatrixElements] = {};
    float oldOffsets[kMatrixElements] = {};
    for (int32_t j = 0; j < 3; ++j)
    {
        oldScales[kDiagonalStride * j] = data->ControlScales[j];
        oldOffsets[kDiagonalStride * j] = data->ControlOffsets[j];
    }
    for (int32_t j = 0; j < 3; ++j)
    {
        int32_t position = kDiagonalStride * j;
        // If permutation[0] is 4, the first element takes the old scale and offset of the second,
        // then applies scales[0] and offsets[0].
        int32_t from = permutation[position];
        data->ControlScales[j] = oldScales[from] * scales[position];
        data->ControlOffsets[j] = oldOffsets[from] * scales[position] + offsets[position];
    }
    // Each integer was quantised against the scale of its own element, so the integers must move
    // by the same permutation as the scales.
    Stored* values = data->KnotsControls + KnotCount<Data>(curve);
    for (int64_t i = 0; i < KnotCount<Data>(curve); ++i, values += 3)
    {
        // The three values are set aside first; a swap done in place would read an entry already
        // replaced.
        Stored old[kMatrixElements] = {};
        for (int32_t j = 0; j < 3; ++j)
            old[kDiagonalStride * j] = values[j];
        for (int32_t j = 0; j < 3; ++j)
            values[j] = old[permutation[kDiagonalStride * j]];
    }
}

// Holds what the four tables have in common. Plan, Copy and Remap are parameters because the
// uniform and the per-element records differ in them.
template <typename Data, CurvePlanStorageOperation* Plan, CurveCopyFromOperation* Copy,
          CurveRemapComponentsOperation* Remap>
constexpr curve_encoding Row(const TypeDefinition* type, const char* name)
{
    return EncodingRow<LocateKnot<Data>>(type, name, ReturnNine, KnotCount<Data>, ReadKnots<Data>,
                                         WriteKnots<Data>, Plan, Copy, Remap);
}

} // namespace

constinit const curve_encoding D9I1K16uC16uEncoding =
    Row<curve_data_D9I1K16uC16u, PlanKnotsControls<curve_data_D9I1K16uC16u, 2>,
        CopyUniform<curve_data_D9I1K16uC16u>, RemapUniform<curve_data_D9I1K16uC16u>>(D9I1K16uC16uType,
                                                                                     "D9I1K16uC16u");
// This record is the three-component one under another name, so it is planned and copied by that
// layout's functions. It needs its own remapping because the permutation counts in matrix
// positions, not in components 0 to 2.
constinit const curve_encoding D9I3K16uC16uEncoding =
    Row<curve_data_D9I3K16uC16u, PlanD3K16uC16uStorage, CopyD3K16uC16u,
        RemapDiagonal<curve_data_D9I3K16uC16u>>(D9I3K16uC16uType, "D9I3K16uC16u");
constinit const curve_encoding D9I1K8uC8uEncoding =
    Row<curve_data_D9I1K8uC8u, PlanKnotsControls<curve_data_D9I1K8uC8u, 2>,
        CopyUniform<curve_data_D9I1K8uC8u>, RemapUniform<curve_data_D9I1K8uC8u>>(D9I1K8uC8uType,
                                                                                 "D9I1K8uC8u");
constinit const curve_encoding D9I3K8uC8uEncoding =
    Row<curve_data_D9I3K8uC8u, PlanD3K8uC8uStorage, CopyD3K8uC8u, RemapDiagonal<curve_data_D9I3K8uC8u>>(
        D9I3K8uC8uType, "D9I3K8uC8u");
