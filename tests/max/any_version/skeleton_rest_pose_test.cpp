// Skeletons exported from scenes built in code: each bone's local transforms, composed
// parents first, give back the node's world matrix, and that matrix times the bone's inverse
// world matrix is the identity.
#include "max_scene_fixture.h"

#include "export/max/tarvo_max_object.h"
#include "export/tarvo_scene_file_records.h"
#include "export/tarvo_scene_parser.h"
#include "export/tarvo_scene_parser_stages.h"
#include "export/tarvo_settings_item.h"
#include "rt/base/tarvo_memory.h"
#include "rt/math/tarvo_transform.h"
#include "rt/mesh/tarvo_model.h"
#include "rt/mesh/tarvo_skeleton.h"

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// Parse writes 0 under this id into the model settings of each node group that has them, before
// the stages run.
constexpr uint32_t MoveToOriginSettingId = 97;

// Row-major: element r * 4 + c is row r, column c, and the translation sits in the last row at
// indices 12 to 14, the layout in which the host matrix is compared.
typedef std::array<double, 16> matrix4;

// With row vectors the left factor applies first, so a bone's local matrix goes on the left and
// its parent's world matrix on the right. Swapping them would place each child in the wrong space.
matrix4 Product(const matrix4& a, const matrix4& b)
{
    // The braces zero the result, which the innermost loop needs because it adds each term to what
    // is already there.
    matrix4 out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                out[r * 4 + c] += a[r * 4 + k] * b[k * 4 + c];
    return out;
}

matrix4 FromFloats(const float* m)
{
    matrix4 out;
    for (int i = 0; i < 16; ++i)
        out[size_t(i)] = m[i];
    return out;
}

// Rebuilds the matrix from the stored transform through the runtime's own conversion, so the
// comparison covers the decomposition that the skeleton carries and not a matrix kept from the
// scene.
matrix4 LocalMatrix(const bone& b)
{
    const Transform local = b.Transform;
    float m[16];
    TransformToMatrix4x4(&local, m);
    return FromFloats(m);
}

// A whole parse of the scene as the export runs it, without a progress window.
class ParsedScene : public testing::Test
{
protected:
    // The scene is shared by the tests, so it is emptied before and after each one. A node left
    // behind would turn up as an extra bone in the next parse.
    void SetUp() override { standin::ResetScene(); }
    void TearDown() override
    {
        Release();
        standin::ResetScene();
    }
    // The parser goes before the tool it was created from. Clearing both pointers lets Parse and
    // TearDown each call this without freeing anything twice; before the first Parse both are
    // null.
    void Release()
    {
        FreeSceneParser(parser_);
        ToolFreeObject(tool_);
        parser_ = nullptr;
        tool_ = nullptr;
    }
    // Any number of parses can follow each other in one test, since the previous parser and tool
    // are released first. Both arguments go unchanged to ToolCreateObject; the tests here leave
    // them at their defaults.
    void Parse(const char* sceneRootBoneName = nullptr, uint8_t localRootMode = 0)
    {
        Release();
        tool_ = ToolCreateObject(0, sceneRootBoneName, localRootMode);
        ASSERT_NE(tool_, nullptr);
        parser_ = CreateSceneParser(tool_);
        ASSERT_NE(parser_, nullptr);
        // Starts from an empty context so that no result of an earlier parse remains. The arena,
        // strings and graph set next are the parser's own pointers, so they are good just as long
        // as parser_ lives.
        context_ = {};
        context_.Arena = parser_->Arena;
        context_.Strings = parser_->Strings;
        context_.Tool = tool_;
        context_.Graph = parser_->Graph;
        context_.FileSettings = FindFileSettingsItem(parser_);
        ClearTypedObject(FileRootType, &context_.Root);
        // Comes after the context has its arena and graph and after the root is cleared, and
        // before the stages, which fill the root's arrays.
        ASSERT_TRUE(AllocateFileRootArrays(&context_));
        // Move to Origin would take the first bone's placement into the model; the bones are
        // compared with the scene as they stand.
        group_iterator groups;
        // The setting has to change between CreateSceneParser, which makes the groups, and
        // RunParseStages, which acts on them. Groups without a model settings item are passed
        // over.
        for (node_group* group = FirstNodeGroup(&groups, context_.Graph); group;
             group = NextNodeGroup(&groups))
            if (group->ModelSettingsItem)
                SetItemSettingInt(group->ModelSettingsItem, MoveToOriginSettingId, 0);
        // The placements are keyed at time 0 and later compared with GetNodeTM(0), so the parse
        // has to sample the scene at its start as well.
        ToolSetTimeToSceneStart(tool_);
        ASSERT_TRUE(RunParseStages(&context_, nullptr));
    }
    // Refers into context_, which the next Parse overwrites, so skeletons taken from it must not
    // be kept across a parse.
    const file_root& Root() const { return context_.Root; }

