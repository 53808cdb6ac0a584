#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "log_capture.h"
#include "memory_failure.h"
#include "mesh_soups.h"
#include "rt/base/tarvo_memory.h"
#include "rt/mesh/tarvo_mesh.h"
#include "rt/mesh/tarvo_mesh_builder.h"
#include "rt/mesh/tarvo_mesh_builder_internal.h"
#include "rt/mesh/tarvo_vertex_conversion.h"
#include "rt/mesh/tarvo_vertex_data.h"
#include "rt/mesh/tarvo_vertex_layouts.h"

namespace {

template <typename T>
T Value(T value)
{
    return value;
}

// Real weights and indices, so that the chosen influences read back exactly.
const TypeDefinition RealWeightsVertex[] = {
    Member(Real32Member, "Position", nullptr, 3),
    Member(Real32Member, "BoneWeights", nullptr, 4),
    Member(UInt32Member, "BoneIndices", nullptr, 4),
    EndOfMembers(),
};

struct weights_vertex
{
    float Position[3];
    float Weights[4];
    uint32_t Bones[4];
};

struct influence
{
    int32_t Bone;
    float Weight;
};

const char* const kParameterCheck = "Parameter check failed. (Verbose logging disabled)";

size_t ParameterChecks(const LogCapture& log)
{
    return size_t(std::count_if(log.Messages().begin(), log.Messages().end(),
                                [](const CapturedMessage& m) { return m.Text == kParameterCheck; }));
}

weights_vertex AppendWeighted(const std::vector<influence>& weights)
{
    mesh_builder* builder = NewMeshBuilder(1, 0, 0, 8, RealWeightsVertex);
    for (const influence& w : weights)
        MeshBuilderAddVertexWeight(builder, w.Bone, w.Weight);
    EXPECT_TRUE(MeshBuilderAppendVertex(builder));
    weights_vertex vertex;
    std::memcpy(&vertex, MeshBuilderVertexAt(builder, 0), sizeof vertex);
    FreeMeshBuilder(builder);
    return vertex;
}

TEST(MeshBuilder, StrongestInfluencesAreKeptAndScaledToOne)
{
    struct Case
    {
        const char* Name;
        std::vector<influence> Given;
        uint32_t Bones[4];
        float Weights[4];
    };
    const float third = 0.5f * (1.0f / 1.5f);
    const Case cases[] = {
        {"no weights", {}, {0, 0, 0, 0}, {1, 0, 0, 0}},
        {"zero and negative weights never enter", {{3, 0.0f}, {4, -1.0f}}, {0, 0, 0, 0}, {1, 0, 0, 0}},
        {"three halves", {{1, 0.5f}, {2, 0.5f}, {3, 0.5f}}, {1, 2, 3, 1}, {third, third, third, 0}},
        {"weights of one bone add up", {{2, 0.25f}, {5, 0.5f}, {2, 0.5f}}, {2, 5, 2, 2}, {0.6f, 0.4f, 0, 0}},
        {"the lower bone wins a tie", {{6, 0.5f}, {1, 0.5f}}, {1, 6, 1, 1}, {0.5f, 0.5f, 0, 0}},
        {"the weakest falls out",
         {{0, 0.1f}, {1, 0.4f}, {2, 0.3f}, {3, 0.2f}, {4, 0.05f}},
         {1, 2, 3, 0},
         {0.4f / 1.0f, 0.3f, 0.2f, 0.1f}},
    };
    for (const Case& c : cases)
    {
        weights_vertex vertex = AppendWeighted(c.Given);
        float sum = 0;
        for (int32_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ(vertex.Bones[i], c.Bones[i]) << c.Name << " slot " << i;
            EXPECT_NEAR(vertex.Weights[i], c.Weights[i], 2e-7f) << c.Name << " slot " << i;
            sum += c.Weights[i];
        }
        EXPECT_NEAR(sum, 1.0f, 1e-6f) << c.Name;
    }
    weights_vertex halves = AppendWeighted({{1, 0.5f}, {2, 0.5f}, {3, 0.5f}});
    EXPECT_EQ(halves.Weights[0], 0.5f * (1.0f / 1.5f)); // multiplied by the reciprocal of the sum
}

TEST(MeshBuilder, ByteWeightsSumExactlyToOne)
{
    std::mt19937 random(3);
    mesh_builder* builder = NewMeshBuilder(200, 0, 0, 12, VertexTypePW4N);
    for (int32_t v = 0; v < 200; ++v)
    {
        int32_t given = 1 + int32_t(random() % 7);
        for (int32_t i = 0; i < given; ++i)
            MeshBuilderAddVertexWeight(builder, int32_t(random() % 12), float(random() % 1000) / 999.0f);
        ASSERT_TRUE(MeshBuilderAppendVertex(builder));
    }
    for (int32_t v = 0; v < 200; ++v)
    {
        const auto* bytes = static_cast<const uint8_t*>(MeshBuilderVertexAt(builder, v));
        const uint8_t* weights = bytes + 12;
        EXPECT_EQ(weights[0] + weights[1] + weights[2] + weights[3], 255) << v;
        EXPECT_GE(weights[0], weights[1]);
    }
    FreeMeshBuilder(builder);
    // 0.25 each is 63.75: rounded to 64 four times, one gives way from the last.
    mesh_builder* equal = NewMeshBuilder(1, 0, 0, 4, VertexTypePW4N);
    for (int32_t b = 0; b < 4; ++b)
        MeshBuilderAddVertexWeight(equal, b, 1.0f);
    MeshBuilderAppendVertex(equal);
    const uint8_t* weights = static_cast<const uint8_t*>(MeshBuilderVertexAt(equal, 0)) + 12;
    EXPECT_EQ(std::vector<int>(weights, weights + 8), (std::vector<int>{64, 64, 64, 63, 0, 1, 2, 3}));
    FreeMeshBuilder(equal);
}

// Two triangles on the same four base vertices, the second with corner attributes set by `set`.
finished_mesh TwoTriangles(const TypeDefinition* vertexType,
                           void (*set)(mesh_builder*, int32_t corner, int32_t t))
{
    mesh_builder* builder = NewMeshBuilder(4, 2, 1, 0, vertexType);
    for (int32_t v = 0; v < 4; ++v)
    {
        MeshBuilderSetVertexPosition(builder, float(v & 1), float(v >> 1), 0);
        MeshBuilderAppendVertex(builder);
    }
    const int32_t corners[2][3] = {{0, 1, 3}, {0, 3, 2}};
    for (int32_t t = 0; t < 2; ++t)
    {
        for (int32_t k = 0; k < 3; ++k)
        {
            MeshBuilderSetCornerVertex(builder, k, corners[t][k]);
            set(builder, k, t);
        }
        EXPECT_TRUE(MeshBuilderAddTriangle(builder));
    }
    finished_mesh f = FinishMesh(builder, 2);
    FreeMeshBuilder(builder);
    return f;
}

float g_offset = 0;

TEST(MeshBuilder, CornersWeldWithinTheTolerance)
{
    struct Case
    {
        float Offset;
        uint32_t Vertices; // 4 base vertices, and a copy of 0 and 3 each when they do not weld
    };
    const Case cases[] = {{0.0009f, 4}, {0.0011f, 6}, {-0.0009f, 4}, {-0.0011f, 6}};
    for (const Case& c : cases)
    {
        g_offset = c.Offset;
        finished_mesh f = TwoTriangles(VertexTypePN, [](mesh_builder* b, int32_t k, int32_t t) {
            MeshBuilderSetCornerNormal(b, k, 0.5f + (t == 1 ? g_offset : 0.0f), 0.5f, 0.5f);
        });
        EXPECT_EQ(f.VertexData->VertexCount, c.Vertices) << c.Offset;
    }
    // Channels too, over their four components.
    g_offset = 0.0011f;
    finished_mesh channel = TwoTriangles(VertexTypePNUV2, [](mesh_builder* b, int32_t k, int32_t t) {
        const float uv[2] = {0.25f, t == 1 ? g_offset : 0.0f};
        MeshBuilderSetCornerChannel(b, k, 0, uv, 2);
    });
    EXPECT_EQ(channel.VertexData->VertexCount, 6u);
}

const TypeDefinition PackedNormalVertex[] = {
    Member(Real32Member, "Position", nullptr, 3),
    Member(UInt32Member, "Normal"),
    EndOfMembers(),
};

TEST(MeshBuilder, CornersWeldWhenTheVertexTypeCannotTellThemApart)
{
    // 1.76e-3 apart, beyond the tolerance, but in one 10-bit step of a packed normal.
    g_offset = 2.0f * 0.9f / 1023.0f;
    finished_mesh packed = TwoTriangles(PackedNormalVertex, [](mesh_builder* b, int32_t k, int32_t t) {
        float x = -1.0f + 2.0f * 562.05f / 1023.0f + (t == 1 ? g_offset : 0.0f);
        MeshBuilderSetCornerNormal(b, k, x, 0.0f, 0.0f);
    });
    EXPECT_EQ(packed.VertexData->VertexCount, 4u);
    finished_mesh real = TwoTriangles(VertexTypePN, [](mesh_builder* b, int32_t k, int32_t t) {
        float x = -1.0f + 2.0f * 562.05f / 1023.0f + (t == 1 ? g_offset : 0.0f);
        MeshBuilderSetCornerNormal(b, k, x, 0.0f, 0.0f);
    });
    EXPECT_EQ(real.VertexData->VertexCount, 6u);
    uint32_t stored;
    std::memcpy(&stored, static_cast<const uint8_t*>(packed.VertexData->Vertices) + 12, 4);
    EXPECT_EQ(stored, 562u | 511u << 10 | 511u << 20); // packed once, as the corner gave it
}

TEST(MeshBuilder, TrianglesComeOutByMaterialNewestFirst)
{
    soup s = GridSoup(2); // eight triangles
    s.Materials = {2, 0, 2, 2, 0, 0, 2, 0};
    mesh_builder* builder = NewMeshBuilder(s.VertexCount(), s.TriangleCount(), 3, 0, VertexTypePN);
    AppendSoupVertices(builder, s);
    AddSoupTriangles(builder, s, false);
    finished_mesh f = FinishMesh(builder, s.TriangleCount());
    ASSERT_TRUE(f.Finished);
    ASSERT_EQ(f.Topology->GroupCount, 2u);
    EXPECT_EQ(f.Topology->Groups[0].MaterialIndex, 0);
    EXPECT_EQ(f.Topology->Groups[0].TriFirst, 0);
    EXPECT_EQ(f.Topology->Groups[0].TriCount, 4);
    EXPECT_EQ(f.Topology->Groups[1].MaterialIndex, 2);
    EXPECT_EQ(f.Topology->Groups[1].TriFirst, 4);
    EXPECT_EQ(f.Topology->Groups[1].TriCount, 4);
    EXPECT_EQ(std::vector<int32_t>(f.Remap.begin(), f.Remap.begin() + 8),
              (std::vector<int32_t>{7, 3, 6, 5, 2, 1, 4, 0}));
    EXPECT_EQ(f.Remap[8], -1);
    // A vertex names the output index of the triangle that made it.
    EXPECT_EQ(f.Topology->VertexToTriangleMap[0], 7); // made by input triangle 0, output last
    EXPECT_EQ(f.Topology->VertexToTriangleMap[3], 3); // made by input triangle 1
    EXPECT_EQ(f.Topology->Index16Count, 0u);
    EXPECT_EQ(Value(f.Topology->Indices16), nullptr);
    EXPECT_EQ(f.Topology->BonesForTriangleCount, 0u);
    EXPECT_EQ(f.Topology->TriAnnotationSetCount, 0u);
    FreeMeshBuilder(builder);
}

TEST(MeshBuilder, SidesFindTheirNeighboursThroughCopies)
{
    // A lone triangle: three boundary sides that name themselves.
    soup one;
    one.Positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5};
    const float up[3] = {0, 0, 1}, side[3] = {1, 0, 0};
    for (int32_t v = 0; v < 3; ++v)
        one.AddCorner(v, up, 0, 0);
    mesh_builder* builder = NewMeshBuilder(4, 1, 1, 0, VertexTypePN);
    AppendSoupVertices(builder, one);
    AddSoupTriangles(builder, one, false);
    finished_mesh f = FinishMesh(builder, 1);
    EXPECT_EQ(std::vector<int32_t>(f.Topology->SideToNeighborMap, f.Topology->SideToNeighborMap + 3),
              (std::vector<int32_t>{0, 1, 2}));
    // The unused fourth base vertex is still written, outside every ring.
    EXPECT_EQ(f.VertexData->VertexCount, 4u);
    EXPECT_EQ(f.Topology->VertexToVertexMap[3], -1);
    EXPECT_EQ(f.Topology->VertexToTriangleMap[3], -1);
    EXPECT_EQ(f.Topology->VertexToVertexMap[0], 0); // a ring of one
    FreeMeshBuilder(builder);

