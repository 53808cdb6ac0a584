// The 19 encodings: what each keeps of its knots and controls, exact copies, component
// remapping on the encoded data, and the cases each family's rules single out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "curve_test_data.h"
#include "log_capture.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_curve_diagonal.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/anim/tarvo_curve_line.h"
#include "rt/anim/tarvo_curve_quantised.h"
#include "rt/anim/tarvo_curve_quaternion.h"

namespace {

// Four quaternion components (0, 0, 0, 1) followed by twelve zeros the initialiser fills in. Reads
// take it as the value an identity curve hands back, and the selector test copies its first four
// floats as controls.
const float kIdentity[16] = {0.0f, 0.0f, 0.0f, 1.0f};

template <typename Data>
const Data* DataOf(const curve2* curve)
{
    return CurveDataAs<Data>(curve);
}

// Half the distance between neighbouring stored knot times.
float KnotTolerance(const curve2* curve)
{
    // A time is stored as time * scale in whole numbers, so rounding to nearest is off by at most
    // 0.5 / scale: with a scale of 3264 that is about 0.00015. Formats that share a branch are
    // read through one struct, 8-bit ones included, which works only while the scale sits at the
    // same offset in all of them.
    switch (static_cast<const curve_data_header*>(curve->CurveData.Object)->Format)
    {
    case CurveFormatD4nK16uC15u:
        return 0.5f / DataOf<curve_data_D4nK16uC15u>(curve)->OneOverKnotScale;
    case CurveFormatD4nK8uC7u:
        return 0.5f / DataOf<curve_data_D4nK8uC7u>(curve)->OneOverKnotScale;
    case CurveFormatDaK16uC16u:
    case CurveFormatDaK8uC8u:
        return 0.5f / KnotScaleFromBits(DataOf<curve_data_DaK16uC16u>(curve)->OneOverKnotScaleTrunc);
    case CurveFormatD3K16uC16u:
    case CurveFormatD3K8uC8u:
    case CurveFormatD9I3K16uC16u:
    case CurveFormatD9I3K8uC8u:
    case CurveFormatD3I1K16uC16u:
    case CurveFormatD3I1K8uC8u:
        return 0.5f / KnotScaleFromBits(DataOf<curve_data_D3K16uC16u>(curve)->OneOverKnotScaleTrunc);
    case CurveFormatD9I1K16uC16u:
    case CurveFormatD9I1K8uC8u:
        return 0.5f / KnotScaleFromBits(DataOf<curve_data_D9I1K16uC16u>(curve)->OneOverKnotScaleTrunc);
    // A tolerance of 0 makes EXPECT_NEAR demand equality.
    default:
        return 0.0f; // floats are kept exactly
    }
}

// Half a quantisation step of component c, as the curve's own scales give it.
float ComponentTolerance(const curve2* curve, int32_t c)
{
    // Covers float rounding in encoding and decoding, which comes on top of the half step.
    const float slack = 1e-6f;
    switch (static_cast<const curve_data_header*>(curve->CurveData.Object)->Format)
    {
    case CurveFormatDaK16uC16u:
    case CurveFormatDaK8uC8u:
        // The table holds the scales of all components first and their offsets after them, so
        // index c is a scale. A component that never changes has scale 1, so its bound is about
        // 0.5.
        return 0.5f * DataOf<curve_data_DaK16uC16u>(curve)->ControlScaleOffsets[c] + slack;
    case CurveFormatD3K16uC16u:
    case CurveFormatD3K8uC8u:
        return 0.5f * DataOf<curve_data_D3K16uC16u>(curve)->ControlScales[c] + slack;
    case CurveFormatD9I3K16uC16u:
    case CurveFormatD9I3K8uC8u:
        // Components 0, 4 and 8 are the diagonal and use scales 0, 1 and 2. The other six are not
        // stored and must decode to exactly the sample's value.
        return c % 4 == 0 ? 0.5f * DataOf<curve_data_D9I3K16uC16u>(curve)->ControlScales[c / 4] + slack
                          : 0.0f;
    case CurveFormatD9I1K16uC16u:
    case CurveFormatD9I1K8uC8u:
        return c % 4 == 0 ? 0.5f * DataOf<curve_data_D9I1K16uC16u>(curve)->ControlScale + slack : 0.0f;
    case CurveFormatD3I1K16uC16u:
    case CurveFormatD3I1K8uC8u:
        // A line's scale is signed, since a component may fall as the parameter rises; without
        // fabs such a component would get a negative tolerance, which nothing can meet.
        return 0.5f * std::fabs(DataOf<curve_data_D3I1K16uC16u>(curve)->ControlScales[c]) + slack;
    case CurveFormatD3I1K32fC32f:
        return 1e-5f; // the line is fitted in floats
    // This comes to about 0.000086. It is one bound for all four components, because any of them
    // may be the one dropped at a given knot.
    case CurveFormatD4nK16uC15u:
        // Kept components are within half a step of the widest interval; the rebuilt one
        // gathers the error of the three.
        return 4.0f * 0.5f * 1.4142135f * 3.051851e-05f;
    // The same sum with the coarser 7-bit step, about 0.022.
    case CurveFormatD4nK8uC7u:
        return 4.0f * 0.5f * 1.4142135f * 0.007874016f;
    default:
        return 0.0f;
    }
}

std::vector<uint8_t> MemberBytes(const MemberDefinition* member, const uint8_t* data)
{
    std::vector<uint8_t> bytes;
    // An array member is a four-byte count followed directly by a pointer. The address differs
    // between two equal curves, so the result holds the count and then the elements the pointer
    // leads to.
    if (member->MemberKind == ReferenceToArrayMember)
    {
        uint32_t count;
        const uint8_t* array;
        std::memcpy(&count, data, sizeof count);
        // The pointer starts four bytes into the member and may not be aligned for its type, so it
        // is copied out rather than read through a cast.
        std::memcpy(&array, data + 4, sizeof array);
        bytes.assign(data, data + 4);
        // With a count of 0 the pointer is never followed, so it may hold anything, null included.
        if (count != 0)
            bytes.insert(bytes.end(), array, array + count * TypeObjectSize(member->ElementType));
        return bytes;
    }
    // Raw bytes make the comparison stricter than one of floats: 0.0 and -0.0 count as different.
    return std::vector<uint8_t>(data, data + MemberSize(member));
}

// Every member's bytes, the arrays' elements in place of their addresses.
void ExpectSameEncodedData(const curve2* a, const curve2* b)
{
    // One member table drives the walk over both objects, so going on with different types would
    // read one of them with the wrong layout.
    ASSERT_EQ(a->CurveData.Type, b->CurveData.Type);
    const auto* left = static_cast<const uint8_t*>(a->CurveData.Object);
    const auto* right = static_cast<const uint8_t*>(b->CurveData.Object);
    // Positions come from adding up member sizes, not from stored offsets. The table must
    // therefore list the members in memory order and account for every byte between them, up to
    // its EndMember entry.
    for (const MemberDefinition* member = a->CurveData.Type; member->MemberKind != EndMember; ++member)
    {
        EXPECT_EQ(MemberBytes(member, left), MemberBytes(member, right)) << member->Name;
        left += MemberSize(member);
        right += MemberSize(member);
    }
}

// All three lists are indexed by the new component: new[c] = old[Permutation[c]] * Scales[c] +
// Offsets[c]. Each needs one entry per component of the curve.
struct remap
{
    std::vector<float> Scales, Offsets;
    std::vector<int32_t> Permutation;
};

// A remap each encoding can express: any for the free forms, a signed permutation for the
// quaternions, one that keeps the diagonal for the scale matrices.
remap RemapFor(int32_t format, int32_t dimension)
{
    switch (format)
    {
    case CurveFormatD4nK16uC15u:
    case CurveFormatD4nK8uC7u:
        // Turns (x, y, z, w) into (z, -x, w, -y). Scales of 1 or -1 and zero offsets keep the
        // length at 1, which rebuilding the dropped component depends on.
        return {{1.0f, -1.0f, 1.0f, -1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {2, 0, 3, 1}};
    case CurveFormatD9I1K16uC16u:
    case CurveFormatD9I1K8uC8u:
        // One scale and offset serve the whole diagonal, so positions 0, 4 and 8 must be changed
        // alike: a value of 1 becomes -1.5 in all three. The rest keep scale 1 and offset 0 so
        // that they stay zero.
        return {{-2.0f, 1, 1, 1, -2.0f, 1, 1, 1, -2.0f},
                {0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f},
                {0, 1, 2, 3, 4, 5, 6, 7, 8}};
    // Rows and columns move together, which keeps diagonal elements on the diagonal. Position 1
    // becomes row z, column x, so it reads old position 3 * 2 + 0 = 6.
    case CurveFormatD9I3K16uC16u:
    case CurveFormatD9I3K8uC8u:
        // The axes x, y, z become z, x, y.
        return {{1.5f, 1, 1, 1, -1.0f, 1, 1, 1, 2.0f},
                {0.25f, 0, 0, 0, 0.0f, 0, 0, 0, -1.0f},
                {8, 6, 7, 2, 0, 1, 5, 3, 4}};
    default: {
        // Reverses the components, with negative scales at odd places. For dimension 3, (a, b, c)
        // becomes (0.5c, -2b + 0.25, 0.5a + 0.5).
        remap r;
        for (int32_t c = 0; c < dimension; ++c)
        {
            r.Scales.push_back(c % 2 ? -2.0f : 0.5f);
            r.Offsets.push_back(0.25f * float(c));
            r.Permutation.push_back(dimension - 1 - c);
        }
        return r;
    }
    }
}

// The knot count is derived from the controls, so their number must be a multiple of the dimension
// and a non-empty knot list must hold one time for each. An empty list is passed as null. The
// caller frees the returned curve with FreeCurve.
curve2* Build(const TypeDefinition* type, int32_t degree, int32_t dimension, const std::vector<float>& knots,
              const std::vector<float>& controls)
{
    curve_builder builder;
    InitCurveBuilder(&builder, type, degree, dimension, int32_t(controls.size()) / dimension);
    CurveBuilderSetKnots(&builder, knots.empty() ? nullptr : knots.data());
    CurveBuilderSetControls(&builder, controls.data());
    return CurveBuilderFinish(&builder);
}

} // namespace

TEST(CurveEncodings, EveryEncodingKeepsItsValuesWithinItsStep)
{
    for (int32_t format = 0; format < CurveEncodingCount; ++format)
    {
        SCOPED_TRACE(CurveEncodingTable[format]->Name);
        curve_sample sample = CurveSampleFor(format);
        curve2* curve = BuildCurveSample(sample);
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(GetCurveDimension(curve), sample.Dimension);
        EXPECT_EQ(CountCurveKnots(curve), sample.KnotCount);
        decoded_curve decoded = DecodeCurve(curve, kIdentity);
        // Times are compared only where the sample lists them and has more than one knot;
        // constants and forms without knot times are covered by the controls below.
        for (size_t i = 0; i < sample.Knots.size() && sample.KnotCount > 1; ++i)
        {
            EXPECT_NEAR(decoded.Knots[i], sample.Knots[i], KnotTolerance(curve)) << i;
        }
        for (int32_t i = 0; i < sample.KnotCount; ++i)
            for (int32_t c = 0; c < sample.Dimension; ++c)
            {
                // Controls lie knot after knot, all components of one together: component 2 of
                // knot 3 in a curve of dimension 4 is at 3 * 4 + 2 = 14.
                size_t at = size_t(i * sample.Dimension + c);
                EXPECT_NEAR(decoded.Controls[at], sample.Controls[at], ComponentTolerance(curve, c))
                    << "knot " << i << " component " << c;
            }
        FreeCurve(curve);
    }
}

TEST(CurveEncodings, CopiesAreEqualInEveryMember)
{
    for (int32_t format = 0; format < CurveEncodingCount; ++format)
    {
        SCOPED_TRACE(CurveEncodingTable[format]->Name);
        curve2* original = BuildCurveSample(CurveSampleFor(format));
        // Nothing is set between creating the builder and finishing it, so all the data must come
        // from the source curve. Comparing encoded bytes instead of decoded values also catches a
        // copy that quantises again and lands one step away.
        curve2* copy = CurveBuilderFinish(NewCurveBuilderFromCurve(original));
        ASSERT_NE(copy, nullptr);
        ExpectSameEncodedData(original, copy);
        EXPECT_EQ(GetCurveDegree(copy), GetCurveDegree(original));
        // Both curves are freed separately, so the copy must own its arrays and share none with
        // the original.
        FreeCurve(copy);
        FreeCurve(original);
    }
}

TEST(CurveEncodings, RemappingEqualsDecodingThenPermuting)
{
    for (int32_t format = 0; format < CurveEncodingCount; ++format)
    {
        SCOPED_TRACE(CurveEncodingTable[format]->Name);
        curve_sample sample = CurveSampleFor(format);
        curve2* curve = BuildCurveSample(sample);
        // The remap changes the curve in place, so the old values have to be decoded before it.
        decoded_curve before = DecodeCurve(curve, kIdentity);
        int32_t dimension = GetCurveDimension(curve);
        remap r = RemapFor(format, dimension);
        RemapCurveComponents(curve, dimension, r.Scales.data(), r.Offsets.data(), r.Permutation.data());
        decoded_curve after = DecodeCurve(curve, kIdentity);
        // Remapping concerns components only; the knot times must come back bit for bit, with no
        // tolerance.
        EXPECT_EQ(after.Knots, before.Knots);
        bool quaternion = format == CurveFormatD4nK16uC15u || format == CurveFormatD4nK8uC7u;
        for (size_t i = 0; i < before.Knots.size(); ++i)
            for (int32_t c = 0; c < dimension; ++c)
            {
                float old = before.Controls[i * size_t(dimension) + size_t(r.Permutation[size_t(c)])];
                // For quaternions only the sign of the scale counts and the offset is left out, in
                // keeping with the signed permutation RemapFor gives them.
                float expected = quaternion ? (r.Scales[size_t(c)] < 0 ? -old : old)
                                            : old * r.Scales[size_t(c)] + r.Offsets[size_t(c)];
                // Relative above a magnitude of 1 and absolute below it: an expected value of 5
                // allows 0.00001, one of 0.1 allows 0.000002.
                EXPECT_NEAR(after.Controls[i * size_t(dimension) + size_t(c)], expected,
                            2e-6f * std::fmax(1.0f, std::fabs(expected)))
                    << "knot " << i << " component " << c;
            }
        FreeCurve(curve);
    }
}

TEST(CurveEncodings, CurvesWiderThanTheRemapCopyAreLeftAsTheyAre)
{
    for (const TypeDefinition* type : {DaK32fC32fType, DaK16uC16uType, DaK8uC8uType, DaKeyframes32fType})
    {
        std::vector<float> controls = SampleControls(3, 17);
        curve2* curve = Build(type, type == DaKeyframes32fType ? 0 : 1, 17, SampleKnots(3), controls);
        ASSERT_NE(curve, nullptr);
        decoded_curve before = DecodeCurve(curve);
        // Takes the default branch, which reverses and rescales the components, so a remap that
        // did run would show up in the controls.
        remap r = RemapFor(CurveFormatDaK32fC32f, 17);
        // Created after the build and the first decode so that their messages are not counted. It
        // is still listening during the second decode, so the single message expected below also
        // means that decode logs nothing.
        LogCapture log;
        RemapCurveComponents(curve, 17, r.Scales.data(), r.Offsets.data(), r.Permutation.data());
        EXPECT_EQ(DecodeCurve(curve).Controls, before.Controls);
        // Stops the test here if the list is empty, since the next line indexes it.
        ASSERT_EQ(log.Messages().size(), 1u);
        EXPECT_EQ(log.Messages()[0].Text, TARVO_PARAMETER_CHECK_TEXT);
        FreeCurve(curve);
    }
}

TEST(CurveEncodings, FloatFormsReadWhatTheyHold)
{
    std::vector<float> keys = SampleControls(10, 3);
    curve2* keyframes = Build(DaKeyframes32fType, 0, 3, {}, keys);
    EXPECT_EQ(CountCurveKnots(keyframes), 10);
    EXPECT_EQ(DataOf<curve_data_DaKeyframes32f>(keyframes)->ControlCount, 30u);
    float read[9];
    // Three knots from knot 4 on are floats 4 * 3 = 12 up to 21 of the keys. Null for the times
    // means that only controls are wanted.
    ReadCurveKnots(keyframes, 4, 3, nullptr, read, nullptr);
    EXPECT_EQ(std::vector<float>(read, read + 9), std::vector<float>(keys.begin() + 12, keys.begin() + 21));
    FreeCurve(keyframes);

    // A constant writes its one knot and control, whatever is asked for.
    curve2* constant = Build(DaConstant32fType, 0, 2, {0.0f}, {4.0f, 5.0f});
    // The nines mark what a read leaves alone: any entry still 9 afterwards was not written.
    float knots[3] = {9.0f, 9.0f, 9.0f}, controls[6] = {9, 9, 9, 9, 9, 9};
    ReadCurveKnots(constant, 5, 3, knots, controls, nullptr);
    EXPECT_EQ(knots[0], 0.0f);
    EXPECT_EQ(knots[1], 9.0f);
    EXPECT_EQ(controls[1], 5.0f);
    EXPECT_EQ(controls[2], 9.0f);
    FreeCurve(constant);

    // The identity copies the value once and writes a knot time only for one knot.
    curve_data_DaIdentity identityData = {{CurveFormatDaIdentity, 0}, 4};
    // Curve and data live on the stack, so this one must not be given to FreeCurve; only the copy
    // made from it below is freed.
    curve2 identity = {{DaIdentityType, &identityData}};
    // Both arrays still hold what the constant wrote, so the marks are set again.
    std::fill(std::begin(knots), std::end(knots), 9.0f);
    std::fill(std::begin(controls), std::end(controls), 9.0f);
    // Two knots are asked for, yet just one set of four floats arrives from kIdentity: controls[3]
    // is its w and controls[4] keeps its mark. The time is left alone because the request is not
    // for exactly one knot.
    ReadCurveKnots(&identity, 0, 2, knots, controls, kIdentity);
    EXPECT_EQ(knots[0], 9.0f);
    EXPECT_EQ(controls[3], 1.0f);
    EXPECT_EQ(controls[4], 9.0f);
    curve2* copied = CurveBuilderFinish(NewCurveBuilderFromCurve(&identity));
    EXPECT_EQ(GetCurveDimension(copied), 4);
    EXPECT_EQ(CountCurveKnots(copied), 0);
    FreeCurve(copied);

    // (a, b, c) becomes (c, -a, b + 5).
    curve2* point = Build(D3Constant32fType, 0, 3, {0.0f}, {1.0f, 2.0f, 3.0f});
    const float scales[] = {1.0f, -1.0f, 1.0f}, offsets[] = {0.0f, 0.0f, 5.0f};
    const int32_t permutation[] = {2, 0, 1};
    RemapCurveComponents(point, 3, scales, offsets, permutation);
    float value[3];
    ReadCurveKnot(point, 0, value, nullptr);
    EXPECT_EQ(value[0], 3.0f);
    EXPECT_EQ(value[1], -1.0f);
    EXPECT_EQ(value[2], 7.0f);
    FreeCurve(point);

    // Writing a constant copies the planned floats only, whatever dimension is passed.
    curve2* pair = Build(DaConstant32fType, 0, 2, {0.0f}, {1.0f, 2.0f});
    const float wider[] = {6.0f, 7.0f, 8.0f};
    // Goes straight to the encoding's own function with a dimension of 3 on a curve planned for 2.
    // The 8 must be ignored, as there is room for two floats only.
    CurveEncodingTable[CurveFormatDaConstant32f]->WriteKnots(pair, 1, 3, nullptr, wider);
    EXPECT_EQ(DataOf<curve_data_DaConstant32f>(pair)->ControlCount, 2u);
    EXPECT_EQ(DataOf<curve_data_DaConstant32f>(pair)->Controls[1], 7.0f);
    FreeCurve(pair);
}

TEST(CurveEncodings, QuantisedKnotsAndComponents)
{
    // s = 65535 / 20 = 3276.75, whose upper float bits are 0x454C: s' = 3264.
    const std::vector<float> knots = {0.0f, 10.0f, 20.0f};
    curve2* curve = Build(DaK16uC16uType, 1, 2, knots, {-1.0f, 4.0f, 0.0f, 4.0f, 1.0f, 4.0f});
    const auto* data = DataOf<curve_data_DaK16uC16u>(curve);
    // Dropping the lower bits can only make the scale smaller, so the last knot still fits in 16
    // bits: 20 * 3264 = 65280, below 65535.
    EXPECT_EQ(data->OneOverKnotScaleTrunc, 0x454C);
    EXPECT_EQ(KnotScaleFromBits(data->OneOverKnotScaleTrunc), 3264.0f);
    EXPECT_EQ(data->KnotsControls[0], 0);
    EXPECT_EQ(data->KnotsControls[1], 32640);
    EXPECT_EQ(data->KnotsControls[2], 65280);
    decoded_curve decoded = DecodeCurve(curve);
    // Equality holds here because the three times fall on whole stored numbers, such as 10 * 3264
    // = 32640.
    EXPECT_EQ(decoded.Knots, knots);
    // A component from -1 to 1 spans the whole range; one that never changes scales by 1.
    EXPECT_EQ(data->ControlScaleOffsets[0], 2.0f * 1.5259022e-05f);
    // With two components, entries 0 and 1 are scales and entries 2 and 3 the offsets, each the
    // smallest value of its component.
    EXPECT_EQ(data->ControlScaleOffsets[2], -1.0f);
    EXPECT_EQ(data->ControlScaleOffsets[1], 1.0f);
    EXPECT_EQ(data->ControlScaleOffsets[3], 4.0f);
    // The three knots come first, so knot k's component c is at 3 + 2 * k + c: index 3 is the -1
    // of knot 0 and index 7 the 1 of knot 2. The constant component stores 0 and decodes as 0 * 1
    // + 4.
    EXPECT_EQ(data->KnotsControls[3], 0);
    EXPECT_EQ(data->KnotsControls[7], 65535);
    EXPECT_EQ(data->KnotsControls[4], 0);
    EXPECT_EQ(decoded.Controls[3], 4.0f);
    // A negative scale negates the component exactly: only the tables change.
    const float scales[] = {-1.0f, 1.0f}, offsets[] = {0.0f, 0.0f};
    const int32_t permutation[] = {0, 1};
    RemapCurveComponents(curve, 2, scales, offsets, permutation);
    decoded_curve negated = DecodeCurve(curve);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(negated.Controls[2 * i], -decoded.Controls[2 * i]);
    FreeCurve(curve);

    curve2* bytes = Build(DaK8uC8uType, 1, 2, {0.0f, 1.0f, 2.0f, 3.0f}, SampleControls(4, 2));
    // Knots and controls share one array: 4 + 4 * 2 = 12 entries.
    EXPECT_EQ(DataOf<curve_data_DaK8uC8u>(bytes)->KnotsControlCount, 12u);
    EXPECT_EQ(CountCurveKnots(bytes), 4);
    FreeCurve(bytes);
}

TEST(CurveEncodings, KnotSearchesHoldTimesOutsideTheCurveToItsEnds)
{
    // A time before the start used to wrap round to the last knot, and one past the stored
    // range to an early one.
    for (int32_t format = CurveFormatDaK16uC16u; format < CurveEncodingCount; ++format)
    {
        SCOPED_TRACE(CurveEncodingTable[format]->Name);
        curve2* curve = BuildCurveSample(CurveSampleFor(format));
        int32_t last = CountCurveKnots(curve) - 1;
        EXPECT_EQ(FindCurveKnot(curve, -0.001f), FindCurveKnot(curve, 0.0f));
        EXPECT_EQ(FindCurveKnot(curve, 1e6f), last);
        // Too large for any built-in integer type, and converting such a float is undefined in
        // C++, so a search in stored units has to limit the time before it converts it.
        EXPECT_EQ(FindCurveKnot(curve, 1e30f), last);
        // Float knot times search a negative time as its magnitude, as float curves do.
        if (format != CurveFormatD3I1K32fC32f)
        {
            EXPECT_EQ(FindCurveKnot(curve, -50.0f), 1);
            // NaN fails every ordered comparison, so a plain pair of range checks would let it
            // through; it must end up where time 0 does.
            EXPECT_EQ(FindCurveKnot(curve, std::nanf("")), FindCurveKnot(curve, 0.0f));
        }
        // The starting index may steer the search but not its answer: even 99 has to give the knot
        // that the plain search finds.
        EXPECT_EQ(CurveEncodingTable[format]->LocateKnotNear(curve, 0.3f, 99), FindCurveKnot(curve, 0.3f));
        FreeCurve(curve);
    }
}

TEST(CurveEncodings, ALastKnotAtZeroStoresZerosRatherThanInfinity)
{
    // One knot built without a knot array sits at 0, which makes the knot scale infinite.
    for (int32_t format = CurveFormatDaK16uC16u; format < CurveEncodingCount; ++format)
    {
        SCOPED_TRACE(CurveEncodingTable[format]->Name);
        curve_sample sample = CurveSampleFor(format);
        // Count, times and controls are cut down together, since the controls must match one knot
        // of the sample's dimension. A scale of range / 0 is infinite, and 0 times infinity is
        // NaN, which has no integer value to store.
        sample.KnotCount = 1;
        sample.Knots.clear();
        sample.Controls.resize(size_t(sample.Dimension));
        curve2* curve = BuildCurveSample(sample);
        ASSERT_NE(curve, nullptr);
        decoded_curve decoded = DecodeCurve(curve);
        ASSERT_EQ(decoded.Knots.size(), 1u);
        EXPECT_EQ(decoded.Knots[0], 0.0f);
        for (size_t c = 0; c < decoded.Controls.size(); ++c)
            EXPECT_NEAR(decoded.Controls[c], sample.Controls[c],
                        ComponentTolerance(curve, int32_t(c)) + 1e-6f);
        EXPECT_EQ(FindCurveKnot(curve, 0.0f), 0);
        // With a single knot, times past it have nowhere else to go and must give index 0.
        EXPECT_EQ(FindCurveKnot(curve, 5.0f), 0);
        FreeCurve(curve);
    }
}

TEST(CurveEncodings, QuaternionSelectorsSignsAndDroppedComponents)
{
    // The identity at every knot: w is dropped everywhere and keeps selector 0; x, y and z
    // take entry 7 (0 to 0.1768), the narrowest tried first that holds 0.
    std::vector<float> identity;
    for (int32_t i = 0; i < 4; ++i)
        identity.insert(identity.end(), kIdentity, kIdentity + 4);
    curve2* still = Build(D4nK16uC15uType, 3, 4, {0.0f, 1.0f, 2.0f, 3.0f}, identity);
    const auto* data = DataOf<curve_data_D4nK16uC15u>(still);
    // Four bits per component, x in the lowest and w in the highest.
    EXPECT_EQ(data->ScaleOffsetTableEntries, 0x0777);
    for (int32_t i = 0; i < 4; ++i)
    {
        // Four knot times come first, then three values per knot, so knot 2 starts at 4 + 3 * 2 =
        // 10. The top bit of the first value is the sign of the dropped component; those of the
        // other two give its index.
        const uint16_t* v = data->KnotsControls + 4 + 3 * i;
        EXPECT_EQ(v[0], 0);
        EXPECT_EQ(v[1], 0x8000); // d = 3: both flag bits
        EXPECT_EQ(v[2], 0x8000);
    }
    // Exact, because the kept components decode to 0 and the dropped one is the root of 1 - 0.
    EXPECT_EQ(DecodeCurve(still).Controls, identity);
    FreeCurve(still);

    // Equal largest magnitudes drop the lower index; a negative dropped one decodes negative.
    const float h = 0.70710677f;
    curve2* tie = Build(D4nK8uC7uType, 0, 4, {0.0f, 1.0f}, {0.0f, -h, h, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f});
    const auto* tied = DataOf<curve_data_D4nK8uC7u>(tie);
    EXPECT_EQ(tied->KnotsControls[2] & 0x80, 0x80); // knot 0 drops y (1), negative
    // The second value's top bit counts 2 and the third's counts 1, so clear and set make index 1,
    // which is y.
    EXPECT_EQ(tied->KnotsControls[3] & 0x80, 0x00);
    EXPECT_EQ(tied->KnotsControls[4] & 0x80, 0x80);
    decoded_curve decoded = DecodeCurve(tie);
    EXPECT_NEAR(decoded.Controls[1], -h, 0.01f);
    EXPECT_NEAR(decoded.Controls[7], -1.0f, 1e-4f);

    // w's sign flipped: its selector gains bit 3, and the sign flag turns where w is dropped.
    const float scales[] = {1.0f, 1.0f, 1.0f, -1.0f}, offsets[4] = {};
    const int32_t permutation[] = {0, 1, 2, 3};
    // Copied before the remap because tied points into the curve that is about to change; read
    // afterwards, it would be compared with itself.
    uint16_t entries = tied->ScaleOffsetTableEntries;
    // A kept w decodes through its selector, so one bit there negates it at every knot that keeps
    // it. A dropped w is rebuilt as a root, which has no sign, so at knot 1 the flag alone can
    // carry the change.
    RemapCurveComponents(tie, 4, scales, offsets, permutation);
    EXPECT_EQ(tied->ScaleOffsetTableEntries, entries ^ 0x8000);
    EXPECT_EQ(tied->KnotsControls[5] & 0x80, 0x00); // knot 1 drops w, now positive
    EXPECT_NEAR(DecodeCurve(tie).Controls[7], 1.0f, 1e-4f);
    FreeCurve(tie);

    // 8-bit knot times of 0, 1/3, 2/3 and 1.
    curve2* thirds = Build(D4nK8uC7uType, 1, 4, {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f}, identity);
    const uint8_t* stored = DataOf<curve_data_D4nK8uC7u>(thirds)->KnotsControls;
    // The last time is 1, so the scale is 255 and a third is stored as 255 / 3 = 85.
    EXPECT_EQ(std::vector<int>(stored, stored + 4), (std::vector<int>{0, 85, 170, 255}));
    FreeCurve(thirds);

    // Components that decode a little long rebuild the dropped one from zero, not from the
    // root of a negative number.
    curve_data_D4nK8uC7u longData = {{CurveFormatD4nK8uC7u, 0}, 0x0000, 255.0f, 4, nullptr};
    // One knot time and three values. Their top bits are all clear, which drops x with a positive
    // sign, and 127 puts y, z and w at the top of their table entry, where their squares add up to
    // more than 1.
    uint8_t values[4] = {0, 127, 127, 127};
    // The data only borrows this local array, so it has to outlive the read and the curve must not
    // go to FreeCurve.
    longData.KnotsControls = values;
    curve2 tooLong = {{D4nK8uC7uType, &longData}};
    float q[4];
    ReadCurveKnot(&tooLong, 0, q, nullptr);
    EXPECT_EQ(q[0], 0.0f);
    EXPECT_FALSE(std::isnan(q[0]));
}

TEST(CurveEncodings, DiagonalAndLineForms)
{
    // A uniform diagonal reads element 0 alone, whatever elements 4 and 8 hold.
    std::vector<float> matrices;
    for (int32_t i = 0; i < 3; ++i)
    {
        // Element 0 runs 1, 1.5, 2 while 4 and 8 stay at 5, so a decoded 5 would show that one of
        // the wrong elements was read.
        float m[9] = {1.0f + 0.5f * float(i), 0, 0, 0, 5.0f, 0, 0, 0, 5.0f};
        matrices.insert(matrices.end(), m, m + 9);
    }
    curve2* uniform = Build(D9I1K16uC16uType, 1, 9, {0.0f, 1.0f, 2.0f}, matrices);
    decoded_curve decoded = DecodeCurve(uniform);
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(decoded.Controls[size_t(9 * i + 4)], 1.0f + 0.5f * float(i), 1e-4f);
        // Equal to the bit, as one stored value fills the whole diagonal.
        EXPECT_EQ(decoded.Controls[size_t(9 * i + 4)], decoded.Controls[size_t(9 * i)]);
        EXPECT_EQ(decoded.Controls[size_t(9 * i + 1)], 0.0f);
    }
    FreeCurve(uniform);

