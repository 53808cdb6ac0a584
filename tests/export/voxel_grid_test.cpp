/*
 * Checks a voxel grid from two sides: rays cast through it are compared with a plain loop over all
 * triangles, and its cell lists are compared with a separating-axis test in double. A grid is
 * filled in a fixed order: create it over a box, add a mesh, then add that mesh's triangles by the
 * index returned. GridOver does this for the ray tests, while the cell and argument tests call the
 * steps themselves to control the box or to make a step fail. Hand-made walls pin down the rules
 * for distance and facing, and random meshes from fixed seeds cover the rest. The final tests
 * count captured log messages and make allocations fail.
 */
#include "casting_meshes.h"

#include "export/tarvo_voxel_grid.h"
#include "rt/math/tarvo_ray_triangle.h"
#include "tests/rt/log_capture.h"
#include "tests/rt/memory_failure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// The largest finite float. As a ceiling, or negated as a floor, it admits every finite distance,
// so it stands for no limit.
constexpr float kNone = 3.4028235e38f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

cast_ray_settings Settings(bool absolute, bool closest, float floor = -kNone, float ceiling = kNone,
                           bool frontFacing = false)
{
    // The struct's order differs from the parameters': the two limits sit between the absolute and
    // closest flags. A swap here would compile without complaint, since the flags are integers.
    return cast_ray_settings{absolute ? 1u : 0u, floor, ceiling, closest ? 1u : 0u, frontFacing ? 1u : 0u};
}

// unique_ptr skips its deleter for a null pointer, so tests may wrap the result of a creation that
// was refused.
struct GridDeleter
{
    void operator()(voxel_grid* grid) const { FreeVoxelGrid(grid); }
};
using GridPointer = std::unique_ptr<voxel_grid, GridDeleter>;

void Bounds(const std::vector<const CastingMesh*>& meshes, float* minimum, float* maximum)
{
    // The box starts inside out, so the first vertex sets both ends. With no meshes it stays
    // inverted, which NewVoxelGrid would refuse.
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        minimum[axis] = kNone;
        maximum[axis] = -kNone;
    }
    for (const CastingMesh* mesh : meshes)
        for (size_t v = 0; v < mesh->Vertices.size(); v += kCastingVertexFloats)
            for (int32_t axis = 0; axis < 3; ++axis)
            {
                // The margin of 0.1 keeps all vertices strictly inside the box and gives flat
                // meshes a thickness: a wall at x = 1 gets a box from 0.9 to 1.1.
                minimum[axis] = std::min(minimum[axis], mesh->Vertices[v + axis] - 0.1f);
                maximum[axis] = std::max(maximum[axis], mesh->Vertices[v + axis] + 0.1f);
            }
}

GridPointer GridOver(const std::vector<const CastingMesh*>& meshes, int32_t nx, int32_t ny, int32_t nz)
{
    // Meshes are added in list order, so the index the grid hands out equals the position in the
    // vector. ExpectSameAsBruteForce relies on this when it looks up meshes[ref->Mesh].
    float minimum[3], maximum[3];
    Bounds(meshes, minimum, maximum);
    GridPointer grid(NewVoxelGrid(static_cast<int32_t>(meshes.size()), nx, ny, nz, minimum, maximum));
    for (const CastingMesh* mesh : meshes)
    {
        int32_t index = VoxelGridAddMesh(grid.get(), mesh->TriangleCount(), mesh->Indices.data(),
                                         kCastingVertexStride, mesh->Vertices.data(), nullptr);
        // Adding a mesh only registers it; no ray can hit a triangle before it has been listed in
        // its cells here.
        for (int32_t triangle = 0; triangle < mesh->TriangleCount(); ++triangle)
            VoxelGridAddTriangle(grid.get(), index, triangle);
    }
    return grid;
}

// Every triangle of every mesh, in order, under the grid's rule of acceptance.
struct BruteHit
{
    bool Found = false;
    // Holds |T| under the absolute rule and T otherwise, so it is not always the signed distance
    // along the ray.
    float Best = 0;
    int32_t Mesh = -1;
    int32_t Triangle = -1;
};

BruteHit BruteForce(const std::vector<const CastingMesh*>& meshes, const cast_ray_settings& settings,
                    const float* origin, const float* direction)
{
    BruteHit result;
    // One comparison serves both directions. With sign 1 the search starts at +kNone and takes
    // smaller distances; with sign -1 it starts at -kNone, and negating both sides makes larger
    // distances win.
    float sign = settings.pickClosest ? 1.0f : -1.0f;
    float best = sign * kNone;
    for (int32_t m = 0; m < static_cast<int32_t>(meshes.size()); ++m)
        for (int32_t triangle = 0; triangle < meshes[m]->TriangleCount(); ++triangle)
        {
            TriangleHit hit;
            if (!IntersectRayTriangleClosed(meshes[m]->Corner(triangle, 0), meshes[m]->Corner(triangle, 1),
                                            meshes[m]->Corner(triangle, 2), origin, direction, &hit))
                continue;
            // Without the front-facing flag a triangle counts only when the ray meets its back,
            // which is how a ray leaving a closed shell meets the wall.
            if (!settings.allowFrontFacing && !hit.BackFacing)
                continue;
            float d = settings.useAbsoluteValue ? std::fabs(hit.T) : hit.T;
            // Floor and ceiling test the signed T even when distances are compared as absolute
            // values: with floor 0, a hit at T = -1 is refused although its |T| is 1. The
            // comparison is strict, so the first of several equal hits stays.
            if (sign * best > sign * d && hit.T <= settings.ceilingDistance &&
                hit.T >= settings.floorDistance)
            {
                best = d;
                result = BruteHit{true, d, m, triangle};
            }
        }
    return result;
}