    // Two triangles with split normals share their edge only through their base vertices.
    soup two;
    two.Positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    for (int32_t v : {0, 1, 2})
        two.AddCorner(v, up, 0, 0);
    for (int32_t v : {2, 1, 3})
        two.AddCorner(v, side, 0, 0);
    builder = NewMeshBuilder(4, 2, 1, 0, VertexTypePN);
    AppendSoupVertices(builder, two);
    AddSoupTriangles(builder, two, false);
    f = FinishMesh(builder, 2);
    EXPECT_EQ(f.VertexData->VertexCount, 6u);
    // Output order is newest first: triangle 1 is output 0. Its side 0 (2, 1) meets side 1 of
    // output 1 (1, 2).
    EXPECT_EQ(f.Topology->SideToNeighborMap[0], 4 * 1 + 1);
    EXPECT_EQ(f.Topology->SideToNeighborMap[3 + 1], 0);
    FreeMeshBuilder(builder);
}

TEST(MeshBuilder, ComponentNamesAreCopiedOrLeftEmpty)
{
    mesh_builder* builder = NewMeshBuilder(0, 0, 0, 0, VertexTypePNUV2);
    finished_mesh unnamed = FinishMesh(builder, 0);
    ASSERT_EQ(unnamed.VertexData->VertexComponentNameCount, 3u);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_STREQ(unnamed.VertexData->VertexComponentNames[i], "");
    EXPECT_TRUE(TypesMatchByName(unnamed.VertexData->VertexType, VertexTypePNUV2));
    EXPECT_NE(Value(unnamed.VertexData->VertexType), VertexTypePNUV2); // a copy in the block
    EXPECT_EQ(Value(unnamed.VertexData->Vertices), nullptr);
    {
        LogCapture log;
        const char* two[2] = {"a", "b"};
        MeshBuilderSetComponentNames(builder, 2, two);
        EXPECT_EQ(ParameterChecks(log), 1u);
    }
    std::string names[3] = {"Where", "Which way", "Map"};
    const char* given[3] = {names[0].c_str(), nullptr, names[2].c_str()};
    MeshBuilderSetComponentNames(builder, 3, given);
    finished_mesh named = FinishMesh(builder, 0);
    names[0] = "changed";
    EXPECT_STREQ(named.VertexData->VertexComponentNames[0], "Where");
    EXPECT_STREQ(named.VertexData->VertexComponentNames[1], "");
    EXPECT_STREQ(named.VertexData->VertexComponentNames[2], "Map");
    EXPECT_EQ(named.Topology->SideToNeighborCount, 0u); // no material: no sides
    FreeMeshBuilder(builder);
}

