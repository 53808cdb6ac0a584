// Periodic loops: the screw motion between two placements carries the start to the end over
// the duration, for turns of every size (near a half turn, tiny ones, none at all) and pure
// advances; the example of a quarter turn is exact.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "math_reference.h"
#include "rt/anim/tarvo_periodic_loop.h"
#include "rt/math/tarvo_math.h"

namespace {

const float kPi = 3.14159265f;

void ExpectVector(const float* got, float x, float y, float z, float tolerance, const char* what)
{
    EXPECT_NEAR(got[0], x, tolerance) << what;
    EXPECT_NEAR(got[1], y, tolerance) << what;
    EXPECT_NEAR(got[2], z, tolerance) << what;
}

void AxisAngle(float* q, float x, float y, float z, float angle)
{
    float axis[3] = {x, y, z};
    Vec3NormalizeSafe(axis);
    QuaternionFromAxisAngle(q, axis, angle);
}

// Advancing the start over the duration lands on the end, within a tolerance that grows
// with the distance covered.
void ExpectLoopReachesTheEnd(const float* startPosition, const float* startOrientation,
                             const float* endPosition, const float* endOrientation, float duration,
                             const char* what)
{
    periodic_loop loop;
    PeriodicLoopFromPlacements(startPosition, startOrientation, endPosition, endOrientation, duration, &loop);
    for (float v : {loop.Radius, loop.dAngle, loop.dZ, loop.Axis[0], loop.BasisX[0], loop.BasisY[0]})
        ASSERT_TRUE(std::isfinite(v)) << what;
    float position[3] = {startPosition[0], startPosition[1], startPosition[2]};
    float orientation[4] = {startOrientation[0], startOrientation[1], startOrientation[2],
                            startOrientation[3]};
    AdvanceAlongPeriodicLoop(&loop, duration > 0.0f ? duration : 1.0f, position, orientation);
    float d[3];
    Vec3Sub(d, endPosition, startPosition);
    float tolerance = 2e-4f * (1.0f + Vec3Length(d));
    ExpectVector(position, endPosition[0], endPosition[1], endPosition[2], tolerance, what);
    EXPECT_LT(QuaternionDistance(orientation, ToQuaterniond(endOrientation)), 1e-4) << what;
}

} // namespace

