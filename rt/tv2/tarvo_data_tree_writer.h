#pragma once
// Lays a typed object graph into the sections of a file builder. From one root object it
// follows every reference, array, variant and string the type definitions describe, stores
// each object, array, string and type definition once, and records the pointer and swap
// fixups and the file's root references. Equal type definitions and equal strings are stored
// once whatever their addresses.
//
// Objects are identified by address alone: an address reached twice, under whatever type,
// leads to the bytes stored the first time. The writer normalises the graph in place (empty
// arrays, half-set variants, empty references), so callers hand it data they own.

#include <cstdint>

#include "rt/base/tarvo_pointer_hash.h"
#include "rt/base/tarvo_stack_allocator.h"
#include "rt/tv2/tarvo_type_system.h"
#include "shared/velkronrtl/contain.h"

struct FileBuilder;
struct StringTable;

enum : uint32_t
{
    // A raw file: the empty type is stored as the root type, so no type tree is written.
    DataTreeWriterRawFile = 1,
};

struct ObjectRecord
{
    uint32_t WrittenPass; // 0: never stored
    uint32_t Section;
    uint32_t Stream;
    uint32_t Offset;
    uint32_t SectionFixed; // set for this very address: an owner's section does not override it
    uint32_t ObjectSection; // for a type definition's address: the section of its objects
    // Before the address is stored in a pass: the longest element count any reference asked
    // for; afterwards: the elements actually stored there.
    uint32_t ElementCount;
};

struct TypeTreeNode
{
    uint32_t Checksum;
    const TypeDefinition* Type;
    TypeTreeNode* NextWithChecksum; // definitions with the same checksum that are not equal
    uintptr_t Left;
    uintptr_t RightAndBalance;
};

struct TypeTreeTraits
{
    using Node = TypeTreeNode;
    using Key = uint32_t;
    static uintptr_t& LeftWord(Node& node) { return node.Left; }
    static uintptr_t& RightWord(Node& node) { return node.RightAndBalance; }
    static Key KeyOf(const Node& node) { return node.Checksum; }
    static int32_t Compare(Key key, const Node& node)
    {
        return key < node.Checksum ? -1 : key > node.Checksum ? 1 : 0;
    }
    static constexpr uint32_t PoolBlockNodes = 32;
};

struct DataTreeWriter
{
    const TypeDefinition* RootType;
    void* RootObject;
    uint32_t Pass;
    uint32_t Flags;
    uint32_t DefaultTypeSection;
    uint32_t DefaultObjectSection;
    StackAllocator Records;
    PointerHash* AddressMap;
    BalancedTree<TypeTreeTraits> TypeTree;
    // The record of the type whose object record was made last; records never move.
    const TypeDefinition* LastType;
    ObjectRecord* LastTypeRecord;
    // Only during a write.
    FileBuilder* Builder;
    StringTable* Strings;
};

// Null, with nothing left allocated, when any part cannot be allocated.
DataTreeWriter* NewDataTreeWriter(const TypeDefinition* rootType, void* rootObject,
                                  uint32_t defaultTypeSection, uint32_t defaultObjectSection);
void FreeDataTreeWriter(DataTreeWriter* writer);
void DataTreeWriterSetFlags(DataTreeWriter* writer, uint32_t flags);
// Objects of this type whose records are made after the call go to the section.
void DataTreeWriterSetTypeSection(DataTreeWriter* writer, const TypeDefinition* type, uint32_t section);
// This address goes to the section, whatever refers to it.
void DataTreeWriterSetObjectSection(DataTreeWriter* writer, const void* object, uint32_t section);
// Stores the whole graph and sets the builder's root references; false only when the
// write's string table cannot be made.
bool DataTreeWriterWrite(DataTreeWriter* writer, FileBuilder* builder);

// The checksum that finds candidates among stored definitions; equality is decided by name.
uint32_t TypeChecksum(const TypeDefinition* type);