// Comparing bit patterns allows no tolerance and tells 0 from -0, which a float comparison would
// treat as equal.
uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The grid's answer against testing every triangle: the same best distance to the bit, the
// hit record of the triangle it names; another triangle only at the same distance.
void ExpectSameAsBruteForce(const voxel_grid* grid, const std::vector<const CastingMesh*>& meshes,
                            const cast_ray_settings& settings, const float* origin, const float* direction,
                            const std::string& what)
{
    BruteHit expected = BruteForce(meshes, settings, origin, direction);
    voxel_hit hit = {};
    const voxel_triangle_ref* ref = VoxelGridCastRay(grid, &settings, origin, direction, &hit);
    // A hit on one side alone is an error, so after this line both found something or both found
    // nothing.
    ASSERT_EQ(expected.Found, ref != nullptr) << what;
    if (!ref)
        return;
    const CastingMesh* mesh = meshes[ref->Mesh];
    // The grid visits triangles in another order and may name a different one at equal distance,
    // for instance on a shared edge. The triangle it names is therefore intersected again, and the
    // hit record is held against that result and not against the brute-force triangle.
    TriangleHit own;
    ASSERT_NE(0, IntersectRayTriangleClosed(mesh->Corner(ref->Triangle, 0), mesh->Corner(ref->Triangle, 1),
                                            mesh->Corner(ref->Triangle, 2), origin, direction, &own))
        << what;
    float distance = settings.useAbsoluteValue ? std::fabs(own.T) : own.T;
    EXPECT_EQ(Bits(expected.Best), Bits(distance))
        << what << " grid triangle " << ref->Triangle << " brute " << expected.Triangle;
    EXPECT_EQ(Bits(own.T), Bits(hit.T)) << what;
    // B1 and B2 must be the weights U and V for the triangle's own corner order; a grid that
    // rotated the corners would fail here even with the right distance.
    EXPECT_EQ(Bits(own.U), Bits(hit.B1)) << what;
    EXPECT_EQ(Bits(own.V), Bits(hit.B2)) << what;
}

// The first four rows pair absolute or signed with closest or farthest. The next three add limits,
// such as row seven, which admits T from -0.5 to 2. The last three also accept front faces.
const cast_ray_settings kSettingsTable[] = {
    Settings(true, true),
    Settings(false, true),
    Settings(true, false),
    Settings(false, false),
    Settings(true, true, 0.0f),
    Settings(false, true, -kNone, 2.0f),
    Settings(true, false, -0.5f, 2.0f),
    Settings(true, true, -kNone, kNone, true),
    Settings(false, false, 0.0f, kNone, true),
    Settings(false, true, -1.0f, 0.5f, true),
};

// Goes into failure messages, so that a failing row of the table can be told from the text alone.
std::string SettingsName(const cast_ray_settings& s)
{
    return std::string(s.useAbsoluteValue ? "absolute " : "signed ") +
           (s.pickClosest ? "closest" : "farthest") + " floor " + std::to_string(s.floorDistance) +
           " ceiling " + std::to_string(s.ceilingDistance) + (s.allowFrontFacing ? " front-facing" : "");
}

// The origin is drawn from inside the box, so hits both ahead of and behind it occur.
void RandomRay(TestRandom* random, const float* minimum, const float* maximum, float* origin,
               float* direction)
{
    for (int32_t axis = 0; axis < 3; ++axis)
        origin[axis] = random->Uniform(minimum[axis], maximum[axis]);
    float length;
    // Points of the cube are redrawn until their length is between 0.1 and 1. The upper limit cuts
    // off the cube's corners, which would otherwise favour diagonal directions; the lower one
    // keeps the division below away from zero.
    do
    {
        for (int32_t axis = 0; axis < 3; ++axis)
            direction[axis] = random->Uniform(-1.0f, 1.0f);
        length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                           direction[2] * direction[2]);
    } while (length < 0.1f || length > 1.0f);
    // One factor both normalises and sets the new length: for a length of 0.5 and a drawn 1.0 it
    // is 2. Directions of unequal length check that T is measured in multiples of the direction
    // and not in plain distance.
    float scale = random->Uniform(0.25f, 2.0f) / length;
    for (int32_t axis = 0; axis < 3; ++axis)
        direction[axis] *= scale;
}

