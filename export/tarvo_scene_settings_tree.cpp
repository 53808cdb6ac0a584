/*
 * Builds the tree of settings items for a scene, fills it from the settings stored in the host,
 * and writes it back. The root holds six categories, with an item below them for each texture,
 * material, mesh, model and animation, and deeper ones for bones, track groups and morph tracks.
 * Categories are loaded before the objects, because an object with nothing stored takes its values
 * from the nearest ancestor that has a requester. Items are reached later through pointers kept in
 * the graph's records, and saving walks those same records.
 */
#include "export/tarvo_scene_settings_tree.h"

#include "export/shared/tarvo_requester_block.h"
#include "export/shared/tarvo_requester_propagation.h"
#include "export/tarvo_settings_item.h"
#include "export/tarvo_settings_item_block.h"
#include "export/tarvo_settings_vocabulary.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_string_table.h"

namespace {

// Read from the Meshes category; it decides the names given to mesh items and to morph track
// items.
constexpr uint32_t FullMeshPathSettingId = 246;

// Bundles what the build steps share. It owns nothing: the caller's arena, pools and graph must
// outlive the tree.
struct tree_context
{
    StringTable* Strings;
    tool_node_graph* Graph;
    max_tool_interface* Tool;
    MemoryArena* Arena;
    StackAllocator* ItemPool;
    StackAllocator* RequesterPool;
    StackAllocator* SettingPool;
};

// The parents under which object items are hung. The build steps run only when all six exist, so
// they use these without a null test.
struct category_items
{
    settings_item* File;
    settings_item* Textures;
    settings_item* Materials;
    settings_item* Meshes;
    settings_item* Models;
    settings_item* Animations;
};

// The chunk's bytes in a run-time buffer the caller frees; null when nothing
// is stored. The size comes from the host object and is checked again when read.
uint8_t* ReadStoredChunk(settings_store* store, uint32_t* size)
{
    *size = store ? ToolGetSettingsStoreSize(store) : 0;
    // An empty store counts as nothing stored, so the caller falls back on inherited values.
    if (!*size)
        return nullptr;
    uint8_t* buffer = (uint8_t*)TARVO_ALLOCATE(4, *size, 0);
    if (buffer && ToolReadSettingsStore(store, buffer, *size))
        return buffer;
    // Reached when either the allocation or the read fails. The size goes back to 0 with the null
    // result, so the two never disagree.
    TARVO_DEALLOCATE(buffer);
    *size = 0;
    return nullptr;
}

// Takes over the store the caller has just opened and closes it even if the item could not be
// made. The load runs for a null store as well, because that is where an item without a requester
// gets one.
void LoadAndClose(const tree_context& c, settings_item* item, settings_store* store)
{
    if (item)
        LoadItemFromBlob(c.Arena, c.RequesterPool, c.SettingPool, item, store);
    if (store)
        ToolCloseSettingsStore(store);
}

// The counterpart of LoadAndClose. A null item is harmless: StoreItemToBlob returns at once and
// the store is still closed.
void StoreAndClose(settings_item* item, settings_store* store)
{
    if (!store)
        return;
    StoreItemToBlob(item, store);
    ToolCloseSettingsStore(store);
}

// A null group leaves the item without a requester until LoadItemFromBlob copies one from an
// ancestor, so a load must follow.
settings_item* NewItem(const tree_context& c, const char* name, settings_item* parent, requester* group)
{
    return NewSettingsItem(nullptr, c.Strings, c.ItemPool, name ? name : "", parent, group);
}

// The builder gives the item a requester of its own. Such an item never inherits in
// LoadItemFromBlob; with nothing stored it keeps the template's values. Bones, track groups and
// morph tracks are made this way too.
settings_item* NewCategory(const tree_context& c, const char* name, settings_item* root,
                           settings_template_builder* builder)
{
    return NewItem(c, name, root, builder(c.Arena, c.RequesterPool, c.SettingPool));
}

void SetLabel(const tree_context& c, settings_item* item, const char* label)
{
    if (item)
        item->Label = StringTableIntern(c.Strings, label);
}

// Runs while the tree holds just the root and its categories, before any object item exists, so
// the stored block is read into those.
void LoadWholeTree(const tree_context& c, settings_item* root)
{
    settings_store* store = ToolOpenRootSettingsStore(c.Tool);
    uint32_t size = 0;
    uint8_t* chunk = ReadStoredChunk(store, &size);
    if (chunk)
        ReadItemBlock(root, chunk, size);
    TARVO_DEALLOCATE(chunk);
    if (store)
        ToolCloseSettingsStore(store);
}

void BuildObjectItems(const tree_context& c, const category_items& k)
{
    for (texture_record* t = FirstTextureRecord(c.Graph); t; t = NextTextureRecord(t))
    {
        // Made without a requester: a texture with no stored settings ends up with a copy of the
        // Textures category's. Materials and meshes work the same way.
        t->SettingsItem = NewItem(c, ToolGetTextureName(c.Tool, t, c.Strings), k.Textures, nullptr);
        LoadAndClose(c, t->SettingsItem, ToolOpenTextureSettingsStore(c.Tool, t));
    }
    for (material_iterator it = FirstMaterialRecord(c.Graph); it.Current; NextMeshOrMaterialRecord(&it))
    {
        material_record* m = it.Current;
        m->SettingsItem = NewItem(c, ToolGetMaterialName(c.Tool, m, c.Strings), k.Materials, nullptr);
        LoadAndClose(c, m->SettingsItem, ToolOpenMaterialSettingsStore(c.Tool, m));
    }
    // Read after the categories were loaded, so the names follow the stored choice and not the
    // template's default.
    uint8_t fullPath = GetItemSettingBool(k.Meshes, FullMeshPathSettingId) ? 1 : 0;
    for (mesh_iterator it = FirstMeshRecord(c.Graph); it.Current; NextMeshOrMaterialRecord(&it))
    {
        mesh_record* m = it.Current;
        m->SettingsItem = NewItem(c, ToolGetMeshName(c.Tool, m, c.Strings, fullPath), k.Meshes, nullptr);
        LoadAndClose(c, m->SettingsItem, ToolOpenMeshSettingsStore(c.Tool, m));
    }
}

void BuildModelItems(const tree_context& c, const category_items& k)
{
    group_iterator groups;
    for (node_group* g = FirstNodeGroup(&groups, c.Graph); g; g = NextNodeGroup(&groups))
    {
        // An empty group gets no model item. StoreModelsAndAnimations skips the same groups, and
        // the export treats the missing item as excluded.
        if (!g->NodeCount)
            continue;
        g->ModelSettingsItem = NewItem(c, ToolGetModelName(c.Tool, g, c.Strings), k.Models, nullptr);
        SetLabel(c, g->ModelSettingsItem, "Bones");
        LoadAndClose(c, g->ModelSettingsItem, ToolOpenModelSettingsStore(c.Tool, g));
        // Without a parent there is nothing to hang the bones on. The store was already closed by
        // LoadAndClose, so leaving here leaks nothing.
        if (!g->ModelSettingsItem)
            continue;
        for (node_iterator it = FirstGroupNodeRecord(g); it.Current; NextNodeRecord(&it))
        {
            node_record* n = it.Current;
            n->BoneSettingsItem = NewCategory(c, ToolGetBoneName(c.Tool, n, c.Strings), g->ModelSettingsItem,
                                              BuildBoneSettingsTemplate);
            LoadAndClose(c, n->BoneSettingsItem, ToolOpenBoneSettingsStore(c.Tool, n));
        }
    }
}

void BuildTrackGroupItems(const tree_context& c, settings_item* animation)
{
    group_iterator groups;
    for (node_group* g = FirstNodeGroup(&groups, c.Graph); g; g = NextNodeGroup(&groups))
    {
        g->TrackGroupSettingsItem = NewCategory(c, ToolGetModelName(c.Tool, g, c.Strings), animation,
                                                BuildTrackGroupSettingsTemplate);
        LoadAndClose(c, g->TrackGroupSettingsItem, ToolOpenTrackGroupSettingsStore(c.Tool, g));
        // Unlike a model item, a track group item is made for an empty group as well; only its
        // bones are skipped.
        if (!g->NodeCount || !g->TrackGroupSettingsItem)
            continue;
        SetLabel(c, g->TrackGroupSettingsItem, "Bones");
        for (node_iterator it = FirstGroupNodeRecord(g); it.Current; NextNodeRecord(&it))
        {
            node_record* n = it.Current;
            n->BoneAnimationSettingsItem = NewCategory(c, ToolGetBoneName(c.Tool, n, c.Strings),
                                                       g->TrackGroupSettingsItem,
                                                       BuildBoneAnimationSettingsTemplate);
            LoadAndClose(c, n->BoneAnimationSettingsItem, ToolOpenBoneAnimationSettingsStore(c.Tool, n));
        }
    }
}

void BuildAnimationItems(const tree_context& c, const category_items& k)
{
    uint8_t fullPath = GetItemSettingBool(k.Meshes, FullMeshPathSettingId) ? 1 : 0;
    for (animation_record* a = FirstAnimationRecord(c.Graph); a; a = NextListRecord(a))
    {
        a->SettingsItem = NewItem(c, ToolGetAnimationName(c.Tool, a, c.Strings), k.Animations, nullptr);
        SetLabel(c, a->SettingsItem, "Track Groups");
        LoadAndClose(c, a->SettingsItem, ToolOpenAnimationSettingsStore(c.Tool, a));
        // Track groups and morph tracks are children of this animation, so both are skipped when
        // it could not be made.
        if (!a->SettingsItem)
            continue;
        BuildTrackGroupItems(c, a->SettingsItem);
        for (uint32_t i = 0; i < c.Graph->MorphCount; ++i)
        {
            morph_record* m = GetMorphRecord(c.Graph, i);
            // Uses the same full path choice as the mesh items, so morph tracks and meshes are
            // named alike.
            const char* name = ToolGetMorphRecordName(c.Tool, c.Graph, c.Strings, int32_t(i), fullPath);
            m->SettingsItem = NewCategory(c, name, a->SettingsItem, BuildMorphTrackSettingsTemplate);
            LoadAndClose(c, m->SettingsItem, ToolOpenMorphTrackSettingsStore(c.Tool, m));
        }
    }
}

// Visits what BuildModelItems and BuildAnimationItems made, with the same skips. An item kind
// added to the build needs a matching store here, or its edits are lost.
void StoreModelsAndAnimations(tool_node_graph* graph, max_tool_interface* tool)
{
    group_iterator groups;
    for (node_group* g = FirstNodeGroup(&groups, graph); g; g = NextNodeGroup(&groups))
    {
        if (!g->NodeCount)
            continue;
        StoreAndClose(g->ModelSettingsItem, ToolOpenModelSettingsStore(tool, g));
        for (node_iterator it = FirstGroupNodeRecord(g); it.Current; NextNodeRecord(&it))
            StoreAndClose(it.Current->BoneSettingsItem, ToolOpenBoneSettingsStore(tool, it.Current));
    }
    // Morph records are stored once each, outside the animation loop, as each record holds a
    // single settings item.
    for (uint32_t i = 0; i < graph->MorphCount; ++i)
    {
        morph_record* m = GetMorphRecord(graph, i);
        StoreAndClose(m->SettingsItem, ToolOpenMorphTrackSettingsStore(tool, m));
    }
    for (animation_record* a = FirstAnimationRecord(graph); a; a = NextListRecord(a))
    {
        StoreAndClose(a->SettingsItem, ToolOpenAnimationSettingsStore(tool, a));
        // Reuses the iterator of the first loop, which has ended by now; FirstNodeGroup starts it
        // afresh for each animation.
        for (node_group* g = FirstNodeGroup(&groups, graph); g; g = NextNodeGroup(&groups))
        {
            // Comes before the node test because empty groups have a track group item too.
            StoreAndClose(g->TrackGroupSettingsItem, ToolOpenTrackGroupSettingsStore(tool, g));
            if (!g->NodeCount)
                continue;
            for (node_iterator it = FirstGroupNodeRecord(g); it.Current; NextNodeRecord(&it))
                StoreAndClose(it.Current->BoneAnimationSettingsItem,
                              ToolOpenBoneAnimationSettingsStore(tool, it.Current));
        }
    }
}

void StoreWholeTree(settings_item* root, max_tool_interface* tool)
{
    settings_store* store = ToolOpenRootSettingsStore(tool);
    if (!store)
        return;
    // The size and the write below must be given the same root and the same second argument, since
    // the first sizes the buffer the second fills.
    uint32_t size = ItemBlockSize(root, 1);
    uint8_t* buffer = (uint8_t*)TARVO_ALLOCATE(4, size, 0);
    if (buffer)
    {
        WriteItemBlock(root, 1, buffer);
        ToolWriteSettingsStore(store, size, buffer);
    }
    TARVO_DEALLOCATE(buffer);
    ToolCloseSettingsStore(store);
}

} // namespace