// ---- random soups ---------------------------------------------------------------------------

// Corners drawn from few normals and texture coordinates, so that rings of several copies form.
soup RandomSoup(std::mt19937& random, int32_t vertices, int32_t triangles, int32_t materials)
{
    soup s;
    for (int32_t v = 0; v < vertices; ++v)
        for (int32_t i = 0; i < 3; ++i)
            s.Positions.push_back(float(random() % 100) / 10.0f);
    const float normals[4][3] = {{0, 0, 1}, {0, 1, 0}, {0.6f, 0.8f, 0}, {0, 0, -1}};
    for (int32_t t = 0; t < triangles; ++t)
    {
        for (int32_t k = 0; k < 3; ++k)
            s.AddCorner(int32_t(random() % uint32_t(vertices)), normals[random() % 4],
                        float(random() % 3) / 2.0f, float(random() % 2));
        s.Materials.push_back(int32_t(random() % uint32_t(materials)));
    }
    return s;
}

// The finished mesh answers the soup: every corner's vertex is a copy of the corner's base
// vertex holding its attributes, the rings close on their base vertices, and the adjacency is
// the matcher's.
void ExpectFaithful(const soup& s, const finished_mesh& f, int32_t materials)
{
    ASSERT_TRUE(f.Finished);
    int32_t V = s.VertexCount(), T = s.TriangleCount();
    const tri_topology* topology = f.Topology;
    uint32_t vertices = f.VertexData->VertexCount;
    ASSERT_EQ(topology->IndexCount, uint32_t(3 * T));
    ASSERT_EQ(topology->VertexToVertexCount, vertices);
    std::vector<int32_t> bases = BaseVertices(topology, V);
    const auto* vertex = static_cast<const float*>(f.VertexData->Vertices); // P N UV2: 8 floats
    std::vector<bool> used(vertices, false);
    for (int32_t t = 0; t < T; ++t)
    {
        int32_t out = f.Remap[size_t(t)];
        ASSERT_GE(out, 0);
        for (int32_t k = 0; k < 3; ++k)
        {
            size_t c = size_t(3 * t + k);
            int32_t v = topology->Indices[3 * out + k];
            used[size_t(v)] = true;
            EXPECT_EQ(bases[size_t(v)], s.Corners[c]);
            const float* attributes = vertex + 8 * size_t(v);
            for (int32_t i = 0; i < 3; ++i)
            {
                EXPECT_EQ(attributes[i], s.Positions[3 * size_t(s.Corners[c]) + size_t(i)]);
                EXPECT_NEAR(attributes[3 + i], s.Normals[3 * c + size_t(i)], 0.001f);
            }
            EXPECT_NEAR(attributes[6], s.UVs[2 * c], 0.001f);
            EXPECT_NEAR(attributes[7], s.UVs[2 * c + 1], 0.001f);
        }
    }
    // Rings: each used vertex lies on the cycle of its base vertex; unused ones hold -1.
    for (uint32_t v = 0; v < vertices; ++v)
    {
        int32_t next = topology->VertexToVertexMap[v];
        if (!used[v])
        {
            EXPECT_LT(v, uint32_t(V));
            EXPECT_EQ(next, -1);
            EXPECT_EQ(topology->VertexToTriangleMap[v], -1);
            continue;
        }
        int32_t steps = 0, u = int32_t(v);
        do
        {
            u = topology->VertexToVertexMap[u];
            ASSERT_GE(u, 0);
            EXPECT_EQ(bases[size_t(u)], bases[v]);
        } while (u != int32_t(v) && ++steps <= int32_t(vertices));
        EXPECT_EQ(u, int32_t(v));
        int32_t triangle = topology->VertexToTriangleMap[v];
        ASSERT_GE(triangle, 0);
        const int32_t* corners = topology->Indices + 3 * triangle;
        EXPECT_TRUE(corners[0] == int32_t(v) || corners[1] == int32_t(v) || corners[2] == int32_t(v));
    }
    std::vector<int32_t> expected = MatchSides(topology->Indices, T, bases);
    ASSERT_EQ(topology->SideToNeighborCount, uint32_t(3 * T));
    EXPECT_EQ(std::vector<int32_t>(topology->SideToNeighborMap, topology->SideToNeighborMap + 3 * T),
              expected);
    int32_t covered = 0;
    for (uint32_t g = 0; g < topology->GroupCount; ++g)
    {
        EXPECT_EQ(topology->Groups[g].TriFirst, covered);
        EXPECT_LT(topology->Groups[g].MaterialIndex, materials);
        covered += topology->Groups[g].TriCount;
    }
    EXPECT_EQ(covered, T);
}

