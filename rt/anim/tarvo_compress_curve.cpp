/*
 * Fits a run of samples and returns a single curve that the caller owns. CompressSampledCurve
 * checks its arguments, hands a run of zero or one sample to CompressFewSamples, and otherwise
 * makes the base fit before anything else. A flat result replaces the base fit outright; if there
 * is none, a compression record carries the best curve and its size through the candidates. Each
 * replacement frees the curve it displaces, so one result is left at the end.
 */
#include "rt/anim/tarvo_compress_curve.h"

#include <cmath>

#include "rt/anim/tarvo_curve_float.h"
#include "rt/anim/tarvo_track_group.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_operations.h"

namespace {

void SetIfGiven(bool* achieved, bool value)
{
    if (achieved != nullptr)
        *achieved = value;
}

// The flat test and the few-sample test both take their measure from here, so a run is judged
// alike by either path.
int32_t MeasureMode(uint32_t fitFlags)
{
    return (fitFlags & FitOrientation) != 0 ? SampleErrorQuaternion : SampleErrorDistance;
}

// A degree-0 curve of no knot (the identity) or one knot at time 0 holding the first sample.
curve2* BuildFlatCurve(const TypeDefinition* encoding, const float* samples, int32_t dimension,
                       int32_t sampleCount, int32_t knotCount)
{
    static const float kKnotAtZero[1] = {0.0f};
    curve_builder builder;
    InitCurveBuilder(&builder, encoding, 0, dimension, knotCount);
    CurveBuilderSetKnots(&builder, kKnotAtZero);
    CurveBuilderSetControls(&builder, samples);
    CurveBuilderSetSamples(&builder, sampleCount, dimension, samples, samples);
    return CurveBuilderFinish(&builder);
}

// Picks the encoding from the knot count: zero knots takes the identity encoding, any other count
// the constant one.
curve2* BuildFlatCurve(const curve_fit_options* options, const float* samples, int32_t dimension,
                       int32_t sampleCount, int32_t knotCount)
{
    const TypeDefinition* encoding = knotCount == 0 ? options->IdentityEncoding : options->ConstantEncoding;
    return BuildFlatCurve(encoding, samples, dimension, sampleCount, knotCount);
}

bool SamplesAllEqualTheFirst(const float* samples, int32_t dimension, int32_t sampleCount)
{
    uint32_t bytes = uint32_t(dimension) * sizeof(float);
    // The offset is widened to 64 bits before the multiplication, so a long run cannot overflow
    // it. With fewer than two samples the loop does not run and the answer is true.
    for (int32_t i = 1; i < sampleCount; ++i)
        if (!BytesEqual(bytes, samples, samples + int64_t{i} * dimension))
            return false;
    return true;
}

// The knot count of a flat result (0 identity, 1 constant), or -1 when the samples move.
int32_t FlatKnotCount(uint32_t fitFlags, const curve_fit_options* options, const float* samples,
                      int32_t dimension, int32_t sampleCount)
{
    int32_t degree = 0, knotCount = 0;
    if (ClassifyFlatSamples(dimension, sampleCount, samples, options->IdentityValue, options->Tolerance,
                            MeasureMode(fitFlags), &degree, &knotCount))
        return knotCount;
    // Samples that repeat the first one exactly are a constant whatever the classification above
    // decided, so this fallback uses no tolerance.
    return SamplesAllEqualTheFirst(samples, dimension, sampleCount) ? 1 : -1;
}

// The base fit is already made in this encoding, so a candidate that names it would only repeat
// that fit.
bool IsFloatSplineEncoding(const TypeDefinition* encoding)
{
    return FindCurveEncodingIndex(encoding) == CurveFormatDaK32fC32f;
}

// What a candidate is measured against, and the best curve so far.
struct compression
{
    spline_fitter* Fitter;
    uint32_t Flags;
    const curve_fit_options* Options;
    const float* Samples;
    int32_t Dimension;
    int32_t SampleCount;
    float TimeStep;
    bool BaseAchieved;
    double BaseError; // squared, as sample errors are
    int32_t BaseSize;
    curve2* Best;
    int32_t BestSize;
};

double CurveError(const compression& c, const curve2* curve)
{
    return MeasureCurveError(c.Flags, c.Dimension, c.TimeStep, curve, c.SampleCount, c.Samples,
                             c.Options->IdentityValue);
}

// A smaller candidate that misses the tolerance may stand in for a base fit that missed it
// too, while its error grows less than its size shrinks: half the size allows 1.5 times the
// base fit's largest error, a quarter 1.75 times.
bool PassesErrorRatio(const compression& c, const curve2* candidate, int32_t candidateSize)
{
    // Errors are squared, so both roots are taken before the ratio applies. A base error of 0.04
    // with sizes 1000 and 600 allows 0.2 * (2.0 - 0.6) = 0.28.
    double allowed = std::sqrt(c.BaseError) * (2.0 - double(candidateSize) / double(c.BaseSize));
    return std::sqrt(CurveError(c, candidate)) <= allowed;
}

bool KeepsCandidate(const compression& c, const curve2* candidate, bool achieved, int32_t size)
{
    // The comparison is strict, so of two candidates of equal size the earlier one stays.
    if (achieved)
        return size < c.BestSize;
    // Once the base fit has met the tolerance, no candidate that misses it may replace it.
    // CompressSampledCurve relies on this when it reports success.
    if (c.Options->AcceptOverToleranceCandidates == 0 || c.BaseAchieved)
        return false;
    int32_t candidateSize = GetCurveCopySize(candidate);
    return candidateSize < c.BestSize && PassesErrorRatio(c, candidate, candidateSize);
}

// Takes ownership of the candidate: it either becomes c.Best, and the former best is freed, or is
// freed here. A fit that yields nothing leaves the record as it was.
void TryCandidate(compression& c, const TypeDefinition* encoding)
{
    const curve_fit_options* o = c.Options;
    bool achieved = false;
    int32_t size = -1;
    curve2* candidate = IterativeSplineFit(c.Fitter, c.Flags, o->Degree, o->Tolerance, o->JumpTolerance,
                                           o->CreaseTolerance, c.Samples, c.Dimension, c.SampleCount,
                                           c.TimeStep, encoding, c.BestSize, &achieved, &size);
    if (candidate == nullptr)
        return;
    if (!KeepsCandidate(c, candidate, achieved, size))
    {
        FreeCurve(candidate);
        return;
    }
    FreeCurve(c.Best);
    c.Best = candidate;
    // Records the same size that KeepsCandidate compared: the fitter's figure for a candidate
    // within tolerance, the measured copy size for one beyond it.
    c.BestSize = achieved ? size : GetCurveCopySize(candidate);
}

bool CompressionArgumentsFit(uint32_t fitFlags, const curve_fit_options* options, const float* samples,
                             int32_t dimension, int32_t sampleCount)
{
    if (dimension < 1 || dimension > CompressedCurveMaxDimension || sampleCount < 0)
        return false;
    // A null pointer is accepted when the count is zero, since an empty run is a valid request for
    // an identity curve.
    if (samples == nullptr && sampleCount > 0)
        return false;
    return CheckCurveFitOptions(options, fitFlags);
}

} // namespace

