/*
 * Answers the export stages' questions about materials once the materials walk has made its
 * records. A map list gathers the sub-materials, sub-maps and bitmap attributes of one object,
 * each with its record and slot name; it is opened, read by index and closed. The other queries go
 * from a mesh to its material, and from a material and a face's id to the record in use. Records
 * are looked up by host object in the tool's table, so an object the walk has not reached yields
 * null.
 */
#include "export/max/tarvo_max_material_maps.h"

#include "export/max/tarvo_max_materials_walk.h"
#include "export/max/tarvo_max_text.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_pointer_hash.h"

#include <cstddef>

namespace {

// The table is keyed by host object. One without a record gives null, which callers store or
// return as it is; multi-materials have none by design.
material_record* RecordOf(max_tool_interface* tool, MtlBase* object)
{
    void* found = nullptr;
    PointerHashFind(tool->MaterialRecords, object, &found);
    return static_cast<material_record*>(found);
}

Mtl* AsMaterial(MtlBase* object)
{
    return object->SuperClassID() == SUPER_CLASS_MATERIAL ? static_cast<Mtl*>(object) : nullptr;
}

// Carried through the attribute walk's user pointer, for the counting pass as well as the
// appending pass.
struct map_list_fill
{
    max_tool_interface* Tool;
    StringTable* Strings;
    map_list* List;
    uint32_t BitmapAttributes;
};

void Append(map_list* list, material_record* target, const char* slotName)
{
    // Entries past the capacity are dropped, so the count made beforehand must cover everything
    // appended later.
    if (list->Count < list->Capacity)
        list->Entries[list->Count++] = {target, slotName};
}

// Uses the same bitmap test as AppendBitmapAttribute, so the number counted here is the number of
// entries that the second pass adds.
void CountBitmapAttribute(Texmap* map, IParamBlock2*, ParamID, void* user)
{
    if (IsBitmapTexture(map))
        ++static_cast<map_list_fill*>(user)->BitmapAttributes;
}

void AppendBitmapAttribute(Texmap* map, IParamBlock2* block, ParamID id, void* user)
{
    map_list_fill* fill = static_cast<map_list_fill*>(user);
    if (IsBitmapTexture(map))
        Append(fill->List, RecordOf(fill->Tool, map),
               InternHostText(fill->Strings, block->GetLocalName(id).data()));
}

map_list* NewMapList(uint32_t capacity)
{
    // The header and its entries are laid out in one allocation, which is why ToolCloseMapList
    // needs a single deallocation.
    AggrBlockBuilder block;
    AggrBlockInit(&block, __FILE__, __LINE__);
    uint64_t owner = AggrBlockAddArray(&block, static_cast<void*>(nullptr), sizeof(map_list));
    AggrBlockAddMemberArray(&block, owner, offsetof(map_list, Entries),
                            uint64_t(capacity) * sizeof(map_list_entry));
    map_list* list = static_cast<map_list*>(
        AggrBlockAllocate(&block, __FILE__, __LINE__, MemoryUsageGeneral));
    if (list)
    {
        list->Capacity = capacity;
        list->Count = 0;
    }
    return list;
}

// A multi-material's sub-material for the id: ids beyond the count wrap, negative ones too.
Mtl* SubMaterialForId(Mtl* multi, int32_t id)
{
    const int32_t count = multi->NumSubMtls();
    if (count < 1)
        return nullptr;
    // The remainder of a negative number is negative or zero, hence the correction: with 3
    // sub-materials, id 7 gives 1, and id -1 gives -1, then 2.
    const int32_t index = id % count;
    return multi->GetSubMtl(index < 0 ? index + count : index);
}

} // namespace

texture_record* ToolGetMaterialTexture(max_tool_interface* tool, material_record* record)
{
    MtlBase* object = static_cast<MtlBase*>(record->HostMaterial);
    if (object->SuperClassID() != SUPER_CLASS_TEXMAP)
        return nullptr;
    // Index -1 asks for the map as a whole and not for one bitmap of a list.
    return FindTextureOfMap(tool, static_cast<Texmap*>(object), -1);
}

