// The iterative fit: refusals, the knots it places, its passes and their ends, knot reduction
// and the orientation tolerance. Whether achieved fits hold every sample is checked, in
// double, by curve_fit_accuracy_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rt/anim/tarvo_bspline_solver.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/anim/tarvo_curve_quantised.h"
#include "rt/anim/tarvo_curve_quaternion.h"
#include "rt/base/tarvo_memory.h"
#include "curve_test_data.h"
#include "log_capture.h"
#include "memory_failure.h"

namespace {

std::vector<float> Sines(int32_t count, int32_t dimension, float rate = 0.05f)
{
    std::vector<float> samples;
    for (int32_t i = 0; i < count; ++i)
        for (int32_t c = 0; c < dimension; ++c)
            samples.push_back(std::sin(rate * float(i) * (1.0f + 0.2f * float(c)) + float(c)));
    return samples;
}

// Every sample steps to a new level: a jump knot at every interior sample.
std::vector<float> Staircase(int32_t count, int32_t dimension)
{
    // From one sample to the next a component changes by +7 or, wrapping at 11, by -4: component 0
    // runs 0, 7, 3, 10, 6. Each step is thus at least 4, well above the jump tolerance of 0.5 used
    // with it.
    std::vector<float> samples;
    for (int32_t i = 0; i < count; ++i)
        for (int32_t c = 0; c < dimension; ++c)
            samples.push_back(float((i * 7 + c * 3) % 11));
    return samples;
}

// The curve belongs to the caller, who releases it with FreeResultMemory. It can be there although
// Achieved is false; Size is then -1 rather than the size of that curve.
struct fit_result
{
    curve2* Curve = nullptr;
    bool Achieved = false;
    int32_t Size = 0;
};

// Derives the sample count from the vector, so its length must be a multiple of the dimension: 400
// floats at dimension 2 are 200 samples. In the flags used here, 0x02 asks for jump knots, 0x10
// for the extra start knots, 0x20 pins the ends and 0x40 reduces knots.
fit_result Fit(spline_fitter* fitter, uint32_t flags, int32_t degree, float tolerance,
               const std::vector<float>& samples, int32_t dimension, const TypeDefinition* encoding = nullptr,
               int32_t budget = 0, float timeStep = 1.0f, float jump = 0.0f, float crease = 0.0f)
{
    fit_result r;
    r.Curve = IterativeSplineFit(fitter, flags, degree, tolerance, jump, crease, samples.data(), dimension,
                                 int32_t(samples.size()) / dimension, timeStep, encoding, budget, &r.Achieved,
                                 &r.Size);
    return r;
}

// Looks for the one message with both this text and this category; other messages do not count as
// a refusal.
bool LoggedParameterCheck(const LogCapture& log)
{
    for (const CapturedMessage& m : log.Messages())
        if (m.Text == "Parameter check failed. (Verbose logging disabled)" && m.Category == 60)
            return true;
    return false;
}

} // namespace

