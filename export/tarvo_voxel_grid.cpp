#include "export/tarvo_voxel_grid.h"

#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_single_precision.h"
#include "rt/math/tarvo_ray_triangle.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace {

constexpr int32_t kPoolBlockUnits = 256;
constexpr float kCornerWidening = 0.001f;
constexpr float kNoDistance = 3.4028235e38f;
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// A triangle is listed in every cell it comes within this many cells of, so that a surface on
// a cell boundary, or one the clipping rounds a little short, is in the cells on both sides.
constexpr float kListingSlack = 1.0f / 1024.0f;
// A walker goes on while a hit could still lie this many cells past the boundary it crosses:
// a hit's t and the boundary's t are both rounded, and the grid must find what testing every
// triangle finds.
constexpr float kWalkSlack = 1.0f / 64.0f;
constexpr int32_t kTestedRemembered = 8;

// Values are judged as the floats they are stored as, not as the wider numbers an x87 unit may
// hold them in: 3e38 × 4 is finite there.
bool IsFinite(float value)
{
    float stored = RoundedToType(value);
    return stored - stored == 0.0f;
}

// Wider by 0.001, or by one step of the float where 0.001 rounds away (far from the origin).
float WidenedDown(float value)
{
    float widened = RoundedToType(value - kCornerWidening);
    return (widened < value) ? widened : std::nextafter(value, -kInfinity);
}

float WidenedUp(float value)
{
    float widened = RoundedToType(value + kCornerWidening);
    return (widened > value) ? widened : std::nextafter(value, kInfinity);
}

// floor(g), clamped into 0..n-1: a point outside the box belongs to the nearest border cell, and
// a corner on the upper bound to the last cell.
int32_t CellOnAxis(float g, int32_t n)
{
    if (!(g >= 0.0f))
        return 0;
    if (g >= static_cast<float>(n))
        return n - 1;
    int32_t cell = static_cast<int32_t>(g);
    return (cell < n) ? cell : n - 1;
}

bool GridArgumentsValid(int32_t meshCapacity, const int32_t* cells, const float* minimum,
                        const float* maximum)
{
    if (meshCapacity < 0 || !minimum || !maximum)
        return false;
    int64_t cellCount = 1;
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        if (cells[axis] < 1 || !IsFinite(minimum[axis]) || !IsFinite(maximum[axis]) ||
            !(minimum[axis] <= maximum[axis]))
            return false;
        cellCount *= cells[axis];
        if (cellCount > std::numeric_limits<int32_t>::max())
            return false;
    }
    return true;
}

void SetGridBox(voxel_grid* grid, const float* minimum, const float* maximum)
{
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        grid->Minimum[axis] = WidenedDown(minimum[axis]);
        grid->Maximum[axis] = WidenedUp(maximum[axis]);
        grid->CellSize[axis] = (grid->Maximum[axis] - grid->Minimum[axis]) /
                               static_cast<float>(grid->Cells[axis]);
        grid->InverseCellSize[axis] = 1.0f / grid->CellSize[axis];
    }
}

// ---- Listing a triangle ----

// A piece of a triangle in cell units, cut by at most four planes. Exactly, each cut of a
// convex piece adds at most one corner; rounded, a cut may see the sides change more often,
// but every corner still gives at most two.
constexpr int32_t kMostCorners = 3 * 2 * 2 * 2 * 2;

struct Polygon
{
    int32_t Count;
    float Points[kMostCorners][3];
};

void CopyPoint(float* destination, const float* source)
{
    std::memcpy(destination, source, 3 * sizeof(float));
}

// The part of the polygon on the kept side of the plane coordinate[axis] = bound.
void ClipPolygon(const Polygon& in, int32_t axis, float bound, bool keepAbove, Polygon* out)
{
    out->Count = 0;
    for (int32_t i = 0; i < in.Count; ++i)
    {
        const float* a = in.Points[i];
        const float* b = in.Points[(i + 1 == in.Count) ? 0 : i + 1];
        float sideA = keepAbove ? a[axis] - bound : bound - a[axis];
        float sideB = keepAbove ? b[axis] - bound : bound - b[axis];
        if (sideA >= 0.0f)
            CopyPoint(out->Points[out->Count++], a);
        if ((sideA >= 0.0f) != (sideB >= 0.0f))
        {
            float s = sideA / (sideA - sideB);
            float* point = out->Points[out->Count++];
            for (int32_t k = 0; k < 3; ++k)
                point[k] = a[k] + s * (b[k] - a[k]);
            point[axis] = bound;
        }
    }
}