TEST(MeshBuilder, RandomSoupsComeOutFaithful)
{
    std::mt19937 random(11);
    for (int32_t round = 0; round < 25; ++round)
    {
        int32_t V = 3 + int32_t(random() % 40), T = 1 + int32_t(random() % 120),
                M = 1 + int32_t(random() % 4);
        soup s = RandomSoup(random, V, T, M);
        mesh_builder* builder = NewMeshBuilder(V, T, M, 0, VertexTypePNUV2);
        AppendSoupVertices(builder, s);
        AddSoupTriangles(builder, s, true);
        finished_mesh f = FinishMesh(builder, T);
        ExpectFaithful(s, f, M);
        FreeMeshBuilder(builder);
    }
}

// Welding compares a corner with a vertex's own reals when the vertex type holds the corner's
// reals as they are; reading every candidate back into a corner record finds the same copies.
TEST(MeshBuilder, ComparingBytesWeldsAsReadingBackDoes)
{
    std::mt19937 random(17);
    for (const TypeDefinition* type : {VertexTypePNUV2, VertexTypePNTBUV3, VertexTypePW2NTUV2})
        for (int32_t round = 0; round < 5; ++round)
        {
            soup s = RandomSoup(random, 30, 90, 2);
            for (float& uv : s.UVs)
                uv += float(random() % 3) * 0.0006f; // near the tolerance
            finished_mesh results[2];
            for (int32_t slow = 0; slow < 2; ++slow)
            {
                mesh_builder* builder = NewMeshBuilder(30, 90, 2, 0, type);
                ASSERT_TRUE(builder->ComparesVertexBytes);
                builder->ComparesVertexBytes = slow == 0;
                AppendSoupVertices(builder, s);
                AddSoupTriangles(builder, s, true);
                results[slow] = FinishMesh(builder, 90);
                FreeMeshBuilder(builder);
            }
            ASSERT_EQ(results[0].VertexData->VertexCount, results[1].VertexData->VertexCount);
            EXPECT_EQ(std::memcmp(results[0].VertexData->Vertices, results[1].VertexData->Vertices,
                                  results[0].VertexData->VertexCount * TypeObjectSize(type)),
                      0);
            EXPECT_EQ(std::memcmp(results[0].Topology->Indices, results[1].Topology->Indices, 90 * 3 * 4), 0);
        }
    mesh_builder* packed = NewMeshBuilder(1, 1, 1, 0, PackedNormalVertex);
    EXPECT_FALSE(packed->ComparesVertexBytes); // a packed normal reads back otherwise
    FreeMeshBuilder(packed);
}

