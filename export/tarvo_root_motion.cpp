/*
 * Takes a placement or a steady motion out of sampled root tracks, in place, with three floats per
 * position and four per orientation, the scalar part last. Moving to the origin undoes the first
 * sample's placement on every sample. Extracting constant motion compares only the first and last
 * samples, then removes either a straight displacement or a periodic loop from the whole track.
 * Both overwrite their input, so whatever is needed from the original samples is copied out
 * beforehand.
 */
#include "export/tarvo_root_motion.h"

#include <cmath>

#include "rt/anim/tarvo_periodic_loop.h"
#include "rt/math/tarvo_math.h"

namespace {

constexpr float kNoScaleShear[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr float kNoTurn[4] = {0, 0, 0, 1};

// The inverse of a placement without scale, applied to one sample.
void TakeOut(const Transform& placement, float* position, float* orientation)
{
    const float* turn = placement.Orientation;
    // The conjugate is the inverse only for a unit quaternion, so the placement's orientation must
    // be normalised.
    const float undo[4] = {-turn[0], -turn[1], -turn[2], turn[3]};
    // The position is subtracted before the turn is undone, the reverse of how a placement
    // applies. With a placement at (5, 0, 0) turned 90 degrees about z, the sample (5, 1, 0)
    // becomes (0, 1, 0) and then (1, 0, 0).
    Vec3Sub(position, position, placement.Position);
    RotateVectorByQuaternion(position, undo);
    MultiplyConjugateQuaternion(orientation, turn, orientation);
}

constexpr float kSmallestLength = 0.00001f;

// Scaled to unit length, or all zero when it is about zero.
void NormaliseOrZero(float* values, int count)
{
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += values[i] * values[i];
    const float length = ScalarSqrt(sum);
    for (int i = 0; i < count; ++i)
        values[i] = length > kSmallestLength ? values[i] / length : 0.0f;
}

// The turn from start to end about each axis alone; within its tolerance that axis's part is
// dropped from both ends. True when some axis turns beyond its tolerance.
bool DropTurnsWithinTolerance(float* start, float* end, const float* tolerances)
{
    float difference[4];
    MultiplyConjugateQuaternion(difference, start, end);
    bool turns = false;
    for (int k = 0; k < 3; ++k)
    {
        // One vector component paired with the scalar part gives the turn about that axis alone.
        // If both are about zero, the pair becomes zero and the angle is zero.
        float part[2] = {difference[k], difference[3]};
        NormaliseOrZero(part, 2);
        const float angle = 2.0f * std::atan2(part[0], part[1]);
        // The cosine ignores the turn's direction and whole turns, so a quaternion and its
        // negation give the same result. A tolerance of 0.01 drops turns up to about 8 degrees.
        // Clearing a component leaves both ends off unit length, so the caller must normalise them
        // again.
        if (1.0f - std::cos(angle) <= tolerances[k])
            start[k] = end[k] = 0.0f;
        else
            turns = true;
    }
    return turns;
}

void TakeOutDisplacement(uint32_t sampleCount, float* positions, const float* displacement)
{
    // Needs at least two samples, or the divisor is zero. With five samples and a displacement of
    // 8, the amounts removed are 0, 2, 4, 6 and 8.
    for (uint32_t i = 0; i < sampleCount; ++i)
        Vec3AddScaled(positions + 3 * i, -float(i) / float(sampleCount - 1), displacement);
}

void TakeOutLoop(const periodic_loop* loop, float duration, uint32_t sampleCount, const float* start,
                 float* positions, float* orientations)
{
    Transform running;
    ResetTransform(&running);
    for (int i = 0; i < 4; ++i)
        running.Orientation[i] = start[i];
    const float step = duration / float(sampleCount - 1);
    for (uint32_t i = 0; i < sampleCount; ++i)
    {
        // Taken out before advancing, so sample i loses i steps of the loop and the first loses
        // only the starting orientation.
        TakeOut(running, positions + 3 * i, orientations + 4 * i);
        AdvanceAlongPeriodicLoop(loop, step, running.Position, running.Orientation);
    }
}

} // namespace

Transform MoveToOriginPlacement(const settings_item* item, const float* position, const float* orientation)
{
    float turn[4] = {orientation[0], orientation[1], orientation[2], orientation[3]};
    const float length = ScalarSqrt(turn[0] * turn[0] + turn[1] * turn[1] + turn[2] * turn[2] +
                                    turn[3] * turn[3]);
    // A length that is not a number fails the test too and gives the identity turn.
    for (int i = 0; i < 4; ++i)
        turn[i] = length >= 0.0001f ? turn[i] / length : kNoTurn[i];
    Transform placement;
    AssignTransformAndFlags(&placement, position, turn, kNoScaleShear);
    return placement;
}

Transform MoveSamplesToOrigin(const settings_item* item, uint32_t sampleCount, float* positions,
                              float* orientations)
{
    Transform placement;
    ResetTransform(&placement);
    if (sampleCount == 0)
        return placement;
    // Kept as a copy, because the loop's first pass overwrites the sample it was read from.
    placement = MoveToOriginPlacement(item, positions, orientations);
    for (uint32_t i = 0; i < sampleCount; ++i)
        TakeOut(placement, positions + 3 * i, orientations + 4 * i);
    return placement;
}

bool ExtractConstantMotion(float duration, uint32_t sampleCount, float* positions, float* orientations,
                           const float* positionTolerances, const float* rotationTolerances,
                           float* displacement, periodic_loop* loop)
{
    // Returns before displacement and loop are written, so the caller must not read them unless it
    // set them itself.
    if (sampleCount < 2)
        return false;
    float firstPosition[3], lastPosition[3];
    Vec3Copy(firstPosition, positions);
    Vec3Copy(lastPosition, positions + 3 * (sampleCount - 1));
    float first[4], last[4];
    for (int i = 0; i < 4; ++i)
    {
        first[i] = orientations[i];
        last[i] = orientations[4 * (sampleCount - 1) + i];
    }
    // Must come before the two normalisations, which restore unit length after components were
    // cleared.
    const bool turns = DropTurnsWithinTolerance(first, last, rotationTolerances);
    NormaliseOrZero(first, 4);
    NormaliseOrZero(last, 4);
    for (int k = 0; k < 3; ++k)
    {
        // Snapping the end to the start makes the displacement on this axis exactly zero, so small
        // drift stays in the samples.
        if (ScalarAbs(firstPosition[k] - lastPosition[k]) < positionTolerances[k])
            lastPosition[k] = firstPosition[k];
    }
    if (!turns)
    {
        Vec3Sub(displacement, lastPosition, firstPosition);
        ClearPeriodicLoop(loop);
        TakeOutDisplacement(sampleCount, positions, displacement);
        return false;
    }
    Vec3Zero(displacement);
    // Built from the adjusted ends, not the raw samples, so that differences within tolerance do
    // not shape the loop.
    PeriodicLoopFromPlacements(firstPosition, first, lastPosition, last, duration, loop);
    TakeOutLoop(loop, duration, sampleCount, first, positions, orientations);
    return true;
}
