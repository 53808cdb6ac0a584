/*
 * Turns the host's materials and texture maps into records of the tool's node graph. AddMaterial
 * is the entry: it records an object, descends into its sub-materials, then visits the maps in its
 * slots and custom attributes, which come back through AddMaterial themselves. Two tables in the
 * tool, keyed by host object, tie objects to records: one for materials and maps, and one for
 * chains of texture entries. Textures are shared between maps that name the same file, unless
 * separate_texture_records is set.
 */
#include "export/max/tarvo_max_materials_walk.h"

#include "export/max/tarvo_max_parameters_walk.h"
#include "export/max/tarvo_max_scene_walk.h"
#include "export/max/tarvo_max_text.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/base/tarvo_pointer_hash.h"
#include "rt/base/tarvo_string.h"

#include <cstring>

namespace {

constexpr Class_ID BitmapTextureClassId(0x240, 0);
// AddMaterial skips AddMapParameters for this class.
constexpr Class_ID SamplerlessMaterialClassId(0x61DC0CD7, 0x13640AF6);

// A null name matches nothing, not even another null, so maps without a file are not taken for the
// same texture.
bool NamesEqualIgnoringCase(const char* a, const char* b) { return a && b && StringsMatchIgnoringCase(a, b); }

struct name_and_index
{
    const char* Name;
    int32_t SubIndex;
};

bool SameFileAndIndex(const texture_record* record, void* user)
{
    const name_and_index* wanted = (const name_and_index*)user;
    return record->SubIndex == wanted->SubIndex && NamesEqualIgnoringCase(record->Name, wanted->Name);
}

// Searches one map's chain. An entry's record may have been made for another map with the same
// file, so when the host map differs, the file names are compared as well.
texture_record* FindInChain(texture_entry* chain, Texmap* map, int32_t subIndex)
{
    char* name = BitmapNameOfMap(map, subIndex);
    texture_record* found = nullptr;
    for (texture_entry* entry = chain; entry && !found; entry = entry->Next)
    {
        texture_record* record = entry->Record;
        if (record->SubIndex != subIndex)
            continue;
        if (record->HostMap == map)
        {
            found = record;
            // The loop condition ends the search now that found is set.
            continue;
        }
        // A null file name never matches another map's.
        char* other = record->HostMap
                          ? BitmapNameOfMap(static_cast<Texmap*>(record->HostMap), record->SubIndex)
                          : nullptr;
        if (NamesEqualIgnoringCase(name, other))
            found = record;
        TARVO_DEALLOCATE(other);
    }
    TARVO_DEALLOCATE(name);
    return found;
}

texture_record* MakeTextureRecord(max_tool_interface* tool, tool_node_graph* graph, Texmap* map,
                                  int32_t subIndex)
{
    char* name = BitmapNameOfMap(map, subIndex);
    texture_record* record = nullptr;
    // A map without a file name cannot be matched to another, so it gets a record of its own.
    if (name && !separate_texture_records)
    {
        name_and_index wanted{name, subIndex};
        record = FindTextureRecord(graph, SameFileAndIndex, &wanted);
    }
    if (!record)
    {
        // Name may be null here; it is freed below, after the record has been made.
        record = NewTextureRecord(graph, name);
        if (!record)
        {
            EmitLogMessage(LogSeverityError, LogCategoryExporter, __FILE__, __LINE__,
                           "Out of memory for texture list");
        }
        else
        {
            // Files are loaded only for a new record, so maps sharing a texture do not load it
            // again through here.
            if (map->SuperClassID() == SUPER_CLASS_TEXMAP)
                map->LoadMapFiles(tool->CurrentTime);
            // A shared record keeps the map and index of the one that created it.
            record->HostMap = map;
            record->SubIndex = subIndex;
        }
    }
    TARVO_DEALLOCATE(name);
    return record;
}

void AddTextureEntry(max_tool_interface* tool, Texmap* map, texture_entry* chain, texture_record* record)
{
    // Entries live in the tool's arena, so they are not freed one by one.
    texture_entry* entry = (texture_entry*)MemoryArenaAlloc(tool->Arena, sizeof(texture_entry));
    if (!entry)
        return;
    entry->Record = record;
    if (!chain)
    {
        entry->Next = nullptr;
        PointerHashSet(tool->TextureEntries, map, entry);
        return;
    }
    // A new entry goes in behind the head, so the table's pointer to the head stays right: A, B
    // plus C becomes A, C, B.
    entry->Next = chain->Next;
    chain->Next = entry;
}

void AddBitmapOfSlot(max_tool_interface* tool, tool_node_graph* graph, Texmap* map, bool bump)
{
    // A map is recorded like a material, whatever its class; only bitmap textures go on to get a
    // texture record too.
    AddMaterial(tool, graph, map);
    if (!IsBitmapTexture(map))
        return;
    texture_record* texture = AddTexture(tool, graph, map, -1);
    // The mark is set and not cleared here, so a texture used in a bump slot and a color slot
    // stays marked whichever is visited first.
    if (texture && bump)
        texture->UsedAsBump = 1;
}

void AddMapsOf(max_tool_interface* tool, tool_node_graph* graph, MtlBase* object)
{
    IBitmapList* list = BitmapListOf(object);
    if (list)
    {
        Texmap* map = static_cast<Texmap*>(object);
        // A map with a bitmap list gets a texture for each entry that has bitmap information,
        // under the index of that entry.
        for (int i = 0; i < list->NumBitmaps(); ++i)
        {
            if (!list->GetBitmapInfo(i))
                continue;
            if (texture_record* texture = AddTexture(tool, graph, map, i))
                texture->SubIndex = i;
        }
        // For such a map the list takes the place of the slots, which are not visited.
        return;
    }
    for (int i = 0; i < object->NumSubTexmaps(); ++i)
    {
        Texmap* map = object->GetSubTexmap(i);
        if (!map)
            continue;
        MSTR slot = object->GetSubTexmapSlotName(i);
        // The slot name must be exactly "Bump", case included.
        AddBitmapOfSlot(tool, graph, map, slot == MSTR(_M("Bump")));
    }
}

struct walk_state
{
    max_tool_interface* Tool;
    tool_node_graph* Graph;
};

// Maps held by custom attributes have no slot name to test, so they are not marked as bump.
void AddAttributeMap(Texmap* map, IParamBlock2*, ParamID, void* user)
{
    walk_state* state = static_cast<walk_state*>(user);
    AddBitmapOfSlot(state->Tool, state->Graph, map, false);
}

void AddAttributeMaps(max_tool_interface* tool, tool_node_graph* graph, MtlBase* object)
{
    walk_state state = {tool, graph};
    ForEachAttributeMap(object, tool->CurrentTime, AddAttributeMap, &state);
}

} // namespace

