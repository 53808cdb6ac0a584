#pragma once
// A balanced-tree instance over 32-bit keys for the tree's tests and its fuzz harness.

#include <cstdint>

#include "shared/velkronrtl/contain.h"

struct IntTreeNode
{
    int32_t Key;
    uintptr_t Left;
    uintptr_t RightAndBalance;
};

struct IntTreeTraits
{
    using Node = IntTreeNode;
    using Key = int32_t;
    static uintptr_t& LeftWord(Node& node) { return node.Left; }
    static uintptr_t& RightWord(Node& node) { return node.RightAndBalance; }
    static Key KeyOf(const Node& node) { return node.Key; }
    static int32_t Compare(Key key, const Node& node) { return key < node.Key ? -1 : key > node.Key ? 1 : 0; }
    static constexpr uint32_t PoolBlockNodes = 32;
};