bool CheckCurveFitOptions(const curve_fit_options* options, uint32_t fitFlags)
{
    if (options == nullptr || options->Degree < 0 || options->CandidateCount < 0)
        return false;
    // A NaN tolerance compares as met everywhere.
    if (!(options->Tolerance >= 0.0f))
        return false;
    // Jump and crease tolerances are checked only when their flag is set, so callers that do not
    // place such knots may leave them unset.
    if ((fitFlags & FitJumpKnots) != 0 && !(options->JumpTolerance >= 0.0f))
        return false;
    if ((fitFlags & FitCreaseKnots) != 0 && !(options->CreaseTolerance >= 0.0f))
        return false;
    if (options->CandidateCount > 0 && options->CandidateEncodings == nullptr)
        return false;
    for (int32_t i = 0; i < options->CandidateCount; ++i)
        if (options->CandidateEncodings[i] == nullptr)
            return false;
    // An identity encoding without an identity value is refused, because there would be nothing to
    // measure the samples against.
    return options->IdentityEncoding == nullptr || options->IdentityValue != nullptr;
}

curve2* CompressSampledCurve(spline_fitter* fitter, uint32_t fitFlags, const curve_fit_options* options,
                             const float* samples, int32_t dimension, int32_t sampleCount, float timeStep,
                             bool* achieved)
{
    // Written first so that every early return of null leaves the caller with false.
    SetIfGiven(achieved, false);
    if (!CompressionArgumentsFit(fitFlags, options, samples, dimension, sampleCount))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryCurves);
        return nullptr;
    }
    if (sampleCount <= 1)
    {
        curve2* curve = CompressFewSamples(fitFlags, options, samples, dimension, sampleCount);
        SetIfGiven(achieved, curve != nullptr);
        return curve;
    }
    compression c = {fitter,   fitFlags, options, samples, dimension, sampleCount,
                     timeStep, false,    0.0,     0,       nullptr,   0};
    // This fit comes before the flat test, so a failure here returns null even for samples that do
    // not move.
    c.Best = IterativeSplineFit(fitter, fitFlags, options->Degree, options->Tolerance, options->JumpTolerance,
                                options->CreaseTolerance, samples, dimension, sampleCount, timeStep,
                                DaK32fC32fType, 0, &c.BaseAchieved, nullptr);
    if (c.Best == nullptr)
        return nullptr;
    if (options->DetectFlatCurves != 0)
    {
        int32_t flatKnots = FlatKnotCount(fitFlags, options, samples, dimension, sampleCount);
        if (flatKnots >= 0)
        {
            // The base fit is gone before the flat curve is built, so a failed build returns null
            // and does not fall back to the fit.
            FreeCurve(c.Best);
            curve2* flat = BuildFlatCurve(options, samples, dimension, sampleCount, flatKnots);
            SetIfGiven(achieved, flat != nullptr);
            return flat;
        }
    }
    // BaseSize and BaseError stay fixed as the yardstick of the error-ratio rule, while BestSize
    // falls with each candidate kept. All three must be set before the first TryCandidate.
    c.BaseSize = GetCurveCopySize(c.Best);
    c.BestSize = c.BaseSize;
    c.BaseError = CurveError(c, c.Best);
    for (int32_t i = 0; i < options->CandidateCount; ++i)
        if (!IsFloatSplineEncoding(options->CandidateEncodings[i]))
            TryCandidate(c, options->CandidateEncodings[i]);
    // Reports the base fit's outcome whichever curve is returned. When it is true, every candidate
    // that was kept met the tolerance as well.
    SetIfGiven(achieved, c.BaseAchieved);
    return c.Best;
}

curve2* CompressFewSamples(uint32_t fitFlags, const curve_fit_options* options, const float* samples,
                           int32_t dimension, int32_t sampleCount)
{
    if (options == nullptr || dimension < 1 || sampleCount < 0 || sampleCount > 1 ||
        (samples == nullptr && sampleCount > 0))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryCurves);
        return nullptr;
    }
    float fromIdentity = UnmeasuredError, fromFirst = 0.0f;
    if (sampleCount > 0)
        MeasureSampleErrors(dimension, sampleCount, samples, options->IdentityValue, MeasureMode(fitFlags),
                            &fromIdentity, &fromFirst);
    // With no sample the count is zero without looking at the error. An error equal to the
    // tolerance already makes a constant.
    int32_t knotCount = sampleCount != 0 && fromIdentity >= options->Tolerance ? 1 : 0;
    return BuildFlatCurve(options, samples, dimension, sampleCount, knotCount);
}