TEST(SplineFitter, RefusesWhatItsArraysCannotHoldWithTheParameterCheck)
{
    spline_fitter* fitter = NewSplineFitter(2, 100, 9);
    ASSERT_NE(fitter, nullptr);
    // Holds 2250 floats, more than any case below describes, so a call that wrongly got past the
    // checks would still read valid memory.
    const std::vector<float> samples = Sines(150, 15);
    const float nan = NAN;
    // The rows share degree 2, 3 components, 50 samples and harmless tolerances, and depart from
    // them only where the checked rule needs it. The limits are exceeded by one: degree 3 on a
    // fitter for 2, 101 samples on one for 100.
    struct refusal
    {
        const char* What;
        spline_fitter* Fitter;
        uint32_t Flags;
        int32_t Degree, Dimension, Count;
        float Tolerance, TimeStep, Jump;
        const TypeDefinition* Encoding;
    } cases[] = {
        {"no fitter", nullptr, 0x30, 2, 3, 50, 0.01f, 1.0f, 0.0f, nullptr},
        {"degree past the fitter's", fitter, 0x30, 3, 3, 50, 0.01f, 1.0f, 0.0f, nullptr},
        {"negative degree", fitter, 0x30, -1, 3, 50, 0.01f, 1.0f, 0.0f, nullptr},
        {"15 components on a fitter for 9", fitter, 0x30, 2, 10, 50, 0.01f, 1.0f, 0.0f, nullptr},
        {"no components", fitter, 0x30, 2, 0, 50, 0.01f, 1.0f, 0.0f, nullptr},
        {"one sample", fitter, 0x30, 2, 3, 1, 0.01f, 1.0f, 0.0f, nullptr},
        {"more samples than the fitter's", fitter, 0x30, 2, 3, 101, 0.01f, 1.0f, 0.0f, nullptr},
        {"negative tolerance", fitter, 0x30, 2, 3, 50, -0.01f, 1.0f, 0.0f, nullptr},
        {"NaN tolerance", fitter, 0x30, 2, 3, 50, nan, 1.0f, 0.0f, nullptr},
        {"time step 0", fitter, 0x30, 2, 3, 50, 0.01f, 0.0f, 0.0f, nullptr},
        {"infinite time step", fitter, 0x30, 2, 3, 50, 0.01f, INFINITY, 0.0f, nullptr},
        {"NaN jump tolerance with jumps", fitter, 0x32, 2, 3, 50, 0.01f, 1.0f, nan, nullptr},
        {"keys are no B-spline", fitter, 0x30, 2, 3, 50, 0.01f, 1.0f, 0.0f, DaKeyframes32fType},
        {"a position encoding for 4 components", fitter, 0x30, 2, 4, 50, 0.01f, 1.0f, 0.0f, D3K8uC8uType},
        {"an orientation encoding for 3 components", fitter, 0x31, 2, 3, 50, 0.01f, 1.0f, 0.0f,
         D4nK8uC7uType},
    };
    for (const refusal& c : cases)
    {
        LogCapture log;
        // Placed before the call, so anything a refused fit allocated and kept would be reported.
        void* mark = PlaceLeakMark();
        // Both outputs start at values a refusal must overwrite, true to false and 0 to -1, so a
        // fit that returned without setting them would be noticed.
        bool achieved = true;
        int32_t size = 0;
        curve2* curve = IterativeSplineFit(c.Fitter, c.Flags, c.Degree, c.Tolerance, c.Jump, 0.0f,
                                           samples.data(), c.Dimension, c.Count, c.TimeStep, c.Encoding, 0,
                                           &achieved, &size);
        EXPECT_EQ(curve, nullptr) << c.What;
        EXPECT_FALSE(achieved) << c.What;
        EXPECT_EQ(size, -1) << c.What;
        EXPECT_TRUE(LoggedParameterCheck(log)) << c.What;
        EXPECT_TRUE(ReportLeaksSinceMark(mark)) << c.What;
    }
    // Null samples, and the optional outputs left out.
    LogCapture log;
    EXPECT_EQ(IterativeSplineFit(fitter, 0x30, 2, 0.01f, 0.0f, 0.0f, nullptr, 3, 50, 1.0f, nullptr, 0,
                                 nullptr, nullptr),
              nullptr);
    EXPECT_TRUE(LoggedParameterCheck(log));
    FreeSplineFitter(fitter);

    // Each row gives the largest degree, sample count and dimension. Degrees 4 and -1 lie outside
    // 0 to 3, one sample spans no time, and INT32_MAX samples of 3 components no longer fit a
    // 32-bit count.
    const int32_t badMaxima[][3] = {{4, 100, 3}, {-1, 100, 3}, {3, 1, 3},
                                    {3, 100, 0}, {3, 100, 17}, {3, INT32_MAX, 3}};
    for (const auto& m : badMaxima)
    {
        LogCapture capture;
        EXPECT_EQ(NewSplineFitter(m[0], m[1], m[2]), nullptr) << m[0] << " " << m[1] << " " << m[2];
        EXPECT_TRUE(LoggedParameterCheck(capture));
    }
    LogCapture capture;
    // Without a curve the measured error is infinite, so a caller comparing it with a tolerance
    // cannot take the missing curve for a good fit.
    EXPECT_EQ(MeasureCurveError(0x30, 3, 1.0f, nullptr, 50, samples.data(), nullptr), INFINITY);
    EXPECT_TRUE(LoggedParameterCheck(capture));
}

