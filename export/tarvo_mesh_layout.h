#pragma once
// The vertex type of an exported mesh, from its settings and the channels it gets:
// Position, the bone members of a skinned layout, Normal, the tangent frame members asked
// for, then the colour and texture-coordinate channels, all built in the arena.

#include <cstdint>

#include "rt/tv2/tarvo_type_system.h"

struct mesh_export_settings;
struct MemoryArena;

// Null when the arena has no room. Without `skinned` there are no bone members; a skinned
// layout of one bone per vertex holds a single UInt32 BoneIndices and no weights.
TypeDefinition* LayOutVertexMembers(const mesh_export_settings* settings, bool skinned, int32_t boneCount,
                                    int32_t colorChannels, int32_t textureChannels, MemoryArena* arena);
