// Morph targets: how many frame snapshots a mesh takes, the room of the file's vertex data
// list, and targets turned into differences from the welded base mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "export/tarvo_morph_targets.h"
#include "export/tarvo_scene_parser.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/mesh/tarvo_mesh.h"
#include "rt/mesh/tarvo_mesh_builder.h"
#include "rt/mesh/tarvo_vertex_data.h"
#include "settings_fixture.h"
#include "tests/rt/log_capture.h"

namespace {

// Ids under which the test finds the two settings in an item built from the mesh template.
enum : uint32_t
{
    SetFrameCountSettingId = 165,
    FrameCountSettingId = 166,
};

// Two clamps act in turn. Reading the settings holds the stored count between 1 and 10000, then
// FrameMorphTargetCount holds its result between 2 and the limit passed in. The second clamp warns
// and the first is silent, so a stored 1e30 gives 10000 without a message under a limit of 65536.
TEST(MorphTargets, FrameCountsAreHeldBetweenTwoAndTheLimit)
{
    SettingsContext settings;
    settings_item* item = settings.NewItem("Mesh", nullptr, settings.Build(BuildMeshSettingsTemplate));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct count_case
    {
        // When false, the stored number is ignored and the scene's frame count is used.
        bool SetFrameCount;
        float Stored; // behind the setting's limits, as a stored value may arrive
        int32_t SceneFrames, Limit, Count;
        const char* Warning; // the start of it, or null
    };
    // Fractions round to the nearest whole number: 7.6 gives 8 and 7.4 gives 7. NaN and -5 are
    // both read as 1, which is why their warning names a count of 1 and not the stored value.
    const count_case cases[] = {
        {false, 10, 31, 65536, 31, nullptr},
        {false, 10, 1, 65536, 2, "Morph target count of 1 is clamped to 2."},
        {false, 10, 40, 26213, 40, nullptr},
        {false, 10, 70000, 65536, 65536, "Morph target count of 70000 exceeds limit of 65536"},
        {true, 7.6f, 31, 65536, 8, nullptr},
        {true, 7.4f, 31, 65536, 7, nullptr},
        {true, nan, 31, 65536, 2, "Morph target count of 1 is clamped to 2."},
        {true, -5, 31, 65536, 2, "Morph target count of 1 is clamped to 2."},
        {true, 1e30f, 31, 65536, 10000, nullptr},
        {true, 1e30f, 31, 1000, 1000, "Morph target count of 10000 exceeds limit of 1000"},
    };
    for (const count_case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.Stored) + " stored, " + std::to_string(c.SceneFrames) + " frames");
        SetItemSettingInt(item, SetFrameCountSettingId, c.SetFrameCount ? 1 : 0);
        // Stored straight in the field so that NaN, -5 and 1e30 are still there when
        // ReadMorphExportSettings runs. The item is shared by the cases, so both settings are
        // written anew each time.
        FindItemSettingById(item, FrameCountSettingId)->Value.Number.Value = c.Stored;
        morph_export_settings read;
        ReadMorphExportSettings(item, &read);
        // Starts after the settings are read, so the messages checked are those of
        // FrameMorphTargetCount.
        LogCapture log;
        EXPECT_EQ(FrameMorphTargetCount(&read, c.SceneFrames, c.Limit), c.Count);
        if (c.Warning == nullptr)
            EXPECT_TRUE(log.Messages().empty());
        else
        {
            ASSERT_EQ(log.Messages().size(), 1u);
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test and the rest of the message may vary.
            EXPECT_EQ(log.Messages()[0].Text.rfind(c.Warning, 0), 0u) << log.Messages()[0].Text;
            EXPECT_EQ(log.Messages()[0].Severity, LogSeverityWarning);
        }
    }
}

TEST(MorphTargets, TheVertexDataListTakesNoMoreThanItsRoom)
{
    // One mesh at a limit of two targets: room for the mesh's own vertex data and two more.
    tool_node_graph graph = {};
    graph.MeshCount = 1;
    // One mesh times one base plus two targets makes three slots; the fourth vertex data exists to
    // be refused.
    vertex_data* list[3] = {};
    vertex_data data[4] = {};
    parse_context context = {};
    context.Graph = &graph;
    context.MorphTargetLimit = 2;
    context.Root.VertexDatas = list;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(AppendFileVertexData(&context, &data[i]));
    EXPECT_FALSE(AppendFileVertexData(&context, &data[3]));
    // A refused append must leave the count alone, or later code would read past the list.
    EXPECT_EQ(context.Root.VertexDataCount, 3u);
    // The list holds the caller's pointers, not copies, so the data has to outlive it.
    EXPECT_EQ(list[2], &data[2]);
}

