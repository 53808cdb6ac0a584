/*
 * Turns a node group's records into a skeleton and a model, both placed in the context's arena and
 * listed in its file root. Bones go through a builder in three passes over the same node list: add
 * them, link their parents, then take over the final indices. BoneIndex on the records carries the
 * numbering between the passes. The group's Skeleton field carries the result from ExportSkeleton
 * to ExportModel, which therefore has to run second.
 */
#include "export/tarvo_skeleton_export.h"

#include "export/tarvo_root_motion.h"
#include "export/tarvo_scene_parser.h"
#include "export/tarvo_settings_item.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_assert.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/mesh/tarvo_model.h"
#include "rt/mesh/tarvo_skeleton.h"
#include "rt/mesh/tarvo_skeleton_builder.h"

namespace {

constexpr uint32_t MoveToOriginSettingId = 97;

struct node_placement
{
    float Position[3];
    float Orientation[4];
    float ScaleShear[9];
};

// The adding and finishing passes count included records separately, so this test must answer the
// same in both, or remap entries would go to the wrong records.
bool IsBoneIncluded(const node_record* record) { return IsItemIncluded(record->BoneSettingsItem); }

// Added in list order; each record's bone index is its place among the added bones until the
// skeleton's own order is known.
void AddIncludedBones(max_tool_interface* tool, node_group* group, skeleton_builder* builder,
                      StringTable* strings)
{
    int32_t added = 0;
    for (node_iterator it = FirstGroupNodeRecord(group); it.Current != nullptr; NextNodeRecord(&it))
    {
        node_record* record = it.Current;
        if (!IsBoneIncluded(record))
            continue;
        // With nodes A, B and C and B left out, A gets 0 and C gets 1; B's index is not touched.
        record->BoneIndex = added++;
        node_placement local, world;
        ToolGetNodeTransforms(tool, record, local.Position, local.Orientation, local.ScaleShear,
                              world.Position, world.Orientation, world.ScaleShear);
        AddBoneWithWorld(builder, ToolGetBoneName(tool, record, strings), local.Position, local.Orientation,
                         local.ScaleShear, world.Position, world.Orientation, world.ScaleShear);
    }
}

// A parent that is not included still has bone index -1: its children become roots.
void LinkBoneParents(max_tool_interface* tool, node_group* group, skeleton_builder* builder)
{
    // A second pass is needed because a parent may stand later in the list than its child, and its
    // index must be known first.
    for (node_iterator it = FirstGroupNodeRecord(group); it.Current != nullptr; NextNodeRecord(&it))
    {
        node_record* record = it.Current;
        if (!IsBoneIncluded(record))
            continue;
        // Only the direct parent is asked for: with C under B under A and B left out, C becomes a
        // root, not a child of A.
        node_record* parent = ToolGetParentNode(tool, record);
        SetBoneParent(builder, record->BoneIndex, parent != nullptr ? parent->BoneIndex : -1);
    }
}

// The builder is freed on every path; null when the builder, the remap table or the arena
// had no room.
skeleton* FinishSkeleton(skeleton_builder* builder, MemoryArena* arena, int32_t* remap)
{
    if (builder == nullptr)
        return nullptr;
    // The size comes from what the builder holds, so it is asked for only after the bones are in.
    // Without a remap table the memory is null, yet the finishing call is still made because it
    // frees the builder.
    void* memory = remap != nullptr ? MemoryArenaAlloc(arena, SkeletonBuilderResultSize(builder)) : nullptr;
    return SkeletonBuilderFinishInPlace(builder, memory, remap);
}

// Each record learns its bone, and the bone gets the node's host properties when its item
// asks for art-tool data.
void FinishBoneRecords(max_tool_interface* tool, node_group* group, skeleton* built, const int32_t* remap,
                       parse_context* context)
{
    int32_t added = 0;
    for (node_iterator it = FirstGroupNodeRecord(group); it.Current != nullptr; NextNodeRecord(&it))
    {
        node_record* record = it.Current;
        if (!IsBoneIncluded(record))
            continue;
        // Counting again repeats the numbering of AddIncludedBones, which remap translates to the
        // skeleton's order: with remap {0, 2, 1} the second bone added ends up at index 2.
        record->BoneIndex = remap[added++];
        bone* exported = &built->Bones[record->BoneIndex];
        record->Bone = exported;
        const settings_item* item = record->BoneSettingsItem;
        if (IsArtToolDataIncluded(item))
            ToolBuildNodeExtendedData(tool, record, &exported->ExtendedData, IsUserAttributesOnly(item),
                                      context->Arena, context->Strings);
    }
}

// The root bone's placement moves into the model; the root bone itself then stands at the
// origin.
void MoveRootBoneToOrigin(const settings_item* item, model* target, bone* root)
{
    // The placement is read from the root bone, so it has to be computed before that transform is
    // overwritten. If it takes out a whole position of (5, 0, 0) without rotation, the inverse
    // shifts the bone by -5 to 0 and the model holds the 5.
    target->InitialPlacement = MoveToOriginPlacement(item, root->Transform.Position,
                                                     root->Transform.Orientation);
    Transform undo;
    InvertTransform(&undo, &target->InitialPlacement);
    Transform local = root->Transform;
    PreComposeTransform(&local, &undo);
    root->Transform = local;
}

void MoveModelToOrigin(max_tool_interface* tool, node_group* group, model* target)
{
    const settings_item* item = group->ModelSettingsItem;
    skeleton* built = target->Skeleton;
    if (built != nullptr && built->BoneCount > 0)
    {
        MoveRootBoneToOrigin(item, target, &built->Bones[0]);
        return;
    }
    // Without bones the group's first node stands in for the root; a group with no nodes leaves
    // the placement as it was.
    node_record* head = FirstGroupNodeRecord(group).Current;
    if (head == nullptr)
        return;
    node_placement local, world;
    ToolGetNodeTransforms(tool, head, local.Position, local.Orientation, local.ScaleShear, world.Position,
                          world.Orientation, world.ScaleShear);
    target->InitialPlacement = MoveToOriginPlacement(item, local.Position, local.Orientation);
}

// Room for every mesh of the group; only meshes that were exported are bound.
void BindExportedMeshes(node_group* group, model* target, MemoryArena* arena)
{
    // The count is widened to 64 bits before multiplying, so a large one cannot overflow 32 bits.
    target->MeshBindings = static_cast<model_mesh_binding*>(
        MemoryArenaAlloc(arena, int64_t(group->MeshCount) * int64_t(sizeof(model_mesh_binding))));
    if (target->MeshBindings == nullptr)
        return;
    for (mesh_iterator it = FirstGroupMeshRecord(group); it.Current != nullptr; NextMeshOrMaterialRecord(&it))
    {
        // An empty slot is skipped without leaving a gap: 3 exported meshes out of 5 fill entries
        // 0 to 2, and the count grows by 3.
        if (mesh* exported = static_cast<mesh*>(it.Current->ParserSlot))
            target->MeshBindings[target->MeshBindingCount++].Mesh = exported;
    }
}

} // namespace

