// Morph targets exported through the plug-in and read back: morph-modifier channels as
// absolute shapes or deltas, frame snapshots as they are or relative to the bones, and
// vertex morph curves in place of the snapshots.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "rt/anim/tarvo_curve.h"
#include "rt/mesh/tarvo_mesh.h"
#include "rt/mesh/tarvo_vertex_data.h"
#include "rt/mesh/tarvo_vertex_layouts.h"
#include "scene_export_fixture.h"
#include "skinned_strip.h"
#include "standin/max_morph.h"

namespace {

// These ids pick the items that SelectOption, SetItemSettingInt and FindItemSettingById change, so
// a wrong number here would edit another setting or find none.
enum : uint32_t
{
    SetFrameCountSettingId = 165,
    FrameCountSettingId = 166,
    VertexMorphCurvesSettingId = 188,
    RelativeToBonesSettingId = 210,
    MorphTargetsSettingId = 237,
    DeltasSettingId = 242,
    IndexedVertexAnnotationSettingId = 91,
};

// Converts the vertex to the full frame layout first, so that the primary data and the morph
// targets can be compared whatever layout each one is stored in. The result is a plain vector of
// three floats, which ExpectNear takes.
std::vector<float> Position(const vertex_data* data, uint32_t v)
{
    full_frame_vertex frame;
    ConvertVertexDataVertex(data, int32_t(v), FullFrameVertexType, &frame);
    return {frame.Position[0], frame.Position[1], frame.Position[2]};
}

// The sizes are asserted first because the loop indexes b by the length of a. A failed assertion
// leaves only this helper, and the calling test goes on.
void ExpectNear(const std::vector<float>& a, const std::vector<float>& b, float tolerance,
                const std::string& what)
{
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << what << " [" << i << "]";
}

// Gives the first mesh of that name, or null when there is none, so callers assert on the result
// before they read it. The pointer belongs to the root of the latest export.
const mesh* FileMesh(const file_root* root, const char* name)
{
    for (uint32_t i = 0; i < root->MeshCount; ++i)
        if (std::string(root->Meshes[i]->Name) == name)
            return root->Meshes[i];
    return nullptr;
}

// The skinned strip weighted to Upper alone, which turns and moves over the scene, and a
// morph modifier on it with three channels of which the middle one is off.
class MorphExport : public ExportedScene
{
protected:
    // The morph modifier is added before the skin modifier, so the strip carries both: the
    // channels supply the shapes, and the bone supplies the motion that the snapshot tests look
    // for.
    void BuildScene() override
    {
        strip_ = BuildSkinnedStrip();
        // Key times are in ticks, so the second key below, at 10 * frame, falls on frame ten.
        const int frame = GetTicksPerFrame();
        standin::SetLocalTransformKey(strip_.Upper, 0, TransMatrix(Point3(0, 0, 0)));
        standin::SetLocalTransformKey(
            strip_.Upper, 10 * frame,
            standin::MakeTransform(Point3(5, 3, 0), Point3(0, 0, 0.7f), Point3(1, 1, 1)));
        std::vector<Point3> base(size_t(strip_.Vertices)), raised(base.size()), wide(base.size());
        // The points come from the base object, beneath any modifier. HostPoint reads the same
        // mesh later, when both modifiers are in place, and still finds these positions.
        Mesh& mesh = static_cast<TriObject*>(strip_.Mesh->GetObjectRef()->FindBaseObject())->mesh;
        for (int v = 0; v < strip_.Vertices; ++v)
        {
            base[size_t(v)] = mesh.verts[v];
            // The lift depends on the index: points 0, 1 and 2 rise by 0, 0.5 and 1, and point 3
            // starts again at 0. A target whose vertices were mixed up would therefore show wrong
            // heights.
            raised[size_t(v)] = base[size_t(v)] + Point3(0, 0, 0.5f * float(v % 3));
            wide[size_t(v)] = Point3(base[size_t(v)].x, 2 * base[size_t(v)].y, base[size_t(v)].z);
        }
        MorphModifier* morph = standin::NewMorphModifier();
        morph->AddChannel(_M("Smile"))->SetTarget(strip_.Vertices, base.data(), raised.data());
        // The inactive channel sits between the two active ones and has the same shape as Blink.
        // Leaving it out must close the gap, so that Blink becomes target 1 although it is channel
        // 2.
        MorphChannel* off = morph->AddChannel(_M("Frown"));
        off->SetTarget(strip_.Vertices, base.data(), wide.data());
        off->SetActive(false);
        morph->AddChannel(_M("Blink"))->SetTarget(strip_.Vertices, base.data(), wide.data());
        standin::AddModifier(strip_.Mesh, morph);
        SkinModifier* skin = standin::NewSkinModifier();
        skin->AddBone(strip_.Upper);
        for (int v = 0; v < strip_.Vertices; ++v)
        {
            // Bone index 0 with the full weight of 1; Upper is the only bone the modifier has, so
            // every point follows it rigidly.
            const SkinInfluence whole = {0, 1};
            skin->SetVertexInfluences(v, 1, &whole);
        }
        standin::AddModifier(strip_.Mesh, skin);
        // Kept in the order of the active channels, so that shapes_[t] is the expected shape of
        // exported target t.
        shapes_ = {raised, wide};
    }
    // Changes the stored settings only, so an Export has to follow before a test sees the effect.
    // The assertion inside returns from the inner lambda alone: if the record is not found, the
    // edit is skipped and the test runs on with a recorded failure.
    void EditStrip(const std::function<void(settings_item*)>& edit)
    {
        StoreObjectSettings([&](tool_node_graph* graph) {
            mesh_record* record = MeshNamed(graph, "Strip");
            ASSERT_NE(record, nullptr);
            edit(record->SettingsItem);
        });
    }
    const mesh* Strip() const { return FileMesh(Root(), "Strip"); }
    // The host point of welded vertex v: its position in the base mesh.
    int HostPoint(const mesh* m, uint32_t v) const
    {
        const std::vector<float> p = Position(m->PrimaryVertexData, v);
        // Exported vertices need not have the host's order or count, so the point is found by
        // position. The three absolute differences must add up to less than 1e-5, the first match
        // wins, and -1 means that no point fits.
        for (int k = 0; k < strip_.Vertices; ++k)
        {
            const Point3 q =
                static_cast<TriObject*>(strip_.Mesh->GetObjectRef()->FindBaseObject())->mesh.verts[k];
            if (std::fabs(q.x - p[0]) + std::fabs(q.y - p[1]) + std::fabs(q.z - p[2]) < 1e-5f)
                return k;
        }
        return -1;
    }
    // Stores the settings and exports at once. Mesh pointers taken before the call must not be
    // used after it; fetch them again through Strip().
    void FrameSnapshots(int count, bool relative, bool curves)
    {
        EditStrip([&](settings_item* item) {
            SelectOption(item, MorphTargetsSettingId, 241);
            // Two settings work together here: this one is switched on, and the next holds the
            // count itself, stored as a float.
            SetItemSettingInt(item, SetFrameCountSettingId, 1);
            FindItemSettingById(item, FrameCountSettingId)->Value.Number.Value = float(count);
            SetItemSettingInt(item, RelativeToBonesSettingId, relative ? 1 : 0);
            SetItemSettingInt(item, VertexMorphCurvesSettingId, curves ? 1 : 0);
            // Gives the annotations an index for each vertex, which the curve test checks through
            // IndicesMapFromVertexToAnnotation.
            SetItemSettingInt(item, IndexedVertexAnnotationSettingId, 1);
        });
        Export();
    }

