#include "export/tarvo_root_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const float kHalf = std::sqrt(0.5f);

void ExpectNear(const float* actual, const float* expected, int count)
{
    for (int i = 0; i < count; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6f) << i;
}

TEST(MoveToOriginPlacement, KeepsPositionAndNormalisedTurnWithoutScale)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float Position[3];
        float Orientation[4];
        float ExpectedOrientation[4];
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
    const float expectedPositions[9] = {0, 0, 0, 1, 0, 0, 1, 0, 0};
    const float expectedOrientations[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, kHalf, kHalf};
    ExpectNear(positions, expectedPositions, 9);
    ExpectNear(orientations, expectedOrientations, 12);
}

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
