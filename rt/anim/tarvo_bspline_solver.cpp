#include "rt/anim/tarvo_bspline_solver.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "rt/anim/tarvo_bspline.h"
#include "rt/anim/tarvo_bspline_buffers.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_assert.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"

// With K = maximum degree + 1 and S the maximum sample count, a fit reaches at most K * S
// knots; every knot array has K slots before index 0 and K + 1 after the capacity, for the
// solve's extension of the knot vector.
struct spline_fitter
{
    int32_t KnotCapacity;
    int32_t MaxDegree;
    int32_t MaxSampleCount;
    int32_t MaxDimension;
    int32_t* FirstSample; // the first basis row of the span ending at each knot, and the row count
    int32_t* RowSample; // the sample of each basis row
    float* RowWeight; // how many samples each basis row stands for
    float* Knots; // the knot vector being fitted, in fitting time
    float* SpareKnots; // knot insertion and reduction write here, and the two swap
    float* TimeKnots; // the knots of the curve being built, in seconds
    uint8_t* KnotFlags; // per knot of Knots: KnotInserted, SpanLocked
    uint8_t* SpareKnotFlags; // per knot of SpareKnots
    float* Controls; // MaxDimension floats per knot: the right-hand sides, then the controls
    float* BasisRows; // the degree + 1 basis values of each sample's span; rows before row 0
    float* Band; // the normal matrix, degree + 1 values per knot row; rows before row 0
};