// Returns null only when the root cannot be made. If a category is missing, the root comes back
// early, before stored settings are read or object items are made.
settings_item* BuildSettingsItemTree(StringTable* strings, tool_node_graph* graph, max_tool_interface* tool,
                                     MemoryArena* arena, StackAllocator* itemPool,
                                     StackAllocator* requesterPool, StackAllocator* settingPool)
{
    tree_context c{strings, graph, tool, arena, itemPool, requesterPool, settingPool};
    settings_item* root = NewCategory(c, "Settings", nullptr, BuildRootSettingsTemplate);
    if (!root)
        return nullptr;
    category_items k;
    // Must stay the root's first child, because StoreAllSettingsToScene writes root->FirstChild to
    // the file store.
    k.File = NewCategory(c, "File", root, BuildFileSettingsTemplate);
    k.Textures = NewCategory(c, "Textures", root, BuildTextureSettingsTemplate);
    k.Materials = NewCategory(c, "Materials", root, BuildMaterialSettingsTemplate);
    k.Meshes = NewCategory(c, "Meshes", root, BuildMeshSettingsTemplate);
    k.Models = NewCategory(c, "Models", root, BuildModelSettingsTemplate);
    k.Animations = NewCategory(c, "Animations", root, BuildAnimationSettingsTemplate);
    if (!k.File || !k.Textures || !k.Materials || !k.Meshes || !k.Models || !k.Animations)
        return root;
    LoadWholeTree(c, root);
    // Comes after the whole tree, so settings in the file's own store replace those the root's
    // block gave; an empty store leaves them as they are.
    LoadAndClose(c, k.File, ToolOpenFileSettingsStore(tool));
    BuildObjectItems(c, k);
    BuildModelItems(c, k);
    BuildAnimationItems(c, k);
    return root;
}

