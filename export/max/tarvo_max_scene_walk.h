#pragma once
// One walk of the host scene into the tool node graph: a mesh record per
// node with geometry, a node record per node that can be a bone, a material
// record per material or map in use, a texture record per distinct bitmap,
// parameter records for animated parameters, the scene's animation and the
// morph-carrying meshes; then the scene root bone and the model groups.

#include "standin/max.h"

#include <cstdint>

struct max_tool_interface;
struct tool_node_graph;

enum tool_node_kind : uint32_t
{
    NodeKindMesh = 0,
    NodeKindSphere = 1,
    NodeKindBox = 2,
    NodeKindCapsule = 3,
    NodeKindCamera = 4,
    NodeKindLight = 5,
    NodeKindOther = 6,
    NodeKindListedClass = 7,
    NodeKindParticles = 8,
    NodeKindSkipped = 9,
};

// The particle-object interface changed its identifier in the 2012 host: whoever asks an
// object whether it is a particle system asks with this build's.
#if TARVO_MAX_VERSION >= 2012
constexpr uint32_t ParticleObjectInterfaceId = 0x10D0;
#else
constexpr uint32_t ParticleObjectInterfaceId = 0x1050;
#endif

// Set by scripting scopes that want a texture record per map even where maps
// share an image file.
extern uint8_t separate_texture_records;

tool_node_kind ClassifyNode(INode* node);
// Null when the graph cannot be allocated.
tool_node_graph* ToolBuildNodeGraph(max_tool_interface* tool);
// Those nodes with what they need, and every material of the scene's list;
// no animation, morphs, scene root bone or merged groups.
tool_node_graph* ToolBuildNodeGraphFromNodes(max_tool_interface* tool, INodeTab& nodes);
void ToolFreeNodeGraph(max_tool_interface* tool, tool_node_graph* graph);
uint32_t ToolCountMorphRecords(max_tool_interface* tool, tool_node_graph* graph);
