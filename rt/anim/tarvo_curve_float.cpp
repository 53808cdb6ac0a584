/*
 * Implements the encodings whose controls are plain floats: keys without knots, B-splines with
 * float knots, an identity that stores just a width, and constants. Planning declares a record and
 * its arrays to the block builder, and writing then fills them, relying on the array counts
 * already being in the record. Knot counts and widths are fixed by the encoding or worked out from
 * the record on each call. The tables at the end bind each encoding's functions together.
 */
#include "rt/anim/tarvo_curve_float.h"

#include <cstddef>
#include <cstring>

#include "rt/anim/tarvo_bspline.h"
#include "rt/anim/tarvo_curve_encoding.h"
#include "rt/base/tarvo_aggr_block.h"
#include "rt/tv2/tarvo_basic_types.h"

constinit const TypeDefinition DaKeyframes32fType[] = {
    Member(InlineMember, "CurveDataHeader_DaKeyframes32f", CurveDataHeaderType),
    Member(Int16Member, "Dimension"),
    Member(ReferenceToArrayMember, "Controls", Real32Type),
    EndOfMembers(),
};

// Padding fills the two bytes where other records keep Dimension, which puts the first count at
// byte 4, where FirstCount reads it.
constinit const TypeDefinition DaK32fC32fType[] = {
    Member(InlineMember, "CurveDataHeader_DaK32fC32f", CurveDataHeaderType),
    Member(Int16Member, "Padding"),
    Member(ReferenceToArrayMember, "Knots", Real32Type),
    Member(ReferenceToArrayMember, "Controls", Real32Type),
    EndOfMembers(),
};

constinit const TypeDefinition DaIdentityType[] = {
    Member(InlineMember, "CurveDataHeader_DaIdentity", CurveDataHeaderType),
    Member(Int16Member, "Dimension"),
    EndOfMembers(),
};

constinit const TypeDefinition DaConstant32fType[] = {
    Member(InlineMember, "CurveDataHeader_DaConstant32f", CurveDataHeaderType),
    Member(Int16Member, "Padding"),
    Member(ReferenceToArrayMember, "Controls", Real32Type),
    EndOfMembers(),
};

// The three floats are part of the record and start where other records have a count, so
// FirstCount must not be used on this type.
constinit const TypeDefinition D3Constant32fType[] = {
    Member(InlineMember, "CurveDataHeader_D3Constant32f", CurveDataHeaderType),
    Member(Int16Member, "Padding"),
    Member(Real32Member, "Controls", nullptr, 3),
    EndOfMembers(),
};

constinit const TypeDefinition D4Constant32fType[] = {
    Member(InlineMember, "CurveDataHeader_D4Constant32f", CurveDataHeaderType),
    Member(Int16Member, "Padding"),
    Member(Real32Member, "Controls", nullptr, 4),
    EndOfMembers(),
};

namespace {
// Being constexpr, this lets the constinit table below be built at compile time.
constexpr curve_data_DaIdentity Identity(int16_t dimension)
{
    return curve_data_DaIdentity{{CurveFormatDaIdentity, 0}, dimension};
}
} // namespace

// Entry i must have width i, because users index the table by dimension. An entry left out at the
// end would be filled with zeros and pass for a curve of width 0.
constinit const curve_data_DaIdentity IdentityCurveData[IdentityCurveDataCount] = {
    Identity(0),  Identity(1),  Identity(2),  Identity(3),  Identity(4),  Identity(5),
    Identity(6),  Identity(7),  Identity(8),  Identity(9),  Identity(10), Identity(11),
    Identity(12), Identity(13), Identity(14), Identity(15), Identity(16),
};

