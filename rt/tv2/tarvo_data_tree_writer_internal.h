#pragma once
// The data tree writer's record: the object records of every address it has met, the tree of
// stored type definitions, and what one write works with. Only the writer and its tests look
// inside.

#include <cstdint>

#include "rt/base/tarvo_pointer_hash.h"
#include "rt/base/tarvo_stack_allocator.h"
#include "rt/tv2/tarvo_data_tree_writer.h"
#include "rt/tv2/tarvo_type_system.h"
#include "shared/velkronrtl/contain.h"

struct StringTable;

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
