#include "rt/anim/tarvo_periodic_loop.h"

#include <cmath>
#include <cstring>

#include "rt/math/tarvo_math.h"

constinit const TypeDefinition PeriodicLoopType[] = {
    Member(Real32Member, "Radius"),
    Member(Real32Member, "dAngle"),
    Member(Real32Member, "dZ"),
    Member(Real32Member, "BasisX", nullptr, 3),
    Member(Real32Member, "BasisY", nullptr, 3),
    Member(Real32Member, "Axis", nullptr, 3),
    EndOfMembers(),
};

namespace {

constexpr float kPi = 3.1415927f;
// Below this the loop runs on a straight line: no circle, no bases.
constexpr float kSmallestRadius = 0.0001f;
// Within this of a half turn the centre is the middle of the chord.
constexpr float kHalfTurnTolerance = 1e-5f;

// Without a turn there is no axis to screw about: the loop is the straight advance along the
// displacement.
void StraightLoop(const float* displacement, periodic_loop* loop)
{
    ClearPeriodicLoop(loop);
    Vec3Copy(loop->Axis, displacement);
    loop->dZ = Vec3NormalizeSafe(loop->Axis);
}

// The bases of the circle that dPerp, the displacement across the axis, is a chord of.
void CircleBases(const float* dPerp, periodic_loop* loop)
{
    float centre[3];
    Vec3Copy(centre, dPerp);
    Vec3Scale(centre, 0.5f);
    Vec3Copy(loop->BasisY, dPerp);
    Vec3NormalizeSafe(loop->BasisY);
    Vec3Cross(loop->BasisX, loop->BasisY, loop->Axis);
    Vec3NormalizeSafe(loop->BasisX);
    if (std::fabs(loop->dAngle - kPi) > kHalfTurnTolerance)
    {
        float side = std::fabs(loop->dAngle) > kPi ? 1.0f : -1.0f;
        // Rounding takes the square below zero near a half turn, where the centre meets the chord.
        float fromChord = loop->Radius * loop->Radius - Vec3LengthSq(dPerp) * 0.25f;
        Vec3AddScaled(centre, side * std::sqrt(std::fmax(0.0f, fromChord)), loop->BasisX);
    }
    Vec3Copy(loop->BasisX, centre);
    Vec3Negate(loop->BasisX);
    Vec3NormalizeSafe(loop->BasisX);
    Vec3Cross(loop->BasisY, loop->Axis, loop->BasisX);
    Vec3NormalizeSafe(loop->BasisY);
}

void ScrewLoop(const float* relative, const float* displacement, periodic_loop* loop)
{
    ClearPeriodicLoop(loop);
    Vec3Copy(loop->Axis, relative);
    float sine = Vec3NormalizeSafe(loop->Axis);
    loop->dZ = Vec3Dot(displacement, loop->Axis);
    float dPerp[3];
    Vec3Copy(dPerp, displacement);
    Vec3AddScaled(dPerp, -loop->dZ, loop->Axis);
    loop->dAngle = float(2.0 * Atan2Forward(double(sine), double(relative[3])));
    // The chord of an arc of angle a on a circle of radius R has squared length
    // 2 R^2 (1 - cos a) = 4 R^2 sin^2(a / 2); the sine keeps its precision for small turns,
    // where 1 - cos a loses it all in single precision.
    float halfSine = std::sin(0.5f * loop->dAngle);
    float k = 4.0f * halfSine * halfSine;
    loop->Radius = k > 0.0f ? std::sqrt(Vec3LengthSq(dPerp) / k) : 0.0f;
    if (loop->Radius > kSmallestRadius)
        CircleBases(dPerp, loop);
}

} // namespace

void ClearPeriodicLoop(periodic_loop* loop) { std::memset(loop, 0, sizeof *loop); }

void PeriodicLoopFromPlacements(const float* startPosition, const float* startOrientation,
                                const float* endPosition, const float* endOrientation, float duration,
                                periodic_loop* loop)
{
    const float inverse[4] = {-startOrientation[0], -startOrientation[1], -startOrientation[2],
                              startOrientation[3]};
    float toStartFrame[9];
    Matrix3x3FromQuaternion(toStartFrame, inverse);
    float relative[4];
    MultiplyQuaternions(relative, inverse, endOrientation);
    float displacement[3];
    Vec3Sub(displacement, endPosition, startPosition);
    Mat3MulVec3(displacement, toStartFrame);

    if (Vec3Length(relative) <= NormalizeSafeThreshold)
        StraightLoop(displacement, loop);
    else
        ScrewLoop(relative, displacement, loop);
    if (duration > 0.0f)
    {
        loop->dAngle /= duration;
        loop->dZ /= duration;
    }
}

void PeriodicLoopOffsetAt(const periodic_loop* loop, float t, float* offset)
{
    float angle = t * loop->dAngle;
    float halfSine = std::sin(0.5f * angle);
    Vec3Zero(offset);
    Vec3AddScaled(offset, loop->dZ * t, loop->Axis);
    // cos a - 1, kept precise for the small angles of wide circles.
    Vec3AddScaled(offset, loop->Radius * (-2.0f * halfSine * halfSine), loop->BasisX);
    Vec3AddScaled(offset, loop->Radius * std::sin(angle), loop->BasisY);
}

void PeriodicLoopRotationAt(const periodic_loop* loop, float t, float* rotation)
{
    Vec3Copy(rotation, loop->Axis);
    Vec3Scale(rotation, t * loop->dAngle);
}

void AdvanceAlongPeriodicLoop(const periodic_loop* loop, float t, float* position, float* orientation)
{
    float offset[3];
    PeriodicLoopOffsetAt(loop, t, offset);
    RotateVectorByQuaternion(offset, orientation);
    Vec3AddScaled(position, 1.0f, offset);
    float turn[4];
    QuaternionFromAxisAngle(turn, loop->Axis, t * loop->dAngle);
    MultiplyQuaternions(orientation, orientation, turn);
}