    skinned_strip strip_;
    std::vector<std::vector<Point3>> shapes_; // the active channels' target shapes
};

TEST_F(MorphExport, ActiveChannelsBecomeTargetsAsShapesOrDeltas)
{
    // Both passes run on one scene, and each sets the delta option explicitly, so neither depends
    // on what the other left behind.
    for (bool deltas : {true, false})
    {
        SCOPED_TRACE(deltas ? "deltas" : "shapes");
        EditStrip([&](settings_item* item) {
            SelectOption(item, MorphTargetsSettingId, 240);
            SetItemSettingInt(item, DeltasSettingId, deltas ? 1 : 0);
        });
        Export();
        const mesh* m = Strip();
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->MorphTargetCount, 2u);
        EXPECT_STREQ(m->MorphTargets[0].ScalarName, "Smile");
        EXPECT_STREQ(m->MorphTargets[1].ScalarName, "Blink");
        // Every mesh's own vertex data, then the targets'.
        EXPECT_EQ(Root()->VertexDataCount, Root()->MeshCount + 2);
        for (uint32_t t = 0; t < 2; ++t)
        {
            const vertex_data* target = m->MorphTargets[t].VertexData;
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(m->MorphTargets[t].DataIsDeltas, deltas ? 1 : 0);
            ASSERT_EQ(target->VertexCount, m->PrimaryVertexData->VertexCount);
            for (uint32_t v = 0; v < target->VertexCount; ++v)
            {
                // Targets share the vertex numbering of the primary data, so the host point found
                // for vertex v there also tells which point of the target shape to expect.
                const int point = HostPoint(m, v);
                ASSERT_GE(point, 0);
                std::vector<float> shape = Position(target, v);
                // A delta becomes a shape again by adding the primary position. For Smile at host
                // point 5 the delta is (0, 0, 1), since 5 % 3 is 2, and the sum is the base point
                // raised by 1.
                if (deltas)
                    for (int k = 0; k < 3; ++k)
                        shape[size_t(k)] += Position(m->PrimaryVertexData, v)[size_t(k)];
                const Point3 expected = shapes_[t][size_t(point)];
                ExpectNear(shape, {expected.x, expected.y, expected.z}, 1e-4f, "vertex " + std::to_string(v));
            }
        }
    }
}

