#pragma once
// The records of a bone's extended data that say what its node is: a light, a particle
// system, an IK joint, the owner of an IK chain. Each is a nested variant added to the
// bone's builder as a reference member.

#include "standin/max.h"

struct max_tool_interface;
struct MemoryArena;
struct StringTable;
struct VariantBuilder;

// "LightInfo" when the evaluated object is a light.
void AddLightInfo(Object* evaluated, max_tool_interface* tool, VariantBuilder* builder, MemoryArena* arena,
                  StringTable* strings);
// "ParticleInfo" when the evaluated object is a simple particle system of this build's
// particle interface.
void AddParticleInfo(Object* evaluated, VariantBuilder* builder, MemoryArena* arena, StringTable* strings);
// "IKControlInfo" when the node's transform controller is an IK joint, then
// "IKChainControlInfo" when it drives the node's own IK chain.
void AddIKControlInfo(INode* node, max_tool_interface* tool, VariantBuilder* builder, MemoryArena* arena,
                      StringTable* strings);
// The classic parameter block among the object's references, or null.
IParamBlock* FindClassicParameterBlock(ReferenceMaker* object);