namespace {

constexpr float kPivotFloor = 1e-5f;

// What a fit remembers of each knot between passes.
enum : uint8_t
{
    KnotInserted = 1, // a midpoint the last pass inserted
    SpanLocked = 2, // the span ending at this knot cannot be split at the encoding's knot resolution
    KnotDropped = 4, // a midpoint the encoding stored on top of a neighbour: taken out again
};
// A span holding an over-tolerance sample is halved only while it is this wide (samples);
// the first span, and one after a repeated knot, need twice as much.
constexpr float kNarrowestSplit = 3.0f;
constexpr float kNarrowestSplitAtAnEdge = 6.0f;
constexpr float kExtraStartKnotStep = 0.125f;
// While the knots are being searched, a span of at least twice this many samples is solved
// from this many of them, each standing for its neighbours: the first passes, whose spans
// cover the whole clip, then cost their knot count rather than the sample count, and a fit
// takes time in proportion to its samples. Every curve a fit returns is solved from all.
constexpr int32_t kSamplesPerCoarseSpan = 32;
constexpr float kFullTurnDegrees = 360.0f;
constexpr float kLargestAngle = 1.9140881e38f;

// What one fit works with.
struct fit_job
{
    spline_fitter* Fitter;
    uint32_t Flags;
    int32_t Degree;
    double Tolerance2; // the tolerances squared, as errors are
    double JumpTolerance2;
    double CreaseTolerance2;
    const float* Samples; // the caller's: errors are measured against these
    const float* Working; // the copy prepared for the encoding: the solve reads it
    int32_t Dimension;
    int32_t SampleCount;
    float TimeStep;
    const TypeDefinition* Encoding;
};

void SetIfGiven(bool* achieved, bool value)
{
    if (achieved != nullptr)
        *achieved = value;
}

void SetIfGiven(int32_t* size, int32_t value)
{
    if (size != nullptr)
        *size = value;
}

const float* SampleAt(const float* samples, int32_t dimension, int32_t i)
{
    return samples + int64_t{i} * dimension;
}

float* RowAt(float* rows, int32_t width, int32_t r) { return rows + int64_t{r} * width; }
const float* RowAt(const float* rows, int32_t width, int32_t r) { return rows + int64_t{r} * width; }

double SquaredDistance(int32_t dimension, const float* a, const float* b)
{
    double sum = 0.0;
    for (int32_t c = 0; c < dimension; ++c)
    {
        double d = double(a[c]) - double(b[c]);
        sum += d * d;
    }
    return sum;
}

double Dot(int32_t dimension, const float* a, const float* b)
{
    double sum = 0.0;
    for (int32_t c = 0; c < dimension; ++c)
        sum += double(a[c]) * double(b[c]);
    return sum;
}

// (1 - q . v)^2 of the two rotations. In float, 1 - q . v keeps few digits at the tolerances
// of a tenth of a degree, and lengths a float normalisation leaves off 1 would count as
// error: the dot product is taken in double, of both quaternions normalised.
double QuaternionSampleError(int32_t dimension, const float* q, const float* v)
{
    double qq = Dot(dimension, q, q);
    double vv = Dot(dimension, v, v);
    double qv = Dot(dimension, q, v);
    double lengths = std::sqrt(qq * vv);
    double cosine = lengths > 0.0 ? qv / lengths : qv;
    double e = 1.0 - cosine;
    return e * e;
}

double SampleError(uint32_t flags, int32_t dimension, const float* sample, const float* value)
{
    return (flags & FitOrientation) != 0 ? QuaternionSampleError(dimension, sample, value)
                                         : SquaredDistance(dimension, sample, value);
}

double SampleJumpMeasure(uint32_t flags, int32_t dimension, const float* samples, int32_t i)
{
    const float* here = SampleAt(samples, dimension, i);
    double before = SampleError(flags, dimension, SampleAt(samples, dimension, i - 1), here);
    double after = SampleError(flags, dimension, SampleAt(samples, dimension, i + 1), here);
    return before > after ? before : after;
}

double SampleCreaseMeasure(uint32_t flags, int32_t dimension, const float* samples, int32_t i)
{
    const float* before = SampleAt(samples, dimension, i - 1);
    const float* here = SampleAt(samples, dimension, i);
    const float* after = SampleAt(samples, dimension, i + 1);
    if ((flags & FitOrientation) != 0)
    {
        double turn = Dot(dimension, after, here) - Dot(dimension, before, here);
        return turn * turn;
    }
    double sum = 0.0;
    for (int32_t c = 0; c < dimension; ++c)
    {
        double bend = 2.0 * double(here[c]) - double(before[c]) - double(after[c]);
        sum += bend * bend;
    }
    return sum;
}

// The fixed component count of an encoding's controls, 0 for encodings of any dimension.
int32_t FixedDimension(int32_t format)
{
    switch (format)
    {
    case CurveFormatD3Constant32f:
    case CurveFormatD3K16uC16u:
    case CurveFormatD3K8uC8u:
    case CurveFormatD3I1K32fC32f:
    case CurveFormatD3I1K16uC16u:
    case CurveFormatD3I1K8uC8u:
        return 3;
    case CurveFormatD4Constant32f:
    case CurveFormatD4nK16uC15u:
    case CurveFormatD4nK8uC7u:
        return 4;
    case CurveFormatD9I1K16uC16u:
    case CurveFormatD9I3K16uC16u:
    case CurveFormatD9I1K8uC8u:
    case CurveFormatD9I3K8uC8u:
        return 9;
    default:
        return 0;
    }
}

// Keys and the identity hold no B-spline to fit, and a fixed-dimension encoding would read
// the controls with its own stride. An encoding the table does not know is left to the curve
// builder, which refuses it with its own message.
bool EncodingTakesFit(const TypeDefinition* encoding, int32_t dimension)
{
    int32_t format = FindCurveEncodingIndex(encoding);
    if (format < 0)
        return true;
    if (format == CurveFormatDaKeyframes32f || format == CurveFormatDaIdentity)
        return false;
    int32_t fixed = FixedDimension(format);
    return fixed == 0 || fixed == dimension;
}

bool FitArgumentsFit(const spline_fitter* fitter, uint32_t flags, int32_t degree, float tolerance,
                     float jumpTolerance, float creaseTolerance, const float* samples, int32_t dimension,
                     int32_t sampleCount, float timeStep, const TypeDefinition* encoding)
{
    if (fitter == nullptr || samples == nullptr)
        return false;
    if (degree < 0 || degree > fitter->MaxDegree || dimension < 1 || dimension > fitter->MaxDimension)
        return false;
    if (sampleCount < 2 || sampleCount > fitter->MaxSampleCount)
        return false;
    // Comparisons with a NaN tolerance never fail, which would report any curve as a fit.
    if (!(tolerance >= 0.0f) || !std::isfinite(timeStep) || !(timeStep > 0.0f))
        return false;
    if ((flags & FitJumpKnots) != 0 && !(jumpTolerance >= 0.0f))
        return false;
    if ((flags & FitCreaseKnots) != 0 && !(creaseTolerance >= 0.0f))
        return false;
    return EncodingTakesFit(encoding, dimension);
}

// The d slots before knot 0 hold -1 ... -d, the d after the last knot repeat it.
void ExtendKnots(float* knots, int32_t knotCount, int32_t degree)
{
    float last = knotCount > 0 ? knots[knotCount - 1] : 0.0f;
    for (int32_t m = 1; m <= degree; ++m)
    {
        knots[-m] = -float(m);
        knots[knotCount - 1 + m] = last;
    }
}

// The first sample after those of the span ending at `knot`, from `first`: sample i joins
// the span of the first knot greater than i (the last span takes the rest), as the curve's
// knot search finds it when the curve is evaluated; at a repeated knot the sample belongs to
// the piece that starts there.
int32_t SpanEnd(float knot, bool last, int32_t first, int32_t sampleCount)
{
    if (last)
        return sampleCount;
    double end = std::ceil(double(knot));
    return end <= double(first) ? first : (end >= double(sampleCount) ? sampleCount : int32_t(end));
}

// One basis row per sample, or with `coarse` one per stride of a wide span (its middle sample,
// weighted by the samples it stands for). True when any span was thinned so.
bool AssignSamplesToSpans(spline_fitter* fitter, int32_t degree, int32_t knotCount, const float* knots,
                          int32_t sampleCount, bool coarse)
{
    const int32_t width = degree + 1;
    bool thinned = false;
    int32_t row = 0, i = 0;
    for (int32_t j = 0; j < knotCount; ++j)
    {
        fitter->FirstSample[j] = row;
        int32_t end = SpanEnd(knots[j], j == knotCount - 1, i, sampleCount);
        int32_t stride = coarse ? (end - i) / kSamplesPerCoarseSpan : 1;
        stride = stride > 1 ? stride : 1;
        thinned |= stride > 1;
        for (; i < end; i += stride, ++row)
        {
            int32_t block = end - i < stride ? end - i : stride;
            int32_t sample = i + block / 2;
            fitter->RowSample[row] = sample;
            fitter->RowWeight[row] = float(block);
            BasisValuesAt(degree, knots + j, float(sample), RowAt(fitter->BasisRows, width, row) + degree);
        }
        i = end;
    }
    fitter->FirstSample[knotCount] = row;
    return thinned;
}

// Controls before control 0 do not exist: their basis values are added into control 0's, so
// the curve before the second knot behaves as if they all equalled control 0.
void FoldNegativeControls(spline_fitter* fitter, int32_t degree, int32_t knotCount)
{
    const int32_t width = degree + 1;
    for (int32_t j = 0; j < degree && j < knotCount; ++j)
        for (int32_t r = fitter->FirstSample[j]; r < fitter->FirstSample[j + 1]; ++r)
        {
            float* row = RowAt(fitter->BasisRows, width, r);
            for (int32_t k = 1; k <= degree - j; ++k)
                row[k] += row[k - 1];
        }
}

void AccumulateNormalEquations(spline_fitter* fitter, int32_t dimension, int32_t degree, int32_t knotCount,
                               const float* samples, float* rightHandSides)
{
    const int32_t width = degree + 1;
    for (int32_t j = 0; j < knotCount; ++j)
        for (int32_t row = fitter->FirstSample[j]; row < fitter->FirstSample[j + 1]; ++row)
        {
            const float* basis = RowAt(fitter->BasisRows, width, row);
            const float* sample = SampleAt(samples, dimension, fitter->RowSample[row]);
            const float count = fitter->RowWeight[row];
            // basis[a] belongs to control j - degree + a.
            for (int32_t a = degree - j > 0 ? degree - j : 0; a <= degree; ++a)
            {
                int32_t r = j - degree + a;
                float weight = count * basis[a];
                float* rhs = RowAt(rightHandSides, dimension, r);
                for (int32_t c = 0; c < dimension; ++c)
                    rhs[c] += weight * sample[c];
                float* band = RowAt(fitter->Band, width, r);
                for (int32_t b = a; b <= degree; ++b)
                    band[b - a] += weight * basis[b];
            }
        }
}

bool BuildSplineNormalEquations(spline_fitter* fitter, int32_t dimension, int32_t degree, int32_t knotCount,
                                const float* knots, int32_t sampleCount, const float* samples,
                                float* rightHandSides, bool coarse)
{
    bool thinned = AssignSamplesToSpans(fitter, degree, knotCount, knots, sampleCount, coarse);
    FoldNegativeControls(fitter, degree, knotCount);
    AccumulateNormalEquations(fitter, dimension, degree, knotCount, samples, rightHandSides);
    return thinned;
}

// SolveSplineControls, with wide spans thinned when coarse is set; true when any was.
bool SolveControls(spline_fitter* fitter, int32_t dimension, int32_t degree, int32_t knotCount, float* knots,
                   int32_t sampleCount, const float* samples, float* controls, bool coarse)
{
    const int32_t width = degree + 1;
    ExtendKnots(knots, knotCount, degree);
    std::memset(fitter->FirstSample, 0, sizeof(int32_t) * size_t(knotCount + degree + 2));
    std::memset(RowAt(fitter->Band, width, -width), 0,
                sizeof(float) * size_t(width) * size_t(knotCount + 2 * width));
    std::memset(controls, 0, sizeof(float) * size_t(dimension) * size_t(knotCount));
    bool thinned = BuildSplineNormalEquations(fitter, dimension, degree, knotCount, knots, sampleCount,
                                              samples, controls, coarse);
    FactorBandedCholesky(knotCount, width, fitter->Band);
    SolveBandedCholesky(knotCount, width, fitter->Band, dimension, controls);
    return thinned;
}

void PinEnds(const fit_job& job, int32_t knotCount, float* controls)
{
    if ((job.Flags & FitPinEnds) == 0)
        return;
    size_t bytes = sizeof(float) * size_t(job.Dimension);
    std::memcpy(controls, job.Working, bytes);
    std::memcpy(RowAt(controls, job.Dimension, knotCount - 1),
                SampleAt(job.Working, job.Dimension, job.SampleCount - 1), bytes);
}

bool SolveAndPin(const fit_job& job, int32_t knotCount, float* knots, bool coarse = false)
{
    spline_fitter* fitter = job.Fitter;
    bool thinned = SolveControls(fitter, job.Dimension, job.Degree, knotCount, knots, job.SampleCount,
                                 job.Working, fitter->Controls, coarse);
    PinEnds(job, knotCount, fitter->Controls);
    return thinned;
}

int32_t SpreadKnotsEvenly(int32_t degree, int32_t sampleCount, float* knots)
{
    int32_t count = degree > 0 ? degree + 1 : 2;
    float last = float(sampleCount - 1);
    for (int32_t i = 0; i < count; ++i)
        knots[i] = float(i) * last / float(count - 1);
    return count;
}

// Knot 0, the extra start knots, d + 1 knots at every jump and d at every crease, and the
// last sample; without any of them, d + 1 knots spread evenly.
int32_t PlaceInitialKnots(const fit_job& job, float* knots)
{
    const int32_t d = job.Degree;
    const int32_t n = job.SampleCount;
    int32_t count = 0;
    knots[count++] = 0.0f;
    if ((job.Flags & FitExtraStartKnots) != 0)
        for (int32_t k = 1; k < d; ++k)
            knots[count++] = kExtraStartKnotStep * float(k);
    for (int32_t i = 1; i + 1 < n; ++i)
    {
        int32_t copies = 0;
        if ((job.Flags & FitCreaseKnots) != 0 &&
            SampleCreaseMeasure(job.Flags, job.Dimension, job.Working, i) > job.CreaseTolerance2)
            copies = d;
        if ((job.Flags & FitJumpKnots) != 0 &&
            SampleJumpMeasure(job.Flags, job.Dimension, job.Working, i) > job.JumpTolerance2)
            copies = d + 1;
        for (; copies > 0; --copies)
            knots[count++] = float(i);
    }
    knots[count++] = float(n - 1);
    TARVO_ASSERT(count <= job.Fitter->KnotCapacity);
    return count == 2 ? SpreadKnotsEvenly(d, n, knots) : count;
}

float SampleTime(int32_t i, float timeStep) { return float(i) * timeStep; }

// The error of sample i against the curve at its time, in the span ending at knotIndex. A
// value the evaluator refused stays NaN and counts as out of every tolerance.
double CurveSampleErrorInSpan(uint32_t flags, int32_t dimension, float timeStep, const curve2* curve,
                              int32_t sampleCount, const float* samples, const float* identityValue,
                              int32_t knotIndex, int32_t i)
{
    float value[CurveValueMaxDimension];
    for (float& v : value)
        v = NAN;
    float t = SampleTime(i, timeStep);
    float duration = SampleTime(sampleCount - 1, timeStep);
    CurveValueAtTime(dimension, (flags & FitOrientation) != 0, false, curve, false, duration, knotIndex, t,
                     value, identityValue);
    double e = SampleError(flags, dimension, SampleAt(samples, dimension, i), value);
    return std::isnan(e) ? INFINITY : e;
}

// The same with the span the knot search gives, as playback finds it.
double CurveSampleError(uint32_t flags, int32_t dimension, float timeStep, const curve2* curve,
                        int32_t sampleCount, const float* samples, const float* identityValue, int32_t i)
{
    return CurveSampleErrorInSpan(flags, dimension, timeStep, curve, sampleCount, samples, identityValue,
                                  FindCurveKnot(curve, SampleTime(i, timeStep)), i);
}

bool WithinTolerance(double error, double tolerance2) { return error <= tolerance2; }

// The curve of knotCount knots (fitting time) and the fitter's controls, its knots in
// seconds; size receives what CurveBuilderResultSize plans.
curve2* BuildFitCurve(const fit_job& job, int32_t knotCount, const float* knots, int32_t* size)
{
    spline_fitter* fitter = job.Fitter;
    for (int32_t j = 0; j < knotCount; ++j)
        fitter->TimeKnots[j] = knots[j] * job.TimeStep;
    curve_builder builder;
    InitCurveBuilder(&builder, job.Encoding, job.Degree, job.Dimension, knotCount);
    CurveBuilderSetKnots(&builder, fitter->TimeKnots);
    CurveBuilderSetControls(&builder, fitter->Controls);
    CurveBuilderSetSamples(&builder, job.SampleCount, job.Dimension, job.Working, job.Samples);
    *size = CurveBuilderResultSize(&builder);
    return CurveBuilderFinish(&builder);
}

// Takes the knots as the encoding stored them into `knots` (fitting time), so that span
// boundaries are the curve's own; a knot stored exactly as it was given keeps its fitting
// value.
void AdoptStoredKnots(const fit_job& job, const curve2* curve, int32_t knotCount, float* knots)
{
    for (int32_t j = 0; j < knotCount; ++j)
    {
        float stored = ReadCurveKnot(curve, j, nullptr, nullptr);
        if (stored != job.Fitter->TimeKnots[j])
            knots[j] = stored / job.TimeStep;
    }
}

// A quantising encoding stores a midpoint the last pass inserted on top of a neighbour when
// the span is narrower than two of its knot steps. Kept, it would only add continuity
// breaks, and splitting that span again would pile knots up there: such midpoints are marked
// for removal and the span they were to split is locked for the rest of the fit. True when
// any was found.
bool MarkCollapsedMidpoints(const curve2* curve, int32_t knotCount, const float* givenKnots, uint8_t* flags)
{
    bool found = false;
    float previous = ReadCurveKnot(curve, 0, nullptr, nullptr);
    for (int32_t j = 1; j < knotCount; ++j)
    {
        float stored = ReadCurveKnot(curve, j, nullptr, nullptr);
        bool collapsed = stored == previous && givenKnots[j] != givenKnots[j - 1];
        previous = stored;
        if (!collapsed)
            continue;
        if ((flags[j] & KnotInserted) != 0 && j + 1 < knotCount)
        {
            // Stored on the knot before it: the span it was to split now ends at the knot after.
            flags[j] |= KnotDropped;
            flags[j + 1] |= SpanLocked;
            found = true;
        }
        else if ((flags[j - 1] & KnotInserted) != 0)
        {
            // Stored on the knot after it, which now ends the span it was to split.
            flags[j - 1] |= KnotDropped;
            flags[j] |= SpanLocked;
            found = true;
        }
    }
    return found;
}

// Leaves the marked midpoints out of the knot vector; the new count.
int32_t RemoveDroppedKnots(spline_fitter* fitter, int32_t knotCount)
{
    int32_t kept = 0;
    for (int32_t j = 0; j < knotCount; ++j)
        if ((fitter->KnotFlags[j] & KnotDropped) == 0)
        {
            fitter->Knots[kept] = fitter->Knots[j];
            fitter->KnotFlags[kept++] = fitter->KnotFlags[j];
        }
    return kept;
}

bool SpanIsSplittable(const uint8_t* flags, const float* knots, int32_t j)
{
    if ((flags[j] & SpanLocked) != 0)
        return false;
    bool edge = j < 2 || knots[j - 1] == knots[j - 2];
    float narrowest = edge ? kNarrowestSplitAtAnEdge : kNarrowestSplit;
    return !(knots[j] - knots[j - 1] < narrowest);
}

struct knot_insertion
{
    int32_t KnotCount;
    bool Inserted;
    bool Blocked; // a span that holds an over-tolerance sample could not be split
};

// Halves every span of the curve that holds a sample out of tolerance, writing the next
// pass's knot vector and flags into the spare ones.
knot_insertion InsertSplineKnots(const fit_job& job, const curve2* curve, int32_t knotCount)
{
    spline_fitter* fitter = job.Fitter;
    float* knots = fitter->Knots;
    const uint8_t* flags = fitter->KnotFlags;
    AdoptStoredKnots(job, curve, knotCount, knots);
    knot_insertion result = {0, false, false};
    int32_t next = 0, splits = 0;
    auto emit = [&](float knot, uint8_t knotFlags) {
        fitter->SpareKnots[result.KnotCount] = knot;
        fitter->SpareKnotFlags[result.KnotCount++] = knotFlags;
    };
    auto emitThrough = [&](int32_t end) {
        for (; next < end; ++next)
            emit(knots[next], flags[next] & SpanLocked);
    };
    // Once a span is to be split (or cannot be), the rest of its samples change nothing: the
    // walk skips to the span's last sample, so spans far out of tolerance cost a sample or two.
    int32_t decided = -1;
    for (int32_t i = 0; i < job.SampleCount; ++i)
    {
        int32_t j = FindCurveKnot(curve, SampleTime(i, job.TimeStep));
        j = j < 1 ? 1 : (j > knotCount - 1 ? knotCount - 1 : j);
        if (j == decided)
            continue;
        double e = CurveSampleErrorInSpan(job.Flags, job.Dimension, job.TimeStep, curve, job.SampleCount,
                                          job.Samples, nullptr, j, i);
        if (WithinTolerance(e, job.Tolerance2))
            continue;
        decided = j;
        int32_t last = j == knotCount - 1 ? job.SampleCount - 1 : int32_t(std::ceil(knots[j])) - 1;
        if (last - 1 > i)
            i = last - 1;
        if (!SpanIsSplittable(flags, knots, j) || splits + knotCount >= fitter->KnotCapacity)
        {
            result.Blocked = true;
            continue;
        }
        emitThrough(j);
        emit(0.5f * (knots[j - 1] + knots[j]), KnotInserted);
        ++splits;
    }
    emitThrough(knotCount);
    TARVO_ASSERT(result.KnotCount <= fitter->KnotCapacity);
    result.Inserted = splits > 0;
    return result;
}

// Removes knots one at a time (never knot 0, the last knot, knot 1 with the extra start
// knots, nor below three knots) while the refitted curve stays within the tolerance. The
// last curve kept, or null when no knot could go.
curve2* ReduceSplineKnots(const fit_job& job, const curve2* curve)
{
    spline_fitter* fitter = job.Fitter;
    int32_t knotCount = CountCurveKnots(curve);
    AdoptStoredKnots(job, curve, knotCount, fitter->Knots);
    curve2* kept = nullptr;
    int32_t i = (job.Flags & FitExtraStartKnots) != 0 ? 2 : 1;
    while (i < knotCount - 1 && knotCount > 3)
    {
        const float* knots = fitter->Knots;
        float* trialKnots = fitter->SpareKnots;
        std::memcpy(trialKnots, knots, sizeof(float) * size_t(i));
        std::memcpy(trialKnots + i, knots + i + 1, sizeof(float) * size_t(knotCount - i - 1));
        SolveAndPin(job, knotCount - 1, trialKnots);
        int32_t size = 0;
        curve2* trial = BuildFitCurve(job, knotCount - 1, trialKnots, &size);
        if (trial == nullptr)
            break;
        double error = MeasureCurveError(job.Flags, job.Dimension, job.TimeStep, trial, job.SampleCount,
                                         job.Samples, nullptr);
        if (!WithinTolerance(error, job.Tolerance2))
        {
            FreeCurve(trial);
            ++i;
            continue;
        }
        FreeCurve(kept);
        kept = trial;
        std::swap(fitter->Knots, fitter->SpareKnots);
        --knotCount;
    }
    return kept;
}

struct fit_outcome
{
    curve2* Curve;
    bool Achieved;
    int32_t Size;
};

// The curve of the current knots solved from every sample, in place of one whose solve
// thinned wide spans.
void SolveInFull(const fit_job& job, int32_t knotCount, fit_outcome* outcome)
{
    FreeCurve(outcome->Curve);
    SolveAndPin(job, knotCount, job.Fitter->Knots);
    int32_t size = 0;
    outcome->Curve = BuildFitCurve(job, knotCount, job.Fitter->Knots, &size);
}

// The passes of a fit. Each pass's curve is built as it will be returned (knots in seconds,
// in the requested encoding) and measured over every sample, so what achieved says holds for
// the curve the caller receives. The search solves wide spans from fewer samples; before the
// fit ends, the last knots are solved again from all and the curve measured again.
fit_outcome RunFitPasses(const fit_job& job, int32_t sizeBudget)
{
    spline_fitter* fitter = job.Fitter;
    int32_t knotCount = PlaceInitialKnots(job, fitter->Knots);
    std::memset(fitter->KnotFlags, 0, size_t(knotCount));
    fit_outcome outcome = {nullptr, false, -1};
    bool coarse = true;
    for (;;)
    {
        FreeCurve(outcome.Curve);
        bool thinned = SolveAndPin(job, knotCount, fitter->Knots, coarse);
        int32_t size = 0;
        outcome.Curve = BuildFitCurve(job, knotCount, fitter->Knots, &size);
        if (outcome.Curve != nullptr &&
            MarkCollapsedMidpoints(outcome.Curve, knotCount, fitter->Knots, fitter->KnotFlags))
        {
            FreeCurve(outcome.Curve);
            knotCount = RemoveDroppedKnots(fitter, knotCount);
            thinned = SolveAndPin(job, knotCount, fitter->Knots, coarse);
            outcome.Curve = BuildFitCurve(job, knotCount, fitter->Knots, &size);
        }
        if (outcome.Curve == nullptr)
            return outcome;
        if ((sizeBudget > 0 && size > sizeBudget) || knotCount >= fitter->KnotCapacity)
        {
            if (thinned)
                SolveInFull(job, knotCount, &outcome);
            return outcome;
        }
        knot_insertion insertion = InsertSplineKnots(job, outcome.Curve, knotCount);
        if (insertion.Inserted)
        {
            std::swap(fitter->Knots, fitter->SpareKnots);
            std::swap(fitter->KnotFlags, fitter->SpareKnotFlags);
            knotCount = insertion.KnotCount;
            continue;
        }
        if (thinned)
        {
            coarse = false;
            continue;
        }
        if (insertion.Blocked)
            return outcome;
        outcome.Achieved = true;
        outcome.Size = size;
        break;
    }
    if ((job.Flags & FitKnotReduction) != 0)
        if (curve2* reduced = ReduceSplineKnots(job, outcome.Curve))
        {
            FreeCurve(outcome.Curve);
            outcome.Curve = reduced;
            outcome.Size = GetCurveCopySize(reduced);
        }
    return outcome;
}

void PlanArray(AggrBlockBuilder* block, uint64_t recordOffset, uint64_t memberOffset, int64_t count,
               uint64_t elementBytes)
{
    AggrBlockAddMemberArray(block, recordOffset, memberOffset, uint64_t(count) * elementBytes);
}

} // namespace

