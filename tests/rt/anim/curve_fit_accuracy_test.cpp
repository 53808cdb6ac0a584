// Every fit that reports its tolerance achieved holds it at every sample, checked in double by
// an evaluation of its own: the curve's decoded knots and controls through de Boor's
// recurrence, clamped at the ends as the run-time clamps them. Fits in every candidate
// encoding the exporter offers, on the seeded generator's samples and on the joints of the two
// CMU clips, directly and through curve compression.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "rt/anim/tarvo_bspline_solver.h"
#include "rt/anim/tarvo_compress_curve.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/base/tarvo_memory.h"
#include "bvh_clip.h"
#include "fit_candidates.h"
#include "sample_motion.h"

namespace {

// The settings one kind of curve is fitted with and later judged by. Candidates points at
// CandidateCount encodings, so the two must change together.
struct kind_settings
{
    const TypeDefinition* const* Candidates;
    int32_t CandidateCount;
    const TypeDefinition* Constant;
    // Null where the kind has no identity. CompressAndCheck then offers no identity encoding, and
    // CheckAchievedFit decodes against ZeroValue instead.
    const float* Identity;
    float Tolerance;
    // Passed on to the fitter. Bit 0, set here for orientations, also makes CheckAchievedFit
    // measure an angle between quaternions instead of a distance.
    uint32_t Flags;
};

// The exporter's candidates and default tolerances (times a scale) for each kind of curve.
kind_settings SettingsFor(motion_kind kind, int32_t dimension, float scale)
{
    switch (kind)
    {
    case motion_kind::Position:
        return {PositionCandidates, 6, D3Constant32fType, ZeroValue, 0.01f * scale, 0x30};
    case motion_kind::Orientation:
        // The scale multiplies the degrees before they are converted, so a scale of 10 asks for
        // one degree. The result is no distance: WorstSampleExcess reads it as 1 - cos(half the
        // angle).
        return {OrientationCandidates,
                3,
                D4Constant32fType,
                IdentityQuaternion,
                QuaternionToleranceForDegrees(0.1f * scale),
                0x31};
    case motion_kind::ScaleShear:
        return {ScaleShearCandidates, 7, DaConstant32fType, IdentityMatrix3x3, 0.001f * scale, 0x30};
    // Remaining kinds are told apart by dimension alone. Dimension 3 borrows the position
    // candidates, but with a null identity and a tolerance ten times tighter than positions get.
    default:
        if (dimension == 3)
            return {PositionCandidates, 6, D3Constant32fType, nullptr, 0.001f * scale, 0x30};
        return {VectorCandidates, 3,   dimension == 4 ? D4Constant32fType : DaConstant32fType, nullptr,
                0.001f * scale,   0x30};
    }
}

// The curve as doubles: knots, controls, degree; flat curves hold one value.
struct double_curve
{
    int32_t Degree = 0, Dimension = 0;
    std::vector<double> Knots, Controls;
    // Makes ValueAt ignore the time and use control 0 throughout.
    bool Flat = false;

