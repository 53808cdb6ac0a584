#pragma once
// The window of knots and controls a kernel reads around a time, and the value of a curve2
// at a time. Near an end of the curve the window is completed from outside it: clamped by
// repeating the end, from an identity curve, or continued from a neighbouring curve (the
// curve itself, for a loop).

#include <cstdint>

#include "rt/anim/tarvo_curve.h"

// The largest control CurveValueAtTime evaluates; wider curves are refused.
constexpr int32_t CurveValueMaxDimension = 16;
// What a window needs at the highest degree: 2d knots and 2d controls.
constexpr int32_t CurveWindowKnots = 8;
constexpr int32_t CurveWindowControlFloats = 6 * CurveValueMaxDimension;

// Fills the buffers (2d knots, 2d controls of `dimension` floats) for the span ending at
// knotIndex and points the out pointers where a kernel wants them. False when the window lies
// within the curve (and may point into a DaK32fC32f curve's own arrays); true when it was
// completed from outside. Arguments are taken on trust: the curves before and after have the
// dimension given.
bool BuildCurveWindow(int32_t dimension, const curve2* before, const curve2* curve, const curve2* after,
                      float durationBefore, float duration, float durationAfter, int32_t knotIndex,
                      float* knotBuffer, float* controlBuffer, const float** knotsOut,
                      const float** controlsOut, const float* identityValue);

// The curve's value at t, `dimension` floats, for the knot index FindCurveKnot gives for t;
// a loop continues the curve from itself, `duration` before and after. Keyframe curves, a
// dimension above CurveValueMaxDimension, one that is not the curve's (an identity curve
// yields the identity value of any) and a degree above 3 are refused with the parameter
// check and leave out untouched.
void CurveValueAtTime(int32_t dimension, bool normalise, bool loopBefore, const curve2* curve, bool loopAfter,
                      float duration, int32_t knotIndex, float t, float* out, const float* identityValue);

// CurveValueAtTime without its checks, for samplers that checked their curve once when they
// were chosen: a B-spline (neither keys nor flat) of degree 0 to 3 with knots, of a dimension
// the kernel tables hold (1 to 4 and 9), which is the curve's own.
void CurveValueAtTimeUnchecked(int32_t dimension, bool normalise, bool loopBefore, const curve2* curve,
                               bool loopAfter, float duration, int32_t knotIndex, float t, float* out,
                               const float* identityValue);