TEST(SplineFitter, FailedAllocationsReturnNothingAndLeakNothing)
{
    {
        FailingAllocations failing;
        EXPECT_EQ(NewSplineFitter(3, 100, 4), nullptr);
    }
    // Made after the failing scope has closed, as the fitter itself needs working allocations.
    // Only the fit further down is meant to run out of memory.
    spline_fitter* fitter = NewSplineFitter(3, 100, 4);
    ASSERT_NE(fitter, nullptr);
    const std::vector<float> samples = Sines(100, 4);
    // Set once the fitter exists, so its arrays, which stay allocated until the end of the test,
    // are not counted as leaks of the fit.
    void* mark = PlaceLeakMark();
    {
        FailingAllocations failing;
        fit_result r = Fit(fitter, 0x30, 3, 0.001f, samples, 4);
        EXPECT_EQ(r.Curve, nullptr);
        EXPECT_FALSE(r.Achieved);
        EXPECT_EQ(r.Size, -1);
    }
    EXPECT_TRUE(ReportLeaksSinceMark(mark));
    FreeSplineFitter(fitter);
}

TEST(SplineFitter, FirstPassKnotsFollowTheFlagsAndDegree)
{
    spline_fitter* fitter = NewSplineFitter(3, 64, 3);
    ASSERT_NE(fitter, nullptr);
    const std::vector<float> two = {1.0f, 2.0f};
    // Two samples at time step 1 span the time from 0 to 1. Flags 0x20 at degree 3 spread d + 1 =
    // 4 knots evenly; 0x10 instead adds d - 1 knots just after the start, 1/8 apart: 0.125 and
    // 0.25 at degree 3, only 0.125 at degree 2 and none below.
    struct expectation
    {
        uint32_t Flags;
        int32_t Degree;
        std::vector<float> Knots;
    } cases[] = {
        {0x20, 3, {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f}},
        {0x30, 3, {0.0f, 0.125f, 0.25f, 1.0f}},
        {0x30, 2, {0.0f, 0.125f, 1.0f}},
        {0x30, 1, {0.0f, 1.0f}},
        {0x30, 0, {0.0f, 1.0f}},
        {0x20, 0, {0.0f, 1.0f}},
    };
    for (const expectation& c : cases)
    {
        // A tolerance of 1e30 accepts any curve, so the fit stops after its first pass and the
        // knots are those it placed at the beginning.
        fit_result r = Fit(fitter, c.Flags, c.Degree, 1e30f, two, 1);
        ASSERT_NE(r.Curve, nullptr);
        EXPECT_EQ(DecodeCurve(r.Curve).Knots, c.Knots) << "flags " << c.Flags << " degree " << c.Degree;
        FreeResultMemory(r.Curve);
    }
    // A step between samples 2 and 3: both are jumps and creases, and get d + 1 knots each,
    // not 2d + 1.
    const std::vector<float> step = {0.0f, 0.0f, 0.0f, 5.0f, 5.0f, 5.0f};
    // The step of 5 exceeds both tolerances of 1. At degree 2 that makes 0, the extra start knot
    // 0.125, three knots at 2, three at 3 and the last at 5: nine in all. With time step 1 the
    // knot times are sample numbers.
    fit_result r = Fit(fitter, 0x36, 2, 1e30f, step, 1, nullptr, 0, 1.0f, 1.0f, 1.0f);
    ASSERT_NE(r.Curve, nullptr);
    EXPECT_EQ(DecodeCurve(r.Curve).Knots,
              (std::vector<float>{0.0f, 0.125f, 2.0f, 2.0f, 2.0f, 3.0f, 3.0f, 3.0f, 5.0f}));
    FreeResultMemory(r.Curve);
    FreeSplineFitter(fitter);
}

