#pragma once
// The scene's settings item tree: one item per object of the tool node
// graph under its category, loaded from the settings chunk on its host
// object and written back on request. An object never exported inherits
// its category's values; the categories travel in the whole-tree chunk on
// the scene root node.

#include <cstdint>

struct settings_item;
struct settings_store;
struct max_tool_interface;
struct tool_node_graph;
struct MemoryArena;
struct StackAllocator;
struct StringTable;

// Null only when the root cannot be made.
settings_item* BuildSettingsItemTree(StringTable* strings, tool_node_graph* graph, max_tool_interface* tool,
                                     MemoryArena* arena, StackAllocator* itemPool,
                                     StackAllocator* requesterPool, StackAllocator* settingPool);
// Gives the item its own requester and the stored values (a null store
// keeps the inherited ones).
void LoadItemFromBlob(MemoryArena* arena, StackAllocator* requesterPool, StackAllocator* settingPool,
                      settings_item* item, settings_store* store);
void StoreItemToBlob(settings_item* item, settings_store* store);
void StoreAllSettingsToScene(settings_item* root, MemoryArena* arena, tool_node_graph* graph,
                             max_tool_interface* tool, StringTable* strings);