// The piece inside slab `slab` of the axis, the slabs at both ends reaching out to infinity so
// that what lies outside the box is listed in the border cells.
void ClipToSlab(const Polygon& in, int32_t axis, int32_t slab, int32_t slabCount, Polygon* out)
{
    Polygon lowerCut;
    const Polygon* source = &in;
    if (slab > 0)
    {
        ClipPolygon(in, axis, static_cast<float>(slab) - kListingSlack, true, &lowerCut);
        source = &lowerCut;
    }
    if (slab < slabCount - 1)
        ClipPolygon(*source, axis, static_cast<float>(slab + 1) + kListingSlack, false, out);
    else
        *out = *source;
}

void ReportNodeShortage(voxel_grid* grid)
{
    if (grid->NodeShortageReported)
        return;
    grid->NodeShortageReported = 1;
    TARVO_LOG_WARNING(LogCategoryVoxelGrid,
                      "Out of memory for voxel grid cells: some triangles are left out");
}

void ListInCell(voxel_grid* grid, int32_t cell, int32_t mesh, int32_t triangle)
{
    voxel_triangle_ref** head = &grid->CellLists[cell];
    if (*head && (*head)->Triangle == triangle && (*head)->Mesh == mesh)
        return;
    voxel_triangle_ref* ref = static_cast<voxel_triangle_ref*>(StackAllocatorPush(&grid->NodePool, nullptr));
    if (!ref)
    {
        ReportNodeShortage(grid);
        return;
    }
    ref->Triangle = triangle;
    ref->Mesh = mesh;
    ref->Next = *head;
    *head = ref;
}

// The least and the greatest coordinate of the polygon's corners along an axis.
struct Span
{
    float Low, High;
};

Span SpanOnAxis(const Polygon& polygon, int32_t axis)
{
    Span span = {kInfinity, -kInfinity};
    for (int32_t i = 0; i < polygon.Count; ++i)
    {
        float g = polygon.Points[i][axis];
        span.Low = g < span.Low ? g : span.Low;
        span.High = g > span.High ? g : span.High;
    }
    return span;
}

// The cells along the axis that the polygon reaches, within the slack.
void CellRange(const voxel_grid* grid, const Span& span, int32_t axis, int32_t* first, int32_t* last)
{
    *first = CellOnAxis(span.Low - kListingSlack, grid->Cells[axis]);
    *last = CellOnAxis(span.High + kListingSlack, grid->Cells[axis]);
}

// The cell along the axis that holds the whole polygon with twice the slack to spare, or -1.
// With that room the cuts of its slab leave the polygon as it is, so it needs none: most
// triangles of a fine mesh lie so in their slab and their row.
int32_t RoomyCell(const voxel_grid* grid, const Span& span, int32_t axis)
{
    float first = std::floor(span.Low - 2.0f * kListingSlack);
    float last = std::floor(span.High + 2.0f * kListingSlack);
    if (!(first == last && first >= 0.0f && first < static_cast<float>(grid->Cells[axis])))
        return -1;
    return static_cast<int32_t>(first);
}

void ListRow(voxel_grid* grid, const Polygon& row, int32_t rowBase, int32_t mesh, int32_t triangle)
{
    int32_t first, last;
    CellRange(grid, SpanOnAxis(row, 0), 0, &first, &last);
    for (int32_t i = first; i <= last; ++i)
        ListInCell(grid, rowBase + i, mesh, triangle);
}

void ListSlices(voxel_grid* grid, const Polygon& polygon, int32_t axis, int32_t base, int32_t mesh,
                int32_t triangle);

// The piece in one slice along `axis` goes on to its rows (a z slab's) or cells (a y row's).
void ListSlice(voxel_grid* grid, const Polygon& piece, int32_t axis, int32_t sliceBase, int32_t mesh,
               int32_t triangle)
{
    if (axis == 1)
        ListRow(grid, piece, sliceBase, mesh, triangle);
    else
        ListSlices(grid, piece, axis - 1, sliceBase, mesh, triangle);
}