namespace {

// Keys and the identity keep their Dimension in the same place; a file may hold a negative one.
int32_t StoredDimension(const curve2* curve)
{
    // The field follows the two header bytes. Copying it by offset, without naming a record type,
    // lets one function serve both layouts. A negative width becomes 0, so callers can divide and
    // copy after testing for 0 alone.
    int16_t dimension = 0;
    std::memcpy(&dimension, static_cast<const char*>(curve->CurveData.Object) + 2, sizeof dimension);
    return dimension > 0 ? dimension : 0;
}

// The control count of a constant and the knot count of a B-spline: the first count after the header.
int32_t FirstCount(const curve2* curve)
{
    // A count above INT32_MAX is held at that limit, so the result never turns negative.
    uint32_t count = 0;
    std::memcpy(&count, static_cast<const char*>(curve->CurveData.Object) + 4, sizeof count);
    return count > uint32_t{INT32_MAX} ? INT32_MAX : static_cast<int32_t>(count);
}

// --- DaKeyframes32f

int32_t KeyframeCount(const curve2* curve)
{
    // The division drops an unfinished last key: 10 floats of width 3 make 3 keys, and the tenth
    // float is ignored. Width 0 gives no keys instead of a division by zero.
    int32_t dimension = StoredDimension(curve);
    return dimension > 0 ? static_cast<int32_t>(CurveDataAs<curve_data_DaKeyframes32f>(curve)->ControlCount /
                                                uint32_t(dimension))
                         : 0;
}

// Keys have no stored knots, so the knot buffer is left as the caller passed it.
void ReadKeyframes(const curve2* curve, int32_t first, int32_t count, float*, float* controls, const float*)
{
    // Held in 64 bits so that first * dimension and count * dimension cannot overflow.
    int64_t dimension = StoredDimension(curve);
    if (controls != nullptr)
        CopyArray(controls, CurveDataAs<curve_data_DaKeyframes32f>(curve)->Controls + first * dimension,
                  count * dimension);
}

void WriteKeyframes(curve2* curve, int32_t keyCount, int32_t dimension, const float*, const float* controls)
{
    auto* data = MutableCurveDataAs<curve_data_DaKeyframes32f>(curve);
    // The width is narrowed to 16 bits, so it must fit int16_t. KeyframeCount divides by this
    // field.
    data->Dimension = static_cast<int16_t>(dimension);
    // A file's ControlCount need not be a whole number of keys; the caller holds whole keys only.
    CopyArray(data->Controls, controls, SmallerCount(int64_t{keyCount} * dimension, data->ControlCount));
}

void PlanKeyframes(AggrBlockBuilder* block, const curve_builder* builder, void** data)
{
    uint64_t at = PlanCurveRecord(block, data, sizeof(curve_data_DaKeyframes32f));
    // The product is taken in 64 bits so that PlanCurveArray sees the true count and can refuse
    // it. For example, 200000 keys of width 30000 need 6000000000 floats; in 32 bits that would
    // wrap to 1705032704 and be accepted.
    PlanCurveArray(block, at, offsetof(curve_data_DaKeyframes32f, ControlCount),
                   uint64_t{builder->KnotCount} * builder->Dimension, sizeof(float));
}

void CopyKeyframes(curve2* destination, const curve2* source)
{
    auto* to = MutableCurveDataAs<curve_data_DaKeyframes32f>(destination);
    const auto* from = CurveDataAs<curve_data_DaKeyframes32f>(source);
    // The width has to go along with the floats, because the number of keys is derived from it.
    to->Dimension = from->Dimension;
    CopyArray(to->Controls, from->Controls, SmallerCount(to->ControlCount, from->ControlCount));
}

void RemapKeyframes(curve2* curve, int32_t, const float* scales, const float* offsets,
                    const int32_t* permutation)
{
    auto* data = MutableCurveDataAs<curve_data_DaKeyframes32f>(curve);
    // KeyframeCount limits the remap to whole keys; floats left over at the end keep their values.
    RemapFloatControls(data->Controls, KeyframeCount(curve), StoredDimension(curve), scales, offsets,
                       permutation);
}

// --- DaK32fC32f

int32_t SplineDimension(const curve2* curve)
{
    const auto* data = CurveDataAs<curve_data_DaK32fC32f>(curve);
    // The record stores no width. It is the ratio of the two counts, so 12 controls over 4 knots
    // give 3, and a spline without knots has width 0.
    return data->KnotCount != 0 ? static_cast<int32_t>(data->ControlCount / data->KnotCount) : 0;
}

int32_t LocateSplineKnot(const curve2* curve, float time)
{
    const auto* data = CurveDataAs<curve_data_DaK32fC32f>(curve);
    // The knots are stored as plain floats, so time is compared with them unscaled.
    return FindKnotUpper32f(FirstCount(curve), data->Knots, time);
}

void ReadSpline(const curve2* curve, int32_t first, int32_t count, float* knots, float* controls,
                const float*)
{
    const auto* data = CurveDataAs<curve_data_DaK32fC32f>(curve);
    if (knots != nullptr)
        CopyArray(knots, data->Knots + first, count);
    // The controls are packed knot by knot: at width 3, those of knot 2 start at float 6.
    int64_t dimension = SplineDimension(curve);
    if (controls != nullptr)
        CopyArray(controls, data->Controls + first * dimension, count * dimension);
}

void WriteSpline(curve2* curve, int32_t knotCount, int32_t dimension, const float* knots,
                 const float* controls)
{
    auto* data = MutableCurveDataAs<curve_data_DaK32fC32f>(curve);
    // Each array is bounded by its own count in the record, so a mismatch with the arguments
    // shortens the copy instead of running past the block.
    CopyArray(data->Knots, knots, SmallerCount(knotCount, data->KnotCount));
    CopyArray(data->Controls, controls, SmallerCount(int64_t{knotCount} * dimension, data->ControlCount));
}

void PlanSpline(AggrBlockBuilder* block, const curve_builder* builder, void** data)
{
    uint64_t at = PlanCurveRecord(block, data, sizeof(curve_data_DaK32fC32f));
    PlanCurveArray(block, at, offsetof(curve_data_DaK32fC32f, KnotCount), builder->KnotCount, sizeof(float));
    // ControlCount must be an exact multiple of KnotCount, since SplineDimension recovers the
    // builder's width from their ratio.
    PlanCurveArray(block, at, offsetof(curve_data_DaK32fC32f, ControlCount),
                   uint64_t{builder->KnotCount} * builder->Dimension, sizeof(float));
}

void CopySpline(curve2* destination, const curve2* source)
{
    auto* to = MutableCurveDataAs<curve_data_DaK32fC32f>(destination);
    const auto* from = CurveDataAs<curve_data_DaK32fC32f>(source);
    // The counts themselves are not copied: the destination keeps its own, and with them its own
    // width. The copy is complete only when both curves have equal counts.
    CopyArray(to->Knots, from->Knots, SmallerCount(to->KnotCount, from->KnotCount));
    CopyArray(to->Controls, from->Controls, SmallerCount(to->ControlCount, from->ControlCount));
}

void RemapSpline(curve2* curve, int32_t, const float* scales, const float* offsets,
                 const int32_t* permutation)
{
    auto* data = MutableCurveDataAs<curve_data_DaK32fC32f>(curve);
    // FirstCount is the knot count here, and there is one control for each knot.
    RemapFloatControls(data->Controls, FirstCount(curve), SplineDimension(curve), scales, offsets,
                       permutation);
}

// --- DaIdentity

void ReadIdentity(const curve2* curve, int32_t, int32_t count, float* knots, float* controls,
                  const float* identityValue)
{
    // The encoding reports no knots, yet a request for a single one is answered with 0.0. For any
    // other count the knot buffer stays untouched.
    if (count == 1 && knots != nullptr)
        knots[0] = 0.0f;
    // One control at most is written, whatever the count, and it comes from the caller:
    // identityValue must hold at least as many floats as the curve is wide.
    if (controls != nullptr)
        CopyArray(controls, identityValue, StoredDimension(curve));
}

// The controls passed in are dropped. Whoever picks this encoding must already know that they
// equal the identity.
void WriteIdentity(curve2* curve, int32_t, int32_t dimension, const float*, const float*)
{
    MutableCurveDataAs<curve_data_DaIdentity>(curve)->Dimension = static_cast<int16_t>(dimension);
}

void PlanIdentity(AggrBlockBuilder* block, const curve_builder*, void** data)
{
    PlanCurveRecord(block, data, sizeof(curve_data_DaIdentity));
}

void CopyIdentity(curve2* destination, const curve2* source)
{
    MutableCurveDataAs<curve_data_DaIdentity>(destination)->Dimension =
        CurveDataAs<curve_data_DaIdentity>(source)->Dimension;
}

// --- the constants: one control, valid at every time, its knot at 0.0

template <typename Data>
const float* ConstantValue(const curve2* curve)
{
    // Controls is a pointer in one record and an array inside the record in the others. Both
    // convert to const float*, so the templates below work for each of them.
    return CurveDataAs<Data>(curve)->Controls;
}

// The range is ignored because there is one control to give; the buffers receive one knot and one
// control even if count is larger.
template <typename Data, CurveDimensionOperation* Dimension>
void ReadConstant(const curve2* curve, int32_t, int32_t, float* knots, float* controls, const float*)
{
    if (knots != nullptr)
        knots[0] = 0.0f;
    if (controls != nullptr)
        CopyArray(controls, ConstantValue<Data>(curve), Dimension(curve));
}

// The width comes from the record, not from the argument. For DaConstant32f that is ControlCount,
// which has to be set before the write, or nothing is copied.
template <typename Data, CurveDimensionOperation* Dimension>
void WriteConstant(curve2* curve, int32_t, int32_t, const float*, const float* controls)
{
    CopyArray(MutableCurveDataAs<Data>(curve)->Controls, controls, Dimension(curve));
}

template <typename Data, CurveDimensionOperation* Dimension>
void CopyConstant(curve2* destination, const curve2* source)
{
    // Widths can differ only in DaConstant32f, where the smaller one keeps the copy inside both
    // arrays.
    CopyArray(MutableCurveDataAs<Data>(destination)->Controls, ConstantValue<Data>(source),
              SmallerCount(Dimension(destination), Dimension(source)));
}

template <typename Data, CurveDimensionOperation* Dimension>
void RemapConstant(curve2* curve, int32_t, const float* scales, const float* offsets,
                   const int32_t* permutation)
{
    // A constant is remapped as a single control, so Dimension must not exceed
    // CurveRemapMaxDimension.
    RemapFloatControls(MutableCurveDataAs<Data>(curve)->Controls, 1, Dimension(curve), scales, offsets,
                       permutation);
}

void PlanConstant(AggrBlockBuilder* block, const curve_builder* builder, void** data)
{
    uint64_t at = PlanCurveRecord(block, data, sizeof(curve_data_DaConstant32f));
    // The width is stored as the array's count, from which FirstCount reads it back.
    PlanCurveArray(block, at, offsetof(curve_data_DaConstant32f, ControlCount), builder->Dimension,
                   sizeof(float));
}

// The values are inside the record, so its size covers them and no array is declared.
template <typename Data>
void PlanInlineConstant(AggrBlockBuilder* block, const curve_builder*, void** data)
{
    PlanCurveRecord(block, data, sizeof(Data));
}

} // namespace

