// The sample scene's skeleton and model, exported for every platform and read back.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "export/max/tarvo_max_text.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/tarvo_scene_parser.h"
#include "export/tarvo_settings_item.h"
#include "export/tarvo_tool_node_graph.h"
#include "export/winxx/tarvo_export_operations.h"
#include "file_settings.h"
#include "rt/base/tarvo_memory.h"
#include "rt/io/tarvo_file_operations.h"
#include "rt/mesh/tarvo_model.h"
#include "rt/mesh/tarvo_skeleton.h"
#include "rt/tv2/tarvo_file_root.h"
#include "standin/standin_sample.h"
#include "tools/tarvo_whole_file.h"

namespace {

constexpr uint32_t MoveToOriginSettingId = 97;

node_record* NodeNamed(tool_node_graph* graph, const char* name)
{
    for (node_iterator it = FirstNodeRecord(graph); it.Current; NextNodeRecord(&it))
    {
        char narrow[64];
        HostTextToNarrow(static_cast<INode*>(it.Current->HostNode)->GetName(), narrow, sizeof narrow);
        if (std::string(narrow) == name)
            return it.Current;
    }
    return nullptr;
}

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

class SampleExport : public testing::Test
{
protected:
    void SetUp() override
    {
        standin::BuildSampleScene();
        target_ = std::string(GetTempDirectoryPath()) + "tarvo_skeleton_export_" +
                  std::to_string(GetCurrentProcessId()) + ".tv2";
    }
    void TearDown() override
    {
        DeleteFileA(target_.c_str());
        standin::ResetScene();
    }
    // Edits the settings stored on the sample's objects, as the settings window would.
    void StoreObjectSettings(const std::function<void(tool_node_graph*)>& edit)
    {
        max_tool_interface* tool = ToolCreateObject(0, nullptr, 0);
        ASSERT_NE(tool, nullptr);
        scene_parser* parser = CreateSceneParser(tool);
        ASSERT_NE(parser, nullptr);
        edit(parser->Graph);
        StoreSceneParserSettings(parser);
        FreeSceneParser(parser);
        ToolFreeObject(tool);
    }
    // One export for the platform; every block it allocated is freed again.
    void Export(uint32_t platform)
    {
        StoreFileSettings([&](settings_item* file) { SelectOption(file, 212, platform); });
        void* mark = PlaceLeakMark();
        max_tool_interface* tool = ToolCreateObject(0, nullptr, 0);
        const export_options options = {nullptr, 0, 0};
        ASSERT_TRUE(ExportToFile(tool, nullptr, target_.c_str(), &options));
        ToolFreeObject(tool);
        EXPECT_TRUE(ReportLeaksSinceMark(mark));
        file_ = std::make_unique<tv2_whole_file>(target_.c_str());
        ASSERT_TRUE(file_->Ok());
    }
    const file_root* Root() const { return static_cast<const file_root*>(file_->Root); }

    std::string target_;
    std::unique_ptr<tv2_whole_file> file_;
};

const uint32_t Platforms[] = {214, 215, 216, 217, 218};

TEST_F(SampleExport, TheSkeletonAndItsModelComeBackOnEveryPlatform)
{
    for (uint32_t platform : Platforms)
    {
        SCOPED_TRACE(platform);
        Export(platform);
        const file_root* root = Root();
        ASSERT_EQ(root->SkeletonCount, 1u);
        ASSERT_EQ(root->ModelCount, 1u);
        const skeleton* built = root->Skeletons[0];
        EXPECT_STREQ(built->Name, "Pelvis"); // the group root's name: the group has no material
        EXPECT_EQ(built->LODType, SkeletonLODEstimated);
        EXPECT_EQ(ParentNames(built), (std::map<std::string, std::string>{{"Pelvis", ""},
                                                                          {"Spine", "Pelvis"},
                                                                          {"Head", "Spine"},
                                                                          {"LeftArm", "Spine"},
                                                                          {"RightArm", "Spine"}}));
        // Head is the farthest reach below both Pelvis and Spine; the leaves get half of it.
        EXPECT_STREQ(built->Bones[0].Name, "Pelvis");
        EXPECT_FLOAT_EQ(built->Bones[0].LODError, 40.0f);
        EXPECT_FLOAT_EQ(built->Bones[1].LODError, 40.0f);
        EXPECT_FLOAT_EQ(built->Bones[4].LODError, 20.0f);

        const model* exported = root->Models[0];
        EXPECT_STREQ(exported->Name, "Pelvis");
        EXPECT_EQ(exported->Skeleton, built);
        // Move to Origin is on by default: Pelvis's placement moves into the model.
        const Transform placement = exported->InitialPlacement;
        EXPECT_EQ(placement.Flags, uint32_t(PositionFlag));
        EXPECT_FLOAT_EQ(placement.Position[2], 40.0f);
        EXPECT_FLOAT_EQ(placement.Orientation[3], 1.0f);
        const Transform pelvis = built->Bones[0].Transform;
        for (float p : pelvis.Position)
            EXPECT_NEAR(p, 0.0f, 1e-6f);
        EXPECT_EQ(exported->MeshBindingCount, 0u); // no mesh is exported yet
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
    StoreObjectSettings([](tool_node_graph* graph) {
        SetItemSettingInt(NodeNamed(graph, "Head")->BoneSettingsItem, IncludeArtToolDataSettingId, 0);
    });
    Export(215);
    const skeleton* built = Root()->Skeletons[0];
    for (uint32_t k = 0; k < built->BoneCount; ++k)
    {
        const VariantReference data = built->Bones[k].ExtendedData;
        EXPECT_EQ(data.Type == nullptr, std::string(built->Bones[k].Name) == "Head") << k;
    }
}

TEST_F(SampleExport, WithoutMoveToOriginTheModelStaysWhereItStands)
{
    StoreObjectSettings([](tool_node_graph* graph) {
        SetItemSettingInt(NodeNamed(graph, "Pelvis")->Group->ModelSettingsItem, MoveToOriginSettingId, 0);
    });
    Export(214);
    const model* exported = Root()->Models[0];
    const Transform placement = exported->InitialPlacement;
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
    ASSERT_EQ(Root()->SkeletonCount, 1u);
    EXPECT_EQ(ParentNames(Root()->Skeletons[0]),
              (std::map<std::string, std::string>{
                  {"Pelvis", ""}, {"Head", ""}, {"LeftArm", ""}, {"RightArm", ""}}));
}

TEST_F(SampleExport, AGroupNotIncludedGivesNeitherSkeletonNorModel)
{
    StoreObjectSettings([](tool_node_graph* graph) {
        SetItemSettingInt(NodeNamed(graph, "Pelvis")->Group->ModelSettingsItem, IncludeReferenceSettingId, 0);
    });
    Export(217);
    EXPECT_EQ(Root()->SkeletonCount, 0u);
    EXPECT_EQ(Root()->ModelCount, 0u);
}

} // namespace
