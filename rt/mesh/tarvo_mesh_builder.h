#pragma once
// Turns a triangle soup into a mesh's vertex data and triangle topology. The caller declares
// the counts and the vertex type, appends every base vertex with its position and bone
// weights, then adds triangles corner by corner with per-corner attributes. Each corner is
// welded to a copy of its base vertex whose attributes agree within the tolerances (compared
// after passing through the vertex type, so what the type cannot store never splits a
// vertex), or gets a new copy. Finishing groups the triangles by material and writes both
// records, with each base vertex's ring of copies and the edge adjacency, into caller memory.
//
// Every index is checked: a bad corner, vertex, material or channel drops its triangle, a bad
// bone drops its weight, each with the parameter check.

#include <cstdint>

#include "rt/tv2/tarvo_record_types.h"
#include "rt/tv2/tarvo_type_system.h"

struct mesh_builder;

// Room for at most 2 x triangleCount triangles. Null, after the parameter check, for a null
// or empty vertex type, a negative count, counts whose vertex room (12 x triangles + 4 x
// vertices) passes 2^31 - 1, or a vertex type of more than 256 influences or 256 channels;
// null when memory runs out. The vertex type must outlive the builder.
mesh_builder* NewMeshBuilder(int32_t vertexCount, int32_t triangleCount, int32_t materialCount,
                             int32_t boneCount, const TypeDefinition* vertexType);
void FreeMeshBuilder(mesh_builder* builder); // null ignored

// The threshold of the tangent-frame split (0.25 unless set).
void MeshBuilderSetTangentMergeCosine(mesh_builder* builder, float cosine);
// One name per member of the vertex type; the texts must live until finishing copies them.
void MeshBuilderSetComponentNames(mesh_builder* builder, int32_t count, const char* const* names);

// Base vertices, each appended once, in index order, before any triangle. Weights for one
// bone add up; the strongest influences are kept and sum exactly to one.
void MeshBuilderSetVertexPosition(mesh_builder* builder, float x, float y, float z);
void MeshBuilderAddVertexWeight(mesh_builder* builder, int32_t bone, float weight);
bool MeshBuilderAppendVertex(mesh_builder* builder); // false when refused or out of memory

// One triangle: material (0 unless set), keys (kept for the triangles that follow), the base
// vertex and attributes of each corner 0..2, then MeshBuilderAddTriangle. A channel is an
// index among the vertex type's channels; its components from count to 3 become 0.
void MeshBuilderSetTriangleMaterial(mesh_builder* builder, int32_t material);
void MeshBuilderSetTriangleKey(mesh_builder* builder, int32_t key);
void MeshBuilderSetCornerVertex(mesh_builder* builder, int32_t corner, int32_t vertex);
void MeshBuilderSetCornerKey(mesh_builder* builder, int32_t corner, int32_t key);
void MeshBuilderSetCornerNormal(mesh_builder* builder, int32_t corner, float x, float y, float z);
void MeshBuilderSetCornerTangent(mesh_builder* builder, int32_t corner, float x, float y, float z);
void MeshBuilderSetCornerBinormal(mesh_builder* builder, int32_t corner, float x, float y, float z);
void MeshBuilderSetCornerTangentBinormalCross(mesh_builder* builder, int32_t corner, float x, float y,
                                              float z);
void MeshBuilderSetCornerChannel(mesh_builder* builder, int32_t corner, int32_t channel, const float* values,
                                 int32_t count);
// False when the triangle was refused (a bad setting, a corner left unset, base vertices
// still missing, the room used up) or memory ran out; it is then dropped whole.
bool MeshBuilderAddTriangle(mesh_builder* builder);

// Gives every vertex a tangent frame from the texture mapping (tarvo_tangent_frames.cpp).
void MeshBuilderComputeTangentSpace(mesh_builder* builder);

// The bytes of the two output blocks; 0, with the parameter check, past 2^31 - 1.
uint32_t MeshBuilderVertexDataSize(const mesh_builder* builder);
uint32_t MeshBuilderTopologySize(const mesh_builder* builder);
// Writes both records into memory of those sizes, aligned to a pointer. False, with both results null,
// for a null builder or memory, or when the edge table cannot be allocated. The builder stays
// intact; the Free variant frees it in every case.
bool MeshBuilderFinishInPlace(mesh_builder* builder, void* vertexDataMemory, vertex_data** vertexData,
                              void* topologyMemory, tri_topology** topology);
bool MeshBuilderFinishInPlaceAndFree(mesh_builder* builder, void* vertexDataMemory, vertex_data** vertexData,
                                     void* topologyMemory, tri_topology** topology);

// Queries, valid once the base vertices are appended. Bad indices log the parameter check
// and give null, -1 or false.
int32_t MeshBuilderVertexCount(const mesh_builder* builder); // base vertices and copies
const TypeDefinition* MeshBuilderVertexType(const mesh_builder* builder);
const void* MeshBuilderVertexAt(const mesh_builder* builder, int32_t vertex);
int32_t MeshBuilderBaseVertex(const mesh_builder* builder, int32_t vertex);
// The keys of the corner that made the vertex or first took it; a copy made by the tangent
// split has those of the vertex it was split from.
bool MeshBuilderVertexKeys(const mesh_builder* builder, int32_t vertex, int32_t* triangleKey,
                           int32_t* cornerKey);
// Entry t is the output index of the t-th added triangle, -1 until finishing (2 x the
// declared triangles).
const int32_t* MeshBuilderTriangleRemap(const mesh_builder* builder);
