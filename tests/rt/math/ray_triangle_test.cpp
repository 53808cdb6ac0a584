/*
 * Checks two ray-triangle intersection routines with the same result code: 1 for a hit ahead of
 * the origin, -1 for one behind it and 0 for a miss. They differ at the border, where the open
 * routine misses hits exactly on an edge or corner and the closed one accepts them. Two tables of
 * hand-picked rays pin down those borders and the degenerate inputs. A random test then solves the
 * same equation in double precision and compares the distance, the barycentric coordinates, the
 * facing and the stored edges of the open routine.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "math_reference.h"
#include "rt/math/tarvo_ray_triangle.h"

namespace {

struct Ray
{
    float Origin[3];
    float Direction[3];
};

TEST(RayTriangle, EdgesCornersParallelAndDegenerateMiss)
{
    struct Case
    {
        float Corners[3][3];
        Ray R;
        int32_t Result;
        // Sign of the edge determinant e1 . (d x e2). With e1 = (4,0,0), e2 = (0,4,0) and d =
        // (0,0,-1), d x e2 is (4,0,0) and the determinant 16, so the first case is front-facing,
        // 0.
        uint32_t BackFacing;
    };
    const Case cases[] = {
        {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{1, 1, 5}, {0, 0, -1}}, 1, 0}, // against the normal: the front
        {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{1, 1, -5}, {0, 0, 1}}, 1, 1}, // along the normal: the back
        {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{1, 1, 5}, {0, 0, 1}}, -1, 1}, // triangle behind the origin
        {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{2, 0, 5}, {0, 0, -1}}, 0, 0}, // on edge 0-1
        {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0, 2, 5}, {0, 0, -1}}, 0, 0}, // on edge 0-2
        {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{2, 2, 5}, {0, 0, -1}}, 0, 0}, // on edge 1-2
        {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{4, 0, 5}, {0, 0, -1}}, 0, 0}, // corner
        {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0, 0, 5}, {0, 0, -1}}, 0, 0}, // corner
        {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{5, 5, 5}, {0, 0, -1}}, 0, 0}, // outside
        {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{1, 1, 1}, {1, 0, 0}}, 0, 0}, // parallel
        {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{1, 1, 0}, {1, 0, 0}}, 0, 0}, // in the plane
        {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{1, 1, 5}, {0, 0, 0}}, 0, 0}, // no direction
        {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {{1, 0, 0}, {-1, 1, 1}}, 0, 0}, // collinear corners
        {{{1, 2, 3}, {1, 2, 3}, {0, 4, 0}}, {{1, 1, 5}, {0, 0, -1}}, 0, 0}, // two equal corners
        {{{2, 2, 2}, {2, 2, 2}, {2, 2, 2}}, {{2, 2, 5}, {0, 0, -1}}, 0, 0}, // a point
    };
    for (const Case& c : cases)
    {
        TriangleHit hit;
        EXPECT_EQ(
            IntersectRayTriangle(c.Corners[0], c.Corners[1], c.Corners[2], c.R.Origin, c.R.Direction, &hit),
            c.Result)
            << c.R.Origin[0] << " " << c.R.Origin[1] << " " << c.R.Origin[2];
        // On a miss the facing is not compared, since hit starts uninitialised and a miss promises
        // nothing about its fields.
        if (c.Result != 0)
        {
            EXPECT_EQ(hit.BackFacing, c.BackFacing);
        }
    }
}

TEST(RayTriangle, TheClosedTestHitsEdgesAndCornersAndStillMissesTheRest)
{
    const float c0[3] = {0, 0, 0}, c1[3] = {4, 0, 0}, c2[3] = {0, 4, 0};
    const float down[3] = {0, 0, -1}, sideways[3] = {1, 0, 0};
    struct Case
    {
        float Origin[3];
        const float* Direction;
        int32_t Result;
    };
    // (0,4,-5) looking down lies on a corner but below the plane, so t is -5 and the result -1.
    // (2.01,2) gives u = 0.5025 and v = 0.5, whose sum 1.0025 is just past edge 1-2.
    const Case cases[] = {
        {{2, 0, 5}, down, 1},      {{0, 2, 5}, down, 1},     {{2, 2, 5}, down, 1}, {{4, 0, 5}, down, 1},
        {{0, 0, 5}, down, 1},      {{0, 4, -5}, down, -1},   {{1, 1, 5}, down, 1}, {{2.01f, 2, 5}, down, 0},
        {{-0.01f, 1, 5}, down, 0}, {{1, 1, 1}, sideways, 0},
    };
    for (const Case& c : cases)
    {
        TriangleHit hit;
        EXPECT_EQ(IntersectRayTriangleClosed(c0, c1, c2, c.Origin, c.Direction, &hit), c.Result)
            << c.Origin[0] << " " << c.Origin[1] << " " << c.Origin[2];
    }
    // Equal corners make the first edge zero and the determinant with it, so even the closed test
    // has to miss.
    const float same[3] = {1, 2, 3}, origin[3] = {1, 1, 5};
    TriangleHit hit;
    EXPECT_EQ(IntersectRayTriangleClosed(same, same, c2, origin, down, &hit), 0);
}

// Origin + t direction = c0 + u e1 + v e2, solved in double precision.
TEST(RayTriangle, HitsMatchDoublePrecision)
{
    RandomFloats random(67);
    int hits = 0, behind = 0;
    for (int trial = 0; trial < 20000; ++trial)
    {
        float c[3][3], origin[3], direction[3];
        random.Fill(&c[0][0], 9);
        random.Fill(origin, 3, -3.0f, 3.0f);
        random.Fill(direction, 3);
        Eigen::Vector3d d0(c[0][0], c[0][1], c[0][2]), d1(c[1][0], c[1][1], c[1][2]),
            d2(c[2][0], c[2][1], c[2][2]);
        Eigen::Vector3d o(origin[0], origin[1], origin[2]), d(direction[0], direction[1], direction[2]);
        Matrix3d system;
        // With the columns -d, e1 and e2 the unknowns come out in the order t, u, v.
        system << -d, d1 - d0, d2 - d0;
        double det = system.determinant();
        // A small determinant means a nearly parallel ray or a sliver, where rounding would decide
        // the outcome.
        if (std::fabs(det) < 1e-2)
            continue;
        Eigen::Vector3d tuv = system.inverse() * (o - d0);
        double u = tuv[1], v = tuv[2];
        // Barycentric distance to the nearest of the three edge lines.
        double margin = std::min({std::fabs(u), std::fabs(v), std::fabs(1 - u - v)});
        if (margin < 1e-3 || std::fabs(tuv[0]) < 1e-3)
            continue; // too close to an edge or to the origin for single precision to agree
        bool inside = u > 0 && v > 0 && u + v < 1;
        int32_t expected = inside ? (tuv[0] < 0 ? -1 : 1) : 0;

        TriangleHit hit;
        ASSERT_EQ(IntersectRayTriangle(c[0], c[1], c[2], origin, direction, &hit), expected) << trial;
        if (!inside)
            continue;
        hits += expected > 0;
        behind += expected < 0;
        // The tolerance is relative above 1 and absolute below: a hit at t = 20 may be off by
        // 0.02.
        double scale = std::max(1.0, std::fabs(tuv[0]));
        EXPECT_NEAR(hit.T, tuv[0], 1e-3 * scale);
        EXPECT_NEAR(hit.U, u, 1e-3);
        EXPECT_NEAR(hit.V, v, 1e-3);
        // The edge determinant e1 . (d x e2) equals the system's determinant.
        EXPECT_EQ(hit.BackFacing, det < 0 ? 1u : 0u);
        EXPECT_LT(MaxDifference3(hit.Edge1, d1 - d0), 1e-6);
        EXPECT_LT(MaxDifference3(hit.Edge2, d2 - d0), 1e-6);
    }
    // Guards against a test that passes because the filters above skipped nearly everything.
    EXPECT_GT(hits, 100);
    EXPECT_GT(behind, 100);
}

} // namespace
