/*
 * Picks the scene root bone, defines each record's bone parent and merges node groups until each
 * holds one model. Host nodes are turned into records through tool->NodeRecords. FindSceneRootBone
 * has to run first, because the parent rule and both merges read the SceneRootBone and
 * LocalRootMode it sets. MergeGroupsAlongParents belongs before MergeGroupsAlongSkins, which
 * judges by group counts whether a mesh's node stands alone.
 */
#include "export/max/tarvo_max_bone_hierarchy.h"

#include "export/max/tarvo_max_naming.h"
#include "export/max/tarvo_max_object_names.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/max/tarvo_max_weights_extractor.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_pointer_hash.h"
#include "rt/base/tarvo_string.h"

namespace {

INode* HostNode(const node_record* record) { return static_cast<INode*>(record->HostNode); }

// Looks at the direct host parent only, so a record below an unrecorded node counts as the top of
// its hierarchy.
node_record* RecordedHostParent(max_tool_interface* tool, node_record* record)
{
    return FindNodeRecord(tool, HostNode(record)->GetParentNode());
}

// Climbs host parents without regard to the scene root bone. ToolGetParentNode relies on this
// through InSameHierarchy, so using the bone parent rule here would make the two call each other.
node_record* TopmostRecorded(max_tool_interface* tool, node_record* record)
{
    while (node_record* parent = RecordedHostParent(tool, record))
        record = parent;
    return record;
}

// Whether a record at the top of its hierarchy hangs below the scene root bone.
bool HangsBelowSceneRootBone(max_tool_interface* tool, node_record* record)
{
    if (!tool->SceneRootBone)
        return false;
    // In local mode only the hierarchy that contains the scene root bone hangs below it; otherwise
    // every topmost record does.
    return !tool->LocalRootMode || InSameHierarchy(tool, tool->SceneRootBone, record);
}

} // namespace

// Gives null for a null node, and for one whose entry MergeGroupsAlongSkins has cleared.
node_record* FindNodeRecord(max_tool_interface* tool, INode* node)
{
    void* record = nullptr;
    if (node)
        PointerHashFind(tool->NodeRecords, node, &record);
    return (node_record*)record;
}

void FindSceneRootBone(max_tool_interface* tool, tool_node_graph* graph)
{
    const char* given = tool->SceneRootBoneName;
    const char* pattern = given && given[0] ? given : DefaultSceneRootBonePattern;
    for (node_iterator it = FirstNodeRecord(graph); it.Current; NextNodeRecord(&it))
    {
        const char* name = HostNodeName(tool, HostNode(it.Current));
        // A match anywhere in the name counts. The default pattern is also the start of the local
        // one, so it finds both kinds of root bone.
        if (!FindSubstringIgnoringCase(name, pattern))
            continue;
        if (tool->SceneRootBone)
            EmitLogMessage(LogSeverityError, LogCategoryExporter, __FILE__, __LINE__,
                           "Found two SRBs in the scene. Using a random one, which is probably "
                           "not what you wanted.");
        // With several matches the last one visited stays.
        tool->SceneRootBone = it.Current;
        // Decided by the name only when SceneRootBoneName is null, and set again at each match so
        // that the mode fits the bone kept.
        if (!given)
            tool->LocalRootMode = FindSubstringIgnoringCase(name, LocalSceneRootBonePattern) ? 1 : 0;
    }
}

node_record* ToolGetParentNode(max_tool_interface* tool, node_record* record)
{
    // Must come before the host parent lookup, or parents could form a loop. With host nodes A
    // over B over root bone R, R has no parent, A hangs below R, and B stays below A.
    if (record == tool->SceneRootBone)
        return nullptr;
    if (node_record* parent = RecordedHostParent(tool, record))
        return parent;
    return HangsBelowSceneRootBone(tool, record) ? tool->SceneRootBone : nullptr;
}

bool InSameHierarchy(max_tool_interface* tool, node_record* a, node_record* b)
{
    return TopmostRecorded(tool, a) == TopmostRecorded(tool, b);
}

