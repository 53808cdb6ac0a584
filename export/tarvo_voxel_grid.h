#pragma once
// The rays of attribute casting: a uniform grid of cells over the high-resolution meshes, each
// cell listing the triangles whose surface passes through it. A ray is a whole line through a
// point on the low-resolution surface; two walkers leave the point's cell, one along the
// direction and one against it, and the best hit under the caller's rules wins. The grid keeps
// pointers to the caller's indices and vertices, which must outlive it.

#include "rt/base/tarvo_stack_allocator.h"

#include <cstdint>

// How a cast picks its hit. Bools are 32-bit words.
struct cast_ray_settings
{
    uint32_t useAbsoluteValue; // compare distances by |t|
    float floorDistance; // hits with t below it are refused
    float ceilingDistance; // hits with t above it are refused
    uint32_t pickClosest; // 0: the farthest hit wins
    uint32_t allowFrontFacing; // 0: only triangles whose winding normal points along the ray
};

struct voxel_mesh
{
    const int32_t* Indices; // three per triangle
    int32_t TriangleCount;
    int32_t VertexStride; // bytes; a vertex starts with its position (three floats)
    const uint8_t* Vertices;
    void* CallerValue; // kept for the caller, never read
};

// One listing of a triangle in a cell. A cell's list runs newest first.
struct voxel_triangle_ref
{
    int32_t Triangle; // within its mesh
    int32_t Mesh; // index in the mesh table
    voxel_triangle_ref* Next;
};

// t along the direction in multiples of its length (negative behind the origin); the point is
// corner0 + B1 (corner1 - corner0) + B2 (corner2 - corner0).
struct voxel_hit
{
    float T;
    float B1;
    float B2;
};

struct voxel_grid
{
    int32_t Cells[3];
    int32_t Strides[3]; // 1, nx, nx ny
    int32_t CellCount;
    voxel_triangle_ref** CellLists; // cell (i, j, k) at i + nx j + nx ny k; null when empty
    float Minimum[3];
    float Maximum[3];
    float CellSize[3];
    float InverseCellSize[3];
    StackAllocator NodePool;
    int32_t MeshCapacity;
    int32_t MeshCount;
    voxel_mesh* Meshes;
    uint32_t NodeShortageReported; // a listing was dropped and the warning logged
};

// nx ny nz cells over the corners, widened a little on each side; null when the block cannot
// be had or the arguments make no grid (a count below 1, a non-finite or inverted corner).
voxel_grid* NewVoxelGrid(int32_t meshCapacity, int32_t nx, int32_t ny, int32_t nz, const float* minimum,
                         const float* maximum);
void FreeVoxelGrid(voxel_grid* grid);

// The mesh's index in the table, or -1 when the table is full or the mesh makes no sense.
int32_t VoxelGridAddMesh(voxel_grid* grid, int32_t triangleCount, const int32_t* indices,
                         int32_t vertexStride, const void* vertices, void* callerValue);

// Lists the triangle in every cell its surface touches (corners outside the box land in the
// border cells). False for a triangle with a non-finite corner or an index outside the tables.
bool VoxelGridAddTriangle(voxel_grid* grid, int32_t mesh, int32_t triangle);

// The best triangle on the line through origin along direction, with its hit; null when
// nothing is accepted, the grid holds no mesh, or the ray is not finite.
const voxel_triangle_ref* VoxelGridCastRay(const voxel_grid* grid, const cast_ray_settings* settings,
                                           const float* origin, const float* direction, voxel_hit* hit);