namespace {

// An empty file name is no file: it must not tie maps together.
char* CopyFileName(const MCHAR* name) { return name && name[0] ? CopyHostText(name) : nullptr; }

} // namespace

bool IsBitmapTexture(MtlBase* map) { return map && map->ClassID() == BitmapTextureClassId; }

IBitmapList* BitmapListOf(MtlBase* object)
{
    return static_cast<IBitmapList*>(object->GetInterface(BITMAP_LIST_INTERFACE));
}

// Calls the visitor for each single texture map parameter that is set in the object's custom
// attributes. Parameters holding a table of maps have another type code and are passed over. The
// order is attribute, block, parameter, so repeated walks over an unchanged object visit the same
// maps in the same order.
void ForEachAttributeMap(MtlBase* object, TimeValue t, attribute_map_visitor* visit, void* user)
{
    ICustAttribContainer* attributes = object->GetCustAttribContainer();
    for (int a = 0; attributes && a < attributes->GetNumCustAttribs(); ++a)
    {
        CustAttrib* attribute = attributes->GetCustAttrib(a);
        int blocks = attribute ? ParameterBlockCount(attribute) : 0;
        for (int b = 0; b < blocks; ++b)
        {
            IParamBlock2* block = attribute->GetParamBlock(b);
            for (int p = 0; block && p < block->NumParams(); ++p)
            {
                ParamID id = block->IndextoID(p);
                if (block->GetParameterType(id) != PARAM_TEXMAP)
                    continue;
                Texmap* map = nullptr;
                Interval valid = FOREVER;
                // An unset parameter can be read successfully and still give null, so both are
                // tested.
                if (block->GetValue(id, t, map, valid) && map)
                    visit(map, block, id, user);
            }
        }
    }
}

