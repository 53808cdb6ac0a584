/*
 * Turns the records of the tool node graph into file records, one kind after another. Each stage
 * walks its list, polls for a cancel, takes a progress step and exports the record if its settings
 * item is included. The order matters: materials are added before their maps are exported, and
 * bones are numbered before the meshes bound to them. The step count is worked out beforehand from
 * the same graph and the same include test for animations, so the two must change together.
 */
#include "export/tarvo_scene_parser_stages.h"

#include "export/shared/tarvo_progress.h"
#include "export/tarvo_animation_export.h"
#include "export/tarvo_material_export.h"
#include "export/tarvo_mesh_export.h"
#include "export/tarvo_scene_parser.h"
#include "export/tarvo_settings_item.h"
#include "export/tarvo_skeleton_export.h"
#include "export/tarvo_texture_export.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_tool_node_graph.h"

namespace {

// One stage's run through its records: its name, and whether the user cancelled it.
struct stage_tally
{
    const char* Stage;
    bool Cancelled;
};

// One record of a stage: a poll, then one step named for the record. False on a cancel.
bool StepRecord(stage_tally* tally, progress_window* progress, const char* name)
{
    // The poll comes before the item is shown, so a cancelled record takes no step. The flag lets
    // the stage tell a cancel from a list that simply ended, since both leave its loop.
    if (!ProgressPoll(progress))
    {
        tally->Cancelled = true;
        return false;
    }
    ProgressSetItem(progress, name);
    return true;
}

bool TexturesStage(parse_context* context, progress_window* progress)
{
    stage_tally tally = {"Textures", false};
    ProgressSetStatus(progress, tally.Stage);
    for (texture_record* record = FirstTextureRecord(context->Graph); record != nullptr;
         record = NextTextureRecord(record))
    {
        // Excluded records take their step too, because CountParseSteps counts the whole list
        // whatever the user included.
        if (!StepRecord(&tally, progress, ToolGetTextureName(context->Tool, record, context->Strings)))
            break;
        if (record->SettingsItem != nullptr && IsItemReferenceIncluded(record->SettingsItem))
            ExportTexture(context->Tool, record, context);
    }
    return !tally.Cancelled;
}

bool MaterialsStage(parse_context* context, progress_window* progress)
{
    stage_tally tally = {"Materials", false};
    ProgressSetStatus(progress, tally.Stage);
    // The first pass makes every material before any map refers to one; it takes no steps.
    for (material_iterator it = FirstMaterialRecord(context->Graph); it.Current != nullptr;
         NextMeshOrMaterialRecord(&it))
    {
        // Only a poll here: the total counts each material once, and its step belongs to the
        // second pass.
        if (!ProgressPoll(progress))
            return false;
        if (it.Current->SettingsItem != nullptr && IsItemReferenceIncluded(it.Current->SettingsItem))
            AddFileMaterial(context, it.Current);
    }
    for (material_iterator it = FirstMaterialRecord(context->Graph); it.Current != nullptr;
         NextMeshOrMaterialRecord(&it))
    {
        if (!StepRecord(&tally, progress, ToolGetMaterialName(context->Tool, it.Current, context->Strings)))
            break;
        // The same test as in the first pass, so a material is exported only if it was added
        // there.
        if (it.Current->SettingsItem != nullptr && IsItemReferenceIncluded(it.Current->SettingsItem))
            ExportMaterial(context, it.Current);
    }
    return !tally.Cancelled;
}

// Bones of a group that is not exported are still numbered, so that meshes bound to them
// find an index.
void NumberBonesInListOrder(node_group* group)
{
    // Indices run from 0 in list order, so a group of three bones gets 0, 1 and 2.
    int32_t index = 0;
    for (node_iterator it = FirstGroupNodeRecord(group); it.Current != nullptr; NextNodeRecord(&it))
        it.Current->BoneIndex = index++;
}

bool IsGroupIncluded(const node_group* group)
{
    // A group without nodes is given no model settings item when the tree is built, so the null
    // test makes it count as excluded.
    return group->ModelSettingsItem != nullptr && IsItemReferenceIncluded(group->ModelSettingsItem);
}

bool SkeletonsStage(parse_context* context, progress_window* progress)
{
    stage_tally tally = {"Skeletons", false};
    ProgressSetStatus(progress, tally.Stage);
    group_iterator groups;
    for (node_group* group = FirstNodeGroup(&groups, context->Graph); group != nullptr;
         group = NextNodeGroup(&groups))
    {
        if (!StepRecord(&tally, progress, ToolGetModelName(context->Tool, group, context->Strings)))
            break;
        // Either branch has to run for every group, as the meshes stage comes next and looks up
        // bones by index.
        if (IsGroupIncluded(group))
            ExportSkeleton(context->Tool, group, context);
        else
            NumberBonesInListOrder(group);
    }
    return !tally.Cancelled;
}

bool MeshesStage(parse_context* context, progress_window* progress)
{
    stage_tally tally = {"Meshes", false};
    ProgressSetStatus(progress, tally.Stage);
    for (mesh_iterator it = FirstMeshRecord(context->Graph); it.Current != nullptr;
         NextMeshOrMaterialRecord(&it))
    {
        // Cleared before the include test, so an excluded mesh holds 0 and not a count left by an
        // earlier parse of the same graph.
        it.Current->MorphCurveCount = 0;
        if (!StepRecord(&tally, progress, ToolGetMeshName(context->Tool, it.Current, context->Strings, 0)))
            break;
        if (it.Current->SettingsItem != nullptr && IsItemReferenceIncluded(it.Current->SettingsItem))
            ExportMesh(context, it.Current);
    }
    return !tally.Cancelled;
}

bool ModelsStage(parse_context* context, progress_window* progress)
{
    stage_tally tally = {"Models", false};
    ProgressSetStatus(progress, tally.Stage);
    group_iterator groups;
    for (node_group* group = FirstNodeGroup(&groups, context->Graph); group != nullptr;
         group = NextNodeGroup(&groups))
    {
        if (!StepRecord(&tally, progress, ToolGetModelName(context->Tool, group, context->Strings)))
            break;
        // Nothing is needed for an excluded group here, since the skeletons stage has already
        // numbered its bones.
        if (IsGroupIncluded(group))
            ExportModel(context->Tool, group, context);
    }
    return !tally.Cancelled;
}

bool AnimationsStage(parse_context* context, progress_window* progress)
{
    stage_tally tally = {"Animations", false};
    ProgressSetStatus(progress, tally.Stage);
    for (animation_record* record = FirstAnimationRecord(context->Graph); record != nullptr;
         record = NextListRecord(record))
    {
        if (!StepRecord(&tally, progress, ToolGetAnimationName(context->Tool, record, context->Strings)))
            break;
        if (!IsItemReferenceIncluded(record->SettingsItem))
            continue;
        bool failed = false;
        // The progress window is passed on because an exported animation takes further steps of
        // its own, which CountParseSteps adds to the total.
        animation* exported = ExportAnimation(context->Tool, record, context, progress, &failed);
        // The morph part works on the animation just made, so it is skipped once that export has
        // failed.
        if (!failed)
            ExportMorphAnimation(context->Tool, record, exported, context, progress, &failed);
        // A fitting worker that faulted has been reported; the export ends as failed.
        if (failed)
            return false;
    }
    return !tally.Cancelled;
}

} // namespace

