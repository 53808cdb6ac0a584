// The string table's record: a balanced tree of the interned texts and the chain of text
// blocks they are stored in. Only the table and its tests look inside.
#pragma once

#include "rt/base/tarvo_string_table.h"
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
