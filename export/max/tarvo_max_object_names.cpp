/*
 * Answers name queries about the host objects behind the tool's records, and returns the text
 * through the caller's string table. A texture record pairs a map with an index, which picks one
 * bitmap when the map holds a list of them; a list without that entry gives a fixed placeholder
 * text instead of null.
 */
#include "export/max/tarvo_max_object_names.h"

#include "export/max/tarvo_max_materials_walk.h"
#include "export/max/tarvo_max_naming.h"
#include "export/max/tarvo_max_text.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_string_table.h"

const char* ToolGetTextureName(max_tool_interface* tool, texture_record* record, StringTable* strings)
{
    Texmap* map = static_cast<Texmap*>(record->HostMap);
    if (!BitmapListOf(map))
        return InternHostText(strings, map->GetName().data());
    BitmapInfo* info = ListedBitmapInfo(map, record->SubIndex);
    return info ? InternHostText(strings, info->Name()) : StringTableIntern(strings, "<unknown>");
}

const char* ToolGetTextureFileName(max_tool_interface* tool, texture_record* record, StringTable* strings)
{
    Texmap* map = static_cast<Texmap*>(record->HostMap);
    // Only a plain bitmap texture is asked for its file directly; any other map goes through its
    // listed bitmaps.
    BitmapTex* bitmap = IsBitmapTexture(map) ? dynamic_cast<BitmapTex*>(map) : nullptr;
    if (bitmap)
        return InternHostText(strings, bitmap->GetMapName());
    BitmapInfo* info = ListedBitmapInfo(map, record->SubIndex);
    return info ? InternHostText(strings, info->Name()) : StringTableIntern(strings, "<unknown>");
}

const char* ToolGetMaterialName(max_tool_interface* tool, material_record* record, StringTable* strings)
{
    return InternHostText(strings, static_cast<MtlBase*>(record->HostMaterial)->GetName().data());
}

const char* ToolGetAnimationName(max_tool_interface* tool, animation_record* record, StringTable* strings)
{
    INode* node = static_cast<INode*>(record->HostNode);
    // The root node stands for the whole scene, so its animation takes the name of the scene file.
    if (node == tool->SceneRootNode)
        return ToolGetSceneFileName(tool, strings);
    return StringTableIntern(strings, HostNodeName(tool, node));
}