void ExpectRandomRaysAgree(const std::vector<const CastingMesh*>& meshes, int32_t cells, int32_t rays,
                           uint64_t seed)
{
    // The three axes get different counts, 40, 43 and 38 for 40 cells, so that mixed-up axes or
    // strides show. The argument must be above 2, or the last count is not positive.
    GridPointer grid = GridOver(meshes, cells, cells + 3, cells - 2);
    ASSERT_TRUE(grid);
    float minimum[3], maximum[3];
    Bounds(meshes, minimum, maximum);
    TestRandom random(seed);
    for (int32_t ray = 0; ray < rays; ++ray)
    {
        float origin[3], direction[3];
        RandomRay(&random, minimum, maximum, origin, direction);
        for (const cast_ray_settings& settings : kSettingsTable)
        {
            ExpectSameAsBruteForce(grid.get(), meshes, settings, origin, direction,
                                   SettingsName(settings) + " ray " + std::to_string(ray));
            // Stops at the first failing ray, since one defect would otherwise repeat for
            // thousands of casts. HasFailure covers the whole test so far, not just this call.
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

TEST(VoxelGridRays, RandomRaysThroughSoupsAgreeWithTestingEveryTriangle)
{
    // Both soups draw from this one generator in turn, so swapping or adding a call changes the
    // geometry that follows. The rays have their own seed and stay the same.
    TestRandom random(1);
    CastingMesh big = Soup(&random, 1500, 2.0f, 0.4f);
    CastingMesh small = Soup(&random, 1500, 2.0f, 0.05f);
    // Large and small triangles share one grid, so some span many cells and others a few. Three
    // hundred rays under ten settings make 3000 comparisons.
    ExpectRandomRaysAgree({&big, &small}, 40, 300, 11);
}

TEST(VoxelGridRays, RandomRaysThroughShellsFieldsAndMixedWindingsAgree)
{
    // Shifting the inner shell avoids the symmetry of concentric spheres, where many hits would be
    // at nearly the same distance.
    const float offCentre[3] = {0.3f, -0.2f, 0.1f};
    CastingMesh outer = SphereShell(1.0f, 24, 40);
    CastingMesh inner = SphereShell(0.6f, 16, 24, false, offCentre);
    CastingMesh field = HeightField(30, 1.5f);
    // Mixed windings put front and back faces side by side on one surface, so the facing rule
    // decides hits triangle by triangle.
    CastingMesh mixed = MixedWindings(SphereShell(0.8f, 20, 20));
    ExpectRandomRaysAgree({&outer, &inner, &field, &mixed}, 60, 250, 12);
}

// The case casting makes: rays from an inner surface along its normals, on the grid's size.
TEST(VoxelGridRays, RaysAlongAnInnerShellsNormalsAgreeOnTheCastingGrid)
{
    CastingMesh shell = SphereShell(1.0f, 40, 64);
    std::vector<const CastingMesh*> meshes = {&shell};
    // 150 cells on each side make 3,375,000 cells, so a walk crosses many empty ones before it
    // meets the shell.
    GridPointer grid = GridOver(meshes, 150, 150, 150);
    ASSERT_TRUE(grid);
    TestRandom random(3);
    for (int32_t ray = 0; ray < 150; ++ray)
    {
        float direction[3], length;
        do
        {
            for (float& value : direction)
                value = random.Uniform(-1.0f, 1.0f);
            length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                               direction[2] * direction[2]);
        } while (length < 0.1f || length > 1.0f);
        float origin[3];
        for (int32_t axis = 0; axis < 3; ++axis)
        {
            direction[axis] /= length;
            // With a unit direction T is a true distance. The origin lies at radius 0.97, so the
            // shell is about 0.03 ahead and about 1.97 behind, and the settings have both a near
            // and a far hit to choose from.
            origin[axis] = 0.97f * direction[axis];
        }
        for (const cast_ray_settings& settings : kSettingsTable)
            ExpectSameAsBruteForce(grid.get(), meshes, settings, origin, direction,
                                   SettingsName(settings) + " ray " + std::to_string(ray));
        if (::testing::Test::HasFailure())
            return;
    }
}

// ---- Rules of one ray, on a row of triangles across the x axis ----

// A square facing -x (its winding normal) at x, made of two triangles.
void AddWall(CastingMesh* mesh, float x, bool facingPositiveX)
{
    // Both triangles share the diagonal from a to c, where y equals z. Tests that want a single
    // hit on a wall keep their rays off that line, and the edge test aims at it on purpose.
    int32_t a = mesh->AddVertex(x, -1, -1), b = mesh->AddVertex(x, 1, -1);
    int32_t c = mesh->AddVertex(x, 1, 1), d = mesh->AddVertex(x, -1, 1);
    if (facingPositiveX)
    {
        // For a, b, c the edges from a are (0, 2, 0) and (0, 2, 2), whose cross product is (4, 0,
        // 0), so the normal points to +x.
        mesh->AddTriangle(a, b, c);
        mesh->AddTriangle(a, c, d);
    }
    else
    {
        // Swapping the last two corners of each triangle turns the normal to -x without moving the
        // wall.
        mesh->AddTriangle(a, c, b);
        mesh->AddTriangle(a, d, c);
    }
}

// T is compared only where a hit is expected, so the case that finds nothing carries a 0 that is
// not looked at.
struct WallCase
{
    const char* Name;
    cast_ray_settings Settings;
    bool Found;
    float T;
};

// Walls at x = -5, -1, 3 and 6, all facing +x, so a ray along +x from x = 0 meets their backs.
TEST(VoxelGridRays, DistanceRulesChooseTheExpectedWall)
{
    CastingMesh walls;
    for (float x : {-5.0f, -1.0f, 3.0f, 6.0f})
        AddWall(&walls, x, true);
    std::vector<const CastingMesh*> meshes = {&walls};
    GridPointer grid = GridOver(meshes, 150, 150, 150);
    // The origin is at x = 0 and the direction has length 1, so T equals the x of the wall hit.
    // For "ceiling 2" the walls at 3 and 6 are out, and of -5 and -1 the absolute farthest is -5.
    // With floor -3 and ceiling 4 the choice is between -1 and 3, and 3 wins.
    const WallCase cases[] = {
        {"absolute nearest", Settings(true, true), true, -1.0f},
        {"signed nearest takes the most negative", Settings(false, true), true, -5.0f},
        {"absolute farthest", Settings(true, false), true, 6.0f},
        {"signed farthest", Settings(false, false), true, 6.0f},
        {"floor 0 refuses what lies behind", Settings(true, true, 0.0f), true, 3.0f},
        {"signed nearest with floor 0", Settings(false, true, 0.0f), true, 3.0f},
        {"ceiling 2", Settings(true, false, -kNone, 2.0f), true, -5.0f},
        {"floor -3 ceiling 4 farthest", Settings(true, false, -3.0f, 4.0f), true, 3.0f},
        {"floor above the ceiling", Settings(true, true, 4.0f, 2.0f), false, 0.0f},
        {"signed nearest above -3", Settings(false, true, -3.0f), true, -1.0f},
    };
    // y = 0.1 and z = 0.2 keep the ray off the walls' diagonal, so it passes through one triangle
    // of each wall.
    const float origin[3] = {0.0f, 0.1f, 0.2f}, direction[3] = {1.0f, 0.0f, 0.0f};
    for (const WallCase& c : cases)
    {
        voxel_hit hit = {};
        const voxel_triangle_ref* ref = VoxelGridCastRay(grid.get(), &c.Settings, origin, direction, &hit);
        ASSERT_EQ(c.Found, ref != nullptr) << c.Name;
        if (ref)
        {
            EXPECT_FLOAT_EQ(c.T, hit.T) << c.Name;
        }
    }
}

TEST(VoxelGridRays, OnlyTrianglesFacingAlongTheRayAreHitUnlessFrontFacingIsAllowed)
{
    CastingMesh walls;
    AddWall(&walls, 2.0f, false);
    AddWall(&walls, 4.0f, true);
    std::vector<const CastingMesh*> meshes = {&walls};
    GridPointer grid = GridOver(meshes, 20, 20, 20);
    // The direction is 0.5 long, so the wall at x = 2 is met at T = 4 and the one at x = 4 at T =
    // 8. The nearer wall faces the ray, so it is skipped unless front faces are allowed.
    const float origin[3] = {0.0f, 0.3f, -0.2f}, direction[3] = {0.5f, 0.0f, 0.0f};
    voxel_hit hit = {};
    cast_ray_settings backOnly = Settings(true, true), both = Settings(true, true, -kNone, kNone, true);
    ASSERT_TRUE(VoxelGridCastRay(grid.get(), &backOnly, origin, direction, &hit));
    EXPECT_FLOAT_EQ(8.0f, hit.T); // in multiples of the direction's length
    ASSERT_TRUE(VoxelGridCastRay(grid.get(), &both, origin, direction, &hit));
    EXPECT_FLOAT_EQ(4.0f, hit.T);
}

// A ray exactly through an edge or a corner that triangles share must meet one of them: on a
// regular high-resolution grid, strict edges left lines of uncast texels.
TEST(VoxelGridRays, RaysThroughSharedEdgesAndCornersHit)
{
    CastingMesh wall;
    AddWall(&wall, 1.0f, true);
    // A fan whose triangles start at different corners, so that the edges are tested from
    // different origins of their triangles.
    CastingMesh fan;
    const float centre[3] = {2.0f, 0.5f, 0.25f};
    // The pairs are y and z; all rim corners share the hub's x, which makes the fan flat and puts
    // every hit at T = 2.
    const float rim[5][2] = {{2.5f, 0.25f}, {1.5f, 2.25f}, {-1.5f, 1.25f}, {-1.5f, -1.75f}, {1.5f, -1.75f}};
    int32_t hub = fan.AddVertex(centre[0], centre[1], centre[2]);
    for (const auto& r : rim)
        fan.AddVertex(centre[0], r[0], r[1]);
    for (int32_t k = 0; k < 5; ++k)
    {
        // Each triangle takes the hub and two neighbouring rim corners, and the remainder closes
        // the fan: k = 4 joins rim corner 5 to corner 1.
        int32_t corners[3] = {hub, 1 + k, 1 + (k + 1) % 5};
        // The corners are rotated by k, for example (1 + k, 1 + (k + 1) % 5, hub) for k = 1. A
        // rotation keeps the winding, so only the starting corner differs.
        fan.AddTriangle(corners[k % 3], corners[(k + 1) % 3], corners[(k + 2) % 3]);
    }
    cast_ray_settings settings = Settings(true, true, -kNone, kNone, true);
    const float direction[3] = {1, 0, 0};
    voxel_hit hit;

    GridPointer wallGrid = GridOver({&wall}, 10, 10, 10);
    // y = z = 0.25 lies on the diagonal shared by both triangles of the wall, and (-1, -1) is
    // corner a, which both of them use.
    const float throughDiagonal[3] = {0, 0.25f, 0.25f}, throughSharedCorner[3] = {0, -1, -1};
    EXPECT_TRUE(VoxelGridCastRay(wallGrid.get(), &settings, throughDiagonal, direction, &hit));
    EXPECT_EQ(hit.T, 1.0f);
    EXPECT_TRUE(VoxelGridCastRay(wallGrid.get(), &settings, throughSharedCorner, direction, &hit));

    GridPointer fanGrid = GridOver({&fan}, 7, 7, 7);
    const float throughHub[3] = {0, centre[1], centre[2]};
    EXPECT_TRUE(VoxelGridCastRay(fanGrid.get(), &settings, throughHub, direction, &hit));
    EXPECT_EQ(hit.T, 2.0f);
    for (int32_t k = 0; k < 5; ++k)
        for (float along : {0.25f, 0.5f, 0.75f})
        {
            // The differences between rim and centre are whole numbers and the fractions are
            // quarters, so these points have exact floats and lie precisely on the spokes. Rounded
            // points could slip into one triangle and would not test the edge.
            const float origin[3] = {0, centre[1] + along * (rim[k][0] - centre[1]),
                                     centre[2] + along * (rim[k][1] - centre[2])};
            EXPECT_TRUE(VoxelGridCastRay(fanGrid.get(), &settings, origin, direction, &hit))
                << "spoke " << k << " at " << along;
            EXPECT_EQ(hit.T, 2.0f);
        }
    // Beside the fan still nothing.
    const float beside[3] = {0, 2.75f, 0.25f};
    // y = 2.75 is past the rim's largest y of 2.5, so accepting hits on edges must not widen the
    // fan.
    EXPECT_FALSE(VoxelGridCastRay(fanGrid.get(), &settings, beside, direction, &hit));
}

TEST(VoxelGridRays, RaysThatAreNotFiniteHitNothingAndOutsideOriginsStayInTheGrid)
{
    CastingMesh walls;
    AddWall(&walls, 1.0f, true);
    std::vector<const CastingMesh*> meshes = {&walls};
    GridPointer grid = GridOver(meshes, 8, 8, 8);
    cast_ray_settings settings = Settings(true, true, -kNone, kNone, true);
    const float inside[3] = {0, 0.5f, 0.25f}, along[3] = {1, 0, 0};
    const float badOrigins[][3] = {{kNaN, 0, 0}, {0, kInf, 0}, {0, 0, -kInf}};
    // The zero direction is finite but leads nowhere, so it is refused along with NaN and
    // infinity.
    const float badDirections[][3] = {{kNaN, 0, 0}, {kInf, 0, 0}, {0, 0, 0}};
    voxel_hit hit;
    for (const auto& origin : badOrigins)
        EXPECT_FALSE(VoxelGridCastRay(grid.get(), &settings, origin, along, &hit));
    for (const auto& direction : badDirections)
        EXPECT_FALSE(VoxelGridCastRay(grid.get(), &settings, inside, direction, &hit));
    // Far outside the box on every side: walked from the nearest cell, within the cells.
    const float outside[][3] = {
        {-1e30f, 0.5f, 0.25f}, {1e30f, 1e30f, -1e30f}, {0, 3e38f, 0}, {-50, 0.5f, 0.25f}};
    // The answers are not checked. What matters is that the call returns and reads no cell outside
    // the table, even when the way from the origin to the box is near the limit of a float.
    for (const auto& origin : outside)
        VoxelGridCastRay(grid.get(), &settings, origin, along, &hit);
    // Steps too long to be counted: only the start cell is looked at.
    const float tiny[3] = {1e-44f, 1e-45f, 0};
    // The reciprocal of 1e-44 is beyond the largest float, so step lengths computed from this
    // direction become infinite and cannot be turned into cell counts.
    VoxelGridCastRay(grid.get(), &settings, inside, tiny, &hit);
}

TEST(VoxelGridRays, AGridWithoutMeshesAnswersNothing)
{
    const float minimum[3] = {-1, -1, -1}, maximum[3] = {1, 1, 1}, origin[3] = {0, 0, 0},
                direction[3] = {1, 0, 0};
    // There is room for two meshes but none is added, so the cast has to cope with empty lists and
    // unused table entries.
    GridPointer grid(NewVoxelGrid(2, 4, 4, 4, minimum, maximum));
    ASSERT_TRUE(grid);
    cast_ray_settings settings = Settings(true, true);
    voxel_hit hit;
    EXPECT_FALSE(VoxelGridCastRay(grid.get(), &settings, origin, direction, &hit));
}

// ---- Cell lists ----

// Separating axes of a triangle and an axis-aligned box, in double.
bool TriangleTouchesBox(const double (*corners)[3], const double* low, const double* high)
{
    // Works relative to the box's centre, where the box reaches equally far both ways along any
    // axis and one radius describes it.
    double centre[3], half[3], v[3][3];
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        centre[axis] = 0.5 * (low[axis] + high[axis]);
        half[axis] = 0.5 * (high[axis] - low[axis]);
    }
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t axis = 0; axis < 3; ++axis)
            v[c][axis] = corners[c][axis] - centre[axis];
    // Projects the corners onto n and compares them with the box's radius on the same axis. In a
    // box of half size 0.5, a triangle wholly at x = 0.6 is separated by the x axis. The
    // comparisons are strict, so contact counts as touching, and a zero axis from parallel edges
    // separates nothing.
    auto separates = [&](const double* n) {
        double p0 = v[0][0] * n[0] + v[0][1] * n[1] + v[0][2] * n[2];
        double p1 = v[1][0] * n[0] + v[1][1] * n[1] + v[1][2] * n[2];
        double p2 = v[2][0] * n[0] + v[2][1] * n[1] + v[2][2] * n[2];
        double r = half[0] * std::fabs(n[0]) + half[1] * std::fabs(n[1]) + half[2] * std::fabs(n[2]);
        return std::min({p0, p1, p2}) > r || std::max({p0, p1, p2}) < -r;
    };
    double edges[3][3];
    for (int32_t e = 0; e < 3; ++e)
        for (int32_t axis = 0; axis < 3; ++axis)
            edges[e][axis] = v[(e + 1) % 3][axis] - v[e][axis];
    // Thirteen axes are enough for a triangle and a box: three box axes, nine cross products of
    // those with the triangle's edges, and the triangle's normal. One that separates proves they
    // are apart; if none does, they touch.
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        double n[3] = {0, 0, 0};
        n[axis] = 1;
        if (separates(n))
            return false;
        for (const auto& edge : edges)
        {
            double cross[3] = {n[1] * edge[2] - n[2] * edge[1], n[2] * edge[0] - n[0] * edge[2],
                               n[0] * edge[1] - n[1] * edge[0]};
            if (separates(cross))
                return false;
        }
    }
    double normal[3] = {edges[0][1] * edges[1][2] - edges[0][2] * edges[1][1],
                        edges[0][2] * edges[1][0] - edges[0][0] * edges[1][2],
                        edges[0][0] * edges[1][1] - edges[0][1] * edges[1][0]};
    return !separates(normal);
}

