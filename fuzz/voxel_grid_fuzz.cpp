// Casting's meshes and rays are floats from the scene: any bits, NaN and infinity among them.
// Every triangle must be listed or refused inside the cells, every ray must end, and an answer
// must be a hit the rules accept that is no better than testing every triangle finds.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "export/tarvo_voxel_grid.h"
#include "rt/base/tarvo_memory.h"
#include "rt/math/tarvo_ray_triangle.h"

namespace {

// Compares the voxel grid's ray casts with a plain loop over every triangle. The input gives the
// cell counts, the casting rules, the bounds, the triangles and the rays, in that order, and zeros
// once it runs out. For each ray the loop finds the best distance the rules accept, and the grid's
// answer is then held against it. The check is one-sided: the grid may miss a hit or give a worse
// one, but may not invent or improve one.
struct Input
{
    const uint8_t* Data;
    size_t Size;
    uint8_t Byte() { return Size ? (--Size, *Data++) : 0; }
    // Copies the bits unchanged, so NaN and infinity get through. With fewer than four bytes left
    // it gives 0 and leaves them for Byte.
    float Float()
    {
        float value = 0.0f;
        if (Size >= 4)
        {
            std::memcpy(&value, Data, 4);
            Data += 4, Size -= 4;
        }
        return value;
    }
};

// Both limits are inclusive and apply to the signed T, and a NaN fails them. Back faces pass
// whatever allowFrontFacing says.
bool Accepted(const cast_ray_settings& settings, const TriangleHit& hit)
{
    return (settings.allowFrontFacing || hit.BackFacing) && hit.T <= settings.ceilingDistance &&
           hit.T >= settings.floorDistance;
}

// Used only to rank hits: with useAbsoluteValue a T of -5 ranks as 5, yet Accepted still tests -5
// against the limits.
float Distance(const cast_ray_settings& settings, float t)
{
    return settings.useAbsoluteValue ? std::fabs(t) : t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input = {data, size};
    int32_t cells[3] = {1 + input.Byte() % 12, 1 + input.Byte() % 12, 1 + input.Byte() % 12};
    uint8_t rules = input.Byte();
    cast_ray_settings settings = {rules & 1u, (rules & 2) ? input.Float() : -3.4028235e38f,
                                  (rules & 4) ? input.Float() : 3.4028235e38f, (rules >> 3) & 1u,
                                  (rules >> 4) & 1u};
    float minimum[3], maximum[3];
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        minimum[axis] = input.Float();
        maximum[axis] = input.Float();
    }
    voxel_grid* grid = NewVoxelGrid(1, cells[0], cells[1], cells[2], minimum, maximum);
    // Bounds from raw floats may be refused; a fixed cube then stands in so that the rest of the
    // input is still put to use.
    if (!grid)
    {
        const float low[3] = {-2, -2, -2}, high[3] = {2, 2, 2};
        grid = NewVoxelGrid(1, cells[0], cells[1], cells[2], low, high);
    }
    int32_t triangles = input.Byte() % 24;
    int32_t rays = input.Byte() % 8;
    std::vector<float> vertices(static_cast<size_t>(triangles) * 9);
    for (float& value : vertices)
        value = input.Float();
    // Each corner has its own vertex, so triangle t starts at float 9 * t, which the loops below
    // rely on. The 12 passed as stride is three floats.
    std::vector<int32_t> indices(vertices.size() / 3);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<int32_t>(i);
    VoxelGridAddMesh(grid, triangles, indices.data(), 12, vertices.data(), nullptr);
    for (int32_t triangle = 0; triangle < triangles; ++triangle)
        VoxelGridAddTriangle(grid, 0, triangle);
    for (int32_t ray = 0; ray < rays; ++ray)
    {
        float origin[3], direction[3];
        for (float& value : origin)
            value = input.Float();
        for (float& value : direction)
            value = input.Float();
        voxel_hit hit;
        const voxel_triangle_ref* answer = VoxelGridCastRay(grid, &settings, origin, direction, &hit);
        // The sign turns the search for the farthest into one for the smallest. With distances 2
        // and 5 and a sign of -1, best goes to 2, then to 5 because -2 > -5.
        float sign = settings.pickClosest ? 1.0f : -1.0f, best = sign * 3.4028235e38f;
        bool found = false;
        for (int32_t triangle = 0; triangle < triangles; ++triangle)
        {
            const float* corner = &vertices[9 * static_cast<size_t>(triangle)];
            TriangleHit h;
            if (IntersectRayTriangleClosed(corner, corner + 3, corner + 6, origin, direction, &h) &&
                Accepted(settings, h) && sign * best > sign * Distance(settings, h.T))
            {
                best = Distance(settings, h.T);
                found = true;
            }
        }
        if (!answer)
            continue;
        if (!found || answer->Mesh != 0 || answer->Triangle < 0 || answer->Triangle >= triangles)
            std::abort();
        const float* corner = &vertices[9 * static_cast<size_t>(answer->Triangle)];
        TriangleHit own;
        // The reported T must match a fresh intersection bit for bit. With pickClosest and a best
        // of 2, an answer at 3 passes and one at 1 aborts.
        if (!IntersectRayTriangleClosed(corner, corner + 3, corner + 6, origin, direction, &own) ||
            !Accepted(settings, own) || std::memcmp(&own.T, &hit.T, 4) != 0 ||
            sign * Distance(settings, own.T) < sign * best)
            std::abort();
    }
    FreeVoxelGrid(grid);
    return 0;
}
