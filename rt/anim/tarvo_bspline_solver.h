#pragma once
// Least-squares B-spline fitting. N uniformly timed samples of a D-dimensional value become a
// curve2 of a requested encoding whose every sample lies within a tolerance: knots are placed
// from the data, the controls solved through banded normal equations, the curve built and
// measured as it will be stored, and spans that still hold a sample out of tolerance are
// halved, pass after pass; knots that are not needed may then be removed again.
//
// Fitting time: sample i sits at t = i, so the samples span [0, N-1]. Curves leave the fitter
// with their knots in seconds, sample i at i * time step.

#include <cstdint>

#include "rt/anim/tarvo_curve.h"

// The fit flags, passed with every fit and on to curve compression.
enum : uint32_t
{
    // Samples and controls are quaternions; a sample's error is (1 - cos(half the angle))^2.
    FitOrientation = 0x01,
    // A sample whose step to a neighbour exceeds the jump tolerance gets d + 1 knots.
    FitJumpKnots = 0x02,
    // A sample whose second difference exceeds the crease tolerance gets d knots.
    FitCreaseKnots = 0x04,
    // d - 1 knots just after knot 0, at 0.125, 0.25, ... samples.
    FitExtraStartKnots = 0x10,
    // After every solve the first and last controls are the first and last samples.
    FitPinEnds = 0x20,
    // Once the tolerance is met, knots that are not needed are removed.
    FitKnotReduction = 0x40,
};

// The widest curve the export's fitting workers meet: parameter jobs reach 15 components,
// and jump knots take a fit towards its knot capacity, where every knot needs a control of
// the full width.
constexpr int32_t FittingWorkerMaxDimension = 16;

// The fitting state of one thread, sized once for its largest job and reused by every fit.
struct spline_fitter;

// Null when the block cannot be allocated, or when a maximum is out of range (degree 0 to 3,
// at least 2 samples, 1 to CurveValueMaxDimension components: fits are measured through the
// evaluator, which serves no more).
spline_fitter* NewSplineFitter(int32_t maxDegree, int32_t maxSampleCount, int32_t maxDimension);
void FreeSplineFitter(spline_fitter* fitter); // null is ignored

// Fits `sampleCount` samples of `dimension` floats, `timeStep` seconds apart, with a curve of
// the encoding (null: DaK32fC32f). A positive size budget stops the fit once a pass's curve
// is larger. Returns a block to free with FreeResultMemory: the curve of the last pass, even
// when the tolerance was not achieved (budget exceeded, knot capacity reached, or a span too
// narrow to split); null when the curve cannot be built. Degree, dimension and sample count
// beyond the fitter's maxima, fewer than 2 samples, and a time step or tolerance that is not
// a positive (or non-negative) finite number are refused with the parameter check. achieved
// (optional) says whether every sample of the returned curve lies within the tolerance;
// size (optional) is the curve's copy size when it does, -1 otherwise.
curve2* IterativeSplineFit(spline_fitter* fitter, uint32_t flags, int32_t degree, float tolerance,
                           float jumpTolerance, float creaseTolerance, const float* samples,
                           int32_t dimension, int32_t sampleCount, float timeStep,
                           const TypeDefinition* encoding, int32_t sizeBudget, bool* achieved, int32_t* size);

// The orientation tolerance of an angle in degrees, 1 - cos(angle / 2). Angles beyond a full
// turn count as a full turn (the measure falls again past it); a negative or non-number
// angle is refused with the parameter check and gives 0.
float QuaternionToleranceForDegrees(float degrees);

// The largest sample error of a finished curve over all `sampleCount` samples, sample i at
// time i * timeStep: a squared distance, or with FitOrientation (1 - cos(half the angle))^2.
// Computed in double from the curve's float values; a missing curve or samples, or a
// dimension the evaluator does not serve, is refused with the parameter check (infinity).
double MeasureCurveError(uint32_t flags, int32_t dimension, float timeStep, const curve2* curve,
                         int32_t sampleCount, const float* samples, const float* identityValue);

// The least-squares controls (dimension floats per knot) of `knotCount` knots in fitting
// time. `knots` must have room for `degree` entries before it and after its last knot, which
// the solve fills with its extension. Takes its arguments on trust: degree, dimension, knot
// and sample counts within the fitter's maxima.
void SolveSplineControls(spline_fitter* fitter, int32_t dimension, int32_t degree, int32_t knotCount,
                         float* knots, int32_t sampleCount, const float* samples, float* controls);

// The banded Cholesky factorisation of a symmetric band of `rowCount` rows with `width`
// values each (the diagonal first), in place; `width` rows before row 0 must read as zero. A
// pivot not above 1e-5 is skipped and left as it was.
void FactorBandedCholesky(int32_t rowCount, int32_t width, float* band);
// Solves with the factor for `dimension` right-hand sides at once (row r's values at
// values + r * dimension), in place. A row whose pivot was skipped takes the row after it.
void SolveBandedCholesky(int32_t rowCount, int32_t width, const float* band, int32_t dimension,
                         float* values);