// Compares the triangle number and ignores the mesh, so it suits grids that hold a single mesh, as
// in the test that uses it.
bool CellListHolds(const voxel_grid* grid, int32_t cell, int32_t triangle)
{
    for (const voxel_triangle_ref* ref = grid->CellLists[cell]; ref; ref = ref->Next)
        if (ref->Triangle == triangle)
            return true;
    return false;
}

// Listed cells touch the triangle within a hundredth of a cell; every cell that the triangle
// crosses more than a thousandth of a cell deep is listed.
void ExpectListedWhereItTouches(const voxel_grid* grid, const double (*corners)[3], int32_t triangle)
{
    for (int32_t k = 0; k < grid->Cells[2]; ++k)
        for (int32_t j = 0; j < grid->Cells[1]; ++j)
            for (int32_t i = 0; i < grid->Cells[0]; ++i)
            {
                // The corners arrive in cell units, so cell (i, j, k) is simply the box from i to
                // i + 1 on each axis, and the strides turn the three indices into a place in the
                // table.
                int32_t cell = i + grid->Strides[1] * j + grid->Strides[2] * k;
                bool listed = CellListHolds(grid, cell, triangle);
                // Two boxes leave a band where either answer is accepted. Cell 3 is shrunk to
                // 3.001 to 3.999 and grown to 2.99 to 4.01, so a triangle at 4.005 may be listed
                // there or not. Without the band, rounding in float would fail the test.
                double deepLow[3] = {i + 1e-3, j + 1e-3, k + 1e-3};
                double deepHigh[3] = {i + 1 - 1e-3, j + 1 - 1e-3, k + 1 - 1e-3};
                double nearLow[3] = {i - 1e-2, j - 1e-2, k - 1e-2};
                double nearHigh[3] = {i + 1 + 1e-2, j + 1 + 1e-2, k + 1 + 1e-2};
                bool crossed = TriangleTouchesBox(corners, deepLow, deepHigh);
                bool near = TriangleTouchesBox(corners, nearLow, nearHigh);
                // Reads as "crossed implies listed"; the next assertion is the other direction,
                // "listed implies near".
                ASSERT_TRUE(listed || !crossed)
                    << "triangle " << triangle << " cell " << i << " " << j << " " << k;
                ASSERT_TRUE(near || !listed)
                    << "triangle " << triangle << " cell " << i << " " << j << " " << k;
            }
}