    // Every bone of every skeleton holds its node's world matrix at the rest pose.
    void ExpectRestPosesMatchTheScene()
    {
        // Without a skeleton the loops below would check nothing and the test would pass.
        ASSERT_GT(Root().SkeletonCount, 0u);
        std::map<std::string, INode*> nodes;
        // Keys the host nodes by the name the tool gives each one, which is the name the bones are
        // looked up by. Node names must therefore be unique in a test scene: a duplicate would
        // replace the earlier node.
        for (node_iterator it = FirstNodeRecord(context_.Graph); it.Current; NextNodeRecord(&it))
            nodes[ToolGetBoneName(tool_, it.Current, context_.Strings)] = static_cast<INode*>(
                it.Current->HostNode);
        for (uint32_t s = 0; s < Root().SkeletonCount; ++s)
        {
            const skeleton* built = Root().Skeletons[s];
            // One matrix per bone of this skeleton, because ParentIndex counts within its own
            // skeleton.
            std::vector<matrix4> world(built->BoneCount);
            for (uint32_t k = 0; k < built->BoneCount; ++k)
            {
                const bone& b = built->Bones[k];
                const std::string name = b.Name;
                SCOPED_TRACE(name);
                const int32_t parent = b.ParentIndex;
                // A parent has to come before its children, since world[parent] is read in the
                // next step and would still be all zeros otherwise. Roots have a negative index
                // and pass too.
                ASSERT_LT(parent, int32_t(k));
                // A root's local matrix is already its world matrix. For Upper below Root it is
                // Upper's local times Root's world, and Lower then builds on that result.
                world[k] = parent < 0 ? LocalMatrix(b) : Product(LocalMatrix(b), world[size_t(parent)]);
                // A bone name that matches no node makes at() throw, which fails the test.
                const Matrix3 host = nodes.at(name)->GetNodeTM(0);
                // The host matrix has four rows of three columns, so the fourth column has nothing
                // to compare with here; it takes part in the identity check below.
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 3; ++c)
                        EXPECT_NEAR(world[k][size_t(r * 4 + c)], host.GetRow(r)[c], 1e-4) << r << c;
                const matrix4 identity = Product(world[k], FromFloats(b.InverseWorldTransform));
                // Indices 0, 5, 10 and 15 are the diagonal and must be 1; the other twelve must be
                // 0.
                for (int i = 0; i < 16; ++i)
                    EXPECT_NEAR(identity[size_t(i)], i % 5 == 0 ? 1.0 : 0.0, 1e-4) << i;
            }
        }
    }
    // Flattens all skeletons into one map from bone to parent, with an empty string for a root.
    // Comparing the whole map also catches a missing or an extra bone, which the pose check by
    // itself would not report.
    std::map<std::string, std::string> ParentNames() const
    {
        std::map<std::string, std::string> parents;
        for (uint32_t s = 0; s < Root().SkeletonCount; ++s)
        {
            const skeleton* built = Root().Skeletons[s];
            for (uint32_t k = 0; k < built->BoneCount; ++k)
            {
                const bone& b = built->Bones[k];
                const int32_t parent = b.ParentIndex;
                parents[b.Name] = parent < 0 ? "" : built->Bones[parent].Name;
            }
        }
        return parents;
    }

    max_tool_interface* tool_ = nullptr;
    scene_parser* parser_ = nullptr;
    parse_context context_ = {};
};

// Adds a dummy whose one key, at time 0, places it relative to its parent, or in the world when
// the parent is null.
INode* AddPlaced(const MCHAR* name, INode* parent, const Point3& at, const Point3& turn, const Point3& scale)
{
    INode* node = AddDummy(name, parent);
    standin::SetLocalTransformKey(node, 0, standin::MakeTransform(at, turn, scale));
    return node;
}

// A scaled parent shears its turned child: the decomposition must carry the shear.
void BuildScaledAndMirroredArm()
{
    INode* root = AddPlaced(_M("Root"), nullptr, Point3(3, 4, 5), Point3(0.3f, 0, 0.7f), Point3(1, 1, 1));
    // The uneven scale of 2, 1 and 0.5 meets Lower's own turn and shears Lower's world axes. Hand,
    // unscaled itself, inherits the result.
    INode* upper = AddPlaced(_M("Upper"), root, Point3(0, 0, 10), Point3(0, 0.5f, 0), Point3(2, 1, 0.5f));
    INode* lower = AddPlaced(_M("Lower"), upper, Point3(4, 1, 0), Point3(0.4f, 0, 0.9f), Point3(1, 3, 1));
    AddPlaced(_M("Hand"), lower, Point3(0, 2, 1), Point3(0, 0, 0.2f), Point3(1, 1, 1));
    // The scale of -1 on one axis flips handedness, which no turn with positive scales can
    // reproduce. Mirrored checks that a plain child below it stays mirrored in the world.
    INode* mirror = AddPlaced(_M("Mirror"), root, Point3(-6, 0, 2), Point3(0, 0, 0.3f), Point3(-1, 1, 1));
    AddPlaced(_M("Mirrored"), mirror, Point3(2, 1, 0), Point3(0.2f, 0.1f, 0), Point3(1, 1, 1));
}

