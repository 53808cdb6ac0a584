#include "rt/mesh/tarvo_tangent_frames_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/mesh/tarvo_mesh_builder.h"
#include "rt/mesh/tarvo_vertex_data.h"

namespace {

constexpr float kShortest = 0.00001f;

struct vec3
{
    float X, Y, Z;
};

vec3 Load(const float* v) { return vec3{v[0], v[1], v[2]}; }
void Store(float* to, vec3 v)
{
    to[0] = v.X;
    to[1] = v.Y;
    to[2] = v.Z;
}
vec3 Sub(vec3 a, vec3 b) { return vec3{a.X - b.X, a.Y - b.Y, a.Z - b.Z}; }
vec3 Scale(float s, vec3 v) { return vec3{s * v.X, s * v.Y, s * v.Z}; }
float Dot(vec3 a, vec3 b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }
vec3 Cross(vec3 a, vec3 b)
{
    return vec3{a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}
float Length(vec3 v) { return std::sqrt(Dot(v, v)); }

vec3 Normalized(vec3 v)
{
    float length = Length(v);
    if (!(length > kShortest))
        return vec3{0.0f, 0.0f, 0.0f};
    return vec3{v.X / length, v.Y / length, v.Z / length};
}

void NormalizeInPlace(float* v) { Store(v, Normalized(Load(v))); }

float Handedness(const tangent_frame& f)
{
    return Dot(Cross(Load(f.Tangent), Load(f.Binormal)), Load(f.Normal));
}

// Handedness 0 never differs; otherwise 0 and above count as positive.
bool HandednessDiffers(float a, float b)
{
    if (a == 0.0f || b == 0.0f)
        return false;
    return (a < 0.0f) != (b < 0.0f);
}

// A vector that is still zero agrees with anything; else its direction must lie within the
// threshold of the other's (already normalised).
bool VectorAgrees(vec3 v, vec3 otherDirection, float cosine)
{
    return Length(v) <= kShortest || Dot(Normalized(v), otherDirection) > cosine;
}

// What the split compares with a triangle's frame, worked out once for its three corners.
struct triangle_frame_key
{
    tangent_frame Frame;
    float Handedness;
    vec3 TangentDirection;
    vec3 BinormalDirection;
};

triangle_frame_key KeyOf(const tangent_frame& frame)
{
    return triangle_frame_key{frame, Handedness(frame), Normalized(Load(frame.Tangent)),
                              Normalized(Load(frame.Binormal))};
}

bool AgreesWithTriangle(const tangent_frame& vertex, const triangle_frame_key& key, float cosine)
{
    return VectorAgrees(Load(vertex.Tangent), key.TangentDirection, cosine) &&
           VectorAgrees(Load(vertex.Binormal), key.BinormalDirection, cosine);
}

tangent_frame* TriangleFrame(const mesh_builder* builder, int32_t triangle)
{
    return BuilderUnit<tangent_frame>(builder->TriangleFrames, triangle);
}

tangent_frame* VertexFrame(const mesh_builder* builder, int32_t vertex)
{
    return BuilderUnit<tangent_frame>(builder->VertexFrames, vertex);
}

tangent_source_vertex SourceOf(const mesh_builder* builder, int32_t vertex)
{
    tangent_source_vertex source;
    RunVertexConversion(&builder->VertexToTangentSource, BuilderVertex(builder, vertex), &source, true);
    return source;
}

void WriteFrameIntoVertex(mesh_builder* builder, int32_t vertex, const float* tangent, const float* binormal,
                          const float* cross)
{
    tangent_space_vertex space;
    std::memcpy(space.Tangent, tangent, sizeof space.Tangent);
    std::memcpy(space.Binormal, binormal, sizeof space.Binormal);
    std::memcpy(space.TangentBinormalCross, cross, sizeof space.TangentBinormalCross);
    RunVertexConversion(&builder->TangentSpaceToVertex, &space, BuilderVertex(builder, vertex), false);
}

// Vertices that differ only in stale frames must compare equal byte for byte in the split.
void ClearVertexFrames(mesh_builder* builder)
{
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    for (int32_t v = 0; v < BuilderVertexCount(builder); ++v)
        WriteFrameIntoVertex(builder, v, zero, zero, zero);
}

void WriteDefaultFrames(mesh_builder* builder)
{
    const float tangent[3] = {1.0f, 0.0f, 0.0f}, binormal[3] = {0.0f, 1.0f, 0.0f},
                cross[3] = {0.0f, 0.0f, 1.0f};
    for (int32_t v = 0; v < BuilderVertexCount(builder); ++v)
        WriteFrameIntoVertex(builder, v, tangent, binormal, cross);
}

// From each vertex's source as read once (`sources`, where vertices are shared) or as read for
// each corner (null).
tangent_frame FrameOfTriangle(const mesh_builder* builder, int32_t triangle,
                              const tangent_source_vertex* sources)
{
    const int32_t* corners = BuilderTriangle(builder, triangle)->Corners;
    tangent_source_vertex c[3];
    for (int32_t k = 0; k < 3; ++k)
        c[k] = sources ? sources[corners[k]] : SourceOf(builder, corners[k]);
    const tangent_source_vertex &c0 = c[0], &c1 = c[1], &c2 = c[2];
    vec3 d1 = Sub(Load(c1.Position), Load(c0.Position)), d2 = Sub(Load(c2.Position), Load(c0.Position));
    float s1 = c1.TextureCoordinates0[0] - c0.TextureCoordinates0[0];
    float t1 = c1.TextureCoordinates0[1] - c0.TextureCoordinates0[1];
    float s2 = c2.TextureCoordinates0[0] - c0.TextureCoordinates0[0];
    float t2 = c2.TextureCoordinates0[1] - c0.TextureCoordinates0[1];
    tangent_frame frame = {};
    Store(frame.Normal, Normalized(Cross(d1, d2)));
    float det = s1 * t2 - s2 * t1;
    if (det != 0.0f)
    {
        float r = 1.0f / det;
        Store(frame.Tangent, Normalized(Scale(r, Sub(Scale(t1, d2), Scale(t2, d1)))));
        Store(frame.Binormal, Normalized(Scale(r, Sub(Scale(s1, d2), Scale(s2, d1)))));
    }
    return frame;
}

bool BuildTriangleFrames(mesh_builder* builder)
{
    if (StackAllocatorUnitCount(&builder->TriangleFrames) != 0)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryExporter);
        return false;
    }
    if (builder->TriangleCount > 0 &&
        !StackAllocatorPushMany(&builder->TriangleFrames, builder->TriangleCount, nullptr, nullptr))
    {
        TARVO_LOG_ERROR(LogCategoryExporter, "Unable to allocate the appropriate number of tangent frames");
        return false;
    }
    // A vertex is read once when corners share vertices; a mesh whose every corner has a vertex of
    // its own, or a table that cannot be had, reads each corner's.
    int32_t vertices = BuilderVertexCount(builder);
    tangent_source_vertex* sources = nullptr;
    if (3 * int64_t(builder->TriangleCount) >= 2 * int64_t(vertices))
        sources = static_cast<tangent_source_vertex*>(
            TARVO_ALLOCATE(alignof(tangent_source_vertex), uint64_t(vertices) * sizeof(tangent_source_vertex),
                           MemoryUsageWorking));
    for (int32_t v = 0; sources && v < vertices; ++v)
        sources[v] = SourceOf(builder, v);
    for (int32_t t = 0; t < builder->TriangleCount; ++t)
        *TriangleFrame(builder, t) = FrameOfTriangle(builder, t, sources);
    TARVO_DEALLOCATE(sources);
    return true;
}