TEST(VoxelGridCells, ListedCellsAreTheCellsTheTriangleTouches)
{
    TestRandom random(5);
    CastingMesh soup = Soup(&random, 300, 1.0f, 0.35f);
    CastingMesh slivers;
    for (int32_t i = 0; i < 40; ++i)
    {
        // Two corners are about 0.00014 apart and the third about 0.76 away. Such thin triangles
        // slip between cells if the overlap test is too tight.
        float x = random.Uniform(-1, 1), y = random.Uniform(-1, 1), z = random.Uniform(-1, 1);
        slivers.AddTriangle(slivers.AddVertex(x, y, z), slivers.AddVertex(x + 0.7f, y + 0.01f, z - 0.3f),
                            slivers.AddVertex(x + 1e-4f, y, z + 1e-4f));
    }
    // Corners on cell boundaries: the box runs from -1.001 to 1.001 in 11 cells.
    CastingMesh aligned;
    float cell = 2.002f / 11.0f;
    for (int32_t i = 0; i < 5; ++i)
    {
        // Uses the odd boundaries 1, 3, 5, 7 and 9; the first is at -1.001 + 0.182 = -0.819. Each
        // triangle lies in the plane x = b, right between two layers of cells.
        float b = -1.001f + cell * static_cast<float>(2 * i + 1);
        aligned.AddTriangle(aligned.AddVertex(b, b, -0.5f), aligned.AddVertex(b, 0.6f, 0.2f),
                            aligned.AddVertex(b, -0.3f, 0.7f));
    }
    // Specks well inside one cell, and specks a hair (less than the slack) from a boundary on
    // one axis, wholly on one side of it: the cell across the boundary lists them too.
    CastingMesh specks;
    std::vector<std::array<int32_t, 3>> across; // cell indices, or none for a speck inside
    for (int32_t i = 0; i < 60; ++i)
    {
        float p[3] = {random.Uniform(-0.9f, 0.9f), random.Uniform(-0.9f, 0.9f), random.Uniform(-0.9f, 0.9f)};
        float d1[3] = {0.02f, 0.0f, 0.01f}, d2[3] = {0.0f, 0.02f, 0.015f};
        int32_t axis = i % 3;
        std::array<int32_t, 3> cells = {-1, -1, -1};
        // Every second speck is moved next to a boundary, with the axis cycling through all three
        // and the side alternating. The others stay where they were drawn and keep -1 as their
        // cell.
        if (i % 2 == 0)
        {
            float side = i % 4 == 0 ? 1.0f : -1.0f;
            int32_t boundary = static_cast<int32_t>(std::round((p[axis] + 1.001f) / cell));
            // For p = 0.1 the nearest boundary is 6, at x = 0.091, and the speck moves to 0.0911
            // or 0.0909.
            p[axis] = -1.001f + cell * static_cast<float>(boundary) + side * 1e-4f;
            // Both edge offsets are turned to point away from the boundary, so the speck does not
            // cross it and its listing on the far side can come only from the grid's slack.
            d1[axis] = side * std::fabs(d1[axis]);
            d2[axis] = side * std::fabs(d2[axis]);
            // Must follow the move of p, so that the cells on the other two axes belong to the
            // final corner. The moved axis is then replaced by the cell across the boundary: 5 for
            // a speck just above boundary 6, and 6 for one just below.
            for (int32_t a = 0; a < 3; ++a)
                cells[a] = static_cast<int32_t>(std::floor((p[a] + 1.001f) / cell));
            cells[axis] = side > 0.0f ? boundary - 1 : boundary;
        }
        // Pushed for every speck, moved or not, so that the vector's index equals the triangle's
        // number.
        across.push_back(cells);
        specks.AddTriangle(specks.AddVertex(p[0], p[1], p[2]),
                           specks.AddVertex(p[0] + d1[0], p[1] + d1[1], p[2] + d1[2]),
                           specks.AddVertex(p[0] + d2[0], p[1] + d2[1], p[2] + d2[2]));
    }
    for (const CastingMesh* mesh : {&soup, &slivers, &aligned, &specks})
    {
        const float minimum[3] = {-1, -1, -1}, maximum[3] = {1, 1, 1};
        // The box of -1 to 1 becomes -1.001 to 1.001 through the grid's widening, which is what
        // the aligned triangles and specks assumed when they were placed.
        GridPointer grid(NewVoxelGrid(1, 11, 11, 11, minimum, maximum));
        ASSERT_TRUE(grid);
        int32_t index = VoxelGridAddMesh(grid.get(), mesh->TriangleCount(), mesh->Indices.data(),
                                         kCastingVertexStride, mesh->Vertices.data(), nullptr);
        for (int32_t triangle = 0; triangle < mesh->TriangleCount(); ++triangle)
        {
            double corners[3][3];
            bool inside = true;
            for (int32_t c = 0; c < 3; ++c)
                for (int32_t axis = 0; axis < 3; ++axis)
                {
                    // The scaling to cell units is done in double from the grid's own minimum and
                    // inverse cell size, so the reference test uses the grid's cells without its
                    // rounding.
                    float p = mesh->Corner(triangle, c)[axis];
                    inside = inside && p > grid->Minimum[axis] && p < grid->Maximum[axis];
                    corners[c][axis] = (static_cast<double>(p) - grid->Minimum[axis]) *
                                       grid->InverseCellSize[axis];
                }
            // Triangles that reach out of the box are left out, because the border cells also take
            // in what lies beyond them and the reference test does not model that.
            if (!inside)
                continue;
            ASSERT_TRUE(VoxelGridAddTriangle(grid.get(), index, triangle));
            ExpectListedWhereItTouches(grid.get(), corners, triangle);
            if (::testing::Test::HasFailure())
                return;
        }
        // The mesh test is part of the loop condition, so the body runs for the specks alone.
        for (int32_t triangle = 0; mesh == &specks && triangle < specks.TriangleCount(); ++triangle)
        {
            const std::array<int32_t, 3>& c = across[size_t(triangle)];
            // Skips the specks that were not moved, marked by -1, and those whose far cell would
            // be outside the 11 cells of an axis.
            if (c[0] < 0 || c[0] > 10 || c[1] < 0 || c[1] > 10 || c[2] < 0 || c[2] > 10)
                continue;
            bool listed = false;
            for (const voxel_triangle_ref* ref = grid->CellLists[c[0] + 11 * c[1] + 121 * c[2]]; ref;
                 ref = ref->Next)
                listed = listed || ref->Triangle == triangle;
            EXPECT_TRUE(listed) << triangle;
        }
    }
}

