/*
 * Advances a control's clock lazily and computes its eased weight. Reading the clock or the loop
 * state goes through LocalClockOfControl, which applies the pending delta, clears it and lets
 * NormalizeControlLoop turn an overrun into loop steps. The weight is a separate path: it reads
 * the flags, the global clock and the ease ranges and changes nothing, so it does not depend on
 * the pending delta.
 */
#include "rt/anim/tarvo_animation_control.h"

#include "rt/math/tarvo_math.h"

namespace {

constexpr float kShapeUnit = 0.003921569f; // 1/255

bool IsNumber(float x) { return x == x; }

int32_t HeldToI32(int64_t value)
{
    return value < INT32_MIN ? INT32_MIN : (value > INT32_MAX ? INT32_MAX : int32_t(value));
}

// Maps bytes to roughly 0 to 1; 128 becomes about 0.502.
void ShapeValues(const uint8_t* shape, float* controls)
{
    for (int k = 0; k < 4; ++k)
        controls[k] = float(shape[k]) * kShapeUnit;
}

// Eases out before it eases in: the ease-out, a straight line from its last value to the
// ease-in's first, the ease-in, then 1.
float EaseOutThenIn(const animation_control* c, float x, const float* in, const float* out)
{
    if (x <= c->EaseOutEnd)
        return EvaluateEaseCurve(c->EaseOutStart, x, c->EaseOutEnd, out);
    if (x <= c->EaseInStart)
    {
        // The two tests above leave x past EaseOutEnd and not past EaseInStart, so the divisor is
        // greater than zero.
        float t = (x - c->EaseOutEnd) / (c->EaseInStart - c->EaseOutEnd);
        return (1.0f - t) * out[3] + t * in[0];
    }
    if (x <= c->EaseInEnd)
        return EvaluateEaseCurve(c->EaseInStart, x, c->EaseInEnd, in);
    return 1.0f;
}

} // namespace

float LocalClockOfControl(animation_control* control)
{
    if (control->PendingDelta == 0.0f || !IsNumber(control->PendingDelta))
        return control->LocalClock;
    control->LocalClock += control->PendingDelta * control->Speed;
    bool endless = control->LoopCount == 0;
    // The clock moves into another loop only if one exists in that direction. Otherwise it stays
    // below 0 or past the duration, and ClampedLocalClockOfControl hides the excess.
    if (control->LocalClock < 0.0f)
    {
        if (endless || control->LoopIndex > 0)
            NormalizeControlLoop(control);
    }
    else if (control->LocalClock >= control->LocalDuration)
    {
        // Widened to 64 bits so that subtracting 1 cannot overflow for the lowest LoopCount.
        if (endless || control->LoopIndex < int64_t{control->LoopCount} - 1)
            NormalizeControlLoop(control);
    }
    control->PendingDelta = 0.0f;
    return control->LocalClock;
}

float ClampedLocalClockOfControl(animation_control* control)
{
    float clock = LocalClockOfControl(control);
    // Written as a negated test so that a clock that is not a number also gives 0.
    if (!(clock >= 0.0f))
        return 0.0f;
    return clock > control->LocalDuration ? control->LocalDuration : clock;
}

void LoopStateOfControl(animation_control* control, int32_t* loopsBefore, int32_t* loopsAfter)
{
    // Runs first because applying the delta may change LoopIndex, which the answers below depend
    // on.
    LocalClockOfControl(control);
    if (control->ControlFlags & ClampLoopsFlag)
    {
        *loopsBefore = *loopsAfter = 0;
        return;
    }
    if (control->LoopCount == 0)
    {
        *loopsBefore = *loopsAfter = 1;
        return;
    }
    *loopsBefore = control->LoopIndex > 0;
    *loopsAfter = control->LoopIndex < int64_t{control->LoopCount} - 1;
}

float LocalDurationOfControl(const animation_control* control) { return control->LocalDuration; }

float SpeedOfControl(const animation_control* control) { return control->Speed; }

float EffectiveWeightOfControl(const animation_control* control)
{
    if (!(control->ControlFlags & ActiveFlag))
        return 0.0f;
    return EaseMultiplierOfControl(control) * control->ControlWeight;
}

float EaseMultiplierOfControl(const animation_control* control)
{
    float x = control->GlobalClock, in[4], out[4];
    ShapeValues(control->EaseInShape, in);
    ShapeValues(control->EaseOutShape, out);
    bool easeIn = (control->ControlFlags & EaseInFlag) != 0;
    bool easeOut = (control->ControlFlags & EaseOutFlag) != 0;
    // When the ease-in starts no earlier than the ease-out, the weight dips and returns, which
    // needs the joined curve. In the other order the ease-in wins up to its end, even where the
    // ranges overlap.
    if (easeIn && easeOut && control->EaseInStart >= control->EaseOutStart)
        return EaseOutThenIn(control, x, in, out);
    float m = 1.0f;
    if (easeOut && x >= control->EaseOutStart)
        m = EvaluateEaseCurve(control->EaseOutStart, x, control->EaseOutEnd, out);
    if (easeIn && x <= control->EaseInEnd)
        return EvaluateEaseCurve(control->EaseInStart, x, control->EaseInEnd, in);
    return m;
}

float EvaluateEaseCurve(float start, float clock, float end, const float* controls)
{
    float d = end - start, t;
    if (d == 0.0f || !IsNumber(d))
    {
        // No division is possible here, so the result steps from controls[0] to controls[3] at
        // start.
        t = clock >= start ? 1.0f : 0.0f;
    }
    else
    {
        t = (clock - start) / d;
        t = !(t >= 0.0f) ? 0.0f : (t > 1.0f ? 1.0f : t);
    }
    // With controls 0, 0, 1, 1, t = 0.25 gives 3 * 0.75 * 0.0625 + 0.015625 = 0.15625.
    float u = 1.0f - t;
    return u * u * u * controls[0] + 3.0f * u * u * t * controls[1] + 3.0f * u * t * t * controls[2] +
           t * t * t * controls[3];
}

void NormalizeControlLoop(animation_control* control)
{
    // A loop without length holds no whole loops to move (the quotient would not be a number).
    if (!(control->LocalDuration > 0.0f))
        return;
    float clock = control->LocalClock;
    int64_t loop = int64_t{control->LoopIndex} + TruncateToInt32(clock / control->LocalDuration);
    // Truncation rounds towards zero, but a negative clock belongs to an earlier loop: at duration
    // 2, a clock of -0.5 gives 0 - 1, one loop back, and the clock becomes 1.5.
    if (clock < 0.0f)
        loop -= 1;
    int64_t n = HeldToI32(loop);
    if (control->LoopCount != 0)
    {
        int64_t last = int64_t{control->LoopCount} - 1;
        // The upper bound comes first, so a negative LoopCount still ends at loop 0.
        n = n > last ? last : n;
        n = n < 0 ? 0 : n;
    }
    if (n == control->LoopIndex)
        return;
    // Only the loops really moved are taken off. With duration 2, three loops, index 0 and clock
    // 11, loop 5 is held to 2 and the clock becomes 7, still past the end.
    control->LocalClock -= float(n - control->LoopIndex) * control->LocalDuration;
    control->LoopIndex = int32_t(n);
}