// ---- refused input --------------------------------------------------------------------------

TEST(MeshBuilder, BadIndicesDropTheirTriangleOrWeight)
{
    struct Case
    {
        const char* Name;
        void (*Spoil)(mesh_builder*);
    };
    const Case cases[] = {
        {"corner vertex below 0", [](mesh_builder* b) { MeshBuilderSetCornerVertex(b, 1, -1); }},
        {"corner vertex past the base vertices",
         [](mesh_builder* b) { MeshBuilderSetCornerVertex(b, 1, 4); }},
        {"corner 3", [](mesh_builder* b) { MeshBuilderSetCornerVertex(b, 3, 0); }},
        {"corner -1 normal", [](mesh_builder* b) { MeshBuilderSetCornerNormal(b, -1, 0, 0, 1); }},
        {"corner 3 key", [](mesh_builder* b) { MeshBuilderSetCornerKey(b, 3, 7); }},
        {"material past the materials", [](mesh_builder* b) { MeshBuilderSetTriangleMaterial(b, 2); }},
        {"material below 0", [](mesh_builder* b) { MeshBuilderSetTriangleMaterial(b, -1); }},
        {"channel past the channels",
         [](mesh_builder* b) {
             const float uv[2] = {0, 0};
             MeshBuilderSetCornerChannel(b, 0, 1, uv, 2);
         }},
        {"five channel values",
         [](mesh_builder* b) {
             const float five[5] = {0, 0, 0, 0, 0};
             MeshBuilderSetCornerChannel(b, 0, 0, five, 5);
         }},
        {"negative channel count",
         [](mesh_builder* b) { MeshBuilderSetCornerChannel(b, 0, 0, nullptr, -1); }},
    };
    for (const Case& c : cases)
    {
        mesh_builder* builder = NewMeshBuilder(4, 2, 2, 2, VertexTypePNUV2);
        for (int32_t v = 0; v < 4; ++v)
            MeshBuilderAppendVertex(builder);
        LogCapture log;
        for (int32_t k = 0; k < 3; ++k)
            MeshBuilderSetCornerVertex(builder, k, k);
        c.Spoil(builder);
        EXPECT_FALSE(MeshBuilderAddTriangle(builder)) << c.Name;
        EXPECT_EQ(ParameterChecks(log), 1u) << c.Name;
        // The next triangle starts afresh.
        for (int32_t k = 0; k < 3; ++k)
            MeshBuilderSetCornerVertex(builder, k, k + 1);
        EXPECT_TRUE(MeshBuilderAddTriangle(builder)) << c.Name;
        finished_mesh f = FinishMesh(builder, 2);
        EXPECT_EQ(f.Topology->IndexCount, 3u) << c.Name;
        EXPECT_EQ(f.Topology->Indices[0], 1) << c.Name;
        FreeMeshBuilder(builder);
    }
}

