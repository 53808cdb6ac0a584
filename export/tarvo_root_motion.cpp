#include "export/tarvo_root_motion.h"

#include "rt/math/tarvo_math.h"

namespace {

constexpr float kNoScaleShear[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr float kNoTurn[4] = {0, 0, 0, 1};

// The inverse of a placement without scale, applied to one sample.
void TakeOut(const Transform& placement, float* position, float* orientation)
{
    const float* turn = placement.Orientation;
    const float undo[4] = {-turn[0], -turn[1], -turn[2], turn[3]};
    Vec3Sub(position, position, placement.Position);
    RotateVectorByQuaternion(position, undo);
    MultiplyConjugateQuaternion(orientation, turn, orientation);
}

} // namespace

Transform MoveToOriginPlacement(const settings_item* item, const float* position, const float* orientation)
{
    float turn[4] = {orientation[0], orientation[1], orientation[2], orientation[3]};
    const float length = ScalarSqrt(turn[0] * turn[0] + turn[1] * turn[1] + turn[2] * turn[2] +
                                    turn[3] * turn[3]);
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
    placement = MoveToOriginPlacement(item, positions, orientations);
    for (uint32_t i = 0; i < sampleCount; ++i)
        TakeOut(placement, positions + 3 * i, orientations + 4 * i);
    return placement;
}
