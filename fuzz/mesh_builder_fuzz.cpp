// The mesh builder meets host data: any counts, corners, materials, channels and bones (in
// range or not), not-a-number and infinite attributes and weights, calls in any order, tangent
// frames or not. Whatever was refused, the finished records must hold together: every index
// names a vertex, every ring closes, every side code names a side, the groups cover the
// triangles, and byte weights sum to 255.
//
// Input: a layout byte, the counts (vertices, triangles, materials, bones), a flags byte (bit 0:
// tangent frames; bit 1: a tight merge threshold), then one call per operation byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "rt/mesh/tarvo_mesh.h"
#include "rt/mesh/tarvo_mesh_builder.h"
#include "rt/mesh/tarvo_vertex_layouts.h"

namespace {

// CheckFinished reads the weights at byte 12, so BoneWeights must stay right behind the three
// floats of Position. Three weights a vertex complement the two and four of the library layouts
// checked there.
const TypeDefinition PackedNormalVertex[] = {
    Member(Real32Member, "Position", nullptr, 3),
    Member(NormalUInt8Member, "BoneWeights", nullptr, 3),
    Member(UInt8Member, "BoneIndices", nullptr, 3),
    Member(UInt32Member, "Normal"),
    Member(UInt32Member, "Tangent"),
    Member(Real16Member, "TextureCoordinates0", nullptr, 2),
    Member(NormalUInt8Member, "DiffuseColor0", nullptr, 4),
    EndOfMembers(),
};

// Past the end every byte reads as zero, so an operation cut short by the input still gets all its
// arguments.
struct input_reader
{
    const uint8_t* Data;
    size_t Size;
    size_t At = 0;

