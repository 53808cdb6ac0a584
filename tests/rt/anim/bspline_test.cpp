// Knot searches, the kernels' refusals and degenerate spans, windows completed from outside
// a curve, and what CurveValueAtTime does with curves that are not plain B-splines. Values
// of ordinary splines are checked against scipy in bspline_oracle_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "log_capture.h"
#include "rt/anim/tarvo_bspline.h"
#include "rt/anim/tarvo_bspline_buffers.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/anim/tarvo_curve_quantised.h"

namespace {

curve2* BuildCurve(const TypeDefinition* type, int32_t degree, int32_t dimension,
                   const std::vector<float>& knots, const std::vector<float>& controls)
{
    curve_builder builder;
    InitCurveBuilder(&builder, type, degree, dimension, int32_t(knots.size()));
    CurveBuilderSetKnots(&builder, knots.empty() ? nullptr : knots.data());
    CurveBuilderSetControls(&builder, controls.empty() ? nullptr : controls.data());
    return CurveBuilderFinish(&builder);
}

bool LoggedParameterCheck(const LogCapture& log, LogCategory category)
{
    return log.Messages().size() == 1 && log.Messages()[0].Text == TARVO_PARAMETER_CHECK_TEXT &&
           log.Messages()[0].Category == category && log.Messages()[0].Severity == LogSeverityError;
}

} // namespace