    // Indexes outside the curve read the nearest end knot, so the recurrence needs no special case
    // at the ends. At least one knot must exist, or the upper bound of the clamp would be -1.
    double Knot(int64_t j) const
    {
        return Knots[size_t(std::clamp<int64_t>(j, 0, int64_t(Knots.size()) - 1))];
    }
    // The index is clamped by the number of knots before it is scaled, which relies on one control
    // per knot. With 5 knots of dimension 3, index 7 becomes 4 and the control starts at element
    // 12.
    const double* Control(int64_t j) const
    {
        return &Controls[size_t(std::clamp<int64_t>(j, 0, int64_t(Knots.size()) - 1) * Dimension)];
    }
};

// Reads the stored floats and widens them, so the later arithmetic runs in double on exactly the
// values the curve decodes to. The identity must hold at least as many floats as the dimension.
double_curve Decode(const curve2* curve, int32_t dimension, const float* identity)
{
    double_curve d;
    d.Degree = GetCurveDegree(curve);
    d.Dimension = dimension;
    int32_t count = CountCurveKnots(curve);
    d.Flat = IsFlatCurve(curve) || count <= 0;
    // There is nothing to read from such a curve, so the identity stands in as its one control.
    // The single knot keeps the clamps in Knot and Control valid.
    if (IsIdentityCurve(curve) || count <= 0)
    {
        d.Knots = {0.0};
        d.Controls.assign(identity, identity + dimension);
        return d;
    }
    std::vector<float> knots(static_cast<size_t>(count)), controls(static_cast<size_t>(count * dimension));
    ReadCurveKnots(curve, 0, count, knots.data(), controls.data(), identity);
    d.Knots.assign(knots.begin(), knots.end());
    d.Controls.assign(controls.begin(), controls.end());
    return d;
}

// de Boor's recurrence on the span ending at the first knot greater than t (the last knot
// past the end); the window repeats the end knots and controls.
std::vector<double> ValueAt(const double_curve& c, double t, double* largestControl)
{
    const int32_t n = int32_t(c.Knots.size()), d = c.Degree, dim = c.Dimension;
    int32_t j = int32_t(std::upper_bound(c.Knots.begin(), c.Knots.end(), t) - c.Knots.begin());
    // With knots 0, 1, 2 and t = 1 the search gives j = 2, the span from 1 to 2. At t = 2 it gives
    // 3, one past the end, which the clamp brings back to the last span.
    j = c.Flat ? 0 : std::clamp(j, 0, n - 1);
    std::vector<std::vector<double>> p(size_t(d) + 1);
    *largestControl = 0.0;
    for (int32_t i = 0; i <= d; ++i)
    {
        // The window is the d + 1 controls ending at j. For degree 2 and j = 1 it asks for -1, 0
        // and 1, and the clamp turns these into 0, 0 and 1.
        const double* control = c.Control(j - d + i);
        p[size_t(i)].assign(control, control + dim);
        for (double v : p[size_t(i)])
            *largestControl = std::max(*largestControl, std::fabs(v));
    }
    // A span of no length has nothing to blend. This also covers times before the first knot: j is
    // 0, knots -1 and 0 are the same after clamping, and control 0 is returned.
    if (c.Flat || d == 0 || c.Knot(j - 1) == c.Knot(j))
        return p[size_t(d)];
    // Each round overwrites the window in place, so i must run downwards: p[i] needs p[i - 1] from
    // the round before, which an upward loop would already have replaced.
    for (int32_t r = 1; r <= d; ++r)
        for (int32_t i = d; i >= r; --i)
        {
            // For degree 2 and j = 3, round 1 blends over knots 2 to 4 and then 1 to 3, and round
            // 2 over knots 2 to 3, the span that holds t.
            double lo = c.Knot(j - 1 + i - d), hi = c.Knot(j + i - r);
            // Repeated knots give an interval of no length. A weight of 0 avoids the division and
            // keeps the earlier control.
            double a = hi > lo ? (t - lo) / (hi - lo) : 0.0;
            for (int32_t k = 0; k < dim; ++k)
                p[size_t(i)][size_t(k)] = (1.0 - a) * p[size_t(i) - 1][size_t(k)] +
                                          a * p[size_t(i)][size_t(k)];
        }
    return p[size_t(d)];
}

double Length(const double* v, int32_t dimension)
{
    double sum = 0.0;
    for (int32_t k = 0; k < dimension; ++k)
        sum += v[k] * v[k];
    return std::sqrt(sum);
}

// The worst sample as a multiple of what the tolerance allows: above 1 is a miss. The float
// evaluation the fitter measured may differ from this one by a few float steps of the values
// involved, which the allowance includes.
double WorstSampleExcess(const curve2* curve, const float* samples, int32_t dimension, int32_t count,
                         float timeStep, bool orientation, float tolerance, const float* identity,
                         int32_t* worstAt)
{
    double_curve c = Decode(curve, dimension, identity);
    double worst = 0.0;
    for (int32_t i = 0; i < count; ++i)
    {
        double largest = 0.0;
        // The product is rounded to float before it is widened, so a knot stored as the same float
        // product compares equal to the sample's time.
        std::vector<double> v = ValueAt(c, double(float(i) * timeStep), &largest);
        std::vector<double> x(samples + int64_t{i} * dimension, samples + int64_t{i + 1} * dimension);
        double excess;
        if (orientation)
        {
            // The chord between the unit quaternions: sqrt(2 (1 - cos(half the angle))).
            double lx = Length(x.data(), dimension), lv = Length(v.data(), dimension), dot = 0.0;
            // Both lengths are divided out, so a decoded quaternion need not be of unit length.
            // The sign counts: the negated quaternion gives -1 and a chord of 2, although it is
            // the same rotation.
            for (int32_t k = 0; k < dimension; ++k)
                dot += x[size_t(k)] / lx * v[size_t(k)] / lv;
            // Rounding can push the dot product slightly above 1. Without the max the root would
            // be NaN, which compares false with the worst so far and would hide the sample.
            double chord = std::sqrt(2.0 * std::max(0.0, 1.0 - dot));
            // A tolerance of 0.0002 allows a chord of sqrt(0.0004) = 0.02. The small constant
            // covers float rounding and keeps the divisor above zero for a tolerance of 0.
            excess = chord / (std::sqrt(2.0 * double(tolerance)) + 4e-6);
        }
        else
        {
            double sum = 0.0, largestSample = 0.0;
            for (int32_t k = 0; k < dimension; ++k)
            {
                sum += (x[size_t(k)] - v[size_t(k)]) * (x[size_t(k)] - v[size_t(k)]);
                largestSample = std::max(largestSample, std::fabs(x[size_t(k)]));
            }
            // Float steps grow with the values, so the allowance does too: with values up to 9 in
            // dimension 3 it is 4e-7 * 10 * 3 = 1.2e-5, little beside a position tolerance of
            // 0.01.
            double allowance = 4e-7 * (1.0 + std::max(largest, largestSample)) * double(dimension);
            excess = std::sqrt(sum) / (double(tolerance) + allowance);
        }
        // Of equal excesses the first sample is kept. If no sample is off at all, worstAt is not
        // written, which is why CheckAchievedFit starts it at -1.
        if (excess > worst)
        {
            worst = excess;
            *worstAt = i;
        }
    }
    return worst;
}

// Missed counts fits that themselves reported a missed tolerance. Those are no test failures; a
// failure is a fit that claims success and exceeds the tolerance.
struct tally
{
    int32_t Checked = 0;
    int32_t Missed = 0;
};

void CheckAchievedFit(const curve2* curve, const motion_samples& m, const kind_settings& s,
                      const std::string& what, tally* t)
{
    int32_t at = -1;
    double excess = WorstSampleExcess(curve, m.Samples.data(), m.Dimension, m.Count(), m.TimeStep,
                                      s.Flags & 1, s.Tolerance,
                                      s.Identity != nullptr ? s.Identity : ZeroValue, &at);
    EXPECT_LE(excess, 1.0) << what << ": sample " << at << " of " << m.Count();
    ++t->Checked;
}

void FitEveryCandidate(spline_fitter* fitter, const motion_samples& m, int32_t degree, uint32_t extraFlags,
                       float toleranceScale, tally* t)
{
    kind_settings s = SettingsFor(m.Kind, m.Dimension, toleranceScale);
    for (int32_t c = 0; c < s.CandidateCount; ++c)
    {
        bool achieved = false;
        curve2* curve = IterativeSplineFit(
            fitter, s.Flags | extraFlags, degree, s.Tolerance, s.Tolerance * 20.0f, s.Tolerance * 20.0f,
            m.Samples.data(), m.Dimension, m.Count(), m.TimeStep, s.Candidates[c], 0, &achieved, nullptr);
        // A fatal assertion leaves just this helper: the remaining candidates are skipped, but the
        // calling test goes on with its next fit.
        ASSERT_NE(curve, nullptr) << m.Name;
        std::string what = m.Name + " in " +
                           CurveEncodingTable[FindCurveEncodingIndex(s.Candidates[c])]->Name + ", degree " +
                           std::to_string(degree) + ", flags " + std::to_string(s.Flags | extraFlags);
        if (achieved)
            CheckAchievedFit(curve, m, s, what, t);
        else
            ++t->Missed;
        FreeResultMemory(curve);
    }
}

// Unlike FitEveryCandidate, this hands over the whole candidate list together with the constant
// and identity encodings, and gets a single curve back to check.
void CompressAndCheck(spline_fitter* fitter, const motion_samples& m, float toleranceScale, tally* t)
{
    kind_settings s = SettingsFor(m.Kind, m.Dimension, toleranceScale);
    // The values are positional and must follow the field order of curve_fit_options. The identity
    // type and identity values are either both given or both null.
    curve_fit_options options = {2,
                                 1,
                                 1,
                                 s.Tolerance,
                                 0.0f,
                                 0.0f,
                                 s.Candidates,
                                 s.CandidateCount,
                                 s.Constant,
                                 s.Identity != nullptr ? DaIdentityType : nullptr,
                                 s.Identity};
    bool achieved = false;
    curve2* curve = CompressSampledCurve(fitter, s.Flags, &options, m.Samples.data(), m.Dimension, m.Count(),
                                         m.TimeStep, &achieved);
    ASSERT_NE(curve, nullptr) << m.Name;
    if (achieved)
        CheckAchievedFit(curve, m, s, m.Name + " compressed", t);
    else
        ++t->Missed;
    FreeResultMemory(curve);
}

// Every joint gives a rotation set, and a translation set if it has position channels. Rotations
// and Translations are indexed by joint, in step with Joints.
std::vector<motion_samples> ClipJoints(const bvh_clip& clip, const std::string& name)
{
    std::vector<motion_samples> joints;
    for (size_t j = 0; j < clip.Joints.size(); ++j)
    {
        joints.push_back({name + " " + clip.Joints[j].Name + " rotation", motion_kind::Orientation, 4,
                          clip.FrameTime, clip.Rotations[j]});
        if (clip.Joints[j].HasPositionChannels)
            joints.push_back({name + " " + clip.Joints[j].Name + " translation", motion_kind::Position, 3,
                              clip.FrameTime, clip.Translations[j]});
    }
    return joints;
}

} // namespace

