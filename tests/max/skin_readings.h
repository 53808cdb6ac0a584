#pragma once
// A skinned mesh's bones and weights as the tool interface's skin handle gives them.

#include <string>
#include <tuple>
#include <vector>

#include "export/tarvo_tool_interface.h"
#include "max_scene_fixture.h"
#include "skinned_strip.h"

using Influence = std::tuple<int32_t, float>;

class SkinReadings : public MaxSceneTest
{
protected:
    // The bones' names, "(none)" for a bone without record.
    std::vector<std::string> Bones(skin_handle* skin)
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < ToolCountSkinBones(skin); ++i)
        {
            node_record* bone = ToolGetSkinBone(Tool, skin, i);
            names.push_back(bone ? ToolGetBoneName(Tool, bone, Strings) : "(none)");
        }
        return names;
    }
    // Every vertex's assignments, up to `vertices` vertices.
    std::vector<std::vector<Influence>> Weights(skin_handle* skin, int vertices)
    {
        std::vector<std::vector<Influence>> weights;
        for (int32_t v = 0; v < vertices; ++v)
        {
            std::vector<Influence> vertex;
            for (int32_t k = 0; k < ToolCountSkinInfluences(skin, v); ++k)
            {
                int32_t bone = -1;
                float weight = -1;
                EXPECT_TRUE(ToolGetSkinInfluence(Tool, skin, v, k, &bone, &weight));
                vertex.emplace_back(bone, weight);
            }
            weights.push_back(vertex);
        }
        return weights;
    }
};
