// The sample scene's skeletons and models, exported for every platform and read back: the
// figure's, and one each for the two meshes of the cast pair that stand alone at the root.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "file_records.h"
#include "scene_export_fixture.h"

namespace {

constexpr uint32_t MoveToOriginSettingId = 97;

// Maps each bone's name to its parent's, with "" for a root, whose parent index is negative.
// Comparing by name keeps the check free of bone order, but two bones of the same name would leave
// one entry.
std::map<std::string, std::string> ParentNames(const skeleton* built)
{
    std::map<std::string, std::string> parents;
    for (uint32_t k = 0; k < built->BoneCount; ++k)
    {
        const int32_t parent = built->Bones[k].ParentIndex;
        parents[built->Bones[k].Name] = parent < 0 ? "" : built->Bones[parent].Name;
    }
    return parents;
}

using SampleExport = ExportedScene;

// The first test exports for each of these in turn; the later tests use a single one each.
const uint32_t Platforms[] = {214, 215, 216, 217, 218};

TEST_F(SampleExport, TheSkeletonAndItsModelComeBackOnEveryPlatform)
{
    for (uint32_t platform : Platforms)
    {
        SCOPED_TRACE(platform);
        Export(platform);
        // Fetched again after each export, since it belongs to the file just written.
        const file_root* root = Root();
        ASSERT_EQ(root->SkeletonCount, 3u);
        ASSERT_EQ(root->ModelCount, 3u);
        for (const char* alone : {"LowQuad", "HeightField"})
        {
            const model* pair = ModelNamed(root, alone);
            ASSERT_NE(pair, nullptr) << alone;
            // Compares pointers: the model must refer to the very skeleton listed in the file, not
            // to an equal copy.
            ASSERT_EQ(pair->Skeleton, SkeletonNamed(root, alone));
            EXPECT_EQ(pair->Skeleton->BoneCount, 1u);
            EXPECT_EQ(pair->MeshBindingCount, 1u);
        }
        // The figure's: the group root's name, since the group has no material.
        const skeleton* built = SkeletonNamed(root, "Pelvis");
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->LODType, SkeletonLODEstimated);
        EXPECT_EQ(ParentNames(built), (std::map<std::string, std::string>{{"Pelvis", ""},
                                                                          {"Spine", "Pelvis"},
                                                                          {"Head", "Spine"},
                                                                          {"LeftArm", "Spine"},
                                                                          {"RightArm", "Spine"}}));
        // Head is the farthest reach below both Pelvis and Spine; the leaves get half of it.
        EXPECT_STREQ(built->Bones[0].Name, "Pelvis");
        // These checks go by position and only the first bone's name is verified, so they depend
        // on the order in which bones are written. With a reach of 40, the two upper bones get 40
        // and a leaf gets 40 / 2 = 20.
        EXPECT_FLOAT_EQ(built->Bones[0].LODError, 40.0f);
        EXPECT_FLOAT_EQ(built->Bones[1].LODError, 40.0f);
        EXPECT_FLOAT_EQ(built->Bones[4].LODError, 20.0f);

        const model* exported = ModelNamed(root, "Pelvis");
        ASSERT_NE(exported, nullptr);
        EXPECT_EQ(exported->Skeleton, built);
        // Move to Origin is on by default: Pelvis's placement moves into the model.
        const Transform placement = exported->InitialPlacement;
        // Only the position is flagged, so the orientation must be the identity, whose last
        // component is 1.
        EXPECT_EQ(placement.Flags, uint32_t(PositionFlag));
        EXPECT_FLOAT_EQ(placement.Position[2], 40.0f);
        EXPECT_FLOAT_EQ(placement.Orientation[3], 1.0f);
        const Transform pelvis = built->Bones[0].Transform;
        // The height of 40 now sits in the model's placement, so the bone itself must be at the
        // origin. If both kept it, the figure would stand at 80.
        for (float p : pelvis.Position)
            EXPECT_NEAR(p, 0.0f, 1e-6f);
        EXPECT_EQ(exported->MeshBindingCount, 5u); // the four bones' meshes and the skinned tube
        // Art-tool data is included by default: every bone carries its node's host properties.
        for (uint32_t k = 0; k < built->BoneCount; ++k)
        {
            const VariantReference data = built->Bones[k].ExtendedData;
            EXPECT_NE(data.Type, nullptr) << k;
            EXPECT_NE(data.Object, nullptr) << k;
        }
    }
}