TEST(VoxelGridCells, ATriangleIsNeverListedTwiceInARow)
{
    CastingMesh shell = SphereShell(1.0f, 12, 16);
    std::vector<const CastingMesh*> meshes = {&shell};
    GridPointer grid = GridOver(meshes, 9, 9, 9);
    // Added twice over: the second time finds itself at the head of every cell it lists.
    for (int32_t triangle = 0; triangle < shell.TriangleCount(); ++triangle)
        VoxelGridAddTriangle(grid.get(), 0, triangle);
    // Neighbouring entries alone are compared: the same triangle may occur again further down a
    // list, but not directly after itself. The final count guards against passing on empty lists.
    int32_t listings = 0;
    for (int32_t cell = 0; cell < grid->CellCount; ++cell)
        for (const voxel_triangle_ref* ref = grid->CellLists[cell]; ref; ref = ref->Next, ++listings)
            ASSERT_FALSE(ref->Next && ref->Triangle == ref->Next->Triangle && ref->Mesh == ref->Next->Mesh);
    EXPECT_GT(listings, shell.TriangleCount());
}

// Far from the origin the 0.001 widening rounds away: corners on the upper bound still land
// in the last cell, and cast rays still find them.
TEST(VoxelGridCells, CornersOnTheBoundsFarFromTheOriginLandInTheBorderCells)
{
    // Near 40000 neighbouring floats are about 0.0039 apart, so subtracting 0.001 gives the same
    // number back.
    CastingMesh wall;
    int32_t a = wall.AddVertex(40000, 40000, 40000), b = wall.AddVertex(40010, 40000, 40010);
    int32_t c = wall.AddVertex(40010, 40010, 40000);
    wall.AddTriangle(a, b, c);
    const float minimum[3] = {40000, 40000, 40000}, maximum[3] = {40010, 40010, 40010};
    GridPointer grid(NewVoxelGrid(1, 5, 5, 5, minimum, maximum));
    ASSERT_TRUE(grid);
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        // The bounds must still move outward strictly. If the maximum stayed at 40010, a corner
        // there would scale to exactly 5, one past the last cell, 4.
        EXPECT_LT(grid->Minimum[axis], minimum[axis]);
        EXPECT_GT(grid->Maximum[axis], maximum[axis]);
    }
    VoxelGridAddMesh(grid.get(), 1, wall.Indices.data(), kCastingVertexStride, wall.Vertices.data(), nullptr);
    EXPECT_TRUE(VoxelGridAddTriangle(grid.get(), 0, 0));
    // The corner is at the top in x and z and at the bottom in y, so its cell is (4, 0, 4), which
    // is index 4 + 0 + 100 = 104.
    EXPECT_TRUE(grid->CellLists[4 + 5 * 0 + 25 * 4]); // the corner (40010, 40000, 40010)
    std::vector<const CastingMesh*> meshes = {&wall};
    cast_ray_settings settings = Settings(true, true, -kNone, kNone, true);
    // The triangle lies in the plane where, measured from 40000, x = y + z. At x = 8 and z = 2 the
    // ray meets it at y = 6, one unit ahead of its origin.
    const float origin[3] = {40008, 40005, 40002}, direction[3] = {0, 1, 0};
    ExpectSameAsBruteForce(grid.get(), meshes, settings, origin, direction, "far wall");
}