bool InitVertexFrames(mesh_builder* builder)
{
    if (StackAllocatorUnitCount(&builder->VertexFrames) != 0)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryExporter);
        return false;
    }
    const tangent_frame zero = {};
    int32_t count = BuilderVertexCount(builder);
    return count == 0 || StackAllocatorPushMany(&builder->VertexFrames, count, nullptr, &zero);
}

// Which corners hold each vertex, for the split: every vertex's corners in ascending order
// before the split (with a cursor past those already visited), and the first visited corner
// that ended at each vertex. Together they give the first corner still holding a vertex
// without scanning all corners.
struct corner_lists
{
    int32_t* Start; // [vertices + 1]
    int32_t* Corners; // [corners]
    int32_t* Cursor; // [vertices]
    int32_t* FirstFinal; // [vertices + corners], -1 for none
};

void* AllocateCornerLists(const mesh_builder* builder, corner_lists* lists)
{
    int64_t vertices = BuilderVertexCount(builder), corners = 3 * int64_t(builder->TriangleCount);
    AggrBlockBuilder block;
    AggrBlockInit(&block, __FILE__, __LINE__);
    AggrBlockAddArray(&block, &lists->Start, uint64_t(vertices + 1) * sizeof(int32_t));
    AggrBlockAddArray(&block, &lists->Corners, uint64_t(corners) * sizeof(int32_t));
    AggrBlockAddArray(&block, &lists->Cursor, uint64_t(vertices) * sizeof(int32_t));
    AggrBlockAddArray(&block, &lists->FirstFinal, uint64_t(vertices + corners) * sizeof(int32_t));
    AggrBlockZeroFill(&block);
    return AggrBlockAllocate(&block, __FILE__, __LINE__, MemoryUsageWorking);
}