// The piece in each row along `axis` (y within a z slab, z for the whole triangle) goes on.
void ListSlices(voxel_grid* grid, const Polygon& polygon, int32_t axis, int32_t base, int32_t mesh,
                int32_t triangle)
{
    Span span = SpanOnAxis(polygon, axis);
    int32_t roomy = RoomyCell(grid, span, axis);
    if (roomy >= 0)
    {
        ListSlice(grid, polygon, axis, base + roomy * grid->Strides[axis], mesh, triangle);
        return;
    }
    int32_t first, last;
    CellRange(grid, span, axis, &first, &last);
    for (int32_t slice = first; slice <= last; ++slice)
    {
        Polygon piece;
        ClipToSlab(polygon, axis, slice, grid->Cells[axis], &piece);
        if (piece.Count > 0)
            ListSlice(grid, piece, axis, base + slice * grid->Strides[axis], mesh, triangle);
    }
}

void LoadCorner(const voxel_mesh* mesh, int32_t triangle, int32_t corner, float* position)
{
    int32_t vertex = mesh->Indices[3 * static_cast<int64_t>(triangle) + corner];
    std::memcpy(position, mesh->Vertices + static_cast<int64_t>(vertex) * mesh->VertexStride,
                3 * sizeof(float));
}

// ---- Casting a ray ----

struct RayCast
{
    const voxel_grid* Grid;
    const cast_ray_settings* Settings;
    const float* Origin;
    const float* Direction;
    float Sign; // +1 nearest, -1 farthest
    float Best;
    voxel_hit* Hit;
    const voxel_triangle_ref* Answer;
    float TDelta[3]; // t from one boundary to the next, per axis
    int32_t Step[3]; // the forward walker's cell step per axis
    // The backward walker in signed nearest mode never stops for the best: farther back is
    // more negative, and more negative wins.
    bool BackwardStopsOnBest;
    // The triangles tested last: one listed in the cells on both sides of a boundary would
    // give the same answer again (and an equal one never wins).
    uint64_t Tested[kTestedRemembered];
    uint32_t TestedNext;
};

bool TestedAlready(RayCast* cast, const voxel_triangle_ref* ref)
{
    uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(ref->Mesh)) << 32) |
                   static_cast<uint32_t>(ref->Triangle);
    bool found = false;
    for (uint64_t tested : cast->Tested)
        found |= tested == key;
    if (!found)
        cast->Tested[cast->TestedNext++ % kTestedRemembered] = key;
    return found;
}

struct Walker
{
    int32_t Index[3];
    int32_t Cell;
    float First[3]; // t distance of the first boundary per axis
    int32_t Crossed[3]; // boundaries crossed per axis
    float Next[3]; // t distance of the next boundary per axis
    bool Forward;
    bool Active;
};

void TestCell(RayCast* cast, int32_t cell)
{
    const cast_ray_settings* settings = cast->Settings;
    for (const voxel_triangle_ref* ref = cast->Grid->CellLists[cell]; ref; ref = ref->Next)
    {
        if (TestedAlready(cast, ref))
            continue;
        const voxel_mesh* mesh = &cast->Grid->Meshes[ref->Mesh];
        float corners[3][3];
        for (int32_t corner = 0; corner < 3; ++corner)
            LoadCorner(mesh, ref->Triangle, corner, corners[corner]);
        TriangleHit hit;
        if (!IntersectRayTriangleClosed(corners[0], corners[1], corners[2], cast->Origin, cast->Direction,
                                        &hit))
            continue;
        if (!settings->allowFrontFacing && !hit.BackFacing)
            continue;
        float distance = settings->useAbsoluteValue ? std::fabs(hit.T) : hit.T;
        if (cast->Sign * cast->Best > cast->Sign * distance && hit.T <= settings->ceilingDistance &&
            hit.T >= settings->floorDistance)
        {
            cast->Best = distance;
            cast->Hit->T = hit.T;
            cast->Hit->B1 = hit.U;
            cast->Hit->B2 = hit.V;
            cast->Answer = ref;
        }
    }
}

inline void PrefetchForReading(const void* address)
{
#if defined(__GNUC__)
    __builtin_prefetch(address, 0, 3);
#else
    static_cast<void>(address);
#endif
}

int32_t NearestBoundaryAxis(const float* next)
{
    float x = next[0], y = next[1], z = next[2];
    if (x >= y)
        return (y >= z) ? 2 : 1;
    return (x >= z) ? 2 : 0;
}

