#pragma once
// After the walk: which node record is the scene root bone, each record's
// bone parent, and which records form one model (one node_group, one
// skeleton). The parent rule serves skeletons, local transforms, unique
// names and track keys alike.

#include "export/tarvo_tool_interface.h"

#include <cstdint>

struct max_tool_interface;
struct tool_node_graph;
struct node_group;
struct node_record;
struct material_record;
struct mesh_record;
struct StringTable;
class INode;

constexpr const char* DefaultSceneRootBonePattern = "TarvoRootBone";
constexpr const char* LocalSceneRootBonePattern = "TarvoRootBoneLocal";

void FindSceneRootBone(max_tool_interface* tool, tool_node_graph* graph);
bool InSameHierarchy(max_tool_interface* tool, node_record* a, node_record* b);
void MergeGroupsAlongParents(max_tool_interface* tool, tool_node_graph* graph);
void MergeGroupsAlongSkins(max_tool_interface* tool, tool_node_graph* graph);
int32_t BoneDepth(max_tool_interface* tool, node_record* record);
// The record of least depth, the later one on a tie; null without node records.
node_record* ToolFindGroupRoot(max_tool_interface* tool, node_group* group);
material_record* LastGroupMaterial(max_tool_interface* tool, node_group* group);

// The node record of a host node, or null.
node_record* FindNodeRecord(max_tool_interface* tool, INode* node);
