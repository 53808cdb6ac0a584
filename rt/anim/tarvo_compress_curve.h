#pragma once
// Curve compression: one run of uniformly timed samples becomes the smallest curve2 that
// represents it acceptably. A float B-spline is fitted first (the base fit); samples that do
// not move become an identity or a constant curve; otherwise the samples are refitted in each
// candidate encoding the caller offers, and a candidate is kept when it is smaller than the
// best curve so far and meets the tolerance (or, when the caller allows it and even the base
// fit missed the tolerance, when its error grows less than its size shrinks).

#include <cstdint>

#include "rt/anim/tarvo_bspline_solver.h"
#include "rt/anim/tarvo_curve.h"

#pragma pack(push, 4)
struct curve_fit_options
{
    int32_t Degree; // of every fit, 0 or more
    // Non-zero: samples within the tolerance of the identity value or of their first sample
    // become an identity or a constant curve.
    int32_t DetectFlatCurves;
    // Non-zero: when the base fit misses the tolerance, a smaller candidate that misses it too
    // may be kept by the error-ratio rule.
    int32_t AcceptOverToleranceCandidates;
    float Tolerance; // 0 or more
    float JumpTolerance; // 0 or more when the fit flags place jump knots
    float CreaseTolerance; // 0 or more when the fit flags place crease knots
    const TypeDefinition* const* CandidateEncodings; // tried in order; DaK32fC32f is passed over
    int32_t CandidateCount;
    const TypeDefinition* ConstantEncoding; // for a curve that holds one value
    const TypeDefinition* IdentityEncoding; // for a curve that holds the identity value
    const float* IdentityValue; // dimension floats, or null: nothing counts as the identity
};
#pragma pack(pop)

// Wider samples are refused.
constexpr int32_t CompressedCurveMaxDimension = 15;

bool CheckCurveFitOptions(const curve_fit_options* options, uint32_t fitFlags);

// The smallest acceptable curve of `sampleCount` samples of `dimension` floats, `timeStep`
// seconds apart, as one block to free with FreeResultMemory; its knots are in seconds from the
// first sample. Null, with the parameter check in the log, for a dimension outside 1 to
// CompressedCurveMaxDimension, options that fail CheckCurveFitOptions or missing samples; null
// too when the base fit or a flat curve cannot be built. achieved (optional) receives whether
// the base fit met the tolerance over every sample, or true for an identity or constant result.
curve2* CompressSampledCurve(spline_fitter* fitter, uint32_t fitFlags, const curve_fit_options* options,
                             const float* samples, int32_t dimension, int32_t sampleCount, float timeStep,
                             bool* achieved);

// Fewer than two samples: a constant of the sample, or the identity when there is none or
// it lies within the tolerance of the identity value.
curve2* CompressFewSamples(uint32_t fitFlags, const curve_fit_options* options, const float* samples,
                           int32_t dimension, int32_t sampleCount);
