// The morph modifier of a mesh node: its active channels by name, each channel's target
// shape as a mesh handle, and the channels' weights over time.
#include "export/max/tarvo_max_mesh_handle.h"
#include "export/max/tarvo_max_modifiers.h"
#include "export/max/tarvo_max_text.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_log.h"

namespace {

// A channel's delta reaches the target shape at 100 times its length.
constexpr float DeltaScale = 100.0f;
// The host states weights in percent: 50 becomes 0.5.
constexpr float PercentToWeight = 0.01f;

// The cast rests on the class id match; a null node or one without the modifier gives null.
MorphModifier* MorpherOf(INode* node)
{
    return static_cast<MorphModifier*>(FindModifier(node, CLASS_MORPHER));
}

MorphModifier* MorpherOf(mesh_record* record) { return MorpherOf(static_cast<INode*>(record->HostNode)); }

// Reads the modifier kept in the graph's record instead of searching a stack. A negative index or
// a missing record gives null, which the functions below treat as no channels.
MorphModifier* MorpherOf(tool_node_graph* graph, int32_t index)
{
    morph_record* record = index >= 0 ? GetMorphRecord(graph, uint32_t(index)) : nullptr;
    return record ? static_cast<MorphModifier*>(record->HostMorphModifier) : nullptr;
}

// Uses the same activity test as ActiveChannel and the weight sampling, so that counts, indices
// and weights line up.
int32_t CountActiveChannels(MorphModifier* morpher)
{
    int32_t count = 0;
    for (int i = 0; morpher && i < morpher->ChannelCount(); ++i)
        count += morpher->GetChannel(i)->IsActive() ? 1 : 0;
    return count;
}

// The index counts active channels only: with slots inactive, active, active, index 1 gives slot
// 2. Null when the index is negative or too large.
MorphChannel* ActiveChannel(MorphModifier* morpher, int32_t index)
{
    for (int i = 0; morpher && index >= 0 && i < morpher->ChannelCount(); ++i)
    {
        MorphChannel* channel = morpher->GetChannel(i);
        // The index drops only at an active channel, because the second test is skipped for the
        // others.
        if (channel->IsActive() && index-- == 0)
            return channel;
    }
    return nullptr;
}

const char* ChannelName(MorphModifier* morpher, int32_t index, StringTable* strings)
{
    MorphChannel* channel = ActiveChannel(morpher, index);
    return channel ? InternHostText(strings, channel->GetName()) : nullptr;
}

// The handle reads a clone from now on, so the scene's own mesh is never changed.
bool OwnTriangleObject(mesh_handle* handle)
{
    // A converted mesh already belongs to the handle and can be changed as it is.
    if (handle->TriangleObjectIsCopy)
        return true;
    DefaultRemapDir remap;
    TriObject* clone = static_cast<TriObject*>(handle->TriangleObject->Clone(remap));
    if (!clone)
        return false;
    // The former object is the host's and is just let go; the flag makes ToolCloseMesh delete the
    // clone.
    handle->TriangleObject = clone;
    handle->TriangleObjectIsCopy = 1;
    return true;
}

// Points past the mesh's vertices have nothing to move.
void ApplyChannel(mesh_handle* handle, MorphChannel* channel)
{
    Mesh& mesh = HandleMesh(handle);
    int points = channel->NumPoints();
    if (points > mesh.getNumVerts())
    {
        char name[512];
        HostTextToNarrow(channel->GetName(), name, sizeof name);
        TARVO_LOG_WARNING(LogCategoryExporter,
                          "Morph channel %s moves %d points of a mesh of %d vertices; the points past the "
                          "mesh are left out",
                          name, points, mesh.getNumVerts());
        points = mesh.getNumVerts();
    }
    // Vertices beyond the channel's points stay where they are. A delta of 0.02 moves its vertex
    // by 2 units, in object space.
    for (int k = 0; k < points; ++k)
        mesh.verts[k] += channel->Delta(k) * DeltaScale;
}

} // namespace

uint8_t ToolMeshHasMorpher(max_tool_interface* tool, mesh_record* record)
{
    return MorpherOf(record) ? 1 : 0;
}

int32_t ToolCountMeshMorphChannels(max_tool_interface* tool, mesh_record* record)
{
    return CountActiveChannels(MorpherOf(record));
}

const char* ToolGetMeshMorphChannelName(max_tool_interface* tool, mesh_record* record, StringTable* strings,
                                        int32_t index)
{
    return ChannelName(MorpherOf(record), index, strings);
}

// Gives a handle of its own for each target, which the caller ends with ToolCloseMesh; null
// without a morpher, for an unknown index or when opening or cloning fails.
mesh_handle* ToolOpenMeshMorphTarget(max_tool_interface* tool, mesh_record* record, int32_t index)
{
    MorphModifier* morpher = MorpherOf(record);
    if (!morpher)
        return nullptr;
    // The channels are refreshed before one is picked and its deltas are read.
    morpher->UpdateChannels();
    MorphChannel* channel = ActiveChannel(morpher, index);
    mesh_handle* handle = channel ? OpenNodeMesh(tool, static_cast<INode*>(record->HostNode)) : nullptr;
    if (!handle)
        return nullptr;
    // Has to come before ApplyChannel, which writes to the vertices in place.
    if (!OwnTriangleObject(handle))
    {
        ToolCloseMesh(handle);
        return nullptr;
    }
    ApplyChannel(handle, channel);
    // The smoothing normals made at opening belong to the unmoved points.
    RebuildSmoothingNormals(handle);
    return handle;
}

int32_t ToolCountMorphRecordChannels(max_tool_interface* tool, tool_node_graph* graph, int32_t record)
{
    return CountActiveChannels(MorpherOf(graph, record));
}

const char* ToolGetMorphRecordChannelName(max_tool_interface* tool, tool_node_graph* graph, int32_t record,
                                          StringTable* strings, int32_t index)
{
    return ChannelName(MorpherOf(graph, record), index, strings);
}

// Writes one weight per active channel without gaps, in the order of the channel names, so the
// array needs room for ToolCountMorphRecordChannels values. Without a morpher nothing is written.
void ToolSampleMorphRecordWeights(float* weights, max_tool_interface* tool, tool_node_graph* graph,
                                  int32_t record)
{
    MorphModifier* morpher = MorpherOf(graph, record);
    int32_t at = 0;
    for (int i = 0; morpher && i < morpher->ChannelCount(); ++i)
    {
        MorphChannel* channel = morpher->GetChannel(i);
        if (!channel->IsActive())
            continue;
        float percent = 0;
        Interval valid = FOREVER;
        // Samples at the tool's current time, so the caller sets that time before each call.
        channel->WeightBlock()->GetValue(0, tool->CurrentTime, percent, valid);
        weights[at++] = percent * PercentToWeight;
    }
}