spline_fitter* NewSplineFitter(int32_t maxDegree, int32_t maxSampleCount, int32_t maxDimension)
{
    // Fits are measured through the evaluator, which serves degrees up to 3 and curves of
    // up to CurveValueMaxDimension components.
    if (maxDegree < 0 || maxDegree > BSplineMaxDegree || maxSampleCount < 2 || maxDimension < 1 ||
        maxDimension > CurveValueMaxDimension)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryCurves);
        return nullptr;
    }
    const int64_t width = int64_t{maxDegree} + 1;
    const int64_t capacity = width * maxSampleCount;
    const int64_t slots = capacity + 2 * width + 1;
    // Knot indices are 32-bit.
    if (slots > int64_t{INT32_MAX})
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryCurves);
        return nullptr;
    }
    AggrBlockBuilder block;
    AggrBlockInit(&block, __FILE__, __LINE__);
    AggrBlockSetAlignment(&block, 16);
    AggrBlockZeroFill(&block);
    spline_fitter* fitter = nullptr;
    uint64_t at = AggrBlockAddArray(&block, &fitter, sizeof(spline_fitter));
    PlanArray(&block, at, offsetof(spline_fitter, FirstSample), slots, sizeof(*fitter->FirstSample));
    PlanArray(&block, at, offsetof(spline_fitter, RowSample), maxSampleCount, sizeof(*fitter->RowSample));
    PlanArray(&block, at, offsetof(spline_fitter, RowWeight), maxSampleCount, sizeof(*fitter->RowWeight));
    PlanArray(&block, at, offsetof(spline_fitter, Knots), slots, sizeof(*fitter->Knots));
    PlanArray(&block, at, offsetof(spline_fitter, SpareKnots), slots, sizeof(*fitter->SpareKnots));
    PlanArray(&block, at, offsetof(spline_fitter, TimeKnots), slots, sizeof(*fitter->TimeKnots));
    PlanArray(&block, at, offsetof(spline_fitter, KnotFlags), slots, sizeof(*fitter->KnotFlags));
    PlanArray(&block, at, offsetof(spline_fitter, SpareKnotFlags), slots, sizeof(*fitter->SpareKnotFlags));
    PlanArray(&block, at, offsetof(spline_fitter, Controls), slots * maxDimension, sizeof(*fitter->Controls));
    PlanArray(&block, at, offsetof(spline_fitter, BasisRows), width * (maxSampleCount + 2 * width),
              sizeof(*fitter->BasisRows));
    PlanArray(&block, at, offsetof(spline_fitter, Band), width * slots, sizeof(*fitter->Band));
    if (AggrBlockAllocate(&block, __FILE__, __LINE__, MemoryUsageBuilder) == nullptr)
        return nullptr;
    fitter->KnotCapacity = int32_t(capacity);
    fitter->MaxDegree = maxDegree;
    fitter->MaxSampleCount = maxSampleCount;
    fitter->MaxDimension = maxDimension;
    // Room before index 0 for the solve's extension and the rows it reads as zero.
    fitter->FirstSample += width;
    fitter->Knots += width;
    fitter->SpareKnots += width;
    fitter->TimeKnots += width;
    fitter->BasisRows += width * width;
    fitter->Band += width * width;
    return fitter;
}