void MergeGroupsAlongParents(max_tool_interface* tool, tool_node_graph* graph)
{
    for (node_iterator it = FirstNodeRecord(graph); it.Current; NextNodeRecord(&it))
    {
        node_record* record = it.Current;
        // The root bone has no bone parent, so it starts no merge; records below it join its group
        // on their own turn.
        if (record == tool->SceneRootBone)
            continue;
        if (node_record* parent = RecordedHostParent(tool, record))
            MergeNodeGroups(graph, record->Group, parent->Group);
        else if (HangsBelowSceneRootBone(tool, record))
            MergeNodeGroups(graph, record->Group, tool->SceneRootBone->Group);
    }
}

namespace {

// False when the skin reports no bone: the mesh then counts as unskinned.
bool MergeGroupAlongSkin(max_tool_interface* tool, tool_node_graph* graph, mesh_record* mesh,
                         vormax::weights_extractor* skin)
{
    // A null skin counts as one without bones.
    const int32_t bones = skin ? skin->bone_count() : 0;
    if (bones < 1)
        return false;
    for (int32_t i = 0; i < bones; ++i)
    {
        // Bones without a record are passed over, yet the mesh still counts as skinned.
        if (node_record* record = FindNodeRecord(tool, skin->bone_node(i)))
            MergeNodeGroups(graph, mesh->Group, record->Group);
    }
    return true;
}

} // namespace

void MergeGroupsAlongSkins(max_tool_interface* tool, tool_node_graph* graph)
{
    for (mesh_iterator it = FirstMeshRecord(graph); it.Current; NextMeshOrMaterialRecord(&it))
    {
        mesh_record* mesh = it.Current;
        INode* node = static_cast<INode*>(mesh->HostNode);
        node_record* own = FindNodeRecord(tool, node);
        vormax::weights_extractor* skin = CreateWeightsExtractor(node);
        const bool skinned = MergeGroupAlongSkin(tool, graph, mesh, skin);
        DeleteWeightsExtractor(skin);
        if (!skinned)
        {
            // An unskinned mesh belongs to the model of its own node.
            if (own)
                MergeNodeGroups(graph, mesh->Group, own->Group);
            continue;
        }
        // A skinned mesh's own node is no bone unless something made it part of
        // a hierarchy. The scene root bone stays whatever its group holds: the
        // tool object points at it.
        node_group* group = own ? own->Group : nullptr;
        if (group && own != tool->SceneRootBone && group->MeshCount == 0 && group->NodeCount == 1)
        {
            // Cleared before the group goes, so that no later lookup finds a record whose group is
            // deleted.
            PointerHashSet(tool->NodeRecords, node, nullptr);
            DeleteNodeGroup(graph, group);
        }
    }
}

// Counts steps along the bone parents, not the host's. With A over B over root bone R, the depths
// are R 0, A 1 and B 2.
int32_t BoneDepth(max_tool_interface* tool, node_record* record)
{
    int32_t depth = 0;
    for (node_record* at = ToolGetParentNode(tool, record); at; at = ToolGetParentNode(tool, at))
        ++depth;
    return depth;
}

node_record* ToolFindGroupRoot(max_tool_interface* tool, node_group* group)
{
    node_record* root = nullptr;
    int32_t rootDepth = 0;
    for (node_iterator it = FirstGroupNodeRecord(group); it.Current; NextNodeRecord(&it))
    {
        int32_t depth = BoneDepth(tool, it.Current);
        if (!root || depth <= rootDepth)
        {
            root = it.Current;
            rootDepth = depth;
        }
    }
    return root;
}

material_record* LastGroupMaterial(max_tool_interface* tool, node_group* group)
{
    material_record* last = nullptr;
    for (material_iterator it = FirstGroupMaterialRecord(group); it.Current; NextMeshOrMaterialRecord(&it))
        last = it.Current;
    return last;
}

// Names the model after its last material, else after its root bone; null when the group has
// neither.
const char* ToolGetModelName(max_tool_interface* tool, node_group* group, StringTable* strings)
{
    if (material_record* material = LastGroupMaterial(tool, group))
        return ToolGetMaterialName(tool, material, strings);
    node_record* root = ToolFindGroupRoot(tool, group);
    return root ? ToolGetBoneName(tool, root, strings) : nullptr;
}

// Null for a skinned mesh whose node MergeGroupsAlongSkins dropped, so callers must expect it.
node_record* ToolGetMeshNode(max_tool_interface* tool, mesh_record* record)
{
    return FindNodeRecord(tool, static_cast<INode*>(record->HostNode));
}
