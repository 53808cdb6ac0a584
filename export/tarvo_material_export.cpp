/*
 * Turns the host's material records into file materials allocated from the context's arena, in two
 * steps that meet in the record's ParserSlot. The first step makes an empty, named material and
 * stores its address there; the second finds it through that slot and fills it in. Map slots and
 * textures are linked through the ParserSlot of the records they point at, so those must be set
 * before the filling starts.
 */
#include "export/tarvo_material_export.h"

#include "export/tarvo_scene_parser.h"
#include "export/tarvo_settings_item.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/mesh/tarvo_material.h"

namespace {

// The slots that lead to another exported material or map and have a name.
void FillMaps(parse_context* context, material_record* record, material* made)
{
    map_list* maps = ToolOpenMapList(context->Tool, record, context->Strings);
    if (!maps)
        return;
    const uint32_t count = ToolGetMapCount(maps);
    // Sized for every slot the host lists but filled without gaps: with 4 slots of which 2 are
    // skipped, MapCount ends at 2.
    material_map* slots = count != 0 ? static_cast<material_map*>(MemoryArenaAlloc(
                                           context->Arena, int64_t(count) * sizeof(material_map)))
                                     : nullptr;
    for (uint32_t i = 0; slots && i < count; ++i)
    {
        const material_record* target = ToolGetMapTarget(context->Tool, maps, i);
        const char* usage = ToolGetMapSlotName(maps, context->Strings, i);
        if (!target || !target->ParserSlot || !usage || !usage[0])
            continue;
        ClearTypedObject(MaterialMapType, &slots[made->MapCount]);
        slots[made->MapCount].Usage = usage;
        slots[made->MapCount].Map = static_cast<material*>(target->ParserSlot);
        ++made->MapCount;
    }
    made->Maps = made->MapCount != 0 ? slots : nullptr;
    ToolCloseMapList(maps);
}

} // namespace

bool AddFileMaterial(parse_context* context, material_record* record)
{
    material* made = static_cast<material*>(MemoryArenaAlloc(context->Arena, sizeof(material)));
    // Stored even when null, so that ExportMaterial sees the failed allocation and passes over the
    // record.
    record->ParserSlot = made;
    if (!made)
        return false;
    ClearTypedObject(MaterialType, made);
    made->Name = ToolGetMaterialName(context->Tool, record, context->Strings);
    // Root.Materials must already have room for this entry.
    context->Root.Materials[context->Root.MaterialCount++] = made;
    return true;
}

void ExportMaterial(parse_context* context, material_record* record)
{
    material* made = static_cast<material*>(record->ParserSlot);
    if (!made)
        return;
    const settings_item* item = record->SettingsItem;
    if (IsItemDataIncluded(item))
        FillMaps(context, record, made);
    if (const texture_record* source = ToolGetMaterialTexture(context->Tool, record))
        made->Texture = static_cast<texture*>(source->ParserSlot);
    if (IsArtToolDataIncluded(item))
        ToolBuildMaterialExtendedData(context->Tool, record, &made->ExtendedData,
                                      IsUserAttributesOnly(item) ? 1 : 0, context->Arena, context->Strings);
}
