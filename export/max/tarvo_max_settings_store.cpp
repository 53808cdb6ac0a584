/*
 * Hands out small handles that each name one AppData chunk on a 3ds Max object, and reads,
 * replaces or removes the bytes of that chunk. The typed openers only choose the host object, kind
 * and index; they all end in ToolOpenSettingsStore. A handle caches no data, so size, read and
 * write go to the host object on every call. A reader opens a store, asks for its size, reads into
 * a buffer at least that large and closes it.
 */
#include "export/max/tarvo_max_settings_store.h"

#include "export/max/tarvo_max_bone_hierarchy.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_memory.h"

#include <cstring>

namespace {

// Must stay equal to the largest settings_kind value, or ToolClearObjectSettings leaves the chunks
// of the higher kinds behind.
constexpr uint32_t HighestSettingsKind = 11;

// The void pointer is cast to INode first, so that the compiler makes the step to the Animatable
// base; a direct cast to Animatable would skip any pointer adjustment.
Animatable* NodeOf(void* host) { return static_cast<INode*>(host); }

// Looked up anew on each call, because a write removes the chunk and adds another. Null covers a
// null handle, a null host and an object without this chunk.
AppDataChunk* FindChunk(settings_store* store)
{
    if (!store || !store->HostObject)
        return nullptr;
    return store->HostObject->GetAppDataChunk(ExporterClassId, ExporterSuperClassId,
                                              SettingsChunkSubId(store->Kind, store->Index));
}

settings_store* OpenOnNode(node_record* record, uint32_t kind)
{
    return record ? ToolOpenSettingsStore(NodeOf(record->HostNode), kind, -1) : nullptr;
}

} // namespace

// The high half holds index + 1 and the low half the kind. Kind 2 gives 2 for index -1, 0x10002
// for index 0 and 0x40002 for index 3. Kinds must fit in 16 bits to stay apart from the index.
uint32_t SettingsChunkSubId(uint32_t kind, int32_t index) { return (uint32_t(index + 1) << 16) ^ kind; }

// Succeeds whether or not the chunk exists yet; the caller releases the handle with
// ToolCloseSettingsStore.
settings_store* ToolOpenSettingsStore(Animatable* host, uint32_t kind, int32_t index)
{
    if (!host)
        return nullptr;
    settings_store* store = (settings_store*)TARVO_ALLOCATE(4, sizeof(settings_store), 0);
    if (!store)
        return nullptr;
    store->HostObject = host;
    store->Kind = kind;
    store->Index = index;
    return store;
}

settings_store* ToolOpenModelSettingsStore(max_tool_interface* tool, node_group* group)
{
    return OpenOnNode(ToolFindGroupRoot(tool, group), ModelSettingsKind);
}

settings_store* ToolOpenBoneSettingsStore(max_tool_interface* tool, node_record* record)
{
    return OpenOnNode(record, BoneSettingsKind);
}

// The one typed opener that passes an index of its own, so the bitmaps of one map keep separate
// chunks.
settings_store* ToolOpenTextureSettingsStore(max_tool_interface* tool, texture_record* record)
{
    return ToolOpenSettingsStore(static_cast<Texmap*>(record->HostMap), TextureSettingsKind,
                                 record->SubIndex);
}

settings_store* ToolOpenMaterialSettingsStore(max_tool_interface* tool, material_record* record)
{
    return ToolOpenSettingsStore(static_cast<MtlBase*>(record->HostMaterial), MaterialSettingsKind, -1);
}

settings_store* ToolOpenMeshSettingsStore(max_tool_interface* tool, mesh_record* record)
{
    return ToolOpenSettingsStore(NodeOf(record->HostNode), MeshSettingsKind, -1);
}

settings_store* ToolOpenAnimationSettingsStore(max_tool_interface* tool, animation_record* record)
{
    return ToolOpenSettingsStore(NodeOf(record->HostNode), AnimationSettingsKind, -1);
}

settings_store* ToolOpenRootSettingsStore(max_tool_interface* tool)
{
    return ToolOpenSettingsStore(tool->SceneRootNode, WholeTreeSettingsKind, -1);
}

settings_store* ToolOpenBoneAnimationSettingsStore(max_tool_interface* tool, node_record* record)
{
    return OpenOnNode(record, BoneAnimationSettingsKind);
}

// A group without a root node keeps its settings on its last material instead; with neither, the
// result is null.
settings_store* ToolOpenTrackGroupSettingsStore(max_tool_interface* tool, node_group* group)
{
    if (node_record* root = ToolFindGroupRoot(tool, group))
        return OpenOnNode(root, TrackGroupSettingsKind);
    material_record* material = LastGroupMaterial(tool, group);
    if (!material)
        return nullptr;
    return ToolOpenSettingsStore(static_cast<MtlBase*>(material->HostMaterial), TrackGroupSettingsKind, -1);
}

// Shares the scene root node with ToolOpenRootSettingsStore; only the kind keeps the two chunks
// apart.
settings_store* ToolOpenFileSettingsStore(max_tool_interface* tool)
{
    return ToolOpenSettingsStore(tool->SceneRootNode, FileSettingsKind, -1);
}

settings_store* ToolOpenMorphTrackSettingsStore(max_tool_interface* tool, morph_record* record)
{
    return ToolOpenSettingsStore(NodeOf(record->HostNode), MorphTrackSettingsKind, -1);
}

// A missing chunk and an empty one both give 0.
uint32_t ToolGetSettingsStoreSize(settings_store* store)
{
    AppDataChunk* chunk = FindChunk(store);
    return chunk && chunk->data ? uint32_t(chunk->length) : 0;
}

bool ToolReadSettingsStore(settings_store* store, void* buffer, uint32_t capacity)
{
    // A chunk larger than the capacity is refused whole, and the buffer is left untouched on every
    // failure.
    AppDataChunk* chunk = FindChunk(store);
    if (!chunk || !chunk->data || chunk->length > capacity)
        return false;
    memcpy(buffer, chunk->data, chunk->length);
    return true;
}

void ToolWriteSettingsStore(settings_store* store, uint32_t size, const void* bytes)
{
    if (!store || !store->HostObject)
        return;
    uint32_t sub = SettingsChunkSubId(store->Kind, store->Index);
    // The old chunk goes first, so an id never gathers two. It also means that a zero size or null
    // bytes deletes the settings, and that a failed allocation below leaves none.
    store->HostObject->RemoveAppDataChunk(ExporterClassId, ExporterSuperClassId, sub);
    if (!size || !bytes)
        return;
    // The host keeps this buffer and frees it from its own heap, so it must come from MAX_malloc
    // and is not freed here.
    void* copy = MAX_malloc(size);
    if (!copy)
        return;
    memcpy(copy, bytes, size);
    store->HostObject->AddAppDataChunk(ExporterClassId, ExporterSuperClassId, sub, size, copy);
}

void ToolCloseSettingsStore(settings_store* store) { TARVO_DEALLOCATE(store); }

void ToolClearObjectSettings(Animatable* host)
{
    if (!host)
        return;
    // For index -1 the sub-id equals the kind, so counting from 0 to 11 reaches the object's own
    // chunks, while bitmap ids start at 0x10000.
    for (uint32_t sub = 0; sub <= HighestSettingsKind; ++sub)
        host->RemoveAppDataChunk(ExporterClassId, ExporterSuperClassId, sub);
}