TEST(PeriodicLoop, AQuarterTurnAboutZAroundACentreAtY1)
{
    const float start[3] = {0.0f, 0.0f, 0.0f}, end[3] = {1.0f, 1.0f, 0.0f};
    const float still[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float quarter[4];
    AxisAngle(quarter, 0.0f, 0.0f, 1.0f, kPi / 2);
    periodic_loop loop;
    PeriodicLoopFromPlacements(start, still, end, quarter, 1.0f, &loop);
    ExpectVector(loop.Axis, 0.0f, 0.0f, 1.0f, 1e-6f, "axis");
    EXPECT_NEAR(loop.dAngle, kPi / 2, 1e-6f);
    EXPECT_NEAR(loop.dZ, 0.0f, 1e-6f);
    EXPECT_NEAR(loop.Radius, 1.0f, 1e-5f);
    ExpectVector(loop.BasisX, 0.0f, -1.0f, 0.0f, 1e-5f, "basis x");
    ExpectVector(loop.BasisY, 1.0f, 0.0f, 0.0f, 1e-5f, "basis y");
    float offset[3], rotation[3];
    PeriodicLoopOffsetAt(&loop, 0.0f, offset);
    ExpectVector(offset, 0.0f, 0.0f, 0.0f, 0.0f, "offset at 0");
    PeriodicLoopOffsetAt(&loop, 1.0f, offset);
    ExpectVector(offset, 1.0f, 1.0f, 0.0f, 1e-5f, "offset after the loop");
    PeriodicLoopRotationAt(&loop, 0.5f, rotation);
    ExpectVector(rotation, 0.0f, 0.0f, kPi / 4, 1e-6f, "rotation half way");

    // Without a duration the rates are per loop, and t counts loops.
    periodic_loop perLoop;
    PeriodicLoopFromPlacements(start, still, end, quarter, 0.0f, &perLoop);
    EXPECT_NEAR(perLoop.dAngle, kPi / 2, 1e-6f);
    periodic_loop slow;
    PeriodicLoopFromPlacements(start, still, end, quarter, 4.0f, &slow);
    EXPECT_NEAR(slow.dAngle, kPi / 8, 1e-6f);
    EXPECT_EQ(slow.Radius, loop.Radius);
}

TEST(PeriodicLoop, HalfTurnsPureAdvancesAndLoopsWithoutATurn)
{
    const float still[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float start[3] = {0.0f, 0.0f, 0.0f};
    // A half turn: the centre is the middle of the chord.
    float half[4];
    AxisAngle(half, 0.0f, 0.0f, 1.0f, kPi);
    const float across[3] = {2.0f, 0.0f, 0.0f};
    periodic_loop loop;
    PeriodicLoopFromPlacements(start, still, across, half, 1.0f, &loop);
    EXPECT_NEAR(loop.Radius, 1.0f, 1e-5f);
    ExpectVector(loop.BasisX, -1.0f, 0.0f, 0.0f, 1e-5f, "half turn basis x");
    ExpectLoopReachesTheEnd(start, still, across, half, 1.0f, "half turn");

    // A pure advance along the axis: no circle, no bases, a straight line.
    float turn[4];
    AxisAngle(turn, 0.0f, 1.0f, 0.0f, 0.7f);
    const float up[3] = {0.0f, 3.0f, 0.0f};
    PeriodicLoopFromPlacements(start, still, up, turn, 2.0f, &loop);
    EXPECT_EQ(loop.Radius, 0.0f);
    ExpectVector(loop.BasisX, 0.0f, 0.0f, 0.0f, 0.0f, "advance basis x");
    ExpectVector(loop.BasisY, 0.0f, 0.0f, 0.0f, 0.0f, "advance basis y");
    EXPECT_NEAR(loop.dZ, 1.5f, 1e-6f);
    float offset[3];
    PeriodicLoopOffsetAt(&loop, 1.0f, offset);
    ExpectVector(offset, 0.0f, 1.5f, 0.0f, 1e-6f, "advance half way");

    // Equal orientations have no axis to turn about: the loop is the straight displacement.
    const float ahead[3] = {1.0f, 2.0f, 2.0f};
    PeriodicLoopFromPlacements(start, turn, ahead, turn, 1.0f, &loop);
    EXPECT_EQ(loop.dAngle, 0.0f);
    EXPECT_EQ(loop.Radius, 0.0f);
    EXPECT_NEAR(loop.dZ, 3.0f, 1e-5f);
    ExpectLoopReachesTheEnd(start, turn, ahead, turn, 1.0f, "no turn");
    PeriodicLoopFromPlacements(start, turn, start, turn, 1.0f, &loop);
    for (float v : {loop.Radius, loop.dAngle, loop.dZ, loop.Axis[0], loop.Axis[1], loop.Axis[2]})
        EXPECT_EQ(v, 0.0f);

    periodic_loop cleared;
    ClearPeriodicLoop(&cleared);
    float rotation[3];
    for (float t : {0.0f, 1.0f, -3.5f})
    {
        PeriodicLoopOffsetAt(&cleared, t, offset);
        PeriodicLoopRotationAt(&cleared, t, rotation);
        ExpectVector(offset, 0.0f, 0.0f, 0.0f, 0.0f, "cleared offset");
        ExpectVector(rotation, 0.0f, 0.0f, 0.0f, 0.0f, "cleared rotation");
    }
}

TEST(PeriodicLoop, RandomPlacementPairsReachTheirEnd)
{
    RandomFloats random(2024);
    // Turn angles: any, near a half turn either side (within and just past where the centre is
    // taken as the chord's middle), tiny, and none.
    for (int i = 0; i < 400; ++i)
    {
        float startOrientation[4], turn[4], endOrientation[4];
        random.UnitQuaternion(startOrientation);
        float axis[3];
        random.Fill(axis, 3, -1.0f, 1.0f);
        float angle;
        switch (i % 5)
        {
        case 0:
            angle = random.Uniform(0.05f, 6.2f);
            break;
        case 1:
            angle = kPi + (i % 2 ? 1.0f : -1.0f) * random.Uniform(0.0f, 2e-4f);
            break;
        case 2:
            angle = random.Uniform(1e-3f, 1e-2f);
            break;
        case 3:
            angle = random.Uniform(-0.5f, 0.5f) * 1e-6f;
            break;
        default:
            angle = random.Uniform(0.2f, 3.0f);
            break;
        }
        AxisAngle(turn, axis[0], axis[1], axis[2], angle);
        MultiplyQuaternions(endOrientation, startOrientation, turn);
        float startPosition[3], endPosition[3];
        random.Fill(startPosition, 3);
        random.Fill(endPosition, 3);
        if (i % 5 == 4) // a pure advance along the turn's axis, in the start frame
        {
            float along[3] = {axis[0], axis[1], axis[2]};
            Vec3NormalizeSafe(along);
            Vec3Scale(along, random.Uniform(-2.0f, 2.0f));
            RotateVectorByQuaternion(along, startOrientation);
            for (int k = 0; k < 3; ++k)
                endPosition[k] = startPosition[k] + along[k];
        }
        float duration = i % 3 == 0 ? 0.0f : random.Uniform(0.5f, 3.0f);
        SCOPED_TRACE(::testing::Message() << "pair " << i << ", angle " << angle);
        ExpectLoopReachesTheEnd(startPosition, startOrientation, endPosition, endOrientation, duration,
                                "pair");
    }
}
