// The pointer hash's record: a balanced tree of key and data pairs, and the cursor that walks
// it. Only the hash and its tests look inside.
#pragma once

#include "rt/base/tarvo_pointer_hash.h"
#include "shared/velkronrtl/contain.h"

#include <cstdint>

struct PointerHashNode
{
    const void* Key;
    void* Data;
    uintptr_t Left;
    uintptr_t RightAndBalance;
};

struct PointerHashTraits
{
    using Node = PointerHashNode;
    using Key = const void*;
    static uintptr_t& LeftWord(Node& node) { return node.Left; }
    static uintptr_t& RightWord(Node& node) { return node.RightAndBalance; }
    static Key KeyOf(const Node& node) { return node.Key; }
    static int32_t Compare(Key key, const Node& node)
    {
        uintptr_t a = reinterpret_cast<uintptr_t>(key);
        uintptr_t b = reinterpret_cast<uintptr_t>(node.Key);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    static constexpr uint32_t PoolBlockNodes = 1024;
};

struct PointerHash
{
    BalancedTree<PointerHashTraits> Tree;
};

struct PointerHashCursor
{
    PointerHashNode* Node; // null once it has run off the end
};
