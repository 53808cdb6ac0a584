#pragma once
// Vertex normals of a host mesh by smoothing group: per vertex, one summed face normal for
// each set of faces that share smoothing bits directly or through one another.

#include <cstdint>

#include "standin/max.h"

#pragma pack(push, 4)
struct smoothing_normal_entry
{
    float Normal[3]; // a sum of unit face normals
    uint32_t Bits; // the smoothing bits of the faces summed
    int32_t Next; // the vertex's next entry; SmoothingChainEnd ends it
};
#pragma pack(pop)

constexpr int32_t SmoothingChainEnd = -1;
constexpr int32_t SmoothingUnusedHead = -2; // a vertex head no smoothed face has used

// Entries the table of a mesh may need: one head per vertex and one per face corner.
uint64_t SmoothingNormalCapacity(int32_t vertexCount, int32_t faceCount);
// Lets the mesh rebuild its face normals and fills the table: entry v heads vertex v's chain.
// Returns the entries in use.
uint32_t BuildSmoothingNormals(Mesh& mesh, smoothing_normal_entry* entries);
// The first entry of the vertex's chain that shares a bit with the face's bits, or null.
const smoothing_normal_entry* FindSmoothingNormal(const smoothing_normal_entry* entries, int32_t vertex,
                                                  uint32_t faceBits);
