#pragma once
// The names of textures, materials and animations as the settings tree and
// the export stages show them.

struct max_tool_interface;
struct material_record;
struct texture_record;
struct animation_record;
struct StringTable;

const char* ToolGetTextureName(max_tool_interface* tool, texture_record* record,
                               StringTable* strings);
const char* ToolGetMaterialName(max_tool_interface* tool, material_record* record,
                                StringTable* strings);
const char* ToolGetAnimationName(max_tool_interface* tool, animation_record* record,
                                 StringTable* strings);