TEST(SplineFitter, KnotsComeBackInSecondsAndAchievedCoversEverySampleIncludingTheFirst)
{
    spline_fitter* fitter = NewSplineFitter(3, 400, 3);
    ASSERT_NE(fitter, nullptr);
    std::vector<float> samples = Sines(400, 3, 0.11f);
    const float step = 1.0f / 30.0f;
    // MeasureCurveError is compared with the square of the tolerance, here 0.001 * 0.001 = 1e-6.
    const double tolerance2 = 0.001 * 0.001;
    fit_result pinned = Fit(fitter, 0x30, 3, 0.001f, samples, 3, nullptr, 0, step);
    ASSERT_NE(pinned.Curve, nullptr);
    EXPECT_TRUE(pinned.Achieved);
    EXPECT_EQ(pinned.Size, GetCurveCopySize(pinned.Curve));
    EXPECT_LE(MeasureCurveError(0x30, 3, step, pinned.Curve, 400, samples.data(), nullptr), tolerance2);
    decoded_curve decoded = DecodeCurve(pinned.Curve);
    EXPECT_EQ(decoded.Knots.front(), 0.0f);
    // The last of 400 samples is number 399, at 399 / 30 = 13.3 seconds. The product is rounded in
    // float, so it is compared within a few units in the last place, while the first knot is
    // exactly 0.
    EXPECT_FLOAT_EQ(decoded.Knots.back(), 399.0f * step);
    FreeResultMemory(pinned.Curve);

    // Only the first sample is off, and the first span cannot be narrowed enough to reach it:
    // a measure that skipped sample 0 would call this fit achieved.
    samples[0] += 0.5f;
    // Flag 0x20 is left out so that the start is not pinned to the shifted sample; pinning would
    // make the curve pass through it. A failed fit still hands back its last curve, which has to
    // be freed.
    fit_result free = Fit(fitter, 0x10, 3, 0.001f, samples, 3, nullptr, 0, step);
    ASSERT_NE(free.Curve, nullptr);
    EXPECT_FALSE(free.Achieved);
    EXPECT_EQ(free.Size, -1);
    EXPECT_GT(MeasureCurveError(0x10, 3, step, free.Curve, 400, samples.data(), nullptr), tolerance2);
    FreeResultMemory(free.Curve);
    FreeSplineFitter(fitter);
}

TEST(SplineFitter, PassesEndAtTheBudgetAndAtSpansTooNarrowToSplit)
{
    spline_fitter* fitter = NewSplineFitter(3, 300, 2);
    ASSERT_NE(fitter, nullptr);
    std::vector<float> samples = Sines(300, 2, 0.3f);
    // Components lie in pairs, so steps of 3 through the floats hit component 0 of sample 0,
    // component 1 of sample 1, then component 0 of sample 3. The offset therefore alternates
    // between the two curves.
    for (size_t i = 0; i < samples.size(); i += 3)
        samples[i] += 0.01f; // nothing of degree 3 passes through these exactly

    // Tolerance 0: spans are halved while they are wide enough, then the fit gives up, with
    // its last curve.
    fit_result exact = Fit(fitter, 0x30, 3, 0.0f, samples, 2);
    ASSERT_NE(exact.Curve, nullptr);
    EXPECT_FALSE(exact.Achieved);
    EXPECT_EQ(exact.Size, -1);
    decoded_curve knots = DecodeCurve(exact.Curve);
    // Time step 1 makes these widths sample counts. A span of 6 samples or more would still have
    // been split at degree 3, so finding one would mean the fit gave up too early.
    for (size_t j = 1; j < knots.Knots.size(); ++j)
        EXPECT_LT(knots.Knots[j] - knots.Knots[j - 1], 6.0f) << "span " << j;
    FreeResultMemory(exact.Curve);

    // A budget below the first pass's curve: that curve, not achieved.
    fit_result first = Fit(fitter, 0x30, 3, 1e30f, samples, 2);
    ASSERT_NE(first.Curve, nullptr);
    fit_result budget = Fit(fitter, 0x30, 3, 0.0001f, samples, 2, nullptr, first.Size - 1);
    ASSERT_NE(budget.Curve, nullptr);
    EXPECT_FALSE(budget.Achieved);
    EXPECT_EQ(budget.Size, -1);
    EXPECT_EQ(CountCurveKnots(budget.Curve), CountCurveKnots(first.Curve));
    FreeResultMemory(first.Curve);
    FreeResultMemory(budget.Curve);
    FreeSplineFitter(fitter);
}

