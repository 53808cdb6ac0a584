#pragma once
// The animated parameters that the scene walk records: the parameters of
// objects, modifiers, materials, maps and their custom attributes, and the
// sampled values (visibility, camera, light, material and map values).

#include "standin/max.h"

#include <cstdint>

struct max_tool_interface;
struct tool_node_graph;
struct node_record;
struct material_record;

int ParameterBlockCount(Animatable* object);
// 0 for a host parameter type that has no track.
uint32_t ParameterComponentCount(int type);
void AddObjectParameters(max_tool_interface* tool, tool_node_graph* graph, INode* node, node_record* record);
void AddMapParameters(max_tool_interface* tool, tool_node_graph* graph, MtlBase* object,
                      material_record* record);
void InstallNodeSamplers(max_tool_interface* tool, tool_node_graph* graph, INode* node, node_record* record,
                         uint32_t kind);
void InstallMaterialSamplers(max_tool_interface* tool, tool_node_graph* graph, material_record* record);
void InstallMapSamplers(max_tool_interface* tool, tool_node_graph* graph, MtlBase* object,
                        material_record* record);
