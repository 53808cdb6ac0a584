#pragma once
// The materials, maps and bitmaps that the scene walk collects.

#include "standin/max.h"

#include <cstdint>

struct max_tool_interface;
struct tool_node_graph;
struct texture_record;

// Every texture record handed out for one map, one per bitmap index.
struct texture_entry
{
    texture_record* Record;
    texture_entry* Next;
};

void AddMaterial(max_tool_interface* tool, tool_node_graph* graph, MtlBase* material);
// The texture record of a (map, bitmap index) pair, shared with maps of the
// same image file; null when it cannot be allocated.
texture_record* AddTexture(max_tool_interface* tool, tool_node_graph* graph, Texmap* map, int32_t subIndex);
// The texture record the walk made for the (map, bitmap index) pair, or null.
texture_record* FindTextureOfMap(max_tool_interface* tool, Texmap* map, int32_t subIndex);
// A run-time allocated 8-bit copy of the image file's name, or null.
char* BitmapNameOfMap(Texmap* map, int32_t index);
Texmap* LightProjectorMap(Object* light);

// Bitmap info i of a map with the bitmap-list interface; null without the interface, past
// the list's end or for an empty entry.
BitmapInfo* ListedBitmapInfo(Texmap* map, int32_t index);
// A bitmap texture is the map of class (0x240, 0).
bool IsBitmapTexture(MtlBase* map);
// The map's bitmap-list interface, or null.
IBitmapList* BitmapListOf(MtlBase* object);
// Every map held at t by a texture-map parameter of the object's custom attributes, in the
// order of attributes, their parameter blocks and the blocks' parameters.
typedef void attribute_map_visitor(Texmap* map, IParamBlock2* block, ParamID id, void* user);
void ForEachAttributeMap(MtlBase* object, TimeValue t, attribute_map_visitor* visit, void* user);