// Triangles reaching out of the box are listed in the border cells they pass over.
TEST(VoxelGridCells, TrianglesOutsideTheBoxAreListedInTheBorderCells)
{
    CastingMesh big;
    // The triangle is far larger than the unit box and none of its corners lie inside, so its
    // cells have to come from clamping its extent to the grid.
    big.AddTriangle(big.AddVertex(-50, -50, 0.4f), big.AddVertex(50, -50, 0.4f), big.AddVertex(0, 80, 0.4f));
    const float minimum[3] = {0, 0, 0}, maximum[3] = {1, 1, 1};
    GridPointer grid(NewVoxelGrid(1, 4, 4, 4, minimum, maximum));
    VoxelGridAddMesh(grid.get(), 1, big.Indices.data(), kCastingVertexStride, big.Vertices.data(), nullptr);
    ASSERT_TRUE(VoxelGridAddTriangle(grid.get(), 0, 0));
    // Cells are 0.25 high, so z = 0.4 falls in the second layer, and 4 by 4 columns give 16 cells.
    int32_t listed = 0;
    for (int32_t cell = 0; cell < grid->CellCount; ++cell)
        listed += grid->CellLists[cell] ? 1 : 0;
    EXPECT_EQ(16, listed); // the layer z = 0.4 in every column
}

// ---- Arguments and failures ----

TEST(VoxelGridArguments, TrianglesThatAreNotFiniteAreRefused)
{
    CastingMesh mesh;
    int32_t a = mesh.AddVertex(0, 0, 0), b = mesh.AddVertex(1, 0, 0), c = mesh.AddVertex(0, 1, 0);
    // The last value is finite, but cells are about 0.33 wide, so in cell units it would be about
    // 9e38, which overflows a float. Checking the input alone for infinity would miss it.
    int32_t bad[] = {mesh.AddVertex(kNaN, 0, 0), mesh.AddVertex(0, kInf, 0), mesh.AddVertex(0, 0, -kInf),
                     mesh.AddVertex(3e38f, 0, 0)};
    mesh.AddTriangle(a, b, c);
    for (int32_t corner : bad)
        mesh.AddTriangle(a, corner, c);
    const float minimum[3] = {-1, -1, -1}, maximum[3] = {1, 1, 1};
    GridPointer grid(NewVoxelGrid(1, 6, 6, 6, minimum, maximum));
    VoxelGridAddMesh(grid.get(), mesh.TriangleCount(), mesh.Indices.data(), kCastingVertexStride,
                     mesh.Vertices.data(), nullptr);
    EXPECT_TRUE(VoxelGridAddTriangle(grid.get(), 0, 0));
    for (int32_t triangle = 1; triangle < mesh.TriangleCount(); ++triangle)
        EXPECT_FALSE(VoxelGridAddTriangle(grid.get(), 0, triangle)) << triangle;
    // A refusal must leave nothing behind: triangle 0 is the sole entry found, so no list was
    // partly filled for the bad ones.
    for (int32_t cell = 0; cell < grid->CellCount; ++cell)
        for (const voxel_triangle_ref* ref = grid->CellLists[cell]; ref; ref = ref->Next)
            EXPECT_EQ(0, ref->Triangle);
}

