#pragma once
// Operations on the vertices of any vertex type: which members are geometric and which are
// channels, converting one vertex into another layout, setting single members, making integer
// bone weights sum exactly to one, and changing the basis of whole vertices.
//
// Geometric members are named exactly "Position", "Normal", "Tangent", "Binormal",
// "TangentBinormalCross", "BoneIndices" and "BoneWeights"; every other member is a channel,
// numbered in member order. None of these operations allocates.

#include <cstdint>

#include "rt/tv2/tarvo_record_types.h"
#include "rt/tv2/tarvo_type_system.h"

constexpr int32_t VertexMemberNameCapacity = 64;

bool IsGeometricVertexMember(const char* name);
int32_t CountVertexChannels(const TypeDefinition* vertexType);
// The array length of BoneWeights, else of BoneIndices (ASCII case folded), else 0.
int32_t VertexInfluenceCount(const TypeDefinition* vertexType);
int32_t CountTypeMembers(const TypeDefinition* type); // null: 0
// "TextureCoordinates" or "DiffuseColor" and the index, into VertexMemberNameCapacity bytes.
void TextureCoordinatesMemberName(int32_t index, char* buffer);
void DiffuseColorMemberName(int32_t index, char* buffer);

// Vertex `index` of an array of vertexType vertices, converted into one layout object (cleared
// first; packed members unpacked).
void ConvertVertexToLayout(const TypeDefinition* vertexType, const void* vertices, int32_t index,
                           const TypeDefinition* layout, void* destination);
// The same from a vertex_data. A null layout or destination logs the parameter check and writes
// nothing; an index outside the vertices logs it and clears the destination.
void ConvertVertexDataVertex(const vertex_data* vertexData, int32_t index, const TypeDefinition* layout,
                             void* destination);

// Each merges one Real32[3] member into the vertex; members the vertex lacks are skipped.
void SetVertexPosition(const TypeDefinition* vertexType, void* vertex, const float* position);
void SetVertexNormal(const TypeDefinition* vertexType, void* vertex, const float* normal); // packs
void SetVertexDiffuseColor(const TypeDefinition* vertexType, void* vertex, int32_t index, const float* color);
void SetVertexTextureCoordinates(const TypeDefinition* vertexType, void* vertex, int32_t index,
                                 const float* coordinates);

// Raises components from the first (or lowers them from the last) one step a pass until the
// integer weights sum to the kind's one: 127, 255, 32767 or 65535. Reals are left alone; any
// other kind logs "EnsureExactOneNorm called on unsupported type %d\n".
void EnsureExactOneNorm(const MemberDefinition* member, void* data);

// Position = L P (+ A unless deltas); Tangent and Binormal = L v; Normal and
// TangentBinormalCross = I^T v, with L the row-major linear map and I its inverse. Renormalising
// sets each frame vector to unit length, or zero when not longer than 0.00001.
void ApplyBasisToVertices(int32_t count, const TypeDefinition* vertexType, void* vertices,
                          const float* affine, const float* linear, const float* inverseLinear,
                          bool renormalise, bool deltas);
// Differences between two vertices of one mesh: Position = L d, Tangent and Binormal =
// tangentMap d, Normal and TangentBinormalCross = normalMap d, never renormalised and without
// offset. When the mesh's own frame vectors are renormalised the direction maps are the
// row-normalised L and I^T, so that a similarity keeps base + delta equal to the changed target.
void ApplyBasisToVertexDeltas(int32_t count, const TypeDefinition* vertexType, void* vertices,
                              const float* linear, const float* tangentMap, const float* normalMap);
// Each row set to unit length, or zero when not longer than 0.00001.
void RowNormalisedMatrix3x3(const float* m, float* out);
void TransposedMatrix3x3(const float* m, float* out);
// v / |v| when |v| > 0.00001, else the zero vector (also for a vector that is not a number);
// the length, or 0.
float NormalizeFrameVector(float* v);

// Replaces the box by the axis-aligned box around its eight corners transformed by L and A.
void TransformAxisAlignedBox(const float* affine, const float* linear, float* minimum, float* maximum);
