#include "rt/anim/tarvo_bspline_buffers.h"

#include <cstring>

#include "rt/anim/tarvo_bspline.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/base/tarvo_assert.h"
#include "rt/base/tarvo_log.h"
#include "rt/math/tarvo_math.h"

namespace {

struct window
{
    int32_t Dimension;
    float* Knots;
    float* Controls;
    const float* Identity;
};

float* ControlAt(const window& w, int32_t entry) { return w.Controls + int64_t{entry} * w.Dimension; }

void CopyFloats(float* to, const float* from, int32_t count)
{
    if (count > 0)
        std::memcpy(to, from, sizeof(float) * size_t(count));
}

void RepeatEntry(const window& w, int32_t to, int32_t from)
{
    w.Knots[to] = w.Knots[from];
    CopyFloats(ControlAt(w, to), ControlAt(w, from), w.Dimension);
}

void IdentityEntry(const window& w, int32_t at, float knot)
{
    w.Knots[at] = knot;
    if (w.Identity != nullptr)
        CopyFloats(ControlAt(w, at), w.Identity, w.Dimension);
    else
        std::memset(ControlAt(w, at), 0, sizeof(float) * size_t(w.Dimension > 0 ? w.Dimension : 0));
}

void CurveEntry(const window& w, int32_t at, const curve2* curve, int32_t knot, float shift)
{
    w.Knots[at] = ReadCurveKnot(curve, knot, ControlAt(w, at), w.Identity) + shift;
}

// A neighbour without knots to walk continues like the identity.
bool HoldsNoKnots(const curve2* curve) { return IsIdentityCurve(curve) || CountCurveKnots(curve) <= 0; }

// The last knot of a curve that is walked round and round: its final knot starts the next lap.
int32_t LastLapKnot(const curve2* curve)
{
    int32_t count = CountCurveKnots(curve);
    return count >= 2 ? count - 2 : 0;
}

// Entries 0 ... first-1, before the first one read from the curve.
void FillBefore(const window& w, const curve2* before, int32_t first, float durationBefore)
{
    if (before == nullptr)
    {
        for (int32_t i = 0; i < first; ++i)
            RepeatEntry(w, i, first);
        return;
    }
    if (HoldsNoKnots(before))
    {
        float start = w.Knots[first];
        for (int32_t i = 0; i < first; ++i)
            IdentityEntry(w, i, start - float(first - i) * durationBefore);
        return;
    }
    int32_t lapEnd = LastLapKnot(before);
    int32_t knot = lapEnd;
    float shift = -durationBefore;
    for (int32_t i = first - 1; i >= 0; --i)
    {
        CurveEntry(w, i, before, knot, shift);
        if (knot == 0)
        {
            knot = lapEnd;
            shift -= durationBefore;
        }
        else
        {
            --knot;
        }
    }
}

// Entries from ... count-1, after the last one filled (whose knot is previousKnot).
void FillAfter(const window& w, const curve2* after, int32_t from, int32_t count, float previousKnot,
               float duration, float durationAfter)
{
    if (after == nullptr)
    {
        for (int32_t i = from; i < count; ++i)
            RepeatEntry(w, i, from - 1);
        return;
    }
    if (HoldsNoKnots(after))
    {
        for (int32_t i = from; i < count; ++i)
            IdentityEntry(w, i, previousKnot + float(i - from + 1) * durationAfter);
        return;
    }
    int32_t lapEnd = LastLapKnot(after);
    int32_t knot = 0;
    float shift = duration;
    for (int32_t i = from; i < count; ++i)
    {
        CurveEntry(w, i, after, knot, shift);
        if (knot == lapEnd)
        {
            knot = 0;
            shift += durationAfter;
        }
        else
        {
            ++knot;
        }
    }
}

void CopyValue(float* out, const float* value, int32_t dimension)
{
    if (value != nullptr)
        CopyFloats(out, value, dimension);
}

// The window of BuildCurveWindow; inside the curve only the first `usedControls` controls
// are decoded (a kernel reads d + 1 of the 2d).
bool AssembleWindow(int32_t dimension, const curve2* before, const curve2* curve, const curve2* after,
                    float durationBefore, float duration, float durationAfter, int32_t knotIndex,
                    float* knotBuffer, float* controlBuffer, const float** knotsOut,
                    const float** controlsOut, const float* identityValue, bool allControls)
{
    const window w = {dimension, knotBuffer, controlBuffer, identityValue};
    int32_t degree = GetCurveDegree(curve);
    // The buffers are sized for the kernels' degrees; callers refuse the others first.
    TARVO_ASSERT(degree <= BSplineMaxDegree);
    int32_t entries = degree > 0 ? 2 * degree : 1;
    *knotsOut = knotBuffer + degree;
    *controlsOut = ControlAt(w, degree);
    int32_t knotCount = CountCurveKnots(curve);
    if (knotCount <= 0)
    {
        for (int32_t i = 0; i < entries; ++i)
            IdentityEntry(w, i, 0.0f);
        return true;
    }
    // A curve after continues where this one's last knot stands, so that knot is not used.
    int32_t usable = after != nullptr && knotCount > 1 ? knotCount - 1 : knotCount;
    knotIndex = knotIndex < 0 ? 0 : (knotIndex >= knotCount ? knotCount - 1 : knotIndex);
    int32_t first = knotIndex - degree;
    if (first >= 0 && first + entries <= usable)
    {
        if (const curve_data_DaK32fC32f* spline = GetDaK32fC32fCurveData(curve))
        {
            *knotsOut = spline->Knots + knotIndex;
            *controlsOut = spline->Controls + int64_t{knotIndex} * dimension;
            return false;
        }
        if (allControls)
        {
            ReadCurveKnots(curve, first, entries, knotBuffer, controlBuffer, identityValue);
            return false;
        }
        ReadCurveKnots(curve, first, entries, knotBuffer, nullptr, identityValue);
        ReadCurveKnots(curve, first, degree + 1, nullptr, controlBuffer, identityValue);
        return false;
    }

    int32_t missing = first < 0 ? -first : 0;
    int32_t start = first < 0 ? 0 : first;
    int32_t read = usable - start;
    read = read < 0 ? 0 : (read > entries - missing ? entries - missing : read);
    if (read > 0)
        ReadCurveKnots(curve, start, read, knotBuffer + missing, ControlAt(w, missing), identityValue);
    else if (after == nullptr)
    {
        // Nothing to clamp to: the span's own knot stands in.
        CurveEntry(w, 0, curve, knotIndex, 0.0f);
        read = 1;
    }
    if (missing > 0)
        FillBefore(w, before, missing, durationBefore);
    int32_t filled = missing + read;
    float previousKnot = 0.0f;
    if (filled > 0)
        previousKnot = knotBuffer[filled - 1];
    else
        ReadCurveKnots(curve, usable - 1, 1, &previousKnot, nullptr, identityValue);
    FillAfter(w, after, filled, entries, previousKnot, duration, durationAfter);
    return true;
}

// The window a value is evaluated in, its quaternions aligned across a loop's seam.
struct evaluation_window
{
    float KnotBuffer[CurveWindowKnots];
    float ControlBuffer[CurveWindowControlFloats];
    const float* Knots;
    const float* Controls;
};

void PrepareEvaluationWindow(int32_t dimension, bool normalise, bool loopBefore, const curve2* curve,
                             bool loopAfter, float duration, int32_t knotIndex, const float* identityValue,
                             evaluation_window* window)
{
    const curve2* self = curve;
    bool outside = AssembleWindow(dimension, loopBefore ? self : nullptr, curve, loopAfter ? self : nullptr,
                                  duration, duration, duration, knotIndex, window->KnotBuffer,
                                  window->ControlBuffer, &window->Knots, &window->Controls, identityValue,
                                  false);
    // Controls from the other end of a loop may hold the other sign of the same rotation.
    if (outside && normalise && dimension == 4)
        AlignQuaternionSigns(uint32_t(GetCurveDegree(curve) + 1), window->ControlBuffer);
}

// AssembleWindow's test for a window inside a DaK32fC32f curve, on its counts alone. The curve
// is known to be readable.
bool SplineWindowInside(const curve2* curve, int32_t degree, int32_t dimension, bool loopAfter,
                        int32_t knotIndex, const float** knots, const float** controls)
{
    if (CurveDataAs<curve_data_header>(curve)->Format != CurveFormatDaK32fC32f)
        return false;
    const auto* spline = CurveDataAs<curve_data_DaK32fC32f>(curve);
    int64_t count = spline->KnotCount;
    int64_t usable = loopAfter && count > 1 ? count - 1 : count;
    int64_t entries = degree > 0 ? 2 * degree : 1;
    if (knotIndex < degree || knotIndex - degree + entries > usable)
        return false;
    *knots = spline->Knots + knotIndex;
    *controls = spline->Controls + int64_t{knotIndex} * dimension;
    return true;
}

} // namespace