    // Moving position 8 to position 0 moves the z scale to x.
    curve2* diagonal = BuildCurveSample(CurveSampleFor(CurveFormatD9I3K8uC8u));
    const auto* d = DataOf<curve_data_D9I3K8uC8u>(diagonal);
    // Scale 2 belongs to position 8. It is saved first because the remap changes the tables that d
    // points into.
    float zScale = d->ControlScales[2];
    const float ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1}, zeros[9] = {};
    const int32_t zToX[9] = {8, 1, 2, 3, 4, 5, 6, 7, 0};
    RemapCurveComponents(diagonal, 9, ones, zeros, zToX);
    EXPECT_EQ(d->ControlScales[0], zScale);
    FreeCurve(diagonal);

    // Points on the segment from (0, 0, 0) to (2, 0, 0).
    curve2* segment = Build(D3I1K16uC16uType, 1, 3, {0.0f, 1.0f, 2.0f}, {0, 0, 0, 1, 0, 0, 2, 0, 0});
    const auto* line = DataOf<curve_data_D3I1K16uC16u>(segment);
    EXPECT_EQ(line->ControlScales[0], 2.0f * 1.5259022e-05f);
    // A line component that does not move gets scale 0, unlike the scale of 1 that a free-form
    // component gets when it never changes.
    EXPECT_EQ(line->ControlScales[1], 0.0f);
    EXPECT_EQ(line->ControlOffsets[0], 0.0f);
    // Each knot stores one parameter along the line instead of three components, so after three
    // times the parameters are at 3, 4 and 5.
    EXPECT_EQ(line->KnotsControls[3], 0);
    EXPECT_EQ(line->KnotsControls[5], 65535);
    FreeCurve(segment);
    float offset[3], scale[3];
    const float points[] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
    PrincipalAxisLineFit(3, points, 3, offset, scale, true);
    // The fit is expressed for a parameter from 0 to 1, so its scale is the full extent of 2; the
    // curve above holds the same extent divided over its 65535 steps.
    EXPECT_EQ(scale[0], 2.0f);
    EXPECT_EQ(offset[0], 0.0f);

    // All controls at one point: the offset is the point and every parameter 0.
    curve2* still = Build(D3I1K32fC32fType, 1, 3, {0.0f, 1.0f}, {1, 2, 3, 1, 2, 3});
    const auto* point = DataOf<curve_data_D3I1K32fC32f>(still);
    EXPECT_EQ(std::vector<float>(point->ControlOffsets, point->ControlOffsets + 3),
              (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(std::vector<float>(point->ControlScales, point->ControlScales + 3),
              (std::vector<float>{1, 1, 1}));
    // The first parameter follows the two knot times. At 0 the scale of 1 adds nothing, and the
    // offset alone gives the point back exactly.
    EXPECT_EQ(point->KnotsControls[2], 0.0f);
    EXPECT_EQ(DecodeCurve(still).Controls, (std::vector<float>{1, 2, 3, 1, 2, 3}));
    FreeCurve(still);
}