// Gives an item its values from the first source that has any: its own stored chunk, else the
// ancestor it took its requester from. A mesh with an empty store, for example, copies the
// requester of Meshes and then reads that category's current values.
void LoadItemFromBlob(MemoryArena* arena, StackAllocator* requesterPool, StackAllocator* settingPool,
                      settings_item* item, settings_store* store)
{
    settings_item* ancestor = nullptr;
    // An item with its own requester skips this, and ancestor stays null, which also rules out the
    // inherited values below.
    if (!item->Requester)
    {
        requester* inherited = nullptr;
        FindNearestItemRequester(item, &inherited, &ancestor);
        item->Requester = inherited ? CopyRequester(arena, requesterPool, settingPool, inherited, nullptr)
                                    : nullptr;
        if (!item->Requester)
        {
            EmitLogMessage(LogSeverityError, LogCategoryExporter, __FILE__, __LINE__,
                           "Unable to duplicate a requestor for a settings item");
            return;
        }
    }
    // Without a store the item keeps the copied requester just as CopyRequester made it.
    if (!store)
        return;
    uint32_t size = 0;
    uint8_t* chunk = ReadStoredChunk(store, &size);
    if (chunk)
    {
        ReadRequesterBlock(item->Requester, chunk, size);
    }
    else if (ancestor)
    {
        // The ancestor's current values, locks included, as the item's own.
        uint32_t blockSize = ItemBlockSize(ancestor, 0);
        // The values travel through a temporary block, written from the ancestor and read straight
        // back into the item.
        chunk = (uint8_t*)TARVO_ALLOCATE(4, blockSize, 0);
        if (chunk)
        {
            WriteItemBlock(ancestor, 0, chunk);
            ReadItemBlock(item, chunk, blockSize);
        }
    }
    // Frees whichever buffer was used, the stored chunk or the ancestor's block.
    TARVO_DEALLOCATE(chunk);
}