int32_t CornerVertex(const mesh_builder* builder, int32_t corner)
{
    return BuilderTriangle(builder, corner / 3)->Corners[corner % 3];
}

void FillCornerLists(const mesh_builder* builder, corner_lists* lists)
{
    int32_t vertices = BuilderVertexCount(builder), corners = 3 * builder->TriangleCount;
    for (int32_t c = 0; c < corners; ++c)
        ++lists->Start[CornerVertex(builder, c) + 1];
    for (int32_t v = 0; v < vertices; ++v)
    {
        lists->Start[v + 1] += lists->Start[v];
        lists->Cursor[v] = lists->Start[v];
    }
    for (int32_t c = 0; c < corners; ++c)
    {
        int32_t v = CornerVertex(builder, c);
        lists->Corners[lists->Cursor[v]++] = c;
    }
    for (int32_t v = 0; v < vertices; ++v)
        lists->Cursor[v] = lists->Start[v];
    for (int32_t i = 0; i < vertices + corners; ++i)
        lists->FirstFinal[i] = -1;
}

// The triangle of the first corner that still holds v once corner `moved` left it, or -1: a
// visited corner that stayed with v comes before every corner not yet visited.
int32_t FirstTriangleHolding(corner_lists* lists, int32_t v, int32_t moved)
{
    if (lists->FirstFinal[v] >= 0)
        return lists->FirstFinal[v] / 3;
    int32_t& cursor = lists->Cursor[v];
    while (cursor < lists->Start[v + 1] && lists->Corners[cursor] <= moved)
        ++cursor;
    return cursor < lists->Start[v + 1] ? lists->Corners[cursor] / 3 : -1;
}

// The first vertex of v's ring, v first, of v's bytes whose frame has the triangle's handedness.
int32_t FindMatchingCopy(const mesh_builder* builder, int32_t v, const triangle_frame_key& key)
{
    const uint8_t* bytes = BuilderVertex(builder, v);
    int32_t u = v;
    do
    {
        if ((u == v || std::memcmp(BuilderVertex(builder, u), bytes, size_t(builder->VertexBytes)) == 0) &&
            !HandednessDiffers(Handedness(*VertexFrame(builder, u)), key.Handedness))
            return u;
        u = BuilderLinks(builder, u)->NextInRing;
    } while (u != v && u >= 0);
    return -1;
}

// A copy of v right behind it in its ring, with a zero frame and v's keys; -1 when memory runs
// out (nothing is left pushed).
int32_t SplitVertex(mesh_builder* builder, int32_t v, int32_t triangle)
{
    int32_t w = -1;
    auto* bytes = static_cast<uint8_t*>(StackAllocatorPush(&builder->Vertices, &w));
    if (bytes == nullptr)
        return -1;
    auto* frame = static_cast<tangent_frame*>(StackAllocatorPush(&builder->VertexFrames, nullptr));
    auto* links = frame
                      ? static_cast<mesh_builder_vertex*>(StackAllocatorPush(&builder->VertexLinks, nullptr))
                      : nullptr;
    if (links == nullptr)
    {
        StackAllocatorPop(&builder->Vertices, 1);
        if (frame != nullptr)
            StackAllocatorPop(&builder->VertexFrames, 1);
        return -1;
    }
    std::memcpy(bytes, BuilderVertex(builder, v), size_t(builder->VertexBytes));
    *frame = tangent_frame{};
    mesh_builder_vertex* source = BuilderLinks(builder, v);
    *links = mesh_builder_vertex{source->NextInRing, triangle, source->TriangleKey, source->CornerKey,
                                 source->BaseVertex};
    source->NextInRing = w;
    return w;
}

