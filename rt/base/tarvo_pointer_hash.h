// An ordered map from pointer to pointer, with a cursor that walks it in address order.
// There is no removal; equal keys may stand side by side when added with PointerHashAdd.
#pragma once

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

PointerHash* PointerHashCreate();
void PointerHashDestroy(PointerHash* hash);
// Inserts without looking for the key.
bool PointerHashAdd(PointerHash* hash, const void* key, void* data);
// Replaces the data of the first entry found with the key, else adds.
bool PointerHashSet(PointerHash* hash, const void* key, void* data);
// False, with data null, when the key is absent.
bool PointerHashFind(PointerHash* hash, const void* key, void** data);

// A cursor on the smallest key, or null when the hash is empty.
PointerHashCursor* PointerHashCursorOpen(PointerHash* hash);
void PointerHashCursorNext(PointerHash* hash, PointerHashCursor* cursor);
bool PointerHashCursorValid(PointerHash* hash, const PointerHashCursor* cursor);
void* PointerHashCursorData(const PointerHashCursor* cursor);
void PointerHashCursorClose(PointerHash* hash, PointerHashCursor* cursor);