TEST(MeshBuilder, OutOfOrderCallsAndFullRoomAreRefused)
{
    LogCapture log;
    mesh_builder* builder = NewMeshBuilder(3, 1, 1, 2, VertexTypePW2N);
    MeshBuilderAddVertexWeight(builder, 2, 1.0f); // no bone 2: dropped
    MeshBuilderAddVertexWeight(builder, -1, 1.0f);
    EXPECT_EQ(ParameterChecks(log), 2u);
    MeshBuilderAddVertexWeight(builder, 1, 0.5f);
    ASSERT_TRUE(MeshBuilderAppendVertex(builder));
    const uint8_t* first = static_cast<const uint8_t*>(MeshBuilderVertexAt(builder, 0)) + 12;
    EXPECT_EQ(std::vector<int>(first, first + 4), (std::vector<int>{255, 0, 1, 1}));
    // A triangle before the last base vertex is appended.
    for (int32_t k = 0; k < 3; ++k)
        MeshBuilderSetCornerVertex(builder, k, 0);
    log.Clear();
    EXPECT_FALSE(MeshBuilderAddTriangle(builder));
    EXPECT_EQ(ParameterChecks(log), 1u);
    ASSERT_TRUE(MeshBuilderAppendVertex(builder));
    ASSERT_TRUE(MeshBuilderAppendVertex(builder));
    EXPECT_FALSE(MeshBuilderAppendVertex(builder)); // a fourth base vertex of three
    // A corner left unset.
    MeshBuilderSetCornerVertex(builder, 0, 0);
    MeshBuilderSetCornerVertex(builder, 1, 1);
    log.Clear();
    EXPECT_FALSE(MeshBuilderAddTriangle(builder));
    EXPECT_EQ(ParameterChecks(log), 1u);
    // Room for twice the declared triangles, no more.
    for (int32_t t = 0; t < 3; ++t)
    {
        for (int32_t k = 0; k < 3; ++k)
            MeshBuilderSetCornerVertex(builder, k, k);
        EXPECT_EQ(MeshBuilderAddTriangle(builder), t < 2) << t;
    }
    EXPECT_EQ(MeshBuilderVertexAt(builder, 3), nullptr);
    EXPECT_EQ(MeshBuilderBaseVertex(builder, -1), -1);
    finished_mesh f = FinishMesh(builder, 1);
    EXPECT_EQ(f.Topology->IndexCount, 6u);
    FreeMeshBuilder(builder);
}

const TypeDefinition TooManyInfluences[] = {
    Member(Real32Member, "Position", nullptr, 3),
    Member(Real32Member, "BoneWeights", nullptr, 257),
    EndOfMembers(),
};