TEST(VoxelGridArguments, IndicesOutsideTheTablesAndAFullTableAreParameterErrors)
{
    CastingMesh mesh;
    mesh.AddTriangle(mesh.AddVertex(0, 0, 0), mesh.AddVertex(1, 0, 0), mesh.AddVertex(0, 1, 0));
    const float minimum[3] = {-1, -1, -1}, maximum[3] = {1, 1, 1};
    GridPointer grid(NewVoxelGrid(1, 4, 4, 4, minimum, maximum));
    // Created before the first faulty call, so that the count below covers all six refusals.
    LogCapture log;
    EXPECT_EQ(-1, VoxelGridAddMesh(grid.get(), -1, mesh.Indices.data(), kCastingVertexStride,
                                   mesh.Vertices.data(), nullptr));
    // A refused mesh takes no place in the table: after the failed call above this one still gets
    // index 0. It fills the single place, which is why the same call is refused next.
    EXPECT_EQ(0, VoxelGridAddMesh(grid.get(), 1, mesh.Indices.data(), kCastingVertexStride,
                                  mesh.Vertices.data(), nullptr));
    EXPECT_EQ(-1, VoxelGridAddMesh(grid.get(), 1, mesh.Indices.data(), kCastingVertexStride,
                                   mesh.Vertices.data(), nullptr));
    EXPECT_FALSE(VoxelGridAddTriangle(grid.get(), 1, 0));
    EXPECT_FALSE(VoxelGridAddTriangle(grid.get(), -1, 0));
    // The mesh has one triangle, so number 1 is the first past the end. The mesh index is valid
    // here, which isolates the check of the triangle number.
    EXPECT_FALSE(VoxelGridAddTriangle(grid.get(), 0, 1));
    EXPECT_FALSE(VoxelGridAddTriangle(grid.get(), 0, -1));
    ASSERT_EQ(6u, log.Messages().size());
    for (const CapturedMessage& message : log.Messages())
    {
        EXPECT_EQ(LogSeverityError, message.Severity);
        EXPECT_EQ(LogCategoryVoxelGrid, message.Category);
        EXPECT_EQ("Parameter check failed. (Verbose logging disabled)", message.Text);
    }
    for (int32_t cell = 0; cell < grid->CellCount; ++cell)
        EXPECT_FALSE(grid->CellLists[cell]);
}

TEST(VoxelGridArguments, GridsThatMakeNoSenseAreNotMade)
{
    const float low[3] = {-1, -1, -1}, high[3] = {1, 1, 1}, nan[3] = {0, kNaN, 0}, inf[3] = {0, 0, kInf};
    LogCapture log;
    EXPECT_FALSE(NewVoxelGrid(1, 0, 4, 4, low, high));
    EXPECT_FALSE(NewVoxelGrid(1, 4, -4, 4, low, high));
    EXPECT_FALSE(NewVoxelGrid(-1, 4, 4, 4, low, high));
    // Swapped bounds are refused, while equal ones are accepted further down.
    EXPECT_FALSE(NewVoxelGrid(1, 4, 4, 4, high, low));
    EXPECT_FALSE(NewVoxelGrid(1, 4, 4, 4, nan, high));
    EXPECT_FALSE(NewVoxelGrid(1, 4, 4, 4, low, inf));
    // 2000 cubed is 8,000,000,000, which does not fit the 32-bit cell count although each size is
    // reasonable alone.
    EXPECT_FALSE(NewVoxelGrid(1, 2000, 2000, 2000, low, high));
    // Counted before the allocation failure below, so that this number stands for the refused
    // arguments and nothing else.
    EXPECT_EQ(7u, log.Messages().size());
    {
        // The scope ends the failures again; otherwise the flat grid made afterwards could not be
        // allocated.
        FailingAllocations failing;
        EXPECT_FALSE(NewVoxelGrid(1, 150, 150, 150, low, high));
    }
    // A flat mesh makes a grid: the widening gives every axis a size.
    const float flat[3] = {5, 5, 5};
    GridPointer grid(NewVoxelGrid(1, 3, 3, 3, flat, flat));
    ASSERT_TRUE(grid);
    EXPECT_GT(grid->CellSize[0], 0.0f);
}

// A listing the pool cannot give drops the triangle from that cell and warns once per grid.
TEST(VoxelGridArguments, ANodeShortageWarnsOncePerGrid)
{
    CastingMesh shell = SphereShell(1.0f, 6, 8);
    std::vector<const CastingMesh*> meshes = {&shell};
    float minimum[3], maximum[3];
    Bounds(meshes, minimum, maximum);
    // The second pass uses a new grid and expects a new warning, which a flag shared by the whole
    // process would not give.
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        // Grid and mesh are set up while memory is available, so the shortage strikes nothing but
        // the nodes of the cell lists.
        GridPointer grid(NewVoxelGrid(1, 4, 4, 4, minimum, maximum));
        VoxelGridAddMesh(grid.get(), shell.TriangleCount(), shell.Indices.data(), kCastingVertexStride,
                         shell.Vertices.data(), nullptr);
        LogCapture log;
        {
            FailingAllocations failing;
            // Adding still reports success, because the triangle itself was valid. A caller cannot
            // learn from the return value that listings were lost; the log is the sign of it.
            for (int32_t triangle = 0; triangle < shell.TriangleCount(); ++triangle)
                EXPECT_TRUE(VoxelGridAddTriangle(grid.get(), 0, triangle));
        }
        // Every listing of every triangle fails, yet one message appears, so a large mesh does not
        // flood the log.
        ASSERT_EQ(1u, log.Messages().size());
        EXPECT_EQ(LogSeverityWarning, log.Messages()[0].Severity);
        EXPECT_EQ(LogCategoryVoxelGrid, log.Messages()[0].Category);
        // With no node available the lists must stay empty and well formed, with no half-linked
        // entry at their heads.
        for (int32_t cell = 0; cell < grid->CellCount; ++cell)
            EXPECT_FALSE(grid->CellLists[cell]);
    }
}

} // namespace
