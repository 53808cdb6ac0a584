#pragma once
// The scene document's extended data: the file properties the host keeps with the scene
// (summary, document contents, user defined), its named selection sets and its layers.

#include "rt/tv2/tarvo_type_system.h"
#include "standin/max.h"

#include <cstdint>

struct MemoryArena;
struct StringTable;
struct VariantBuilder;

// A selection set or a layer with the names of its nodes; a missing node is a null name.
#pragma pack(push, 4)
struct named_node_list
{
    const char* Name;
    uint32_t ObjectCount;
    const char** Objects;
};
#pragma pack(pop)

extern const TypeDefinition NamedNodeListType[];
// The element of a property's list of texts.
extern const TypeDefinition DocumentTextValueType[];

// The member one property value gives under the name, or none for a type without one.
void AddDocumentPropertyMember(VariantBuilder* builder, const char* name, const PROPVARIANT* value,
                               MemoryArena* arena, StringTable* strings);
// New 8-bit text in the system's code page, freed with MAX_delete_array; null for null text
// or when the system cannot convert it.
char* WideToMultiByte(const wchar_t* text);
// The same in a code page of the caller's choosing.
char* WideToMultiByteInCodePage(const wchar_t* text, unsigned codePage);