TEST(MeshBuilder, NewMeshBuilderRefusesWhatItCannotHold)
{
    std::vector<TypeDefinition> channels = {Member(Real32Member, "Position", nullptr, 3)};
    for (int32_t i = 0; i < 257; ++i)
        channels.push_back(Member(Real32Member, "Channel", nullptr, 1));
    channels.push_back(EndOfMembers());
    const TypeDefinition empty[] = {EndOfMembers()};
    struct Case
    {
        const char* Name;
        int32_t V, T, M, B;
        const TypeDefinition* Type;
    };
    const Case cases[] = {
        {"null vertex type", 1, 1, 1, 0, nullptr},
        {"empty vertex type", 1, 1, 1, 0, empty},
        {"negative vertices", -1, 1, 1, 0, VertexTypePN},
        {"negative triangles", 1, -1, 1, 0, VertexTypePN},
        {"negative materials", 1, 1, -1, 0, VertexTypePN},
        {"negative bones", 1, 1, 1, -1, VertexTypePN},
        {"257 influences", 1, 1, 1, 4, TooManyInfluences},
        {"257 channels", 1, 1, 1, 0, channels.data()},
        {"vertex room past 2^31", 1, 178956971, 1, 0, VertexTypePN},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        EXPECT_EQ(NewMeshBuilder(c.V, c.T, c.M, c.B, c.Type), nullptr) << c.Name;
        EXPECT_EQ(ParameterChecks(log), 1u) << c.Name;
    }
    channels.erase(channels.end() - 2); // 256 channels
    mesh_builder* builder = NewMeshBuilder(1, 1, 1, 0, channels.data());
    EXPECT_NE(builder, nullptr);
    FreeMeshBuilder(builder);
}

// ---- keys -----------------------------------------------------------------------------------

TEST(MeshBuilder, VerticesKeepTheKeysOfTheCornerThatMadeThem)
{
    soup s = GridSoup(2);
    mesh_builder* builder = NewMeshBuilder(s.VertexCount(), s.TriangleCount(), 1, 0, VertexTypePNUV2);
    AppendSoupVertices(builder, s);
    int32_t t0, c0;
    ASSERT_TRUE(MeshBuilderVertexKeys(builder, 0, &t0, &c0));
    EXPECT_EQ(t0, -1);
    EXPECT_EQ(c0, -1);
    for (int32_t t = 0; t < s.TriangleCount(); ++t)
    {
        MeshBuilderSetTriangleKey(builder, 100 + t);
        for (int32_t k = 0; k < 3; ++k)
        {
            size_t c = size_t(3 * t + k);
            MeshBuilderSetCornerVertex(builder, k, s.Corners[c]);
            MeshBuilderSetCornerKey(builder, k, 10 * t + k);
            MeshBuilderSetCornerNormal(builder, k, 0, 0, 1);
        }
        MeshBuilderAddTriangle(builder);
    }
    // Vertex 4, the middle, is first taken by triangle 0's corner 2.
    ASSERT_TRUE(MeshBuilderVertexKeys(builder, 4, &t0, &c0));
    EXPECT_EQ(t0, 100);
    EXPECT_EQ(c0, 2);
    EXPECT_FALSE(MeshBuilderVertexKeys(builder, 9, &t0, &c0));
    EXPECT_EQ(t0, -1);
    FreeMeshBuilder(builder);
}

// ---- memory running out ---------------------------------------------------------------------

int32_t g_allocationsLeft = 0;
int32_t g_allocationsRefused = 0;

void* CountdownAllocate(const char* file, int32_t line, uint64_t alignment, uint64_t size, uint32_t usage)
{
    if (g_allocationsLeft-- <= 0)
    {
        ++g_allocationsRefused;
        return nullptr;
    }
    return TrackedAllocate(file, line, alignment, size, usage);
}

// The whole road, welding, tangents and finishing, with memory running out after `allowed`
// allocations. True when nothing was refused.
bool BuildWithAllocations(const soup& s, int32_t allowed)
{
    MemoryHooks previous, countdown = {CountdownAllocate, TrackedDeallocate};
    GetMemoryHooks(&previous);
    g_allocationsLeft = allowed;
    g_allocationsRefused = 0;
    LogCapture log;
    SetMemoryHooks(&countdown);
    mesh_builder* builder = NewMeshBuilder(s.VertexCount(), s.TriangleCount(), 1, 0, VertexTypePNTBUV2);
    finished_mesh f;
    if (builder != nullptr)
    {
        AppendSoupVertices(builder, s);
        AddSoupTriangles(builder, s, true);
        MeshBuilderComputeTangentSpace(builder);
        f = FinishMesh(builder, s.TriangleCount());
    }
    SetMemoryHooks(&previous);
    if (f.Finished)
    {
        // Whatever was dropped, what remains is consistent.
        std::vector<int32_t> bases = BaseVertices(f.Topology, s.VertexCount());
        int32_t T = int32_t(f.Topology->IndexCount / 3);
        std::vector<int32_t> sides = MatchSides(f.Topology->Indices, T, bases);
        EXPECT_EQ(std::vector<int32_t>(f.Topology->SideToNeighborMap, f.Topology->SideToNeighborMap + 3 * T),
                  sides);
    }
    FreeMeshBuilder(builder);
    bool refused = g_allocationsRefused > 0;
    // A builder that cannot be made is the caller's to report.
    EXPECT_EQ(refused && builder != nullptr, !log.Messages().empty()) << allowed;
    // Triangles after a base vertex that found no memory are refused as incomplete.
    for (const CapturedMessage& m : log.Messages())
        EXPECT_TRUE(m.Text == "Out of memory in mesh builder" ||
                    m.Text == "Failed to create the tangent space" ||
                    m.Text == "Unable to allocate the appropriate number of tangent frames" ||
                    m.Text == kParameterCheck)
            << m.Text;
    return !refused;
}