void FreeSplineFitter(spline_fitter* fitter) { TARVO_DEALLOCATE(fitter); }

curve2* IterativeSplineFit(spline_fitter* fitter, uint32_t flags, int32_t degree, float tolerance,
                           float jumpTolerance, float creaseTolerance, const float* samples,
                           int32_t dimension, int32_t sampleCount, float timeStep,
                           const TypeDefinition* encoding, int32_t sizeBudget, bool* achieved, int32_t* size)
{
    SetIfGiven(achieved, false);
    SetIfGiven(size, -1);
    if (encoding == nullptr)
        encoding = DaK32fC32fType;
    if (!FitArgumentsFit(fitter, flags, degree, tolerance, jumpTolerance, creaseTolerance, samples, dimension,
                         sampleCount, timeStep, encoding))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryCurves);
        return nullptr;
    }
    uint64_t floats = uint64_t(dimension) * uint64_t(sampleCount);
    auto* working = static_cast<float*>(TARVO_ALLOCATE(4, floats * sizeof(float), MemoryUsageWorking));
    if (working == nullptr)
        return nullptr;
    std::memcpy(working, samples, floats * sizeof(float));
    PrepareSamplesForEncoding(encoding, dimension, sampleCount, working);
    fit_job job = {fitter,
                   flags,
                   degree,
                   double(tolerance) * double(tolerance),
                   double(jumpTolerance) * double(jumpTolerance),
                   double(creaseTolerance) * double(creaseTolerance),
                   samples,
                   working,
                   dimension,
                   sampleCount,
                   timeStep,
                   encoding};
    fit_outcome outcome = RunFitPasses(job, sizeBudget);
    TARVO_DEALLOCATE(working);
    SetIfGiven(achieved, outcome.Achieved);
    SetIfGiven(size, outcome.Achieved ? outcome.Size : -1);
    return outcome.Curve;
}