// Real positions and texture coordinates beside a packed normal and byte colours.
const MemberDefinition kMixedLayout[] = {
    Member(Real32Member, "Position", nullptr, 3),
    Member(UInt32Member, "Normal"),
    Member(NormalUInt8Member, "DiffuseColor0", nullptr, 4),
    Member(Real32Member, "TextureCoordinates0", nullptr, 2),
    EndOfMembers(),
};

#pragma pack(push, 4)
// Builder vertices are cast to this type, so the order and sizes of its fields must match
// kMixedLayout: 12 + 4 + 4 + 8, 28 bytes without padding.
struct mixed_vertex
{
    float Position[3];
    uint32_t Normal;
    uint8_t Color[4];
    float Uv[2];
};
#pragma pack(pop)

TEST(MorphTargets, DeltasAreTakenOfRealMembersOnly)
{
    const float positions[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // The triangles share the edge between vertices 1 and 2.
    const int32_t corners[2][3] = {{0, 1, 2}, {2, 1, 3}};
    mesh_builder* builder = NewMeshBuilder(4, 2, 1, 0, kMixedLayout);
    ASSERT_NE(builder, nullptr);
    for (const auto& p : positions)
    {
        MeshBuilderSetVertexPosition(builder, p[0], p[1], p[2]);
        ASSERT_TRUE(MeshBuilderAppendVertex(builder));
    }
    for (int32_t t = 0; t < 2; ++t)
    {
        for (int32_t k = 0; k < 3; ++k)
        {
            // Corner attributes depend on the vertex index alone, so the shared corners come out
            // identical and weld: six corners leave four vertices.
            const int32_t v = corners[t][k];
            const float color[4] = {0.5f, 0.25f, 1, 1}, uv[2] = {positions[v][0], positions[v][1]};
            MeshBuilderSetCornerVertex(builder, k, v);
            MeshBuilderSetCornerNormal(builder, k, 0, 0, 1);
            MeshBuilderSetCornerChannel(builder, k, 0, color, 4);
            MeshBuilderSetCornerChannel(builder, k, 1, uv, 2);
        }
        ASSERT_TRUE(MeshBuilderAddTriangle(builder));
    }
    const int32_t count = MeshBuilderVertexCount(builder);
    ASSERT_EQ(count, 4);
    // The target: every vertex moved and its coordinates shifted, its normal and colour
    // changed as well.
    std::vector<mixed_vertex> target(static_cast<size_t>(count)), before(static_cast<size_t>(count));
    for (int32_t v = 0; v < count; ++v)
    {
        // Starting from the builder's own vertex at the same index makes the expected difference
        // exactly what is added below, whatever order welding left the vertices in. For v = 2 and
        // k = 1 that is 0.5 * 3 = 1.5.
        target[size_t(v)] = *static_cast<const mixed_vertex*>(MeshBuilderVertexAt(builder, v));
        for (int k = 0; k < 3; ++k)
            target[size_t(v)].Position[k] += 0.5f * float(k + v);
        target[size_t(v)].Uv[1] += 0.125f;
        // Differs from the base normal (0, 0, 1), so a conversion that touched the packed word
        // would show.
        const float normal[3] = {0, 1, 0};
        SetVertexNormal(kMixedLayout, &target[size_t(v)], normal);
        target[size_t(v)].Color[0] = 10;
        // Taken after the edits, because the conversion overwrites the target in place.
        before[size_t(v)] = target[size_t(v)];
    }
    vertex_data data = {kMixedLayout, uint32_t(count), target.data(), 0, nullptr, 0, nullptr};
    ConvertMorphTargetToDeltas(builder, &data);
    for (int32_t v = 0; v < count; ++v)
    {
        const mixed_vertex& delta = target[size_t(v)];
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(delta.Position[k], 0.5f * float(k + v)) << v;
        EXPECT_FLOAT_EQ(delta.Uv[0], 0.0f);
        EXPECT_FLOAT_EQ(delta.Uv[1], 0.125f);
        // A packed normal and byte colours have no useful componentwise difference here, so they
        // must keep the target's own values.
        EXPECT_EQ(delta.Normal, before[size_t(v)].Normal);
        EXPECT_EQ(delta.Color[0], 10);
    }
    FreeMeshBuilder(builder);
}

} // namespace