struct attempt
{
    int32_t Triangle;
    bool Failing; // added while every allocation fails
};

// Triangles on base vertices 0..3 of many: the vertices' first block of 8192 fills up, so a new
// copy may need memory part way through a triangle.
finished_mesh WithTrianglesFailing(int32_t baseVertices, const std::vector<attempt>& attempts)
{
    const int32_t corners[3][3] = {{0, 1, 2}, {0, 1, 2}, {3, 1, 2}};
    const float normals[3][3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    mesh_builder* builder = NewMeshBuilder(baseVertices, 3, 1, 0, VertexTypePN);
    for (int32_t v = 0; v < baseVertices; ++v)
    {
        MeshBuilderSetVertexPosition(builder, float(v), 0, 0);
        MeshBuilderAppendVertex(builder);
    }
    for (const attempt& a : attempts)
    {
        for (int32_t k = 0; k < 3; ++k)
        {
            MeshBuilderSetCornerVertex(builder, k, corners[a.Triangle][k]);
            const float* n = normals[a.Triangle];
            MeshBuilderSetCornerNormal(builder, k, n[0], n[1], n[2]);
        }
        LogCapture log;
        if (a.Failing)
        {
            FailingAllocations refuse;
            EXPECT_FALSE(MeshBuilderAddTriangle(builder));
        }
        else
            EXPECT_TRUE(MeshBuilderAddTriangle(builder));
        EXPECT_EQ(log.Messages().size(), a.Failing ? 1u : 0u);
    }
    finished_mesh f = FinishMesh(builder, 3);
    FreeMeshBuilder(builder);
    return f;
}

TEST(MeshBuilder, ATriangleThatFindsNoMemoryIsTakenBackWhole)
{
    struct Case
    {
        const char* Name;
        int32_t BaseVertices;
        std::vector<attempt> Attempts, Clean;
    };
    const Case cases[] = {
        // Triangle 1 makes a copy of vertex 0 in the block's last unit and finds no block for
        // the copy of vertex 1.
        {"a new copy taken back", 8191, {{0, false}, {1, true}, {1, false}}, {{0, false}, {1, false}}},
        // Triangle 2's corner 0 takes the unused base vertex 3, then corner 1 finds no block.
        {"a base vertex given back", 8192, {{0, false}, {2, true}, {2, false}}, {{0, false}, {2, false}}},
    };
    for (const Case& c : cases)
    {
        finished_mesh failed = WithTrianglesFailing(c.BaseVertices, c.Attempts);
        finished_mesh clean = WithTrianglesFailing(c.BaseVertices, c.Clean);
        ASSERT_TRUE(failed.Finished) << c.Name;
        ASSERT_EQ(failed.VertexData->VertexCount, clean.VertexData->VertexCount) << c.Name;
        EXPECT_EQ(std::memcmp(failed.VertexData->Vertices, clean.VertexData->Vertices,
                              size_t(clean.VertexData->VertexCount) * TypeObjectSize(VertexTypePN)),
                  0)
            << c.Name;
        const tri_topology *a = failed.Topology, *b = clean.Topology;
        ASSERT_EQ(a->IndexCount, b->IndexCount) << c.Name;
        EXPECT_EQ(std::vector<int32_t>(a->Indices, a->Indices + a->IndexCount),
                  std::vector<int32_t>(b->Indices, b->Indices + b->IndexCount))
            << c.Name;
        EXPECT_EQ(std::vector<int32_t>(a->VertexToVertexMap, a->VertexToVertexMap + a->VertexToVertexCount),
                  std::vector<int32_t>(b->VertexToVertexMap, b->VertexToVertexMap + b->VertexToVertexCount))
            << c.Name;
        EXPECT_EQ(
            std::vector<int32_t>(a->VertexToTriangleMap, a->VertexToTriangleMap + a->VertexToTriangleCount),
            std::vector<int32_t>(b->VertexToTriangleMap, b->VertexToTriangleMap + b->VertexToTriangleCount))
            << c.Name;
    }
}

TEST(MeshBuilder, EveryFailedAllocationIsReportedAndLeaksNothing)
{
    // Blocks hold 8192 units: with 8190 base vertices the copies that the seam and the poles
    // need, and those of the tangent split, start new blocks while triangles are added.
    soup s = SphereSoup(12, 8);
    s.Positions.resize(3 * 8190, 0.0f);
    void* mark = PlaceLeakMark();
    int32_t allowed = 0;
    while (!BuildWithAllocations(s, allowed) && allowed < 200)
        ++allowed;
    EXPECT_LT(allowed, 200);
    EXPECT_GT(allowed, 10);
    EXPECT_TRUE(ReportLeaksSinceMark(mark));
}

} // namespace