float QuaternionToleranceForDegrees(float degrees)
{
    if (!(degrees >= 0.0f) || degrees > kLargestAngle)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryCurves);
        return 0.0f;
    }
    float angle = degrees < kFullTurnDegrees ? degrees : kFullTurnDegrees;
    float radians = 3.1415927f * angle * 0.0055555557f;
    // 1 - cos(x) as 2 sin^2(x / 2), in double: the float difference keeps few digits for the
    // tenths of a degree that orientation tolerances are.
    double half = std::sin(double(radians) / 4.0);
    return float(2.0 * half * half);
}

double MeasureCurveError(uint32_t flags, int32_t dimension, float timeStep, const curve2* curve,
                         int32_t sampleCount, const float* samples, const float* identityValue)
{
    if (curve == nullptr || (samples == nullptr && sampleCount > 0) || dimension < 1 ||
        dimension > CurveValueMaxDimension)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryCurves);
        return INFINITY;
    }
    double worst = 0.0;
    for (int32_t i = 0; i < sampleCount; ++i)
    {
        double e = CurveSampleError(flags, dimension, timeStep, curve, sampleCount, samples, identityValue,
                                    i);
        if (e > worst)
            worst = e;
    }
    return worst;
}

void SolveSplineControls(spline_fitter* fitter, int32_t dimension, int32_t degree, int32_t knotCount,
                         float* knots, int32_t sampleCount, const float* samples, float* controls)
{
    SolveControls(fitter, dimension, degree, knotCount, knots, sampleCount, samples, controls, false);
}

