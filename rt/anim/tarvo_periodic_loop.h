#pragma once
// The motion of one loop of a looping animation that moves its model, as a screw motion in
// the frame of the start orientation: a rotation at a constant rate about Axis, a constant
// advance along it, and a circle of Radius across it. Root motion taken out of the root track
// along the loop is put back by advancing a placement along it.

#include "rt/tv2/tarvo_record_types.h"
#include "rt/tv2/tarvo_type_system.h"

#pragma pack(push, 4)
struct periodic_loop
{
    float Radius;
    float dAngle; // radians per second (per loop when no duration was given)
    float dZ; // advance along Axis, per second (per loop when no duration was given)
    float BasisX[3]; // from the circle's centre towards the start position
    float BasisY[3]; // Axis x BasisX
    float Axis[3];
};
#pragma pack(pop)

void ClearPeriodicLoop(periodic_loop* loop);
// The loop that carries the start placement to the end placement in duration seconds (0: per
// loop). Orientations are unit quaternions x, y, z, w. Without a turn the loop is a straight
// advance along the displacement.
void PeriodicLoopFromPlacements(const float* startPosition, const float* startOrientation,
                                const float* endPosition, const float* endOrientation, float duration,
                                periodic_loop* loop);
// Displacement and rotation vector (axis times angle) after t seconds, in the start frame.
void PeriodicLoopOffsetAt(const periodic_loop* loop, float t, float* offset);
void PeriodicLoopRotationAt(const periodic_loop* loop, float t, float* rotation);
// Moves the placement along the loop by t seconds, in place.
void AdvanceAlongPeriodicLoop(const periodic_loop* loop, float t, float* position, float* orientation);
