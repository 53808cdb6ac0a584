#pragma once
// What the SPU kind's callbacks share with the controlled animation's: the weight gate, the
// span of local clock a root-motion request covers, and a clock's place within its loop.

#include <cstdint>

#include "rt/anim/tarvo_controlled_animation.h"

// An attachment or bone of this weight or less contributes nothing.
constexpr float AttachmentWeightGate = 0.001f;

struct loop_motion_span
{
    float Start; // local clocks, Start <= End
    float End;
    float Duration; // of one loop
    float Weight; // the control's effective weight
    bool Inverse;
};

// The clocks the last `elapsed` seconds covered, in order (a backwards span flips inverse),
// cut to the loops that exist. False when the control adds no motion: no weight, a loop of
// no length, or a span wholly before the first or after the last loop.
bool LoopMotionSpanOf(animation_control* control, float elapsed, bool inverse, loop_motion_span* span);
// Root motion between two samples of the root added to the sums with weight: negated when
// inverse, turned by frame (null: not at all), then the position brought into the root's
// orientation at the first sample.
void AddRootMotionInFrame(float* positionDelta, float* rotationDelta, bool inverse, const float* frame,
                          const float* startOrientation, float weight, float* translationSum,
                          float* rotationSum);
// The whole loops before clock (held to the i32 range) and, in within, the clock's place in
// its loop, held to 0 .. duration. duration is above 0.
int64_t PlaceClockInLoop(float clock, float duration, float* within);