TEST(CurveFitAccuracy, AchievedFitsOfGeneratedMotionHoldEverySample)
{
    std::vector<motion_samples> sets = GenerateMotionSamples(20240611);
    int32_t longest = 0;
    for (const motion_samples& m : sets)
        longest = std::max(longest, m.Count());
    // One fitter serves every set, so it is sized for the longest of them and for degree 3, the
    // highest used below.
    spline_fitter* fitter = NewSplineFitter(3, longest, FittingWorkerMaxDimension);
    ASSERT_NE(fitter, nullptr);
    tally t;
    for (const motion_samples& m : sets)
    {
        for (int32_t degree = 0; degree <= 3; ++degree)
            FitEveryCandidate(fitter, m, degree, 0, 1.0f, &t);
        // Jump and crease knots, and knot reduction.
        FitEveryCandidate(fitter, m, 2, 0x06, 1.0f, &t);
        if (m.Count() <= 1000)
            FitEveryCandidate(fitter, m, 3, 0x40, 1.0f, &t);
        CompressAndCheck(fitter, m, 1.0f, &t);
    }
    // Missed tolerances do not fail the test, so a fitter that never claimed success would pass
    // without this floor on the number of checked fits.
    EXPECT_GT(t.Checked, 250);
    std::printf("[          ] %d achieved fits checked, %d missed their tolerance\n", t.Checked, t.Missed);
    FreeSplineFitter(fitter);
}

