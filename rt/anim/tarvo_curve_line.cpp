/*
 * Stores the controls of a three-dimensional B-spline as one parameter each along a fitted
 * straight line, so that a knot costs two array entries, its time and its parameter. WriteKnots
 * fits the line with PrincipalAxisLineFit, projects the controls onto it and, in the 16 and 8 bit
 * forms, quantises knots and parameters; ReadKnots rebuilds points from the scales and offsets in
 * the record. The knot count comes from the array length, which therefore has to be set before
 * writing. Row ties the templates, which branch at compile time between float and quantised
 * storage, into the encoding tables.
 */
#include "rt/anim/tarvo_curve_line.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "rt/anim/tarvo_bspline.h"
#include "rt/anim/tarvo_curve_encoding.h"
#include "rt/base/tarvo_aggr_block.h"
#include "rt/tv2/tarvo_basic_types.h"

constinit const TypeDefinition D3I1K32fC32fType[] = {
    Member(InlineMember, "CurveDataHeader_D3I1K32fC32f", CurveDataHeaderType),
    Member(UInt16Member, "Padding"),
    Member(Real32Member, "ControlScales", nullptr, 3),
    Member(Real32Member, "ControlOffsets", nullptr, 3),
    Member(ReferenceToArrayMember, "KnotsControls", Real32Type),
    EndOfMembers(),
};

constinit const TypeDefinition D3I1K16uC16uType[] = {
    Member(InlineMember, "CurveDataHeader_D3I1K16uC16u", CurveDataHeaderType),
    Member(UInt16Member, "OneOverKnotScaleTrunc"),
    Member(Real32Member, "ControlScales", nullptr, 3),
    Member(Real32Member, "ControlOffsets", nullptr, 3),
    Member(ReferenceToArrayMember, "KnotsControls", UInt16Type),
    EndOfMembers(),
};

constinit const TypeDefinition D3I1K8uC8uType[] = {
    Member(InlineMember, "CurveDataHeader_D3I1K8uC8u", CurveDataHeaderType),
    Member(UInt16Member, "OneOverKnotScaleTrunc"),
    Member(Real32Member, "ControlScales", nullptr, 3),
    Member(Real32Member, "ControlOffsets", nullptr, 3),
    Member(ReferenceToArrayMember, "KnotsControls", UInt8Type),
    EndOfMembers(),
};

namespace {

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Set3(float* v, float x, float y, float z)
{
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// The dominant axis of the covariance, by 25 products from a start no data prefers.
void DominantAxis(const float* covariance, float* axis)
{
    Set3(axis, 1.0f, 2.0f, 3.0f);
    // Each product shrinks the part along a weaker axis by the ratio of its variance to the
    // largest one: at a ratio of 0.5, 25 steps leave about 3e-08 of it.
    for (int32_t step = 0; step < 25; ++step)
    {
        float next[3];
        for (int32_t r = 0; r < 3; ++r)
            next[r] = Dot3(covariance + 3 * r, axis);
        float length = std::sqrt(Dot3(next, next));
        // Coincident points give a zero covariance. The axis then turns zero and stays so in the
        // later steps, instead of being divided by a zero length.
        if (length > 1e-05f)
            Set3(axis, next[0] / length, next[1] / length, next[2] / length);
        else
            Set3(axis, 0.0f, 0.0f, 0.0f);
    }
}

} // namespace

void PrincipalAxisLineFit(int32_t count, const float* points, int32_t stride, float* offset, float* scale,
                          bool fitRange)
{
    if (count <= 0)
    {
        Set3(offset, 0.0f, 0.0f, 0.0f);
        Set3(scale, 1.0f, 1.0f, 1.0f);
        return;
    }
    float inverseCount = 1.0f / float(count);
    float mean[3] = {};
    for (int32_t i = 0; i < count; ++i)
        for (int32_t c = 0; c < 3; ++c)
            mean[c] += points[int64_t{i} * stride + c];
    for (float& m : mean)
        m *= inverseCount;
    float covariance[9] = {};
    for (int32_t i = 0; i < count; ++i)
    {
        const float* p = points + int64_t{i} * stride;
        float d[3] = {p[0] - mean[0], p[1] - mean[1], p[2] - mean[2]};
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t c = 0; c < 3; ++c)
                covariance[3 * r + c] += d[r] * d[c];
    }
    // Dividing by the count keeps the 1e-05 limit in DominantAxis independent of the number of
    // points.
    for (float& entry : covariance)
        entry *= inverseCount;
    float axis[3];
    DominantAxis(covariance, axis);
    // Without the range the caller gets the bare axis and a zero offset, not a point taken from
    // the data.
    if (!fitRange)
    {
        std::memcpy(scale, axis, sizeof axis);
        Set3(offset, 0.0f, 0.0f, 0.0f);
        return;
    }
    float lowest = 1.9140881e+38f;
    float highest = -1.9140881e+38f;
    for (int32_t i = 0; i < count; ++i)
    {
        float projection = Dot3(axis, points + int64_t{i} * stride);
        lowest = projection < lowest ? projection : lowest;
        highest = projection > highest ? projection : highest;
    }
    // With no extent the scale would be zero, and WriteKnots divides by its squared length. A
    // scale of (1, 1, 1) makes that 3, and the first point gets parameter 0.
    if (lowest == highest)
    {
        std::memcpy(offset, points, 3 * sizeof(float));
        Set3(scale, 1.0f, 1.0f, 1.0f);
        return;
    }
    // The way back along the axis from the mean to the lowest projection. For points at x = 1, 2
    // and 6 on the x axis the mean is 3 and back is 2, so offset x is 1, scale x is 5 and the
    // parameters become 0, 0.2 and 1.
    float back = Dot3(axis, mean) - lowest;
    for (int32_t c = 0; c < 3; ++c)
    {
        scale[c] = axis[c] * (highest - lowest);
        offset[c] = mean[c] - axis[c] * back;
    }
}

