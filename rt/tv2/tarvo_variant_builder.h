#pragma once
// Assembles at run time a type definition and one object of it, member by member: how
// extended data (scene, node and material properties, user attributes, an attached file)
// is built. Names and string values are interned in the caller's string table, which the
// finished type and object point into, as they point at the caller's referenced objects.

#include <cstdint>

#include "rt/tv2/tarvo_type_system.h"

struct MemoryArena;
struct StringTable;
struct VariantBuilder;

VariantBuilder* VariantBuilderCreate(StringTable* strings);
// A member whose node cannot be allocated is left out; the builder stays usable.
void VariantBuilderAddInt32(VariantBuilder* builder, const char* name, int32_t value);
void VariantBuilderAddUInt32(VariantBuilder* builder, const char* name, uint32_t value);
void VariantBuilderAddReal32(VariantBuilder* builder, const char* name, float value);
// A count of 0 makes a member of one value, zero, and reads nothing of the values.
void VariantBuilderAddInt32Array(VariantBuilder* builder, const char* name, int32_t count,
                                 const int32_t* values);
void VariantBuilderAddReal32Array(VariantBuilder* builder, const char* name, int32_t count,
                                  const float* values);
void VariantBuilderAddString(VariantBuilder* builder, const char* name, const char* text);
void VariantBuilderAddReference(VariantBuilder* builder, const char* name, const TypeDefinition* type,
                                void* object);
void VariantBuilderAddReferenceArray(VariantBuilder* builder, const char* name, uint32_t count,
                                     const TypeDefinition* elementType, void* array);
// Bytes the caller provides for the finished definition (end record included) and object.
uint32_t VariantBuilderTypeSize(const VariantBuilder* builder);
uint32_t VariantBuilderObjectSize(const VariantBuilder* builder);
// Writes definition and object into the caller's memory and frees the builder, whatever
// happens; true when both were written.
bool VariantBuilderFinishInPlace(VariantBuilder* builder, void* typeMemory, TypeDefinition** type,
                                 void* objectMemory, void** object);
void VariantBuilderAbort(VariantBuilder* builder);
// Finishes into the arena, so that the variant lives as long as the arena; the builder is
// freed whatever happens. Without room, or without a builder, the value is two nulls.
bool VariantBuilderFinishInArena(VariantBuilder* builder, MemoryArena* arena, VariantReference* value);