// Without knots there is nothing to search, so locating a time gives index 0.
constinit const curve_encoding DaKeyframes32fEncoding = EncodingRow<LocateFirstKnot>(
    DaKeyframes32fType, "DaKeyframes32f", StoredDimension, KeyframeCount, ReadKeyframes, WriteKeyframes,
    PlanKeyframes, CopyKeyframes, RemapKeyframes);
// FirstCount stands in the knot count's place here, while in DaConstant32f it is the dimension:
// the same field at byte 4 has a different meaning in each record.
constinit const curve_encoding DaK32fC32fEncoding = EncodingRow<LocateSplineKnot>(
    DaK32fC32fType, "DaK32fC32f", SplineDimension, FirstCount, ReadSpline, WriteSpline, PlanSpline,
    CopySpline, RemapSpline);
constinit const curve_encoding DaIdentityEncoding = EncodingRow<LocateFirstKnot>(
    DaIdentityType, "DaIdentity", StoredDimension, ReturnZero, ReadIdentity, WriteIdentity, PlanIdentity,
    CopyIdentity, DoNothing);
constinit const curve_encoding DaConstant32fEncoding = EncodingRow<LocateFirstKnot>(
    DaConstant32fType, "DaConstant32f", FirstCount, ReturnOne,
    ReadConstant<curve_data_DaConstant32f, FirstCount>, WriteConstant<curve_data_DaConstant32f, FirstCount>,
    PlanConstant, CopyConstant<curve_data_DaConstant32f, FirstCount>,
    RemapConstant<curve_data_DaConstant32f, FirstCount>);
// The width is given both to the row and to each template. They must agree, or the reported
// dimension would differ from the number of floats copied.
constinit const curve_encoding D3Constant32fEncoding = EncodingRow<LocateFirstKnot>(
    D3Constant32fType, "D3Constant32f", ReturnThree, ReturnOne,
    ReadConstant<curve_data_D3Constant32f, ReturnThree>, WriteConstant<curve_data_D3Constant32f, ReturnThree>,
    PlanInlineConstant<curve_data_D3Constant32f>, CopyConstant<curve_data_D3Constant32f, ReturnThree>,
    RemapConstant<curve_data_D3Constant32f, ReturnThree>);
constinit const curve_encoding D4Constant32fEncoding = EncodingRow<LocateFirstKnot>(
    D4Constant32fType, "D4Constant32f", ReturnFour, ReturnOne,
    ReadConstant<curve_data_D4Constant32f, ReturnFour>, WriteConstant<curve_data_D4Constant32f, ReturnFour>,
    PlanInlineConstant<curve_data_D4Constant32f>, CopyConstant<curve_data_D4Constant32f, ReturnFour>,
    RemapConstant<curve_data_D4Constant32f, ReturnFour>);