namespace {

// Has to be tested with if constexpr: the float record has no OneOverKnotScaleTrunc, so the
// quantised branches would not compile for it.
template <typename Data>
constexpr bool kFloatParameters = std::is_same_v<StoredOf<Data>, float>;

// The 2 must match the one given to PlanKnotsControls in Row, or the parameters would be looked
// for in the wrong place.
template <typename Data>
constexpr CurveKnotCountOperation* KnotCount = KnotsControlsKnotCount<Data, 2>;

template <typename Data>
int32_t LocateKnot(const curve2* curve, float time)
{
    const Data* data = CurveDataAs<Data>(curve);
    if constexpr (kFloatParameters<Data>)
        return FindKnotUpper32f(KnotCount<Data>(curve), data->KnotsControls, time);
    else
        return LocateQuantisedKnot(KnotCount<Data>(curve), data->KnotsControls, time,
                                   KnotScaleFromBits(data->OneOverKnotScaleTrunc));
}

template <typename Data>
void ReadKnots(const curve2* curve, int32_t first, int32_t count, float* knots, float* controls, const float*)
{
    const Data* data = CurveDataAs<Data>(curve);
    if (knots != nullptr)
    {
        if constexpr (kFloatParameters<Data>)
            CopyArray(knots, data->KnotsControls + first, count);
        else
            DecodeKnots(knots, data->KnotsControls + first, count,
                        KnotScaleFromBits(data->OneOverKnotScaleTrunc));
    }
    if (controls == nullptr)
        return;
    // There is one parameter per knot, so first is not multiplied by 3: with 5 knots and first =
    // 2, reading starts at entry 7.
    const StoredOf<Data>* parameters = data->KnotsControls + KnotCount<Data>(curve) + first;
    for (int32_t i = 0; i < count; ++i, controls += 3)
        for (int32_t c = 0; c < 3; ++c)
            controls[c] = float(parameters[i]) * data->ControlScales[c] + data->ControlOffsets[c];
}

// The range arguments are ignored. The line is fitted to all controls at once, so knots and
// controls must cover the whole curve.
template <typename Data>
void WriteKnots(curve2* curve, int32_t, int32_t, const float* knots, const float* controls)
{
    using Stored = StoredOf<Data>;
    Data* data = MutableCurveDataAs<Data>(curve);
    int64_t knotCount = KnotCount<Data>(curve);
    if (knotCount == 0)
        return;
    if constexpr (kFloatParameters<Data>)
    {
        CopyArray(data->KnotsControls, knots, knotCount);
    }
    else
    {
        data->OneOverKnotScaleTrunc = TruncatedKnotScaleBits(quantised_width<Stored>::Top,
                                                             knots[knotCount - 1]);
        QuantiseKnots(data->KnotsControls, knotCount, knots, KnotScaleFromBits(data->OneOverKnotScaleTrunc));
    }
    PrincipalAxisLineFit(int32_t(knotCount), controls, 3, data->ControlOffsets, data->ControlScales, true);
    // Taken while ControlScales still spans the full extent. Were the factor Step applied before
    // the loop, t would come out Top times too large and nearly every parameter would clamp.
    float squaredLength = Dot3(data->ControlScales, data->ControlScales);
    Stored* parameters = data->KnotsControls + knotCount;
    for (int64_t i = 0; i < knotCount; ++i)
    {
        const float* p = controls + 3 * i;
        float d[3] = {p[0] - data->ControlOffsets[0], p[1] - data->ControlOffsets[1],
                      p[2] - data->ControlOffsets[2]};
        // Projects onto the line, so whatever a control has off the line is dropped.
        float t = Dot3(d, data->ControlScales) / squaredLength;
        if constexpr (kFloatParameters<Data>)
        {
            parameters[i] = t;
        }
        else
        {
            constexpr uint32_t top = quantised_width<Stored>::Top;
            // At 8 bits t = 0.2 is stored as 51; with an extent of 5 and an offset of 1 it reads
            // back as 51 * 5 / 255 + 1 = 2.
            parameters[i] = static_cast<Stored>(QuantiseClamped(t * float(top), top));
        }
    }
    // Quantised parameters read back with no further factor.
    if constexpr (!kFloatParameters<Data>)
        for (float& s : data->ControlScales)
            s *= quantised_width<Stored>::Step;
}

// The quantised copies cannot serve here, since this record has Padding where theirs has the knot
// scale.
void CopyFloatLine(curve2* destination, const curve2* source)
{
    auto* to = MutableCurveDataAs<curve_data_D3I1K32fC32f>(destination);
    const auto* from = CurveDataAs<curve_data_D3I1K32fC32f>(source);
    to->Padding = from->Padding;
    std::memcpy(to->ControlScales, from->ControlScales, sizeof to->ControlScales);
    std::memcpy(to->ControlOffsets, from->ControlOffsets, sizeof to->ControlOffsets);
    CopyArray(to->KnotsControls, from->KnotsControls,
              SmallerCount(to->KnotsControlCount, from->KnotsControlCount));
}

// The stored parameters stay; only the line moves.
template <typename Data>
void RemapLine(curve2* curve, int32_t, const float* scales, const float* offsets, const int32_t* permutation)
{
    // One parameter drives all three components, so permuting the scales and offsets permutes the
    // decoded points. The old values are saved first because the loop overwrites entries that a
    // later component may still need.
    Data* data = MutableCurveDataAs<Data>(curve);
    float oldScales[3], oldOffsets[3];
    std::memcpy(oldScales, data->ControlScales, sizeof oldScales);
    std::memcpy(oldOffsets, data->ControlOffsets, sizeof oldOffsets);
    for (int32_t c = 0; c < 3; ++c)
    {
        data->ControlScales[c] = oldScales[permutation[c]] * scales[c];
        data->ControlOffsets[c] = oldOffsets[permutation[c]] * scales[c] + offsets[c];
    }
}

template <typename Data, CurveCopyFromOperation* Copy>
constexpr curve_encoding Row(const TypeDefinition* type, const char* name)
{
    return EncodingRow<LocateKnot<Data>>(type, name, ReturnThree, KnotCount<Data>, ReadKnots<Data>,
                                         WriteKnots<Data>, PlanKnotsControls<Data, 2>, Copy, RemapLine<Data>);
}

} // namespace

constinit const curve_encoding D3I1K32fC32fEncoding = Row<curve_data_D3I1K32fC32f, CopyFloatLine>(
    D3I1K32fC32fType, "D3I1K32fC32f");
constinit const curve_encoding D3I1K16uC16uEncoding = Row<curve_data_D3I1K16uC16u, CopyD3K16uC16u>(
    D3I1K16uC16uType, "D3I1K16uC16u");
constinit const curve_encoding D3I1K8uC8uEncoding = Row<curve_data_D3I1K8uC8u, CopyD3K8uC8u>(D3I1K8uC8uType,
                                                                                             "D3I1K8uC8u");