map_list* ToolOpenMapList(max_tool_interface* tool, material_record* record, StringTable* strings)
{
    MtlBase* object = static_cast<MtlBase*>(record->HostMaterial);
    Mtl* material = AsMaterial(object);
    // Attribute maps are read at time 0, whatever the tool's time.
    map_list_fill fill = {tool, strings, nullptr, 0};
    // First pass of two over the attributes: the list cannot grow, so its size must be known
    // before it is made.
    ForEachAttributeMap(object, 0, CountBitmapAttribute, &fill);
    // This is an upper bound. A material with 2 sub-materials, 3 map slots and 1 bitmap attribute
    // gets room for 6 entries, but empty slots add none, so Count may end lower.
    const uint32_t slots = uint32_t(object->NumSubTexmaps()) +
                           (material ? uint32_t(material->NumSubMtls()) : 0u);
    fill.List = NewMapList(slots + fill.BitmapAttributes);
    if (!fill.List)
        return nullptr;
    // Entries come in a fixed order: sub-materials, then map slots, then attributes. An index into
    // the list is therefore not a slot number of the host's.
    for (int i = 0; material && i < material->NumSubMtls(); ++i)
    {
        if (Mtl* sub = material->GetSubMtl(i))
            Append(fill.List, RecordOf(tool, sub),
                   InternHostText(strings, material->GetSubMtlSlotName(i).data()));
    }
    for (int i = 0; i < object->NumSubTexmaps(); ++i)
    {
        // Maps of every class are listed from slots, while attributes contribute bitmap textures
        // only.
        if (Texmap* map = object->GetSubTexmap(i))
            Append(fill.List, RecordOf(tool, map),
                   InternHostText(strings, object->GetSubTexmapSlotName(i).data()));
    }
    ForEachAttributeMap(object, 0, AppendBitmapAttribute, &fill);
    return fill.List;
}

uint32_t ToolGetMapCount(const map_list* maps) { return maps->Count; }

material_record* ToolGetMapTarget(max_tool_interface* tool, const map_list* maps, uint32_t index)
{
    return index < maps->Count ? maps->Entries[index].Target : nullptr;
}

const char* ToolGetMapSlotName(const map_list* maps, StringTable* strings, uint32_t index)
{
    // The name was interned when the list was opened, so the string table is not consulted here.
    return index < maps->Count ? maps->Entries[index].SlotName : nullptr;
}

void ToolCloseMapList(map_list* maps) { TARVO_DEALLOCATE(maps); }

void* ToolGetMeshMaterial(max_tool_interface* tool, mesh_record* record)
{
    // Passed on as an untyped pointer to Mtl. ToolCountSubMaterials and ToolGetMaterialForId cast
    // it back to exactly that type, so no other pointer type may be given to them.
    return static_cast<INode*>(record->HostNode)->GetMtl();
}

int32_t ToolCountSubMaterials(void* material)
{
    Mtl* host = static_cast<Mtl*>(material);
    if (!host)
        return 0;
    // A plain material counts as one, so its faces all share index 0.
    return host->IsMultiMtl() ? host->NumSubMtls() : 1;
}

material_record* ToolGetMaterialForId(max_tool_interface* tool, void* material, int32_t id)
{
    Mtl* top = static_cast<Mtl*>(material);
    Mtl* at = top;
    // Multi-materials may be nested, and each level wraps the same id by its own count: id 5 takes
    // index 2 of 3, then index 1 of 2 in the multi-material found there.
    while (at && at->IsMultiMtl())
    {
        at = SubMaterialForId(at, id);
        if (!at)
        {
            // The warning names the outermost material, the one assigned to the mesh, even when
            // the empty slot lies deeper.
            char name[512];
            HostTextToNarrow(top->GetName().data(), name, sizeof(name));
            TARVO_LOG_WARNING(LogCategoryExporter,
                              "Material %s has null sub-material used by one or more meshes", name);
            return nullptr;
        }
    }
    return at ? RecordOf(tool, at) : nullptr;
}