void FactorBandedCholesky(int32_t rowCount, int32_t width, float* band)
{
    for (int32_t r = 0; r < rowCount; ++r)
    {
        float* row = RowAt(band, width, r);
        for (int32_t m = 1; m < width; ++m)
        {
            const float* above = RowAt(band, width, r - m);
            float factor = above[m];
            for (int32_t c = 0; c + m < width; ++c)
                row[c] -= factor * above[c + m];
        }
        if (row[0] > kPivotFloor)
        {
            float reciprocal = 1.0f / std::sqrt(row[0]);
            row[0] = reciprocal;
            for (int32_t c = 1; c < width; ++c)
                row[c] *= reciprocal;
        }
    }
}

void SolveBandedCholesky(int32_t rowCount, int32_t width, const float* band, int32_t dimension, float* values)
{
    for (int32_t r = 0; r < rowCount; ++r)
    {
        const float* row = RowAt(band, width, r);
        if (!(row[0] > kPivotFloor))
            continue;
        float* y = RowAt(values, dimension, r);
        for (int32_t m = 1; m < width && m <= r; ++m)
        {
            float factor = RowAt(band, width, r - m)[m];
            const float* earlier = RowAt(values, dimension, r - m);
            for (int32_t c = 0; c < dimension; ++c)
                y[c] -= factor * earlier[c];
        }
        for (int32_t c = 0; c < dimension; ++c)
            y[c] *= row[0];
    }
    for (int32_t r = rowCount - 1; r >= 0; --r)
    {
        const float* row = RowAt(band, width, r);
        float* x = RowAt(values, dimension, r);
        if (!(row[0] > kPivotFloor))
        {
            // A control no sample reaches takes the one after it.
            if (r + 1 < rowCount)
                std::memcpy(x, RowAt(values, dimension, r + 1), sizeof(float) * size_t(dimension));
            continue;
        }
        for (int32_t m = 1; m < width && r + m < rowCount; ++m)
        {
            const float* later = RowAt(values, dimension, r + m);
            for (int32_t c = 0; c < dimension; ++c)
                x[c] -= row[m] * later[c];
        }
        for (int32_t c = 0; c < dimension; ++c)
            x[c] *= row[0];
    }
}
