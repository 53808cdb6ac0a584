#pragma once
// Names of node records, meshes and morph records, full node paths, and the
// key of an animated parameter's vector track. The host allows equal node
// names anywhere; bones of one skeleton get distinct names here, built once
// on the first request after the walk.

#include "export/tarvo_tool_interface.h"

#include <cstdint>

class INode;
struct max_tool_interface;
struct tool_node_graph;
struct node_record;
struct mesh_record;
struct parameter_record;
struct StringTable;
struct MemoryArena;

// Path buffers hold at most this many bytes with the terminator.
constexpr uint32_t NodePathCapacity = 4096;

// The node's host name in 8-bit text, interned in the tool's table; the
// scene root node's name is empty.
const char* HostNodeName(max_tool_interface* tool, INode* node);

uint32_t ToolGetParameterTrackKey(max_tool_interface* tool, parameter_record* parameter);

// From the topmost node below the scene root down to the node, joined with "|".
const char* NodeFullPath(max_tool_interface* tool, StringTable* strings, INode* node);
char* NodeFullPathInArena(max_tool_interface* tool, INode* node, MemoryArena* arena);
void BuildUniqueBoneNames(max_tool_interface* tool, StringTable* strings);
// The node's name with `depth` host ancestors before it; when the ancestors
// run out, or the path does not fit, the node's address leads the path.
const char* NodePathOfDepth(max_tool_interface* tool, node_record* record, int32_t depth,
                            StringTable* strings);