void AddFrame(tangent_frame* to, const tangent_frame& from)
{
    for (int32_t i = 0; i < 3; ++i)
    {
        to->Tangent[i] += from.Tangent[i];
        to->Binormal[i] += from.Binormal[i];
        to->Normal[i] += from.Normal[i];
    }
}

// Without a matching copy, v itself differs in handedness (its bytes are its own); a matching
// copy has the triangle's handedness, so only the directions can still call for a split.
bool SplitCorner(mesh_builder* builder, corner_lists* lists, int32_t corner, const triangle_frame_key& key)
{
    int32_t t = corner / 3;
    mesh_builder_triangle* triangle = BuilderTriangle(builder, t);
    int32_t v = triangle->Corners[corner % 3];
    const tangent_frame& frame = key.Frame;
    int32_t u = FindMatchingCopy(builder, v, key);
    int32_t chosen = u >= 0 && u != v ? u : -1;
    if (u < 0 || !AgreesWithTriangle(*VertexFrame(builder, u), key, builder->TangentMergeCosine))
    {
        chosen = SplitVertex(builder, v, t);
        if (chosen < 0)
            return false;
    }
    if (chosen >= 0)
    {
        triangle->Corners[corner % 3] = chosen;
        BuilderLinks(builder, chosen)->CreatingTriangle = t;
        mesh_builder_vertex* links = BuilderLinks(builder, v);
        if (links->CreatingTriangle == t)
            links->CreatingTriangle = FirstTriangleHolding(lists, v, corner);
    }
    int32_t final = chosen >= 0 ? chosen : v;
    AddFrame(VertexFrame(builder, final), frame);
    if (lists->FirstFinal[final] < 0)
        lists->FirstFinal[final] = corner;
    return true;
}

bool SplitVerticesByFrame(mesh_builder* builder)
{
    corner_lists lists = {};
    void* memory = AllocateCornerLists(builder, &lists);
    if (memory == nullptr)
        return false;
    FillCornerLists(builder, &lists);
    bool split = true;
    for (int32_t t = 0; split && t < builder->TriangleCount; ++t)
    {
        const triangle_frame_key key = KeyOf(*TriangleFrame(builder, t));
        for (int32_t k = 0; split && k < 3; ++k)
            split = SplitCorner(builder, &lists, 3 * t + k, key);
    }
    TARVO_DEALLOCATE(memory);
    return split;
}

void SetFrameNormals(mesh_builder* builder, const vec3* normals)
{
    for (int32_t v = 0; v < BuilderVertexCount(builder); ++v)
        Store(VertexFrame(builder, v)->Normal, normals[v]);
}

void NormalizeVertexFrames(mesh_builder* builder)
{
    for (int32_t v = 0; v < BuilderVertexCount(builder); ++v)
    {
        tangent_frame* frame = VertexFrame(builder, v);
        NormalizeInPlace(frame->Tangent);
        NormalizeInPlace(frame->Binormal);
        NormalizeInPlace(frame->Normal);
    }
}

// Adds or subtracts each vector, whichever keeps it pointing with the accumulator.
void Accumulate(tangent_frame* sum, const tangent_frame& frame)
{
    float* to[3] = {sum->Tangent, sum->Binormal, sum->Normal};
    const float* from[3] = {frame.Tangent, frame.Binormal, frame.Normal};
    for (int32_t i = 0; i < 3; ++i)
    {
        float sign = Dot(Load(from[i]), Load(to[i])) >= 0.0f ? 1.0f : -1.0f;
        for (int32_t c = 0; c < 3; ++c)
            to[i][c] += sign * from[i][c];
    }
}

// One ring at a time, its members' frames and normals side by side.
struct smoothing_memory
{
    tangent_frame* Sums; // [vertices]
    int32_t* Ring; // [largest ring]: the members in ring order
    tangent_frame* Frames; // [largest ring]
    vec3* Normals; // [largest ring]
    int32_t* Partners; // [kLanes x largest ring]: for each lane, the ring positions it smooths with
};

