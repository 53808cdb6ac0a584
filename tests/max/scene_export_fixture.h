/*
 * Runs a scene through a complete export to a temporary file and loads the result for inspection.
 * SetUp builds the scene and picks the file name, a test may then edit stored settings, and Export
 * writes and reloads the file; Root is usable only after that. The free functions find node and
 * mesh records by host name in a given graph.
 */
#pragma once
// A scene exported through the plug-in's own export operation and read back whole: the
// settings stored on its objects are edited first (StoreObjectSettings), as the settings
// window would.

#include <gtest/gtest.h>

#include <functional>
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
#include "rt/tv2/tarvo_file_root.h"
#include "standin/standin_sample.h"
#include "standin/standin_scene.h"
#include "tools/tarvo_whole_file.h"

// Compares the whole name, case included, after converting it into a 64-byte buffer; names used in
// tests should fit there with their terminator.
inline bool IsNamed(void* hostNode, const char* name)
{
    char narrow[64];
    HostTextToNarrow(static_cast<INode*>(hostNode)->GetName(), narrow, sizeof narrow);
    return std::string(narrow) == name;
}

inline node_record* NodeNamed(tool_node_graph* graph, const char* name)
{
    for (node_iterator it = FirstNodeRecord(graph); it.Current; NextNodeRecord(&it))
    {
        if (IsNamed(it.Current->HostNode, name))
            return it.Current;
    }
    return nullptr;
}

// Separate from the node lookup because a skinned mesh can have a mesh record and no node record.
inline mesh_record* MeshNamed(tool_node_graph* graph, const char* name)
{
    for (mesh_iterator it = FirstMeshRecord(graph); it.Current; NextMeshOrMaterialRecord(&it))
    {
        if (IsNamed(it.Current->HostNode, name))
            return it.Current;
    }
    return nullptr;
}

// The sample scene unless a test builds its own in BuildScene.
class ExportedScene : public testing::Test
{
protected:
    // Called from SetUp rather than from a constructor, so an override in a derived fixture takes
    // effect.
    virtual void BuildScene() { standin::BuildSampleScene(); }
    void SetUp() override
    {
        standin::ResetScene();
        BuildScene();
        // The process id keeps test programs running side by side from writing the same file.
        target_ = std::string(GetTempDirectoryPath()) + "tarvo_scene_export_" +
                  std::to_string(GetCurrentProcessId()) + ".tv2";
    }
    void TearDown() override
    {
        file_.reset();
        DeleteFileA(target_.c_str());
        standin::ResetScene();
    }
    // One export for the platform; every block it allocated is freed again.
    void Export(uint32_t platform = 215)
    {
        // The previous result is dropped before the leak mark is placed, and the new one is loaded
        // only after the check, so the loaded file's own memory does not enter the count.
        file_.reset();
        // The platform is not an argument of the export call; it is edited into the file settings
        // beforehand.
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
    // The pointer belongs to file_, so another Export makes it invalid.
    const file_root* Root() const { return static_cast<const file_root*>(file_->Root); }

    std::string target_;
    std::unique_ptr<tv2_whole_file> file_;
};