// Groups count twice because the skeletons and the models stage both walk them. With 2 textures, 3
// materials, 4 meshes, 1 group and 1 animation the base is 2 + 3 + 4 + 2 + 3 + 1 = 15, before the
// animation's own steps.
int32_t CountParseSteps(const parse_context* context)
{
    const tool_node_graph* graph = context->Graph;
    int32_t steps = int32_t(graph->TextureCount + graph->MaterialCount + graph->MeshCount +
                            2 * graph->GroupCount + 3 + graph->AnimationCount);
    // Every animation exported announces steps of its own.
    for (animation_record* record = FirstAnimationRecord(graph); record != nullptr;
         record = NextListRecord(record))
    {
        // The same test as in AnimationsStage: an excluded animation takes its one step and
        // nothing more.
        if (IsItemReferenceIncluded(record->SettingsItem))
            steps += CountAnimationProgressSteps(context->Tool, context);
    }
    return steps;
}

bool RunParseStages(parse_context* context, progress_window* progress)
{
    // After a cancel the later stages still run: each polls once and ends.
    bool go_on = TexturesStage(context, progress);
    // The stage call stands left of the && so that it runs even when go_on is already false;
    // swapped, the stage would be skipped. Once false, go_on stays false.
    go_on = MaterialsStage(context, progress) && go_on;
    go_on = SkeletonsStage(context, progress) && go_on;
    go_on = MeshesStage(context, progress) && go_on;
    go_on = ModelsStage(context, progress) && go_on;
    go_on = AnimationsStage(context, progress) && go_on;
    return go_on;
}
