#pragma once
// The exporter's working object for one run: the scene's settings item tree, the tool node
// graph of the host scene and the arena in which the file's object graph is assembled. Its
// parse turns the graph into the file's records, chooses the section of every record type
// and writes the graph into a file builder.

#include <cstdint>

#include "rt/tv2/tarvo_file_root.h"

struct max_tool_interface;
struct tool_node_graph;
struct settings_item;
struct MemoryArena;
struct StackAllocator;
struct StringTable;
struct DataTreeWriter;
struct FileBuilder;
struct progress_window;

struct scene_parser
{
    settings_item* RootSettings;
    MemoryArena* Arena;
    StackAllocator* RequesterPool;
    StackAllocator* SettingPool;
    StackAllocator* ItemPool;
    StringTable* Strings;
    max_tool_interface* Tool; // not owned
    tool_node_graph* Graph;
    // The writer of the parse under way. The parser holds it so that freeing the parser
    // also frees a writer whose parse was abandoned by a fault.
    DataTreeWriter* Writer;
};

// What every stage of one parse receives.
struct parse_context
{
    settings_item* FileSettings;
    DataTreeWriter* Writer;
    MemoryArena* Arena;
    StringTable* Strings;
    max_tool_interface* Tool;
    tool_node_graph* Graph;
    file_root Root;
    int32_t MorphTargetLimit; // the most morph targets one mesh may carry in this file
};

// Null, with the reason logged, when the parser cannot be made.
scene_parser* CreateSceneParser(max_tool_interface* tool);
// Null is ignored.
void FreeSceneParser(scene_parser* parser);
// Writes the whole settings item tree back into the scene.
void StoreSceneParserSettings(scene_parser* parser);
// The root's child that holds the "File" settings; null when the tree has none.
settings_item* FindFileSettingsItem(const scene_parser* parser);

// True when the object graph was written into the builder; false after a cancel, a writer
// that cannot be begun or a failed write. The attached file may be null or empty.
bool ParseSceneToFile(scene_parser* parser, const char* attachedFile, FileBuilder* builder,
                      progress_window* progress);

// The most morph targets one mesh may carry when the file holds meshCount meshes.
int32_t MorphTargetLimit(uint32_t meshCount);