TEST(CurveFitAccuracy, AchievedFitsOfTheCmuClipsHoldEverySample)
{
    tally t;
    for (const std::string& path : DefaultBvhClipPaths())
    {
        bvh_clip clip;
        std::string error;
        ASSERT_TRUE(ReadBvhClip(path, &clip, &error))
            << error << " (scripts/setup installs assimp-testmodels)";
        ASSERT_EQ(clip.Joints.size(), 31u);
        spline_fitter* fitter = NewSplineFitter(3, clip.FrameCount, FittingWorkerMaxDimension);
        ASSERT_NE(fitter, nullptr);
        // At 120 Hz, and at every fifth frame also with ten times the tolerances, which
        // more of the joints meet.
        const std::string name = path.substr(path.rfind('/') + 1);
        for (const motion_samples& m : ClipJoints(ResampledBvhClip(clip, BvhFirstMotionFrame, 1), name))
        {
            FitEveryCandidate(fitter, m, 2, 0, 1.0f, &t);
            CompressAndCheck(fitter, m, 1.0f, &t);
        }
        for (const motion_samples& m :
             ClipJoints(ResampledBvhClip(clip, BvhFirstMotionFrame, 5), name + " at 24 Hz"))
            for (float scale : {1.0f, 10.0f})
            {
                FitEveryCandidate(fitter, m, 2, 0, scale, &t);
                CompressAndCheck(fitter, m, scale, &t);
            }
        FreeSplineFitter(fitter);
    }
    EXPECT_GT(t.Checked, 100);
    std::printf("[          ] %d achieved fits checked, %d missed their tolerance\n", t.Checked, t.Missed);
}