bool WalkerGoesOn(const RayCast* cast, const Walker& walker, int32_t axis, float boundary)
{
    const cast_ray_settings* settings = cast->Settings;
    if (!(boundary < kInfinity))
        return false;
    float reach = boundary - cast->TDelta[axis] * kWalkSlack;
    if (settings->pickClosest && (walker.Forward || cast->BackwardStopsOnBest) && cast->Best < reach)
        return false;
    if (walker.Forward)
        return !(reach > settings->ceilingDistance);
    return !(settings->floorDistance > -reach);
}

void StepWalker(const RayCast* cast, Walker* walker)
{
    int32_t axis = NearestBoundaryAxis(walker->Next);
    int32_t step = walker->Forward ? cast->Step[axis] : -cast->Step[axis];
    int32_t index = walker->Index[axis] + step;
    if (index < 0 || index >= cast->Grid->Cells[axis] ||
        !WalkerGoesOn(cast, *walker, axis, walker->Next[axis]))
    {
        walker->Active = false;
        return;
    }
    walker->Index[axis] = index;
    walker->Cell += step * cast->Grid->Strides[axis];
    // Looked at after the other walker's turn: the cell's list head is fetched meanwhile.
    PrefetchForReading(&cast->Grid->CellLists[walker->Cell]);
    walker->Crossed[axis] += 1;
    // From the first boundary, not by repeated sums, so that far boundaries stay exact.
    walker->Next[axis] = walker->First[axis] + static_cast<float>(walker->Crossed[axis]) * cast->TDelta[axis];
}

// The start cell, the boundary distances of both walkers and the steps.
void StartWalkers(RayCast* cast, Walker* forward, Walker* backward)
{
    const voxel_grid* grid = cast->Grid;
    forward->Cell = 0;
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        float g = (cast->Origin[axis] - grid->Minimum[axis]) * grid->InverseCellSize[axis];
        int32_t cell = CellOnAxis(g, grid->Cells[axis]);
        float fraction = std::fmin(std::fmax(g - static_cast<float>(cell), 0.0f), 1.0f);
        float component = cast->Direction[axis];
        float tDelta = RoundedToType(std::fabs(grid->CellSize[axis] / component));
        cast->Step[axis] = (component > 0.0f) ? 1 : -1;
        forward->Index[axis] = cell;
        forward->Cell += cell * grid->Strides[axis];
        forward->Crossed[axis] = 0;
        if (!(tDelta < kInfinity))
        {
            // The line never leaves this slab of cells.
            cast->TDelta[axis] = kInfinity;
            forward->First[axis] = kInfinity;
            backward->First[axis] = kInfinity;
            continue;
        }
        cast->TDelta[axis] = tDelta;
        float ahead = (component > 0.0f) ? 1.0f - fraction : fraction;
        forward->First[axis] = ahead * tDelta;
        backward->First[axis] = (1.0f - ahead) * tDelta;
    }
    std::memcpy(backward->Index, forward->Index, sizeof(forward->Index));
    backward->Cell = forward->Cell;
    std::memset(backward->Crossed, 0, sizeof(backward->Crossed));
    std::memcpy(forward->Next, forward->First, sizeof(forward->First));
    std::memcpy(backward->Next, backward->First, sizeof(backward->First));
    forward->Forward = true;
    backward->Forward = false;
    forward->Active = true;
    backward->Active = true;
}

bool RayIsFinite(const float* origin, const float* direction)
{
    for (int32_t axis = 0; axis < 3; ++axis)
        if (!IsFinite(origin[axis]) || !IsFinite(direction[axis]))
            return false;
    return true;
}

} // namespace

voxel_grid* NewVoxelGrid(int32_t meshCapacity, int32_t nx, int32_t ny, int32_t nz, const float* minimum,
                         const float* maximum)
{
    const int32_t cells[3] = {nx, ny, nz};
    if (!GridArgumentsValid(meshCapacity, cells, minimum, maximum))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryVoxelGrid);
        return nullptr;
    }
    int32_t cellCount = nx * ny * nz;
    voxel_grid* grid = nullptr;
    AggrBlockBuilder builder;
    AggrBlockInit(&builder, __FILE__, __LINE__);
    AggrBlockSetAlignment(&builder, alignof(voxel_grid));
    AggrBlockZeroFill(&builder);
    uint64_t head = AggrBlockAddArray(&builder, &grid, sizeof(voxel_grid));
    AggrBlockAddMemberArray(&builder, head, offsetof(voxel_grid, CellLists),
                            sizeof(voxel_triangle_ref*) * static_cast<uint64_t>(cellCount));
    AggrBlockAddMemberArray(&builder, head, offsetof(voxel_grid, Meshes),
                            sizeof(voxel_mesh) * static_cast<uint64_t>(meshCapacity));
    if (!AggrBlockAllocate(&builder, __FILE__, __LINE__, MemoryUsageWorking))
        return nullptr;
    for (int32_t axis = 0; axis < 3; ++axis)
        grid->Cells[axis] = cells[axis];
    grid->Strides[0] = 1;
    grid->Strides[1] = nx;
    grid->Strides[2] = nx * ny;
    grid->CellCount = cellCount;
    SetGridBox(grid, minimum, maximum);
    StackAllocatorInit(&grid->NodePool, sizeof(voxel_triangle_ref), kPoolBlockUnits);
    grid->MeshCapacity = meshCapacity;
    return grid;
}