// Returns a copy that the caller must free, or null when there is no file name. For a bitmap
// texture the index is ignored; for other maps it picks an entry of their bitmap list.
char* BitmapNameOfMap(Texmap* map, int32_t index)
{
    if (IsBitmapTexture(map))
    {
        BitmapTex* bitmap = dynamic_cast<BitmapTex*>(map);
        return bitmap ? CopyFileName(bitmap->GetMapName()) : nullptr;
    }
    BitmapInfo* info = ListedBitmapInfo(map, index);
    return info ? CopyFileName(info->Name()) : nullptr;
}

BitmapInfo* ListedBitmapInfo(Texmap* map, int32_t index)
{
    IBitmapList* list = map ? BitmapListOf(map) : nullptr;
    // An index of -1, which means the map as a whole, ends here with null.
    if (!list || index < 0 || index >= list->NumBitmaps())
        return nullptr;
    return list->GetBitmapInfo(index);
}

Texmap* LightProjectorMap(Object* light)
{
    if (light->SuperClassID() != SUPER_CLASS_LIGHT)
        return nullptr;
    GenLight* general = dynamic_cast<GenLight*>(light);
    return general ? general->GetProjMap() : nullptr;
}

texture_record* FindTextureOfMap(max_tool_interface* tool, Texmap* map, int32_t subIndex)
{
    void* head = nullptr;
    PointerHashFind(tool->TextureEntries, map, &head);
    return FindInChain(static_cast<texture_entry*>(head), map, subIndex);
}

texture_record* AddTexture(max_tool_interface* tool, tool_node_graph* graph, Texmap* map, int32_t subIndex)
{
    void* head = nullptr;
    PointerHashFind(tool->TextureEntries, map, &head);
    texture_entry* chain = (texture_entry*)head;
    // Adding the same map and index again returns the first record, so repeated visits make no
    // second entry.
    if (texture_record* found = FindInChain(chain, map, subIndex))
        return found;
    texture_record* record = MakeTextureRecord(tool, graph, map, subIndex);
    if (record)
        AddTextureEntry(tool, map, chain, record);
    return record;
}

void AddMaterial(max_tool_interface* tool, tool_node_graph* graph, MtlBase* material)
{
    void* existing = nullptr;
    // Ends the walk at an object already recorded, which keeps shared maps from being walked twice
    // and recursion from going round in a circle.
    if (PointerHashFind(tool->MaterialRecords, material, &existing) && existing)
        return;
    bool isMaterial = material->SuperClassID() == SUPER_CLASS_MATERIAL;
    Mtl* asMaterial = isMaterial ? static_cast<Mtl*>(material) : nullptr;
    material_record* record = nullptr;
    // A multi-material only picks among others, so it gets no record; its sub-materials are
    // recorded below.
    if (!asMaterial || !asMaterial->IsMultiMtl())
    {
        record = NewMaterialRecord(graph);
        if (record)
        {
            record->HostMaterial = material;
            // Entered in the table before any maps are visited, so that a path leading back to
            // this object finds it and stops.
            PointerHashSet(tool->MaterialRecords, material, record);
            if (material->ClassID() != SamplerlessMaterialClassId)
                AddMapParameters(tool, graph, material, record);
        }
        else
        {
            // The walk goes on without a record, so the maps and sub-materials below can still be
            // added.
            EmitLogMessage(LogSeverityError, LogCategoryExporter, __FILE__, __LINE__,
                           "Out of memory for material list");
        }
    }
    if (asMaterial)
    {
        for (int i = 0; i < asMaterial->NumSubMtls(); ++i)
        {
            if (Mtl* sub = asMaterial->GetSubMtl(i))
                AddMaterial(tool, graph, sub);
        }
        if (record)
        {
            InstallMaterialSamplers(tool, graph, record);
            Class_ID id = material->ClassID();
            StdMat* standard = dynamic_cast<StdMat*>(material);
            // Only these two class IDs have their two-sided flag read; other materials keep the
            // value the new record came with.
            if (standard && (id == Class_ID(2, 0) || id == Class_ID(3, 0)))
                record->TwoSided = standard->GetTwoSided() ? 1 : 0;
        }
    }
    AddMapsOf(tool, graph, material);
    AddAttributeMaps(tool, graph, material);
    // Comes last, when the maps in the object's slots and attributes have been through the walk
    // and their texture records can be found.
    if (record)
        InstallMapSamplers(tool, graph, material, record);
}