TEST(SplineFitter, JumpKnotsFitSteps)
{
    // Steps between levels, a jump knot on each side of every step: the piece that starts at
    // a jump holds the sample there, so the fit meets the tolerance at once.
    spline_fitter* fitter = NewSplineFitter(3, 120, 3);
    ASSERT_NE(fitter, nullptr);
    std::vector<float> samples;
    // The level changes every 20 samples between c and 5 - c, so the three components step by 5, 3
    // and 1 in size.
    for (int32_t i = 0; i < 120; ++i)
        for (int32_t c = 0; c < 3; ++c)
            samples.push_back((i / 20) % 2 == 0 ? float(c) : 5.0f - float(c));
    // One fitter made for degree 3 serves all lower degrees in turn, so nothing left over from one
    // fit may disturb the next.
    for (int32_t degree = 0; degree <= 3; ++degree)
    {
        fit_result r = Fit(fitter, 0x32, degree, 0.001f, samples, 3, nullptr, 0, 1.0f / 120.0f, 1.0f);
        ASSERT_NE(r.Curve, nullptr);
        EXPECT_TRUE(r.Achieved) << "degree " << degree;
        EXPECT_LE(MeasureCurveError(0x32, 3, 1.0f / 120.0f, r.Curve, 120, samples.data(), nullptr), 1e-6);
        FreeResultMemory(r.Curve);
    }
    FreeSplineFitter(fitter);
}

TEST(SplineFitter, FifteenComponentsWithAJumpAtEverySampleFitOnAWorkerFitter)
{
    // (d + 1) knots at all N - 2 interior samples nearly fill the knot capacity, each knot
    // with a control of 15 floats: more than a fitter for 9 components could hold.
    const int32_t count = 200;
    // The capacity follows from these maxima: at degree 3, four knots at each of the 198 interior
    // samples are 792, each with a control of 15 floats.
    spline_fitter* fitter = NewSplineFitter(3, count, FittingWorkerMaxDimension);
    ASSERT_NE(fitter, nullptr);
    const std::vector<float> samples = Staircase(count, 15);
    for (uint32_t flags : {0x32u, 0x72u})
    {
        fit_result r = Fit(fitter, flags, 3, 0.001f, samples, 15, nullptr, 0, 1.0f / 30.0f, 0.5f);
        ASSERT_NE(r.Curve, nullptr);
        EXPECT_TRUE(r.Achieved) << flags;
        // Flag 0x40 lets the fit remove knots again, so the lower bound of 4 * 198 holds only for
        // the run without it. The tolerance applies to both.
        if ((flags & 0x40) == 0)
        {
            EXPECT_GE(CountCurveKnots(r.Curve), 4 * (count - 2));
        }
        EXPECT_LE(MeasureCurveError(flags, 15, 1.0f / 30.0f, r.Curve, count, samples.data(), nullptr), 1e-6);
        FreeResultMemory(r.Curve);
    }
    FreeSplineFitter(fitter);
}

TEST(SplineFitter, KnotReductionKeepsTheEndsKnotOneAndThreeKnots)
{
    spline_fitter* fitter = NewSplineFitter(3, 200, 2);
    ASSERT_NE(fitter, nullptr);
    // Without the extra start knots a curve leaves its first control with no speed: this
    // wave starts that way.
    std::vector<float> wave;
    // The slope of the cubed sine, proportional to s * s * cos, is 0 at the first sample. That is
    // what lets the run without flag 0x10 reach the tolerance too. The second component is the
    // first halved and raised by 1.
    for (int32_t i = 0; i < 200; ++i)
    {
        float s = std::sin(0.04f * float(i));
        wave.insert(wave.end(), {s * s * s, 0.5f * s * s * s + 1.0f});
    }
    for (uint32_t flags : {0x20u, 0x30u})
    {
        fit_result plain = Fit(fitter, flags, 3, 0.0005f, wave, 2);
        fit_result reduced = Fit(fitter, flags | 0x40, 3, 0.0005f, wave, 2);
        // Stops here if either fit missed the tolerance, since comparing knot counts makes sense
        // only between curves that both hold it.
        ASSERT_TRUE(plain.Achieved && reduced.Achieved) << flags;
        EXPECT_LT(CountCurveKnots(reduced.Curve), CountCurveKnots(plain.Curve));
        EXPECT_EQ(reduced.Size, GetCurveCopySize(reduced.Curve));
        // Measures the reduced curve against the original samples, as removing knots must not cost
        // the tolerance: 0.0005 squared is 2.5e-7.
        EXPECT_LE(MeasureCurveError(flags, 2, 1.0f, reduced.Curve, 200, wave.data(), nullptr),
                  0.0005 * 0.0005);
        decoded_curve knots = DecodeCurve(reduced.Curve);
        EXPECT_EQ(knots.Knots.front(), 0.0f);
        EXPECT_EQ(knots.Knots.back(), 199.0f);
        if (flags & 0x10)
        {
            // The extra start knot one eighth of a sample after the start has to survive the
            // reduction along with both ends.
            EXPECT_EQ(knots.Knots[1], 0.125f);
        }
        FreeResultMemory(plain.Curve);
        FreeResultMemory(reduced.Curve);
    }
    // Constant samples need no knot beyond the first pass's, yet reduction stops at three.
    const std::vector<float> still(400, 0.75f);
    for (uint32_t flags : {0x60u, 0x70u})
    {
        fit_result r = Fit(fitter, flags, 3, 0.001f, still, 2);
        ASSERT_TRUE(r.Achieved);
        EXPECT_EQ(CountCurveKnots(r.Curve), 3) << flags;
        FreeResultMemory(r.Curve);
    }
    FreeSplineFitter(fitter);
}