TEST_F(MorphExport, SnapshotsRelativeToTheBonesKeepTheBindPose)
{
    FrameSnapshots(4, true, false);
    const mesh* m = Strip();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->MorphTargetCount, 4u);
    for (uint32_t t = 0; t < 4; ++t)
    {
        const vertex_data* target = m->MorphTargets[t].VertexData;
        ASSERT_NE(target, nullptr);
        // The snapshots are whole positions, so they are compared with the primary data directly,
        // with nothing added.
        EXPECT_EQ(m->MorphTargets[t].DataIsDeltas, 0);
        for (uint32_t v = 0; v < target->VertexCount; ++v)
            ExpectNear(Position(target, v), Position(m->PrimaryVertexData, v), 1e-4f,
                       "target " + std::to_string(t) + " vertex " + std::to_string(v));
    }
    // Without the bones' motion undone, the later snapshots follow the strip's bone.
    FrameSnapshots(4, false, false);
    // Index 3 is the last of the four snapshots. The bone's second key shifts it by 5 and 3 in x
    // and y and not at all in z, so only x and y are summed below.
    const std::vector<float> moved = Position(Strip()->MorphTargets[3].VertexData, 0);
    const std::vector<float> rest = Position(Strip()->PrimaryVertexData, 0);
    EXPECT_GT(std::fabs(moved[0] - rest[0]) + std::fabs(moved[1] - rest[1]), 1.0f);
}

TEST_F(MorphExport, VertexMorphCurvesStandInForTheSnapshots)
{
    FrameSnapshots(6, false, true);
    const mesh* m = Strip();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->MorphTargetCount, 6u);
    // The six targets stay in the mesh, but their vertex data is null: the motion is in the
    // annotations of the primary data, and the file gains no vertex data beyond one for each mesh.
    for (uint32_t t = 0; t < 6; ++t)
        EXPECT_EQ(m->MorphTargets[t].VertexData, nullptr);
    EXPECT_EQ(Root()->VertexDataCount, Root()->MeshCount);
    const vertex_data* data = m->PrimaryVertexData;
    ASSERT_GE(data->VertexAnnotationSetCount, 1u);
    const vertex_annotation_set& positions = data->VertexAnnotationSets[0];
    EXPECT_STREQ(positions.Name, "VertexMorphCurvePosition");
    EXPECT_EQ(positions.IndicesMapFromVertexToAnnotation, 1);
    EXPECT_EQ(positions.VertexAnnotationIndexCount, data->VertexCount);
    // The bone moves every point, so every vertex has a curve that moves.
    const auto* curves = static_cast<const curve2*>(positions.VertexAnnotations);
    // The loop runs over the stored curves, not the vertices, because the indices let several
    // vertices share one curve.
    for (uint32_t i = 0; i < positions.VertexAnnotationCount; ++i)
        EXPECT_FALSE(IsFlatCurve(&curves[i]));
    // The bone turns, and the normals with it.
    bool normals = false;
    // The set is looked up by name, since only the position set is expected at a fixed place, the
    // first.
    for (uint32_t s = 0; s < data->VertexAnnotationSetCount; ++s)
        normals = normals || std::string(data->VertexAnnotationSets[s].Name) == "VertexMorphCurveNormal";
    EXPECT_TRUE(normals);
}

using SampleMorphs = ExportedScene;

// This suite takes the scene of ExportedScene as it stands, with no BuildScene of its own.
TEST_F(SampleMorphs, TheHeadSmilesThroughItsMorphModifier)
{
    StoreObjectSettings([](tool_node_graph* graph) {
        mesh_record* record = MeshNamed(graph, "Head");
        ASSERT_NE(record, nullptr);
        SelectOption(record->SettingsItem, MorphTargetsSettingId, 240);
    });
    Export();
    const mesh* head = FileMesh(Root(), "Head");
    ASSERT_NE(head, nullptr);
    ASSERT_EQ(head->MorphTargetCount, 1u);
    EXPECT_STREQ(head->MorphTargets[0].ScalarName, "Smile");
    const vertex_data* deltas = head->MorphTargets[0].VertexData;
    ASSERT_NE(deltas, nullptr);
    // The test selects the morph option but leaves the delta setting alone, so this also checks
    // that deltas are what a mesh gets by default.
    EXPECT_EQ(head->MorphTargets[0].DataIsDeltas, 1);
    // The lower half rises, the upper half stays.
    uint32_t raised = 0, kept = 0;
    for (uint32_t v = 0; v < deltas->VertexCount; ++v)
    {
        const std::vector<float> d = Position(deltas, v);
        // A vertex counts as raised at a z delta of 1.5 and as kept at 0. The two ranges cannot
        // overlap, so the final sum equals the vertex count only if no vertex moved by some other
        // amount.
        raised += std::fabs(d[2] - 1.5f) < 1e-4f ? 1 : 0;
        kept += std::fabs(d[2]) < 1e-4f ? 1 : 0;
    }
    EXPECT_GT(raised, 0u);
    EXPECT_GT(kept, 0u);
    EXPECT_EQ(raised + kept, deltas->VertexCount);
}

} // namespace