// Members whose sums are built side by side: each sum is one long chain of dependent additions,
// and several chains at once keep the processor busy.
constexpr int32_t kLanes = 4;

int32_t CollectRing(const mesh_builder* builder, int32_t base, int32_t* ring)
{
    int32_t count = 0, v = base;
    do
    {
        if (ring != nullptr)
            ring[count] = v;
        ++count;
        v = BuilderLinks(builder, v)->NextInRing;
    } while (v != base && v >= 0);
    return count;
}

int32_t LargestRing(const mesh_builder* builder, int32_t bases)
{
    int32_t largest = 1;
    for (int32_t base = 0; base < bases; ++base)
        largest = std::max(largest, CollectRing(builder, base, nullptr));
    return largest;
}

void* AllocateSmoothing(const mesh_builder* builder, int32_t largest, smoothing_memory* memory)
{
    uint64_t vertices = uint64_t(BuilderVertexCount(builder)), ring = uint64_t(largest);
    AggrBlockBuilder block;
    AggrBlockInit(&block, __FILE__, __LINE__);
    AggrBlockAddArray(&block, &memory->Sums, vertices * sizeof(tangent_frame));
    AggrBlockAddArray(&block, &memory->Ring, ring * sizeof(int32_t));
    AggrBlockAddArray(&block, &memory->Frames, ring * sizeof(tangent_frame));
    AggrBlockAddArray(&block, &memory->Normals, ring * sizeof(vec3));
    AggrBlockAddArray(&block, &memory->Partners, kLanes * ring * sizeof(int32_t));
    return AggrBlockAllocate(&block, __FILE__, __LINE__, MemoryUsageWorking);
}

bool SmoothsWith(const smoothing_memory& memory, float cosine, int32_t u, int32_t v)
{
    vec3 d = Sub(memory.Normals[u], memory.Normals[v]);
    if (!(std::fabs(d.X) + std::fabs(d.Y) + std::fabs(d.Z) < kShortest))
        return false;
    const tangent_frame &a = memory.Frames[u], &b = memory.Frames[v];
    float tangents = std::fabs(Dot(Load(a.Tangent), Load(b.Tangent)));
    float binormals = std::fabs(Dot(Load(a.Binormal), Load(b.Binormal)));
    return (tangents < binormals ? tangents : binormals) > cosine;
}

// The sums of ring positions first .. first + lanes - 1. Each receives its pass over the ring,
// from itself on, once for every member of the ring (count passes), in which only the members
// it smooths with take part: the order in which a loop over every vertex, every member of its
// ring and every member of theirs adds to that member's sum.
void SmoothLanes(const smoothing_memory& memory, float cosine, int32_t count, int32_t first, int32_t lanes)
{
    int32_t length[kLanes] = {}, cursor[kLanes] = {};
    int64_t remaining[kLanes] = {};
    tangent_frame sums[kLanes] = {};
    for (int32_t lane = 0; lane < lanes; ++lane)
    {
        int32_t v = first + lane, *partners = memory.Partners + lane * count;
        for (int32_t j = 0; j < count; ++j)
        {
            int32_t u = (v + j) % count;
            if (SmoothsWith(memory, cosine, u, v))
                partners[length[lane]++] = u;
        }
        remaining[lane] = int64_t(length[lane]) * count;
    }
    for (bool busy = true; busy;)
    {
        busy = false;
        for (int32_t lane = 0; lane < lanes; ++lane)
        {
            if (remaining[lane] == 0)
                continue;
            busy = true;
            Accumulate(&sums[lane], memory.Frames[memory.Partners[lane * count + cursor[lane]]]);
            cursor[lane] = cursor[lane] + 1 == length[lane] ? 0 : cursor[lane] + 1;
            --remaining[lane];
        }
    }
    for (int32_t lane = 0; lane < lanes; ++lane)
        memory.Sums[memory.Ring[first + lane]] = sums[lane];
}

void SmoothRing(const mesh_builder* builder, const vec3* normals, const smoothing_memory& memory,
                int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        memory.Frames[i] = *VertexFrame(builder, memory.Ring[i]);
        memory.Normals[i] = normals[memory.Ring[i]];
    }
    for (int32_t first = 0; first < count; first += kLanes)
        SmoothLanes(memory, builder->TangentMergeCosine, count, first, std::min(kLanes, count - first));
}