TEST(BSplineKnotSearch, FindsTheFirstKnotGreaterThanTheKey)
{
    const float knots[] = {0.0f, 1.0f, 2.0f};
    struct Case
    {
        float Key;
        int32_t Index;
    };
    const Case cases[] = {{0.5f, 1}, {1.0f, 2}, {2.0f, 2}, {5.0f, 2}, {-0.5f, 1}, {0.0f, 1}, {-3.0f, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(FindKnotUpper32f(3, knots, c.Key), c.Index) << c.Key;
    EXPECT_EQ(FindKnotUpper32f(0, knots, 1.0f), -1);
    EXPECT_EQ(FindKnotUpper32f(-4, knots, 1.0f), 0);
    EXPECT_EQ(FindKnotUpper32f(3, knots, 0.5f, 7), 1); // the hint is ignored

    const uint16_t wide[] = {0, 100, 65535};
    EXPECT_EQ(FindKnotUpper16u(3, wide, 65535), 2);
    EXPECT_EQ(FindKnotUpper16u(3, wide, 99), 1);
    EXPECT_EQ(FindKnotUpper16u(3, wide, 0), 1);
    EXPECT_EQ(FindKnotUpper16u(0, wide, 0), -1);
    const uint8_t narrow[] = {0, 0, 10, 10, 10, 255};
    EXPECT_EQ(FindKnotUpper8u(6, narrow, 0), 2);
    EXPECT_EQ(FindKnotUpper8u(6, narrow, 10), 5);
    EXPECT_EQ(FindKnotUpper8u(6, narrow, 255), 5);

    // Every count and key against the plain definition.
    std::vector<uint16_t> sorted;
    for (uint16_t v = 0; v < 40; v = uint16_t(v + 1 + v % 3))
        sorted.push_back(v / 2 * 2);
    for (int32_t count = 1; count <= int32_t(sorted.size()); ++count)
        for (uint16_t key = 0; key < 45; ++key)
        {
            int32_t expected = count - 1;
            for (int32_t i = 0; i < count; ++i)
                if (sorted[size_t(i)] > key)
                {
                    expected = i;
                    break;
                }
            EXPECT_EQ(FindKnotUpper16u(count, sorted.data(), key), expected) << count << " " << key;
        }
}

TEST(BSplineKernels, ASpanWithoutWidthGivesItsLastControlExactly)
{
    // Equal last knots, as 8-bit knots often give: 0/0 before, a NaN every tolerance passed.
    const float knots[] = {0.0f, 1.0f, 2.0f, 2.0f, 2.0f, 2.0f};
    const float controls[] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    for (int32_t degree = 1; degree <= 3; ++degree)
        for (int32_t dimension : {1, 2, 5})
        {
            std::vector<float> wide;
            for (float c : controls)
                wide.insert(wide.end(), size_t(dimension), c);
            float out[5] = {};
            BSplineValue(degree, dimension, false, knots + 3, wide.data() + 3 * dimension, 2.0f, out);
            for (int32_t c = 0; c < dimension; ++c)
                EXPECT_EQ(out[c], 4.0f) << degree << " " << dimension;
        }
    for (int32_t degree = 1; degree <= 5; ++degree)
    {
        const float flat[10] = {0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
        float basis[6] = {};
        BasisValuesAt(degree, flat + 5, 1.0f, basis + degree);
        for (int32_t m = 0; m < degree; ++m)
            EXPECT_EQ(basis[m], 0.0f);
        EXPECT_EQ(basis[degree], 1.0f);
    }
    float cubic[4];
    CubicBasisValues(0.0f, 1.0f, 2.0f, 2.0f, 3.0f, 4.0f, 2.0f, &cubic[0], &cubic[1], &cubic[2], &cubic[3]);
    EXPECT_EQ(cubic[3], 1.0f);
    EXPECT_EQ(cubic[0] + cubic[1] + cubic[2], 0.0f);
}

TEST(BSplineKernels, LinearSpansEndOnTheirControls)
{
    const float knots[] = {1.0f, 3.0f};
    const float controls[] = {10.0f, -2.0f};
    float out = 0.0f;
    BSplineValue(1, 1, false, knots + 1, controls + 1, 3.0f, &out);
    EXPECT_EQ(out, -2.0f);
    BSplineValue(1, 1, false, knots + 1, controls + 1, 1.0f, &out);
    EXPECT_EQ(out, 10.0f);
}

TEST(BSplineKernels, NormalisingPicksItsKernelByDimension)
{
    const float knots[] = {0.0f, 1.0f};
    // Dimension 2 has no normalising kernel: the generic one divides by the exact length.
    const float plane[] = {3.0f, 0.0f, 3.0f, 8.0f};
    float out[4] = {};
    BSplineValue(1, 2, true, knots + 1, plane + 2, 0.5f, out);
    EXPECT_FLOAT_EQ(out[0], 0.6f);
    EXPECT_FLOAT_EQ(out[1], 0.8f);
    // Dimension 3 scales by (3 - |v|^2) / 2, exact only at length 1.
    const float space[] = {2.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f};
    BSplineValue(1, 3, true, knots + 1, space + 3, 0.5f, out);
    EXPECT_FLOAT_EQ(out[0], 2.0f * (3.0f - 4.0f) * 0.5f);
    // Dimension 4 is exact; a blend of a rotation and its opposite has no direction.
    const float rotations[] = {0.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f, 0.0f, 2.0f};
    BSplineValue(3 - 2, 4, true, knots + 1, rotations + 4, 0.25f, out);
    EXPECT_EQ(out[3], 1.0f);
    const float opposite[] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1.0f};
    BSplineValue(1, 4, true, knots + 1, opposite + 4, 0.5f, out);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
}

TEST(BSplineKernels, DegreesOutsideTheTablesAreRefused)
{
    const float knots[] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
    const float controls[8] = {};
    for (int32_t degree : {-1, 4, 200})
    {
        LogCapture log;
        float out = 42.0f;
        BSplineValue(degree, 1, false, knots + 4, controls + 4, 4.5f, &out);
        EXPECT_EQ(out, 42.0f);
        EXPECT_TRUE(LoggedParameterCheck(log, LogCategoryBSplines)) << degree;
    }
}

TEST(BSplineWindow, ALoopContinuesFromItsOwnKnotsShiftedByItsDuration)
{
    curve2* curve = BuildCurve(DaK32fC32fType, 3, 1, {0.0f, 1.0f, 2.0f}, {10.0f, 11.0f, 10.0f});
    float knots[CurveWindowKnots], controls[CurveWindowControlFloats];
    const float* k;
    const float* c;
    EXPECT_TRUE(
        BuildCurveWindow(1, curve, curve, curve, 2.0f, 2.0f, 2.0f, 2, knots, controls, &k, &c, nullptr));
    const float expectedKnots[] = {-1.0f, 0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
    const float expectedControls[] = {11.0f, 10.0f, 11.0f, 10.0f, 11.0f, 10.0f};
    for (int32_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(knots[i], expectedKnots[i]) << i;
        EXPECT_EQ(controls[i], expectedControls[i]) << i;
    }
    EXPECT_EQ(k, knots + 3);
    EXPECT_EQ(c, controls + 3);

    // Identity neighbours: knots stepping by their durations, controls the identity value.
    const float identity[] = {-7.0f};
    curve2 none = {{DaIdentityType, const_cast<curve_data_DaIdentity*>(&IdentityCurveData[1])}};
    EXPECT_TRUE(
        BuildCurveWindow(1, &none, curve, &none, 0.5f, 2.0f, 0.25f, 0, knots, controls, &k, &c, identity));
    const float identityKnots[] = {-1.5f, -1.0f, -0.5f, 0.0f, 1.0f, 1.25f};
    const float identityControls[] = {-7.0f, -7.0f, -7.0f, 10.0f, 11.0f, -7.0f};
    for (int32_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(knots[i], identityKnots[i]) << i;
        EXPECT_EQ(controls[i], identityControls[i]) << i;
    }

    // Inside a float curve the window is the curve's own arrays.
    curve2* longer = BuildCurve(DaK32fC32fType, 1, 1, {0.0f, 1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f, 4.0f});
    EXPECT_FALSE(BuildCurveWindow(1, nullptr, longer, nullptr, 0, 0, 0, 2, knots, controls, &k, &c, nullptr));
    EXPECT_EQ(k, GetDaK32fC32fCurveData(longer)->Knots + 2);
    FreeCurve(longer);
    FreeCurve(curve);
}

TEST(CurveValueAtTime, CurvesThatAreNotSplinesAndCurvesItCannotRead)
{
    const float identity[] = {0.0f, 0.0f, 0.0f, 1.0f};
    float out[4] = {};
    curve2* constant = BuildCurve(D4Constant32fType, 0, 4, {0.0f}, {0.5f, 0.5f, 0.5f, 0.5f});
    CurveValueAtTime(4, true, false, constant, false, 0.0f, 0, 12.0f, out, identity);
    EXPECT_EQ(out[2], 0.5f);
    curve2 none = {{DaIdentityType, const_cast<curve_data_DaIdentity*>(&IdentityCurveData[4])}};
    CurveValueAtTime(4, true, true, &none, true, 1.0f, 0, 12.0f, out, identity);
    EXPECT_EQ(out[3], 1.0f);

    struct Refusal
    {
        const char* Why;
        curve2* Curve;
        int32_t Dimension;
    };
    curve2* keys = BuildCurve(DaKeyframes32fType, 0, 4, {}, std::vector<float>(8, 1.0f));
    curve2* steep = BuildCurve(DaK16uC16uType, 5, 4, {0.0f, 1.0f}, std::vector<float>(8, 1.0f));
    const Refusal refusals[] = {
        {"keyframes", keys, 4},
        {"another dimension", constant, 3},
        {"a dimension above 16", constant, 17},
        {"degree 5", steep, 4},
    };
    for (const Refusal& r : refusals)
    {
        LogCapture log;
        float untouched[4] = {9.0f, 9.0f, 9.0f, 9.0f};
        CurveValueAtTime(r.Dimension, false, false, r.Curve, false, 1.0f, 1, 0.5f, untouched, identity);
        EXPECT_EQ(untouched[0], 9.0f) << r.Why;
        EXPECT_TRUE(LoggedParameterCheck(log, LogCategoryBSplines)) << r.Why;
    }
    FreeCurve(steep);
    FreeCurve(keys);
    FreeCurve(constant);
}

TEST(CurveValueAtTime, WideCurvesAtDegreeThreeFitTheWindow)
{
    // A quantised curve is always decoded into the window's buffers; 11 to 16 components at
    // degree 3 overflowed a 64-float window.
    for (int32_t dimension = 10; dimension <= 16; ++dimension)
    {
        std::vector<float> knots, controls;
        for (int32_t i = 0; i < 7; ++i)
        {
            knots.push_back(float(i));
            for (int32_t c = 0; c < dimension; ++c)
                controls.push_back(std::sin(float(i * dimension + c)));
        }
        curve2* quantised = BuildCurve(DaK16uC16uType, 3, dimension, knots, controls);
        std::vector<float> decodedKnots(7), decoded(controls.size());
        ReadCurveKnots(quantised, 0, 7, decodedKnots.data(), decoded.data(), nullptr);
        curve2* reference = BuildCurve(DaK32fC32fType, 3, dimension, decodedKnots, decoded);
        for (float t : {0.0f, 0.4f, 2.5f, 5.9f, 6.0f, 7.0f})
        {
            float got[16] = {}, expected[16] = {};
            CurveValueAtTime(dimension, false, false, quantised, false, 6.0f, FindCurveKnot(quantised, t), t,
                             got, nullptr);
            CurveValueAtTime(dimension, false, false, reference, false, 6.0f, FindCurveKnot(reference, t), t,
                             expected, nullptr);
            for (int32_t c = 0; c < dimension; ++c)
                EXPECT_NEAR(got[c], expected[c], 1e-5f) << dimension << " " << t;
        }
        FreeCurve(reference);
        FreeCurve(quantised);
    }
}

TEST(CurveValueAtTime, ALoopedRotationIsBlendedWithOneSign)
{
    // The middle of the loop holds the same small rotations with the other sign; windows
    // taken across the loop's seam must not blend q with -q.
    std::vector<float> knots, flipped, plain;
    for (int32_t i = 0; i < 7; ++i)
    {
        knots.push_back(float(i));
        float angle = 0.05f * float(i % 6);
        float sign = i >= 3 && i < 6 ? -1.0f : 1.0f;
        const float q[] = {0.0f, std::sin(angle), 0.0f, std::cos(angle)};
        for (int32_t c = 0; c < 4; ++c)
        {
            flipped.push_back(sign * q[c]);
            plain.push_back(q[c]);
        }
    }
    curve2* curve = BuildCurve(DaK32fC32fType, 3, 4, knots, flipped);
    curve2* reference = BuildCurve(DaK32fC32fType, 3, 4, knots, plain);
    const float identity[] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (float t : {0.1f, 0.5f, 5.5f, 5.9f})
    {
        float got[4], expected[4];
        CurveValueAtTime(4, true, true, curve, true, 6.0f, FindCurveKnot(curve, t), t, got, identity);
        CurveValueAtTime(4, true, true, reference, true, 6.0f, FindCurveKnot(reference, t), t, expected,
                         identity);
        float dot = got[0] * expected[0] + got[1] * expected[1] + got[2] * expected[2] + got[3] * expected[3];
        EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f) << t;
    }
    FreeCurve(reference);
    FreeCurve(curve);
}

TEST(CurveValueAtTime, KnotIndicesOutsideTheCurveAreHeldToIt)
{
    curve2* curve = BuildCurve(DaK16uC16uType, 2, 1, {0.0f, 1.0f, 2.0f, 3.0f}, {0.0f, 1.0f, 2.0f, 3.0f});
    float last = 0.0f, past = 0.0f, first = 0.0f, before = 0.0f;
    CurveValueAtTime(1, false, false, curve, false, 3.0f, 3, 3.0f, &last, nullptr);
    CurveValueAtTime(1, false, false, curve, false, 3.0f, 40, 3.0f, &past, nullptr);
    CurveValueAtTime(1, false, false, curve, false, 3.0f, 0, 0.0f, &first, nullptr);
    CurveValueAtTime(1, false, false, curve, false, 3.0f, -1, 0.0f, &before, nullptr);
    EXPECT_EQ(past, last);
    EXPECT_EQ(before, first);
    FreeCurve(curve);
}