    bool More() const { return At < Size; }
    uint8_t Byte() { return At < Size ? Data[At++] : 0; }
    // The byte is taken as signed, -128 to 127: 0xFF gives -1, so one byte can name an index below
    // the range as well as one beyond it.
    int32_t Index() { return int32_t(int8_t(Byte())); }
    // One byte a number: sixteenths from -8 to 7.9375, and the values that break arithmetic.
    float Number()
    {
        // For example 0x18 gives 1.5 and 0xF0 gives -1. The 1e30 is finite, but its square
        // overflows a float.
        const uint8_t b = Byte();
        switch (b)
        {
        case 0x7F:
            return std::numeric_limits<float>::quiet_NaN();
        case 0x7E:
            return std::numeric_limits<float>::infinity();
        case 0x7D:
            return -std::numeric_limits<float>::infinity();
        case 0x7C:
            return 1e30f;
        default:
            return float(int8_t(b)) / 16.0f;
        }
    }
};

// Unlike assert, this still checks when NDEBUG is defined.
void Require(bool holds)
{
    if (!holds)
        std::abort();
}

void Operate(mesh_builder* builder, input_reader* in)
{
    // Values 0 to 7 have their own case and 8 falls to the default, which adds the triangle.
    switch (in->Byte() % 9)
    {
    case 0: {
        // Separate declarations fix the order of the reads; as arguments of one call they could be
        // evaluated in any order, and the same input could then mean different calls.
        float x = in->Number(), y = in->Number(), z = in->Number();
        MeshBuilderSetVertexPosition(builder, x, y, z);
        break;
    }
    case 1: {
        int32_t bone = in->Index();
        MeshBuilderAddVertexWeight(builder, bone, in->Number());
        break;
    }
    case 2:
        MeshBuilderAppendVertex(builder);
        break;
    case 3:
        MeshBuilderSetTriangleMaterial(builder, in->Index());
        break;
    case 4: {
        // The remainder keeps the sign, so corners run from -3 to 3: byte 0xFB is -5 and gives -1.
        // Only 0 to 2 are corners of a triangle.
        int32_t corner = in->Index() % 4;
        MeshBuilderSetCornerVertex(builder, corner, in->Index());
        MeshBuilderSetCornerKey(builder, corner, in->Index());
        break;
    }
    case 5: {
        // Byte is unsigned, so which stays within 0 to 3 and can index the table of setters.
        int32_t corner = in->Index() % 4, which = in->Byte() % 4;
        float x = in->Number(), y = in->Number(), z = in->Number();
        void (*set[4])(mesh_builder*, int32_t, float, float,
                       float) = {MeshBuilderSetCornerNormal, MeshBuilderSetCornerTangent,
                                 MeshBuilderSetCornerBinormal, MeshBuilderSetCornerTangentBinormalCross};
        set[which](builder, corner, x, y, z);
        break;
    }
    case 6: {
        // The count runs from -5 to 5 and never exceeds the five values below, which are all read
        // whatever the count is.
        int32_t corner = in->Index() % 4, channel = in->Index() % 4, count = in->Index() % 6;
        float values[5] = {in->Number(), in->Number(), in->Number(), in->Number(), in->Number()};
        MeshBuilderSetCornerChannel(builder, corner, channel, values, count);
        break;
    }
    case 7:
        MeshBuilderSetTriangleKey(builder, in->Index());
        break;
    default:
        MeshBuilderAddTriangle(builder);
        break;
    }
}

// Follows the map from v until it returns to v; -1 at the start means that v has no ring, while -1
// further on fails the range check.
void CheckRing(const tri_topology* topology, int32_t v)
{
    int32_t next = topology->VertexToVertexMap[v];
    if (next == -1)
        return;
    int32_t steps = 0, u = v;
    do
    {
        Require(u >= 0 && uint32_t(u) < topology->VertexToVertexCount);
        u = topology->VertexToVertexMap[u];
        // Bounds a walk that enters a loop without v. With three vertices and links 0 to 1, 1 to
        // 2, 2 to 1, the walk from 0 never returns and fails at its fourth step.
        Require(++steps <= int32_t(topology->VertexToVertexCount));
    } while (u != v);
}

void CheckFinished(const vertex_data* data, const tri_topology* topology, const TypeDefinition* type)
{
    uint32_t vertices = data->VertexCount, triangles = topology->IndexCount / 3;
    Require(topology->IndexCount % 3 == 0);
    for (uint32_t i = 0; i < topology->IndexCount; ++i)
        Require(topology->Indices[i] >= 0 && uint32_t(topology->Indices[i]) < vertices);
    // Both maps must have an entry for each vertex before the loop below indexes them by vertex.
    Require(topology->VertexToVertexCount == vertices && topology->VertexToTriangleCount == vertices);
    for (uint32_t v = 0; v < vertices; ++v)
    {
        CheckRing(topology, int32_t(v));
        // -1 is accepted here as a vertex without a triangle.
        Require(topology->VertexToTriangleMap[v] >= -1 &&
                topology->VertexToTriangleMap[v] < int32_t(triangles));
    }
    for (uint32_t s = 0; s < topology->SideToNeighborCount; ++s)
    {
        int32_t code = topology->SideToNeighborMap[s];
        // A code is four times the triangle plus the side: 6 is side 2 of triangle 1, and 7 is
        // refused. The sign needs its own test, since -1 / 4 is 0 and -1 % 4 is below 3.
        Require(code >= 0 && uint32_t(code / 4) < triangles && code % 4 < 3);
    }
    int32_t covered = 0;
    for (uint32_t g = 0; g < topology->GroupCount; ++g)
    {
        // Groups must be in order, without gaps, overlaps or empty ones: two groups of 2 and 3
        // triangles start at 0 and 2 and cover 5.
        Require(topology->Groups[g].TriFirst == covered && topology->Groups[g].TriCount > 0);
        covered += topology->Groups[g].TriCount;
    }
    Require(covered == int32_t(triangles));
    if (type == PackedNormalVertex || type == VertexTypePW4N || type == VertexTypePW2NTBUV2)
    {
        uint32_t stride = TypeObjectSize(type), count = type == VertexTypePW2NTBUV2 ? 2
                                                        : type == VertexTypePW4N    ? 4
                                                                                    : 3;
        for (uint32_t v = 0; v < vertices; ++v)
        {
            const uint8_t* weights = static_cast<const uint8_t*>(data->Vertices) + size_t(v) * stride + 12;
            int32_t sum = 0;
            for (uint32_t i = 0; i < count; ++i)
                sum += weights[i];
            // This holds for each vertex, even one that was given no weight or only unusable ones;
            // 128, 127 and 0 would pass.
            Require(sum == 255);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    input_reader in{data, size};
    // The one value beyond the library's table selects PackedNormalVertex.
    uint8_t layout = in.Byte() % (LibraryVertexTypeCount + 1);
    const TypeDefinition* type = layout == LibraryVertexTypeCount ? PackedNormalVertex
                                                                  : LibraryVertexTypes[layout];
    // Any of the counts may be zero, and all stay small enough for Index to reach past them.
    int32_t vertices = in.Byte() % 40, triangles = in.Byte() % 40, materials = in.Byte() % 4,
            bones = in.Byte() % 8;
    uint8_t flags = in.Byte();
    mesh_builder* builder = NewMeshBuilder(vertices, triangles, materials, bones, type);
    if (builder == nullptr)
        return 0;
    if (flags & 2)
        MeshBuilderSetTangentMergeCosine(builder, 0.99f);
    // Each call takes at least its operation byte, so the loop ends.
    while (in.More())
        Operate(builder, &in);
    if (flags & 1)
        MeshBuilderComputeTangentSpace(builder);
    // Sizes are asked for after the last change to the builder and before finishing frees it.
    // Words of 64 bits align the memory to 8 bytes, and the extra one covers the remainder: 20
    // bytes take 3 words, and 0 bytes still give a real address.
    std::vector<uint64_t> vertexMemory(MeshBuilderVertexDataSize(builder) / 8 + 1);
    std::vector<uint64_t> topologyMemory(MeshBuilderTopologySize(builder) / 8 + 1);
    vertex_data* vertexData = nullptr;
    tri_topology* topology = nullptr;
    bool finished = MeshBuilderFinishInPlaceAndFree(builder, vertexMemory.data(), &vertexData,
                                                    topologyMemory.data(), &topology);
    // Calls refused earlier must not make finishing fail.
    Require(finished);
    CheckFinished(vertexData, topology, type);
    return 0;
}
