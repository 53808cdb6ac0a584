/*
 * Takes root movement out of sampled positions and orientations and compares the rewritten samples
 * with values worked out by hand. One pair of functions moves the first sample to the origin and
 * returns the placement that was removed; the other takes out steady motion, either as a straight
 * displacement or as a periodic loop. The sample arrays are changed in place, so inputs and
 * expectations are kept apart. Orientations are quaternions in x, y, z, w order.
 */
#include "export/tarvo_root_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "rt/anim/tarvo_periodic_loop.h"

namespace {

// Sine and cosine of 45 degrees. A quaternion holds half the angle, so {0, 0, kHalf, kHalf} is a
// quarter turn about z.
const float kHalf = std::sqrt(0.5f);

void ExpectNear(const float* actual, const float* expected, int count)
{
    for (int i = 0; i < count; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6f) << i;
}

// An orientation is scaled to length 1, so {0, 0, 2, 0} becomes {0, 0, 1, 0}. One that is nearly
// zero, zero or not a number cannot be scaled usefully and becomes the identity.
TEST(MoveToOriginPlacement, KeepsPositionAndNormalisedTurnWithoutScale)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float Position[3];
        float Orientation[4];
        float ExpectedOrientation[4];
        // The flags tell which parts differ from the identity. An orientation replaced by the
        // identity does not set OrientationFlag, and a zero position does not set PositionFlag.
        uint32_t Flags;
    } cases[] = {
        {{5, 0, 2}, {0, 0, 0, 1}, {0, 0, 0, 1}, PositionFlag},
        {{0, 0, 0}, {0, 0, 2, 0}, {0, 0, 1, 0}, OrientationFlag},
        {{1, 2, 3}, {0, 0, 0.00005f, 0}, {0, 0, 0, 1}, PositionFlag},
        {{1, 2, 3}, {nan, 0, 0, 1}, {0, 0, 0, 1}, PositionFlag},
        {{0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}, 0},
    };
    for (const auto& c : cases)
    {
        const Transform placement = MoveToOriginPlacement(nullptr, c.Position, c.Orientation);
        ExpectNear(placement.Position, c.Position, 3);
        ExpectNear(placement.Orientation, c.ExpectedOrientation, 4);
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        ExpectNear(&placement.ScaleShear[0][0], identity, 9);
        EXPECT_EQ(placement.Flags, c.Flags);
    }
}

TEST(MoveSamplesToOrigin, TheFirstSampleBecomesTheIdentityAndTheOthersFollow)
{
    // A quarter turn about z at (5, 0, 2), then one unit along y without turning further,
    // then a further quarter turn.
    float positions[9] = {5, 0, 2, 5, 1, 2, 5, 1, 2};
    float orientations[12] = {0, 0, kHalf, kHalf, 0, 0, kHalf, kHalf, 0, 0, 1, 0};
    const Transform placement = MoveSamplesToOrigin(nullptr, 3, positions, orientations);
    const float at[3] = {5, 0, 2};
    const float turn[4] = {0, 0, kHalf, kHalf};
    ExpectNear(placement.Position, at, 3);
    ExpectNear(placement.Orientation, turn, 4);
    // The placement is undone on each sample. The second lies at (5, 1, 2), which is (0, 1, 0)
    // from the first; turning that back by a quarter turn gives (1, 0, 0).
    const float expectedPositions[9] = {0, 0, 0, 1, 0, 0, 1, 0, 0};
    // The third sample is a half turn in all. Without the first sample's quarter, a quarter turn
    // is left.
    const float expectedOrientations[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, kHalf, kHalf};
    ExpectNear(positions, expectedPositions, 9);
    ExpectNear(orientations, expectedOrientations, 12);
}

// With a count of 0 there is no first sample to read, so the arrays keep their contents and the
// placement is the identity.
TEST(MoveSamplesToOrigin, NoSamplesGiveTheIdentityAndTouchNothing)
{
    float position[3] = {7, 7, 7};
    float orientation[4] = {0, 0, 1, 0};
    const Transform placement = MoveSamplesToOrigin(nullptr, 0, position, orientation);
    EXPECT_EQ(placement.Flags, 0u);
    EXPECT_EQ(placement.Position[0], 0.0f);
    EXPECT_EQ(placement.Orientation[3], 1.0f);
    EXPECT_EQ(position[0], 7.0f);
    EXPECT_EQ(orientation[2], 1.0f);
}

} // namespace

