/*
 * Checks how a mesh's triangle indices are found and counted, how they change width, and how
 * reversing the winding updates the neighbour map. The first two tests use small hand-written
 * arrays. The third takes random topologies from a real mesh builder and recomputes their
 * adjacency by brute force, so the library's incremental update is compared with an independent
 * answer. A second reversal must then restore the starting state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "log_capture.h"
#include "mesh_soups.h"
#include "rt/mesh/tarvo_mesh.h"
#include "rt/mesh/tarvo_mesh_builder.h"
#include "rt/mesh/tarvo_tri_topology.h"
#include "rt/mesh/tarvo_vertex_layouts.h"

namespace {

TEST(TriTopology, IndicesAreFoundInEitherWidth)
{
    int32_t wide[3] = {0, 1, 2};
    uint16_t narrow[6] = {0, 1, 2, 2, 1, 3};
    tri_topology topology = {};
    mesh m = {};
    // A mesh without a topology counts as having no indices and gives a null pointer.
    EXPECT_EQ(CountMeshIndices(&m), 0u);
    EXPECT_EQ(MeshIndexPointer(&m), nullptr);
    m.PrimaryTopology = &topology;
    topology.Index16Count = 6;
    topology.Indices16 = narrow;
    EXPECT_EQ(CountMeshIndices(&m), 6u);
    EXPECT_EQ(MeshIndexPointer(&m), narrow);
    // Both widths are present now. The 32-bit array wins, so the count drops from 6 to 3.
    topology.IndexCount = 3;
    topology.Indices = wide;
    EXPECT_EQ(CountMeshIndices(&m), 3u);
    EXPECT_EQ(MeshIndexPointer(&m), wide);
}

TEST(TriTopology, IndicesChangeWidth)
{
    // Values that don't fit keep only their low bits: 0x10002 becomes 2 and 0x12345678 becomes
    // 0x5678.
    const uint32_t wide[5] = {1, 0xFFFF, 0x10002, 7, 0x12345678};
    uint16_t narrow[5];
    ConvertIndexWidth(5, 4, wide, 2, narrow);
    EXPECT_EQ(std::vector<uint16_t>(narrow, narrow + 5), (std::vector<uint16_t>{1, 0xFFFF, 2, 7, 0x5678}));
    uint8_t bytes[5];
    ConvertIndexWidth(5, 2, narrow, 1, bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), (std::vector<uint8_t>{1, 0xFF, 2, 7, 0x78}));
    uint32_t back[5];
    // Widening fills with zeros, so the byte 0xFF returns as 255 and not as a negative index.
    ConvertIndexWidth(5, 1, bytes, 4, back);
    EXPECT_EQ(std::vector<uint32_t>(back, back + 5), (std::vector<uint32_t>{1, 0xFF, 2, 7, 0x78}));
    // In place both ways, as the mesh export narrows its indices.
    uint32_t shared[4] = {3, 0x1FFFF, 5, 6};
    ConvertIndexWidth(4, 4, shared, 2, shared);
    const uint16_t* halves = reinterpret_cast<const uint16_t*>(shared);
    EXPECT_EQ(std::vector<uint16_t>(halves, halves + 4), (std::vector<uint16_t>{3, 0xFFFF, 5, 6}));
    // Widening in place has to work from the last index back: writing index 0 as four bytes first
    // would overwrite the 16-bit index 1.
    ConvertIndexWidth(4, 2, shared, 4, shared);
    EXPECT_EQ(std::vector<uint32_t>(shared, shared + 4), (std::vector<uint32_t>{3, 0xFFFF, 5, 6}));
    ConvertIndexWidth(2, 4, wide, 4, back);
    EXPECT_EQ(back[1], 0xFFFFu);
    LogCapture log;
    uint32_t untouched[2] = {9, 9};
    // Width 3 and width 8 are unsupported; each call logs one message and leaves the destination
    // at 9.
    ConvertIndexWidth(2, 3, wide, 4, untouched);
    ConvertIndexWidth(2, 4, wide, 8, untouched);
    EXPECT_EQ(untouched[0], 9u);
    ASSERT_EQ(log.Messages().size(), 2u);
    EXPECT_EQ(log.Messages()[0].Text, "Illegal value for FromBytesPerIndex (3)");
    EXPECT_EQ(log.Messages()[1].Text, "Illegal value for ToBytesPerIndex (8)");
    EXPECT_EQ(log.Messages()[1].Category, 30);
}

// A random closed-enough mesh from the builder, so that the adjacency has every kind of edge:
// shared by two triangles, boundary, and shared by three or more.
finished_mesh RandomTopology(std::mt19937& random, int32_t vertices, int32_t triangles)
{
    soup s;
    // The positions stay at zero, since only the corner numbers matter to the adjacency.
    s.Positions.resize(3 * size_t(vertices));
    const float up[3] = {0, 0, 1};
    for (int32_t t = 0; t < triangles; ++t)
    {
        // Corners lie 1 to 3 steps apart, wrapping at the vertex count, so the same edges turn up
        // often.
        int32_t a = int32_t(random() % uint32_t(vertices)), b = (a + 1 + int32_t(random() % 3)) % vertices;
        int32_t c = (b + 1 + int32_t(random() % 3)) % vertices;
        s.AddCorner(a, up, 0, 0), s.AddCorner(b, up, 0, 0), s.AddCorner(c, up, 0, 0);
    }
    mesh_builder* builder = NewMeshBuilder(vertices, triangles, 1, 0, VertexTypePN);
    AppendSoupVertices(builder, s);
    AddSoupTriangles(builder, s, false);
    finished_mesh f = FinishMesh(builder, triangles);
    FreeMeshBuilder(builder);
    // Moving the vectors out keeps their heap memory in place, so the pointers into it stay valid
    // after the return.
    return f;
}

TEST(TriTopology, ReversingTheWindingKeepsTheAdjacencyTrue)
{
    std::mt19937 random(9);
    for (int32_t round = 0; round < 10; ++round)
    {
        // 5 to 24 vertices with 1 to 60 triangles: the crowded rounds give edges with three or
        // more triangles.
        int32_t vertices = 5 + int32_t(random() % 20), triangles = 1 + int32_t(random() % 60);
        finished_mesh f = RandomTopology(random, vertices, triangles);
        tri_topology* topology = f.Topology;
        std::vector<int32_t> indices(topology->Indices, topology->Indices + topology->IndexCount);
        std::vector<int32_t> sides(topology->SideToNeighborMap,
                                   topology->SideToNeighborMap + topology->SideToNeighborCount);
        // The topology gets a 16-bit copy of its indices too, so one call has to reverse both
        // arrays.
        std::vector<uint16_t> narrow(indices.begin(), indices.end());
        topology->Index16Count = uint32_t(narrow.size());
        topology->Indices16 = narrow.data();
        ReverseTriangleWinding(topology);
        for (int32_t t = 0; t < triangles; ++t)
        {
            EXPECT_EQ(topology->Indices[3 * t], indices[size_t(3 * t + 2)]);
            EXPECT_EQ(topology->Indices[3 * t + 1], indices[size_t(3 * t + 1)]);
            EXPECT_EQ(narrow[size_t(3 * t)], uint16_t(indices[size_t(3 * t + 2)]));
        }
        std::vector<int32_t> bases = BaseVertices(topology, vertices);
        // Swapping corners 0 and 2 turns side 0 into side 1 and the reverse, while side 2 keeps
        // its number. A neighbour code is 4 * triangle + side, so a link to triangle 2, side 0
        // changes from 8 to 9, and the entries for sides 0 and 1 trade places.
        std::vector<int32_t> matched = MatchSides(topology->Indices, triangles, bases);
        EXPECT_EQ(
            std::vector<int32_t>(topology->SideToNeighborMap, topology->SideToNeighborMap + 3 * triangles),
            matched);
        ReverseTriangleWinding(topology);
        EXPECT_EQ(std::vector<int32_t>(topology->Indices, topology->Indices + topology->IndexCount), indices);
        EXPECT_EQ(std::vector<uint16_t>(narrow.begin(), narrow.end()),
                  std::vector<uint16_t>(indices.begin(), indices.end()));
        EXPECT_EQ(std::vector<int32_t>(topology->SideToNeighborMap,
                                       topology->SideToNeighborMap + topology->SideToNeighborCount),
                  sides);
    }
}

} // namespace
