/*
 * Gives callers one view of a mesh's triangle indices, whichever width they are stored in, and
 * reverses or re-encodes them in caller memory. The count and pointer queries make the same choice
 * of array, so their results belong together. Winding reversal rewrites indices and adjacency in
 * one call, because side numbers follow from corner order. Width conversion moves indices by byte
 * copies, so the data needs no alignment.
 */
#include "rt/mesh/tarvo_tri_topology.h"

#include <cstring>
#include <utility>

#include "rt/base/tarvo_log.h"
#include "rt/mesh/tarvo_mesh.h"

namespace {

bool IsIndexWidth(int32_t bytes) { return bytes == 1 || bytes == 2 || bytes == 4; }

uint32_t LoadIndex(const uint8_t* source, int32_t bytes)
{
    if (bytes == 1)
        return source[0];
    if (bytes == 2)
    {
        uint16_t value;
        std::memcpy(&value, source, 2);
        return value;
    }
    uint32_t value;
    std::memcpy(&value, source, 4);
    return value;
}

void StoreIndex(uint8_t* destination, int32_t bytes, uint32_t value)
{
    if (bytes == 1)
        destination[0] = uint8_t(value);
    else if (bytes == 2)
    {
        uint16_t narrow = uint16_t(value);
        std::memcpy(destination, &narrow, 2);
    }
    else
        std::memcpy(destination, &value, 4);
}

template <typename Index>
void SwapOuterCorners(uint32_t count, Index* indices)
{
    for (uint32_t t = 0; t + 3 <= count; t += 3)
        std::swap(indices[t], indices[t + 2]);
}

// The low two bits of a code hold a side and the rest is kept: 29 (28 + 1) becomes 28, while 30,
// on side 2, stays. Low bits of 3 pass through too, so -1 is unchanged.
int32_t SwapSidesZeroAndOne(int32_t code)
{
    int32_t side = code & 3;
    if (side == 0 || side == 1)
        return (code & ~3) | (side ^ 1);
    return code;
}

} // namespace

uint32_t CountMeshIndices(const mesh* mesh)
{
    if (mesh == nullptr || mesh->PrimaryTopology == nullptr)
        return 0;
    const tri_topology* topology = mesh->PrimaryTopology;
    return topology->IndexCount != 0 ? topology->IndexCount : topology->Index16Count;
}

// The pointer carries no width: a nonzero IndexCount means Indices was chosen. With both counts
// zero the result is still Indices16, so test the count before reading.
const void* MeshIndexPointer(const mesh* mesh)
{
    if (mesh == nullptr || mesh->PrimaryTopology == nullptr)
        return nullptr;
    const tri_topology* topology = mesh->PrimaryTopology;
    if (topology->IndexCount != 0)
        return topology->Indices;
    return topology->Indices16;
}

void ReverseTriangleWinding(tri_topology* topology)
{
    SwapOuterCorners(topology->IndexCount, topology->Indices);
    SwapOuterCorners(topology->Index16Count, topology->Indices16);
    int32_t* sides = topology->SideToNeighborMap;
    for (uint32_t t = 0; t + 3 <= topology->SideToNeighborCount; t += 3)
    {
        // Triangle (a, b, c) is now (c, b, a): edge b-c moves from side 1 to side 0 and a-b from 0
        // to 1, while c-a stays side 2. Entries move with their edges, and the codes inside them
        // change because the neighbours were reversed as well.
        std::swap(sides[t], sides[t + 1]);
        for (uint32_t s = t; s < t + 3; ++s)
            sides[s] = SwapSidesZeroAndOne(sides[s]);
    }
}

void ConvertIndexWidth(int32_t count, int32_t fromBytesPerIndex, const void* source, int32_t toBytesPerIndex,
                       void* destination)
{
    if (!IsIndexWidth(fromBytesPerIndex))
    {
        TARVO_LOG_ERROR(LogCategoryTriangleTopology, "Illegal value for FromBytesPerIndex (%d)",
                        fromBytesPerIndex);
        return;
    }
    if (!IsIndexWidth(toBytesPerIndex))
    {
        TARVO_LOG_ERROR(LogCategoryTriangleTopology, "Illegal value for ToBytesPerIndex (%d)",
                        toBytesPerIndex);
        return;
    }
    // Checked after the widths, so a bad width is logged even for no indices; a negative count
    // would become a huge size below.
    if (count <= 0)
        return;
    if (fromBytesPerIndex == toBytesPerIndex)
    {
        std::memmove(destination, source, size_t(count) * size_t(toBytesPerIndex));
        return;
    }
    const auto* from = static_cast<const uint8_t*>(source);
    auto* to = static_cast<uint8_t*>(destination);
    // Narrowing in place runs forwards, widening in place backwards: neither overwrites an
    // index before it is read.
    if (toBytesPerIndex < fromBytesPerIndex)
        for (int32_t i = 0; i < count; ++i)
            StoreIndex(to + size_t(i) * toBytesPerIndex, toBytesPerIndex,
                       LoadIndex(from + size_t(i) * fromBytesPerIndex, fromBytesPerIndex));
    else
        for (int32_t i = count; i-- > 0;)
            StoreIndex(to + size_t(i) * toBytesPerIndex, toBytesPerIndex,
                       LoadIndex(from + size_t(i) * fromBytesPerIndex, fromBytesPerIndex));
}