TEST_F(ParsedScene, ScaledShearedAndMirroredBonesKeepTheirRestPose)
{
    BuildScaledAndMirroredArm();
    Parse();
    ASSERT_EQ(Root().SkeletonCount, 1u);
    // The parents are checked first because the pose check composes matrices along these same
    // links.
    EXPECT_EQ(ParentNames(), (std::map<std::string, std::string>{{"Root", ""},
                                                                 {"Upper", "Root"},
                                                                 {"Lower", "Upper"},
                                                                 {"Hand", "Lower"},
                                                                 {"Mirror", "Root"},
                                                                 {"Mirrored", "Mirror"}}));
    ExpectRestPosesMatchTheScene();
}

// A node the walk skips leaves its children without a bone parent: they are roots, and their
// rest pose is their world placement, not their placement below the skipped node.
TEST_F(ParsedScene, BonesBelowASkippedHelperAreRootsAtTheirWorldPlacement)
{
    // A helper of this class is what the walk skips; the dummies made by AddPlaced become bones.
    INode* helper = standin::AddNode(
        _M("OwnHelper"), standin::NewObjectOfClass(SUPER_CLASS_HELPER, TarvoObjectClassId, _M("Own")));
    // Moved, turned and doubled, so that a wrong space shows. Below sits at height 3 under the
    // helper but at height 6 in the world, and the stored root has to give 6.
    standin::SetLocalTransformKey(helper, 0,
                                  standin::MakeTransform(Point3(10, 0, 0), Point3(0, 0, 1), Point3(2, 2, 2)));
    INode* below = AddPlaced(_M("Below"), helper, Point3(1, 2, 3), Point3(0.5f, 0, 0), Point3(1, 1, 1));
    AddPlaced(_M("BelowChild"), below, Point3(0, 0, 4), Point3(0, 0, 0), Point3(1, 1, 1));
    Parse();
    // The helper itself must be absent, and BelowChild must still hang from Below.
    EXPECT_EQ(ParentNames(), (std::map<std::string, std::string>{{"Below", ""}, {"BelowChild", "Below"}}));
    ExpectRestPosesMatchTheScene();
}

// Both cases call Parse without arguments and differ just in the name of one node, so it is that
// name that selects the mode.
TEST_F(ParsedScene, EverySceneRootBoneModeKeepsTheRestPose)
{
    const struct
    {
        const char* Name;
        const MCHAR* Bone;
        std::map<std::string, std::string> Parents;
    } cases[] = {
        // Every top-level hierarchy hangs below the scene root bone.
        {"whole scene",
         _M("TarvoRootBone"),
         {{"TarvoRootBone", ""},
          {"Top", "TarvoRootBone"},
          {"Root", "TarvoRootBone"},
          {"Upper", "Root"},
          {"Lower", "Upper"},
          {"Hand", "Lower"},
          {"Mirror", "Root"},
          {"Mirrored", "Mirror"},
          {"Below", "TarvoRootBone"}}},
        // Only the scene root bone's own hierarchy does, its topmost node included, which
        // then takes its transform relative to the scene root bone, not to its host parent.
        {"local",
         _M("TarvoRootBoneLocal"),
         {{"TarvoRootBoneLocal", ""},
          {"Top", "TarvoRootBoneLocal"},
          {"Root", ""},
          {"Upper", "Root"},
          {"Lower", "Upper"},
          {"Hand", "Lower"},
          {"Mirror", "Root"},
          {"Mirrored", "Mirror"},
          {"Below", ""}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // SetUp runs once for the whole test, so each case has to clear the nodes of the one
        // before it.
        standin::ResetScene();
        BuildScaledAndMirroredArm();
        INode* top = AddPlaced(_M("Top"), nullptr, Point3(0, 5, 0), Point3(0, 0.6f, 0), Point3(1, 2, 1));
        // In the host this bone is a child of Top, yet in the export Top hangs below it. Top's
        // local transform then becomes the inverse of this bone's own placement, and the turn and
        // the scale of 1.5 keep that inverse from being trivial.
        AddPlaced(c.Bone, top, Point3(1, 1, 1), Point3(0.1f, 0.2f, 0.3f), Point3(1.5f, 1.5f, 1.5f));
        INode* helper = standin::AddNode(
            _M("OwnHelper"), standin::NewObjectOfClass(SUPER_CLASS_HELPER, TarvoObjectClassId, _M("Own")));
        // Below has a skipped parent again: it joins the scene root bone in the first case and is
        // a root of its own in the second.
        standin::SetLocalTransformKey(helper, 0, TransMatrix(Point3(-3, 0, 0)));
        AddPlaced(_M("Below"), helper, Point3(1, 2, 3), Point3(0.5f, 0, 0), Point3(1, 1, 1));
        Parse();
        EXPECT_EQ(ParentNames(), c.Parents);
        ExpectRestPosesMatchTheScene();
    }
}

} // namespace