namespace {

struct motion_case
{
    const char* What;
    std::vector<float> Positions, Orientations;
    // Both the expected return value and the choice of outcome: true for a periodic loop, false
    // for a displacement.
    bool Loop;
    // The motion from first to last sample, of which each sample loses its share by time. In the
    // second case x runs 0, 2, 4 and becomes 0, 0, 0. The end offset of 0.05 on y is within the
    // tolerance of 0.1, so y counts as still and its samples stay.
    float Displacement[3];
    std::vector<float> ExpectedPositions, ExpectedOrientations;
};

TEST(ExtractConstantMotion, ADisplacementWithoutTurningOrAPeriodicLoopWhenTheRootTurns)
{
    const float tolerances[3] = {0.1f, 0.1f, 0.1f};
    const float rotationTolerances[3] = {0.01f, 0.01f, 0.01f};
    // 0.3926991 is an eighth of pi, half of a 45 degree turn. This is the middle sample on the way
    // to the quarter turn.
    const float eighth[4] = {0, 0, std::sin(0.3926991f), std::cos(0.3926991f)};
    const motion_case cases[] = {
        {"a straight walk",
         {0, 0, 0, 4, 0, 0},
         {0, 0, 0, 1, 0, 0, 0, 1},
         false,
         {4, 0, 0},
         {0, 0, 0, 0, 0, 0},
         {0, 0, 0, 1, 0, 0, 0, 1}},
        {"within the tolerance on y",
         {0, 0, 0, 2, 2, 0, 4, 0.05f, 0},
         {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1},
         false,
         {4, 0, 0},
         {0, 0, 0, 0, 2, 0, 0, 0.05f, 0},
         {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}},
        // A quarter turn about z on the spot: following the loop leaves no turn in the samples.
        {"a quarter turn",
         {0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 1, eighth[0], eighth[1], eighth[2], eighth[3], 0, 0, kHalf, kHalf},
         true,
         {0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.What);
        std::vector<float> positions = c.Positions, orientations = c.Orientations;
        // Starting at 9 shows that the zeros expected in the loop case are really written.
        float displacement[3] = {9, 9, 9};
        periodic_loop loop;
        const uint32_t count = uint32_t(positions.size() / 3);
        EXPECT_EQ(ExtractConstantMotion(2.0f, count, positions.data(), orientations.data(), tolerances,
                                        rotationTolerances, displacement, &loop),
                  c.Loop);
        ExpectNear(displacement, c.Displacement, 3);
        // These comparisons allow 1e-5, ten times what ExpectNear allows, so they are written out
        // here.
        for (size_t i = 0; i < positions.size(); ++i)
            EXPECT_NEAR(positions[i], c.ExpectedPositions[i], 1e-5f) << "position " << i;
        for (size_t i = 0; i < orientations.size(); ++i)
            EXPECT_NEAR(orientations[i], c.ExpectedOrientations[i], 1e-5f) << "orientation " << i;
        if (c.Loop)
        {
            EXPECT_NEAR(loop.dAngle, 0.7853982f, 1e-5f); // a quarter turn in two seconds
            // The check accepts the axis pointing either way along z.
            EXPECT_NEAR(std::fabs(loop.Axis[2]), 1.0f, 1e-5f);
        }
        else
            EXPECT_EQ(loop.dAngle, 0.0f);
    }
}

// One sample spans no motion. The function returns false before writing, which the odd starting
// values in the displacement and in dAngle make visible.
TEST(ExtractConstantMotion, FewerThanTwoSamplesChangeNothing)
{
    float position[3] = {1, 2, 3}, orientation[4] = {0, 0, 1, 0};
    float displacement[3] = {7, 7, 7};
    const float tolerances[3] = {0, 0, 0};
    periodic_loop loop;
    loop.dAngle = 5.0f;
    EXPECT_FALSE(
        ExtractConstantMotion(1.0f, 1, position, orientation, tolerances, tolerances, displacement, &loop));
    EXPECT_EQ(position[0], 1.0f);
    EXPECT_EQ(orientation[2], 1.0f);
    EXPECT_EQ(displacement[0], 7.0f);
    EXPECT_EQ(loop.dAngle, 5.0f);
}

} // namespace
