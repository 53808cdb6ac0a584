// One stored copy of every distinct text, at an address that never changes until the
// table is destroyed: names are interned here before they enter records.
#pragma once

#include "shared/velkronrtl/contain.h"

#include <cstdint>

struct StringTableNode
{
    const char* Text;
    uintptr_t Left;
    uintptr_t RightAndBalance;
};

struct StringTableTraits
{
    using Node = StringTableNode;
    using Key = const char*;
    static uintptr_t& LeftWord(Node& node) { return node.Left; }
    static uintptr_t& RightWord(Node& node) { return node.RightAndBalance; }
    static Key KeyOf(const Node& node) { return node.Text; }
    static int32_t Compare(Key key, const Node& node);
    static constexpr uint32_t PoolBlockNodes = 32;
};

// One allocation: this head, then its text area.
struct StringTextBlock
{
    char* Base; // first byte of the text area
    char* Cursor; // next free byte
    StringTextBlock* Next;
};

struct StringTable
{
    BalancedTree<StringTableTraits> Tree;
    int32_t BlockSize; // text bytes of an ordinary block
    StringTextBlock* Head; // the block being filled
};

StringTable* StringTableCreate();
// The table's single copy of the text; null when no text block can be had.
const char* StringTableIntern(StringTable* table, const char* text);
void StringTableDestroy(StringTable* table);