TEST(SplineFitter, EightBitKnotsThatCannotSplitASpanEndTheFit)
{
    // 8-bit knots over 3000 samples lie about 12 samples apart: midpoints of narrower spans
    // land on a neighbour. The fit must end, with honest answers, not pile knots up there.
    const int32_t count = 3000;
    spline_fitter* fitter = NewSplineFitter(2, count, 3);
    ASSERT_NE(fitter, nullptr);
    std::vector<float> samples = Sines(count, 3, 0.2f);
    // Shifts every seventh float by 0.02, twenty times the tolerance. A smooth curve cannot follow
    // that, so the fit keeps trying to split spans until the coarse knots stop it.
    for (size_t i = 0; i < samples.size(); i += 7)
        samples[i] += 0.02f;
    for (const TypeDefinition* encoding : {DaK8uC8uType, D3K8uC8uType})
    {
        fit_result r = Fit(fitter, 0x30, 2, 0.001f, samples, 3, encoding, 0, 1.0f / 120.0f);
        ASSERT_NE(r.Curve, nullptr);
        EXPECT_FALSE(r.Achieved);
        decoded_curve knots = DecodeCurve(r.Curve);
        // An 8-bit knot has 256 possible values, so a fit that kept inserting knots on values
        // already taken would soon pass this bound of 512.
        EXPECT_LE(knots.Knots.size(), 2u * 256u);
        // Only the extra start knot may share a stored value (with knot 0).
        for (size_t j = 2; j < knots.Knots.size(); ++j)
            EXPECT_LT(knots.Knots[j - 1], knots.Knots[j]) << "knot " << j;
        FreeResultMemory(r.Curve);
    }
    FreeSplineFitter(fitter);
}

// The tolerance is 1 - cos(degrees / 2): 90 degrees give 1 - cos 45 = 0.2928932 and 180 give 1.
// From 360 on it stays at the maximum of 2, where the bare formula would fall back to 0 at 720.
// Negative, NaN and infinite angles are refused and give 0.
TEST(SplineFitter, QuaternionToleranceForDegrees)
{
    struct angle
    {
        float Degrees;
        float Tolerance;
        bool Refused;
    } cases[] = {
        {0.0f, 0.0f, false},          {90.0f, 0.2928932f, false}, {180.0f, 1.0f, false},
        {0.1f, 3.8077181e-7f, false}, {360.0f, 2.0f, false},      {720.0f, 2.0f, false},
        {1e30f, 2.0f, false},         {-1.0f, 0.0f, true},        {NAN, 0.0f, true},
        {INFINITY, 0.0f, true},
    };
    for (const angle& c : cases)
    {
        LogCapture log;
        // The relative part matters at 0.1 degrees, where the result is near 3.8e-7: subtracting a
        // float cosine from 1 moves in steps of about 6e-8 and would miss it. The fixed 1e-12
        // leaves a little room where the expected value is 0.
        EXPECT_NEAR(QuaternionToleranceForDegrees(c.Degrees), c.Tolerance, 1e-6 * c.Tolerance + 1e-12)
            << c.Degrees;
        EXPECT_EQ(LoggedParameterCheck(log), c.Refused) << c.Degrees;
    }
}