void FreeVoxelGrid(voxel_grid* grid)
{
    if (!grid)
        return;
    StackAllocatorRelease(&grid->NodePool);
    TARVO_DEALLOCATE(grid);
}

int32_t VoxelGridAddMesh(voxel_grid* grid, int32_t triangleCount, const int32_t* indices,
                         int32_t vertexStride, const void* vertices, void* callerValue)
{
    bool tablesGiven = triangleCount == 0 || (indices && vertices && vertexStride >= 3 * 4);
    if (!grid || grid->MeshCount >= grid->MeshCapacity || triangleCount < 0 || !tablesGiven)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryVoxelGrid);
        return -1;
    }
    voxel_mesh* mesh = &grid->Meshes[grid->MeshCount];
    mesh->Indices = indices;
    mesh->TriangleCount = triangleCount;
    mesh->VertexStride = vertexStride;
    mesh->Vertices = static_cast<const uint8_t*>(vertices);
    mesh->CallerValue = callerValue;
    return grid->MeshCount++;
}

bool VoxelGridAddTriangle(voxel_grid* grid, int32_t mesh, int32_t triangle)
{
    if (!grid || mesh < 0 || mesh >= grid->MeshCount || triangle < 0 ||
        triangle >= grid->Meshes[mesh].TriangleCount)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryVoxelGrid);
        return false;
    }
    Polygon corners;
    corners.Count = 3;
    for (int32_t corner = 0; corner < 3; ++corner)
    {
        float position[3];
        LoadCorner(&grid->Meshes[mesh], triangle, corner, position);
        for (int32_t axis = 0; axis < 3; ++axis)
        {
            float g = RoundedToType((position[axis] - grid->Minimum[axis]) * grid->InverseCellSize[axis]);
            if (!IsFinite(g))
                return false;
            corners.Points[corner][axis] = g;
        }
    }
    // Cut into z slabs, each slab's piece into y rows; each row's piece covers the cells from
    // its smallest to its largest x.
    ListSlices(grid, corners, 2, 0, mesh, triangle);
    return true;
}

const voxel_triangle_ref* VoxelGridCastRay(const voxel_grid* grid, const cast_ray_settings* settings,
                                           const float* origin, const float* direction, voxel_hit* hit)
{
    if (!grid || grid->MeshCount == 0 || !RayIsFinite(origin, direction))
        return nullptr;
    RayCast cast;
    cast.Grid = grid;
    cast.Settings = settings;
    cast.Origin = origin;
    cast.Direction = direction;
    cast.Sign = settings->pickClosest ? 1.0f : -1.0f;
    cast.Best = cast.Sign * kNoDistance;
    cast.Hit = hit;
    cast.Answer = nullptr;
    cast.BackwardStopsOnBest = settings->useAbsoluteValue != 0;
    std::memset(cast.Tested, 0xFF, sizeof(cast.Tested));
    cast.TestedNext = 0;
    Walker forward, backward;
    StartWalkers(&cast, &forward, &backward);
    // Turns, forward first; the start cell is tested once, by the backward walker. While one
    // walker tests, the first listing of the other's cell is fetched.
    while (forward.Active || backward.Active)
    {
        if (forward.Active)
        {
            PrefetchForReading(grid->CellLists[backward.Cell]);
            if (forward.Cell != backward.Cell)
                TestCell(&cast, forward.Cell);
            StepWalker(&cast, &forward);
        }
        if (backward.Active)
        {
            PrefetchForReading(grid->CellLists[forward.Cell]);
            TestCell(&cast, backward.Cell);
            StepWalker(&cast, &backward);
        }
    }
    return cast.Answer;
}
