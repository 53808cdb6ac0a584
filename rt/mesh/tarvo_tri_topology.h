#pragma once
// Operations on a mesh's triangles: finding its indices in whichever width they are stored,
// reversing the winding of every triangle with its adjacency, and copying indices between
// widths. None of them allocates.

#include <cstdint>

#include "rt/tv2/tarvo_record_types.h"

// The PrimaryTopology's Indices when it has entries, else its Indices16; 0 and null without
// a topology.
uint32_t CountMeshIndices(const mesh* mesh);
const void* MeshIndexPointer(const mesh* mesh);

// Swaps corners 0 and 2 of every whole triangle of both index arrays, and swaps sides 0 and 1
// in SideToNeighborMap (entries and codes); groups, vertex maps and triangle order stay.
void ReverseTriangleWinding(tri_topology* topology);

// Widths 1, 2 and 4: widening zero-extends, narrowing keeps the low bytes. Source and
// destination may be the same memory.
void ConvertIndexWidth(int32_t count, int32_t fromBytesPerIndex, const void* source, int32_t toBytesPerIndex,
                       void* destination);