TEST_F(SampleExport, ABoneWithoutArtToolDataCarriesNoHostProperties)
{
    // Settings have to be stored before the export, which reads them from the scene.
    StoreObjectSettings([](tool_node_graph* graph) {
        SetItemSettingInt(NodeNamed(graph, "Head")->BoneSettingsItem, IncludeArtToolDataSettingId, 0);
    });
    Export(215);
    const skeleton* built = SkeletonNamed(Root(), "Pelvis");
    ASSERT_NE(built, nullptr);
    // Five bones show that Head itself is still exported and loses only its data.
    ASSERT_EQ(built->BoneCount, 5u);
    for (uint32_t k = 0; k < built->BoneCount; ++k)
    {
        const VariantReference data = built->Bones[k].ExtendedData;
        // Compares two conditions, so it checks both directions: Head must have no data and every
        // other bone must have some.
        EXPECT_EQ(data.Type == nullptr, std::string(built->Bones[k].Name) == "Head") << k;
    }
}

TEST_F(SampleExport, WithoutMoveToOriginTheModelStaysWhereItStands)
{
    StoreObjectSettings([](tool_node_graph* graph) {
        // The switch belongs to the model settings of Pelvis's group, not to the bone.
        SetItemSettingInt(NodeNamed(graph, "Pelvis")->Group->ModelSettingsItem, MoveToOriginSettingId, 0);
    });
    Export(214);
    const model* exported = ModelNamed(Root(), "Pelvis");
    ASSERT_NE(exported, nullptr);
    const Transform placement = exported->InitialPlacement;
    // The reverse of the default case: the placement carries nothing, and the height of 40 stays
    // in the Pelvis bone.
    EXPECT_EQ(placement.Flags, 0u);
    EXPECT_EQ(placement.Position[2], 0.0f);
    const Transform pelvis = exported->Skeleton->Bones[0].Transform;
    EXPECT_FLOAT_EQ(pelvis.Position[2], 40.0f);
}

TEST_F(SampleExport, AnExcludedBonesChildrenBecomeRoots)
{
    StoreObjectSettings([](tool_node_graph* graph) {
        SetItemSettingInt(NodeNamed(graph, "Spine")->BoneSettingsItem, IncludeDataSettingId, 0);
    });
    Export(216);
    // The bones left without a parent do not split off: the figure is still one skeleton, now with
    // four roots. They are not attached to Pelvis, the excluded bone's own parent.
    ASSERT_EQ(Root()->SkeletonCount, 3u);
    const skeleton* figure = SkeletonNamed(Root(), "Pelvis");
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(ParentNames(figure), (std::map<std::string, std::string>{
                                       {"Pelvis", ""}, {"Head", ""}, {"LeftArm", ""}, {"RightArm", ""}}));
}

TEST_F(SampleExport, AGroupNotIncludedGivesNeitherSkeletonNorModel)
{
    StoreObjectSettings([](tool_node_graph* graph) {
        // One setting on the group's model removes the skeleton along with it.
        SetItemSettingInt(NodeNamed(graph, "Pelvis")->Group->ModelSettingsItem, IncludeReferenceSettingId, 0);
    });
    Export(217);
    // What stays is the cast pair's.
    EXPECT_EQ(Root()->SkeletonCount, 2u);
    EXPECT_EQ(Root()->ModelCount, 2u);
    // The counts show that one of each is gone; looking up the name shows that it was the
    // figure's.
    EXPECT_EQ(SkeletonNamed(Root(), "Pelvis"), nullptr);
    EXPECT_EQ(ModelNamed(Root(), "Pelvis"), nullptr);
}

} // namespace
