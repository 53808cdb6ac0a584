#pragma once
// The playback state of one animation on a model: the clock within the current loop, the
// speed at which elapsed time advances it, the loop it is in of how many, and a weight shaped
// by an ease-in and an ease-out curve. Elapsed time arrives as a pending delta, applied on the
// next read of the local clock. The owner of a control sets its fields; these operations only
// read it, and move the clock between loops.

#include <cstdint>

enum : uint32_t
{
    ActiveFlag = 1, // the control contributes
    EaseInFlag = 8,
    EaseOutFlag = 16,
    ClampLoopsFlag = 32, // report no loop before or after the current one
};

struct animation_control
{
    uint32_t ControlFlags;
    float GlobalClock; // what the ease ranges are measured against
    float PendingDelta; // elapsed time not yet applied to LocalClock
    float LocalClock; // 0 to LocalDuration, beyond when no further loop exists that way
    float Speed; // local time per unit of elapsed time; negative plays backwards
    float LocalDuration; // of one loop
    int32_t LoopIndex;
    int32_t LoopCount; // 0: endless
    float ControlWeight;
    float EaseInStart, EaseInEnd;
    uint8_t EaseInShape[4]; // the ease curve's four control values in units of 1/255
    float EaseOutStart, EaseOutEnd;
    uint8_t EaseOutShape[4];
};

// Applies the pending delta and returns the clock.
float LocalClockOfControl(animation_control* control);
// The same, held to 0 .. LocalDuration (0 for not a number).
float ClampedLocalClockOfControl(animation_control* control);
// Whether loops exist before and after the current one (1 or 0), after the pending delta.
void LoopStateOfControl(animation_control* control, int32_t* loopsBefore, int32_t* loopsAfter);
float LocalDurationOfControl(const animation_control* control);
float SpeedOfControl(const animation_control* control);
// The ease multiplier times the weight; 0 for an inactive control.
float EffectiveWeightOfControl(const animation_control* control);
float EaseMultiplierOfControl(const animation_control* control);
// The cubic Bezier of the four control values over start .. end at clock (held to the range;
// a range of no length gives 1 from its start on).
float EvaluateEaseCurve(float start, float clock, float end, const float* controls);
// Moves whole loops between LocalClock and LoopIndex, within LoopCount when there is one.
// Nothing moves while the loop has no length.
void NormalizeControlLoop(animation_control* control);
