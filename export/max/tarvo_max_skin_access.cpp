// Skin handles: the bones and weights of a mesh node's skinning modifier, whichever it is.
#include "export/max/tarvo_max_bone_hierarchy.h"
#include "export/max/tarvo_max_weights_extractor.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_memory.h"

// ToolOpenSkin gives out a handle only with an extractor that reported at least one bone, so the
// accessors use Extractor without a check; they need a non-null handle.
struct skin_handle
{
    vormax::weights_extractor* Extractor; // owned
};

skin_handle* ToolOpenSkin(max_tool_interface* tool, mesh_record* record)
{
    vormax::weights_extractor* extractor = CreateWeightsExtractor(static_cast<INode*>(record->HostNode));
    if (!extractor)
        return nullptr;
    skin_handle* skin = nullptr;
    // A skin without bones gets no handle and so shares the cleanup path with a failed allocation.
    // Until the handle exists, the extractor has to be deleted here.
    if (extractor->bone_count() > 0)
        skin = static_cast<skin_handle*>(TARVO_ALLOCATE(4, sizeof(skin_handle), MemoryUsageGeneral));
    if (!skin)
    {
        DeleteWeightsExtractor(extractor);
        return nullptr;
    }
    skin->Extractor = extractor;
    return skin;
}

void ToolCloseSkin(skin_handle* skin)
{
    if (!skin)
        return;
    // The extractor goes before the handle, which holds the only pointer to it.
    DeleteWeightsExtractor(skin->Extractor);
    TARVO_DEALLOCATE(skin);
}

int32_t ToolCountSkinBones(skin_handle* skin) { return skin->Extractor->bone_count(); }

node_record* ToolGetSkinBone(max_tool_interface* tool, skin_handle* skin, int32_t index)
{
    return FindNodeRecord(tool, skin->Extractor->bone_node(index));
}

int32_t ToolCountSkinInfluences(skin_handle* skin, int32_t vertex)
{
    return skin->Extractor->assignment_count(vertex);
}

// Always answers true; vertex and index are passed on unchecked, so what an out-of-range pair
// gives is up to the extractor.
bool ToolGetSkinInfluence(max_tool_interface* tool, skin_handle* skin, int32_t vertex, int32_t index,
                          int32_t* bone, float* weight)
{
    *bone = skin->Extractor->assignment_bone(vertex, index);
    *weight = skin->Extractor->assignment_weight(vertex, index);
    return true;
}
