#pragma once
// Scenes built in code and walked by a tool object, with lookups of the
// records by host node name.

#include "export/max/tarvo_max_bone_hierarchy.h"
#include "export/max/tarvo_max_naming.h"
#include "export/max/tarvo_max_scene_walk.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_string_table.h"
#include "standin/max.h"
#include "standin/standin_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

class MaxSceneTest : public testing::Test
{
protected:
    void SetUp() override
    {
        standin::ResetScene();
        Strings = StringTableCreate();
    }
    void TearDown() override
    {
        Release();
        StringTableDestroy(Strings);
        standin::ResetScene();
    }
    void Release()
    {
        // The graph is freed through the tool, so it goes first. Clearing both pointers lets
        // Release run again from the next Walk or from TearDown.
        if (Graph)
            ToolFreeNodeGraph(Tool, Graph);
        ToolFreeObject(Tool);
        Graph = nullptr;
        Tool = nullptr;
    }
    // A failed ASSERT here returns from Walk only; the calling test carries on with a null Tool or
    // Graph.
    void Walk(uint8_t selectedOnly = 0, const char* rootBoneName = nullptr, uint8_t local = 0)
    {
        Release();
        Tool = ToolCreateObject(selectedOnly, rootBoneName, local);
        ASSERT_TRUE(Tool);
        Graph = ToolBuildNodeGraph(Tool);
        ASSERT_TRUE(Graph);
    }
    static std::string Narrow(const MCHAR* text)
    {
        char buffer[512];
#if MAX_TEXT_IS_WIDE
        standin_wide_to_narrow(text, buffer, sizeof(buffer));
#else
        snprintf(buffer, sizeof(buffer), "%s", text);
#endif
        return buffer;
    }
    // Returns the first match in list order, or null. When several nodes share a name, look them
    // up by host pointer with FindNodeRecord instead.
    node_record* Node(const char* name)
    {
        for (node_iterator it = FirstNodeRecord(Graph); it.Current; NextNodeRecord(&it))
        {
            if (Narrow(static_cast<INode*>(it.Current->HostNode)->GetName()) == name)
                return it.Current;
        }
        return nullptr;
    }
    mesh_record* Mesh(const char* name)
    {
        for (mesh_iterator it = FirstMeshRecord(Graph); it.Current; NextMeshOrMaterialRecord(&it))
        {
            if (Narrow(static_cast<INode*>(it.Current->HostNode)->GetName()) == name)
                return it.Current;
        }
        return nullptr;
    }
    // The name must belong to a recorded node, because the result of Node is passed on unchecked.
    std::string BoneName(const char* node) { return ToolGetBoneName(Tool, Node(node), Strings); }

    max_tool_interface* Tool = nullptr;
    tool_node_graph* Graph = nullptr;
    StringTable* Strings = nullptr;
};

inline INode* AddDummy(const MCHAR* name, INode* parent = nullptr)
{
    return standin::AddNode(name, standin::NewDummyObject(), parent);
}

inline INode* AddBox(const MCHAR* name, INode* parent = nullptr)
{
    return standin::AddNode(name, standin::NewBoxObject(1, 1, 1), parent);
}

inline SkinModifier* SkinTo(INode* mesh, std::initializer_list<INode*> bones)
{
    SkinModifier* skin = standin::NewSkinModifier();
    for (INode* bone : bones)
        skin->AddBone(bone);
    standin::AddModifier(mesh, skin);
    return skin;
}
