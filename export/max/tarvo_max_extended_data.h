#pragma once
// Host parameters as members of extended data: a parameter block's parameters one member
// each, an object's blocks and custom attributes (each attribute a nested variant built once
// per tool object and shared by every object that holds it), an object's modifier stack
// down to its base object, and the search for a string custom attribute by name.

#include "standin/max.h"

#include <cstdint>

struct max_tool_interface;
struct MemoryArena;
struct StringTable;
struct VariantBuilder;

// One member per parameter of a handled type, in parameter order; tables take their
// elements from the arena.
void AddParameterBlockMembers(StringTable* strings, MemoryArena* arena, VariantBuilder* builder,
                              IParamBlock2* block);
// The object's parameter blocks (unless userAttributesOnly), then one reference member per
// custom attribute, named for the attribute.
void AddAnimatableMembers(max_tool_interface* tool, StringTable* strings, MemoryArena* arena,
                          VariantBuilder* builder, Animatable* object, uint8_t userAttributesOnly);
// The node's object reference, then each modifier of each derived object from the top of its
// stack, then each object below, down to the base object.
void AddObjectPipelineMembers(max_tool_interface* tool, StringTable* strings, MemoryArena* arena,
                              VariantBuilder* builder, Object* reference, uint8_t userAttributesOnly);
// Finishes the nested builder into the arena and refers to it from the outer one by name;
// without room the member is left out.
void AddNestedVariant(VariantBuilder* outer, const char* name, VariantBuilder* nested, MemoryArena* arena);
// A Real32 member of three values: a colour, a point, a vector.
void AddReal32Triple(VariantBuilder* builder, const char* name, float x, float y, float z);
// The first string parameter of the object's custom attributes whose display name is the
// name, letters compared without case; interned, or null.
const char* ToolFindStringAttribute(Animatable* object, const char* name, StringTable* strings);