void ExportSkeleton(max_tool_interface* tool, node_group* group, parse_context* context)
{
    skeleton_builder* builder = NewSkeletonBuilder(int32_t(group->NodeCount));
    if (builder != nullptr)
    {
        AddIncludedBones(tool, group, builder, context->Strings);
        LinkBoneParents(tool, group, builder);
    }
    // Sized by the node count, the upper limit for the bones, and needed only until
    // FinishBoneRecords has read it.
    int32_t* remap = static_cast<int32_t*>(
        TARVO_ALLOCATE(alignof(int32_t), uint64_t(group->NodeCount) * sizeof(int32_t), MemoryUsageWorking));
    skeleton* built = FinishSkeleton(builder, context->Arena, remap);
    const char* name = ToolGetModelName(tool, group, context->Strings);
    if (built == nullptr)
    {
        TARVO_LOG_WARNING(LogCategoryExporter, "Skeleton %s stored by reference only", name);
        TARVO_DEALLOCATE(remap);
        return;
    }
    built->Name = name;
    group->Skeleton = built;
    file_root* root = &context->Root;
    // The bound holds as long as a group adds one skeleton at most, so this must not run twice for
    // the same group.
    TARVO_ASSERT(root->SkeletonCount < context->Graph->GroupCount);
    root->Skeletons[root->SkeletonCount++] = built;
    FinishBoneRecords(tool, group, built, remap, context);
    TARVO_DEALLOCATE(remap);
}

void ExportModel(max_tool_interface* tool, node_group* group, parse_context* context)
{
    model* target = static_cast<model*>(MemoryArenaAlloc(context->Arena, sizeof(model)));
    if (target == nullptr)
    {
        TARVO_LOG_ERROR(LogCategoryExporter, "Unable to allocate the model %s",
                        ToolGetModelName(tool, group, context->Strings));
        return;
    }
    // Has to come before any field is set; the binding count is later raised from its cleared
    // value.
    ClearTypedObject(ModelType, target);
    file_root* root = &context->Root;
    TARVO_ASSERT(root->ModelCount < context->Graph->GroupCount);
    root->Models[root->ModelCount++] = target;
    target->Name = ToolGetModelName(tool, group, context->Strings);
    target->Skeleton = static_cast<skeleton*>(group->Skeleton);
    const settings_item* item = group->ModelSettingsItem;
    // Comes after target->Skeleton is set, which decides whether the root bone or the first node
    // gives the placement.
    if (GetItemSettingBool(item, MoveToOriginSettingId))
        MoveModelToOrigin(tool, group, target);
    if (IsItemDataIncluded(item))
        BindExportedMeshes(group, target, context->Arena);
}
