#pragma once
// The "Skeletons" and "Models" stages' work for one node group: its included bones become one
// skeleton, and the group becomes a model that names the skeleton, carries the placement
// taken out by Move to Origin and binds the group's meshes.

struct max_tool_interface;
struct node_group;
struct parse_context;

// Without a skeleton (nothing could be allocated) the group is stored by reference only,
// with a warning; the group's model then has none.
void ExportSkeleton(max_tool_interface* tool, node_group* group, parse_context* context);
void ExportModel(max_tool_interface* tool, node_group* group, parse_context* context);
