#pragma once
// The mesh builder's record, shared by welding (tarvo_mesh_builder.cpp) and the tangent-frame
// split (tarvo_tangent_frames.cpp), which adds vertices and moves corners.

#include <cstdint>

#include "rt/base/tarvo_stack_allocator.h"
#include "rt/mesh/tarvo_vertex_conversion.h"
#include "rt/mesh/tarvo_vertex_layouts.h"
#include "rt/tv2/tarvo_type_system.h"

constexpr int32_t MeshBuilderChannelLimit = 256;
constexpr int32_t MeshBuilderBlockShift = 13;
constexpr int32_t MeshBuilderUnitsPerBlock = 1 << MeshBuilderBlockShift;
// Normal, Tangent, Binormal and TangentBinormalCross lead every corner record.
constexpr int32_t CornerFrameBytes = 4 * 3 * int32_t(sizeof(float));
constexpr int32_t CornerChannelBytes = 4 * int32_t(sizeof(float));

// Per vertex. BaseVertex is what following NextInRing to an index below the base vertex count
// finds, kept so that no query walks a ring.
struct mesh_builder_vertex
{
    int32_t NextInRing; // -1 for a base vertex no triangle uses
    int32_t CreatingTriangle; // the triangle that made or last claimed it, -1 for none
    int32_t TriangleKey; // the caller's keys of the corner that made or first took it
    int32_t CornerKey;
    int32_t BaseVertex;
};

// Per added triangle, in input order.
struct mesh_builder_triangle
{
    int32_t Corners[3];
    int32_t NextInMaterial; // the triangle added before it with the same material, or -1
};

// Where welding compares one corner member with a vertex's bytes directly: the reals both
// hold, with the member's tolerance squared.
struct weld_comparison
{
    int32_t CornerFloat; // first real of the member in the corner record
    uint32_t VertexOffset; // its bytes in the vertex
    int32_t Count;
    float ToleranceSquared;
};

struct tangent_frame
{
    float Tangent[3];
    float Binormal[3];
    float Normal[3];
};

struct mesh_builder
{
    float NormalTolerance;
    float TangentTolerance;
    float BinormalTolerance;
    float CrossTolerance;
    float TangentMergeCosine;
    float ChannelTolerance[MeshBuilderChannelLimit];

    const TypeDefinition* VertexType;
    int32_t VertexBytes;
    int32_t ChannelCount;
    int32_t BaseVertexCount;
    int32_t AppendedVertexCount;
    int32_t TriangleCapacity; // twice the declared triangles
    StackAllocator Vertices; // VertexBytes each: the base vertices, then copies
    StackAllocator VertexLinks; // mesh_builder_vertex each

    float CurrentPosition[3];
    int32_t BoneCount;
    float* BoneWeightSums; // [BoneCount]
    int32_t* WeightedBones; // the bones given weights for the vertex being appended
    uint8_t* BoneWeighted; // [BoneCount]: 1 while the bone is in WeightedBones
    int32_t WeightedBoneCount;
    int32_t InfluenceCount;
    weights_buffer_vertex TopInfluences;
    const MemberDefinition* BoneWeightsMember; // null when the vertex type has none
    uint32_t BoneWeightsOffset;

    StackAllocator Triangles; // mesh_builder_triangle each
    int32_t TriangleCount;
    int32_t MaterialCount;
    int32_t UsedMaterialCount;
    int32_t* MaterialHead; // [MaterialCount]: the newest triangle of each material, -1 for none

    int32_t CurrentMaterial;
    int32_t CurrentCornerVertex[3];
    int32_t CurrentTriangleKey;
    int32_t CurrentCornerKey[3];
    bool CurrentTriangleRefused;

    TypeDefinition* CornerType; // corner_attributes for VertexType
    int32_t CornerBytes;
    uint8_t* CornerRecords; // the three corners being built
    uint8_t* RoundTripCorner; // a corner record as the vertex type gives it back
    uint8_t* ScratchCorner;
    uint8_t* ScratchVertex;
    vertex_conversion CornerToVertex;
    vertex_conversion VertexToCorner;
    vertex_conversion PositionToVertex;
    vertex_conversion WeightsToVertex;
    vertex_conversion VertexToTangentSource;
    vertex_conversion TangentSpaceToVertex;
    // Set when every member a corner and a vertex share is reals on both sides, matched both
    // ways: a corner read back through the vertex type is then the corner itself where the
    // vertex holds it and zero elsewhere, and copies compare by their bytes.
    bool ComparesVertexBytes;
    int32_t WeldComparisonCount;
    weld_comparison* WeldComparisons; // [corner members]

    StackAllocator TriangleFrames; // tangent_frame per added triangle
    StackAllocator VertexFrames; // tangent_frame per vertex

    int32_t ComponentNameCount;
    const char** ComponentNames; // [ComponentNameCount], null entries until set
    int32_t* TriangleRemap; // [TriangleCapacity]
};

// Every stack of the builder has a block index and blocks of MeshBuilderUnitsPerBlock units.
template <typename T>
T* BuilderUnit(const StackAllocator& stack, int32_t index)
{
    return static_cast<T*>(StackAllocatorIndexedAt(&stack, index, MeshBuilderBlockShift));
}

inline uint8_t* BuilderVertex(const mesh_builder* builder, int32_t vertex)
{
    return BuilderUnit<uint8_t>(builder->Vertices, vertex);
}

inline mesh_builder_vertex* BuilderLinks(const mesh_builder* builder, int32_t vertex)
{
    return BuilderUnit<mesh_builder_vertex>(builder->VertexLinks, vertex);
}

inline mesh_builder_triangle* BuilderTriangle(const mesh_builder* builder, int32_t triangle)
{
    return BuilderUnit<mesh_builder_triangle>(builder->Triangles, triangle);
}

inline int32_t BuilderVertexCount(const mesh_builder* builder)
{
    return StackAllocatorUnitCount(&builder->Vertices);
}