void OrthonormalizeVertexFrames(mesh_builder* builder)
{
    for (int32_t v = 0; v < BuilderVertexCount(builder); ++v)
    {
        tangent_frame* frame = VertexFrame(builder, v);
        vec3 t = Load(frame->Tangent), n = Load(frame->Normal);
        vec3 binormal, tangent;
        if (Handedness(*frame) >= 0.0f)
        {
            binormal = Cross(t, n);
            tangent = Cross(n, binormal);
        }
        else
        {
            binormal = Cross(n, t);
            tangent = Cross(binormal, n);
        }
        Store(frame->Tangent, Normalized(tangent));
        Store(frame->Binormal, Normalized(binormal));
        Store(frame->Normal, Normalized(n));
    }
}

bool FinishVertexFrames(mesh_builder* builder)
{
    int32_t vertices = BuilderVertexCount(builder);
    auto* normals = static_cast<vec3*>(
        TARVO_ALLOCATE(alignof(vec3), uint64_t(vertices) * sizeof(vec3), MemoryUsageWorking));
    if (normals == nullptr)
        return false;
    for (int32_t v = 0; v < vertices; ++v)
        normals[v] = Load(SourceOf(builder, v).Normal);
    SetFrameNormals(builder, normals);
    NormalizeVertexFrames(builder);
    bool smoothed = SmoothFramesOverRings(builder, &normals[0].X);
    if (smoothed)
    {
        NormalizeVertexFrames(builder);
        SetFrameNormals(builder, normals);
        OrthonormalizeVertexFrames(builder);
    }
    TARVO_DEALLOCATE(normals);
    return smoothed;
}

void WriteVertexFrames(mesh_builder* builder)
{
    for (int32_t v = 0; v < BuilderVertexCount(builder); ++v)
    {
        const tangent_frame* frame = VertexFrame(builder, v);
        WriteFrameIntoVertex(builder, v, frame->Tangent, frame->Binormal, frame->Normal);
    }
}

} // namespace

bool FramesDifferInHandedness(const tangent_frame& a, const tangent_frame& b)
{
    return HandednessDiffers(Handedness(a), Handedness(b));
}

bool FramesAgree(const tangent_frame& a, const tangent_frame& b, float cosine)
{
    return VectorAgrees(Load(a.Tangent), Normalized(Load(b.Tangent)), cosine) &&
           VectorAgrees(Load(a.Binormal), Normalized(Load(b.Binormal)), cosine);
}

bool SmoothFramesOverRings(mesh_builder* builder, const float* vertexNormals)
{
    static_assert(sizeof(vec3) == 3 * sizeof(float));
    const auto* normals = reinterpret_cast<const vec3*>(vertexNormals);
    // Without every base vertex appended no triangle was added: the vertices are bases alone.
    int32_t bases = std::min(builder->BaseVertexCount, BuilderVertexCount(builder));
    smoothing_memory memory = {};
    void* block = AllocateSmoothing(builder, LargestRing(builder, bases), &memory);
    if (block == nullptr)
        return false;
    for (int32_t base = 0; base < bases; ++base)
        SmoothRing(builder, normals, memory, CollectRing(builder, base, memory.Ring));
    for (int32_t v = 0; v < BuilderVertexCount(builder); ++v)
        *VertexFrame(builder, v) = memory.Sums[v];
    TARVO_DEALLOCATE(block);
    return true;
}

bool BuildTangentFrames(mesh_builder* builder)
{
    return BuildTriangleFrames(builder) && InitVertexFrames(builder) && SplitVerticesByFrame(builder) &&
           FinishVertexFrames(builder);
}

void MeshBuilderComputeTangentSpace(mesh_builder* builder)
{
    if (builder == nullptr)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryExporter);
        return;
    }
    ClearVertexFrames(builder);
    if (BuildTangentFrames(builder))
    {
        WriteVertexFrames(builder);
        return;
    }
    TARVO_LOG_ERROR(LogCategoryExporter, "Failed to create the tangent space");
    WriteDefaultFrames(builder);
}