bool BuildCurveWindow(int32_t dimension, const curve2* before, const curve2* curve, const curve2* after,
                      float durationBefore, float duration, float durationAfter, int32_t knotIndex,
                      float* knotBuffer, float* controlBuffer, const float** knotsOut,
                      const float** controlsOut, const float* identityValue)
{
    return AssembleWindow(dimension, before, curve, after, durationBefore, duration, durationAfter, knotIndex,
                          knotBuffer, controlBuffer, knotsOut, controlsOut, identityValue, true);
}

void CurveValueAtTime(int32_t dimension, bool normalise, bool loopBefore, const curve2* curve, bool loopAfter,
                      float duration, int32_t knotIndex, float t, float* out, const float* identityValue)
{
    // The window's buffers hold CurveValueMaxDimension floats per control, and the kernels
    // and out `dimension`: a curve of another width (a file can pair any curve with any
    // track) would be read or written past them.
    if (IsKeyframeCurve(curve) || dimension > CurveValueMaxDimension)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryBSplines);
        return;
    }
    if (IsIdentityCurve(curve))
    {
        CopyValue(out, identityValue, dimension);
        return;
    }
    if (GetCurveDimension(curve) != dimension)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryBSplines);
        return;
    }
    if (IsFlatCurve(curve))
    {
        ReadCurveKnot(curve, 0, out, identityValue);
        return;
    }
    if (CountCurveKnots(curve) <= 0)
    {
        CopyValue(out, identityValue, dimension);
        return;
    }
    int32_t degree = GetCurveDegree(curve);
    if (degree > BSplineMaxDegree)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryBSplines);
        return;
    }
    evaluation_window window;
    PrepareEvaluationWindow(dimension, normalise, loopBefore, curve, loopAfter, duration, knotIndex,
                            identityValue, &window);
    BSplineValue(degree, dimension, normalise, window.Knots, window.Controls, t, out);
}

void CurveValueAtTimeUnchecked(int32_t dimension, bool normalise, bool loopBefore, const curve2* curve,
                               bool loopAfter, float duration, int32_t knotIndex, float t, float* out,
                               const float* identityValue)
{
    int32_t degree = CurveDataAs<curve_data_header>(curve)->Degree;
    const float* knots;
    const float* controls;
    evaluation_window window;
    // Most spans of a float B-spline lie inside it, where the kernel reads its arrays in place.
    if (!SplineWindowInside(curve, degree, dimension, loopAfter, knotIndex, &knots, &controls))
    {
        PrepareEvaluationWindow(dimension, normalise, loopBefore, curve, loopAfter, duration, knotIndex,
                                identityValue, &window);
        knots = window.Knots;
        controls = window.Controls;
    }
    if (normalise)
        BSplineValueNormalisedUnchecked(degree, dimension, knots, controls, t, out);
    else
        BSplineValueUnchecked(degree, dimension, knots, controls, t, out);
}