// Writes the requester alone, in the form that ReadRequesterBlock takes when the item is next
// loaded. If the buffer cannot be allocated, nothing is written to the store.
void StoreItemToBlob(settings_item* item, settings_store* store)
{
    if (!item || !store || !item->Requester)
        return;
    uint32_t size = RequesterBlockSize(item->Requester);
    uint8_t* buffer = (uint8_t*)TARVO_ALLOCATE(4, size, 0);
    if (!buffer)
        return;
    WriteRequesterBlock(item->Requester, buffer);
    ToolWriteSettingsStore(store, size, buffer);
    TARVO_DEALLOCATE(buffer);
}

void StoreAllSettingsToScene(settings_item* root, MemoryArena* arena, tool_node_graph* graph,
                             max_tool_interface* tool, StringTable* strings)
{
    if (!root)
        return;
    StoreAndClose(root->FirstChild, ToolOpenFileSettingsStore(tool));
    for (texture_record* t = FirstTextureRecord(graph); t; t = NextTextureRecord(t))
        StoreAndClose(t->SettingsItem, ToolOpenTextureSettingsStore(tool, t));
    for (material_iterator it = FirstMaterialRecord(graph); it.Current; NextMeshOrMaterialRecord(&it))
        StoreAndClose(it.Current->SettingsItem, ToolOpenMaterialSettingsStore(tool, it.Current));
    for (mesh_iterator it = FirstMeshRecord(graph); it.Current; NextMeshOrMaterialRecord(&it))
        StoreAndClose(it.Current->SettingsItem, ToolOpenMeshSettingsStore(tool, it.Current));
    StoreModelsAndAnimations(graph, tool);
    // The categories other than File have no store of their own, so the root's block is their only
    // way into the scene.
    StoreWholeTree(root, tool);
}
