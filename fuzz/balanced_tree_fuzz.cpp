// Inserts and the three removals of the tree, driven by the input and checked against a
// multiset: the same keys in order, balances that match the heights, and the extremes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <set>
#include <vector>

#include "shared/velkronrtl/contain.h"

namespace {

struct FuzzNode
{
    uint32_t Key;
    uintptr_t Left;
    uintptr_t RightAndBalance;
};

struct FuzzTraits
{
    using Node = FuzzNode;
    using Key = uint32_t;
    static uintptr_t& LeftWord(Node& node) { return node.Left; }
    static uintptr_t& RightWord(Node& node) { return node.RightAndBalance; }
    static Key KeyOf(const Node& node) { return node.Key; }
    static int32_t Compare(Key key, const Node& node) { return key < node.Key ? -1 : key > node.Key ? 1 : 0; }
    static constexpr uint32_t PoolBlockNodes = 32;
};

using L = balanced_tree_detail::Links<FuzzTraits>;

void Require(bool condition)
{
    if (!condition) std::abort();
}

int32_t Height(FuzzNode* n)
{
    if (!n) return 0;
    int32_t left = Height(L::Left(n));
    int32_t right = Height(L::Right(n));
    Require(static_cast<int32_t>(L::Balance(n)) == right - left + 1);
    return 1 + std::max(left, right);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BalancedTree<FuzzTraits> tree{};
    std::multiset<uint32_t> model;
    for (size_t i = 0; i + 1 < size; i += 2)
    {
        uint32_t key = data[i + 1] % 64;
        switch (data[i] % 5)
        {
        case 0:
        case 1: {
            FuzzNode* node = BalancedTreeTakeNode(&tree);
            node->Key = key;
            BalancedTreeInsert(&tree, node);
            model.insert(key);
            break;
        }
        case 2:
            BalancedTreeRemove(&tree, key);
            if (model.count(key)) model.erase(model.find(key));
            break;
        case 3:
            BalancedTreeRemoveLeftmost(&tree);
            if (!model.empty()) model.erase(model.begin());
            break;
        default:
            BalancedTreeRemoveRightmost(&tree);
            if (!model.empty()) model.erase(std::prev(model.end()));
            break;
        }
        Height(BalancedTreeRoot(&tree));
        std::vector<uint32_t> keys;
        for (FuzzNode* n = tree.Leftmost; n; n = BalancedTreeNext(&tree, n)) keys.push_back(n->Key);
        Require(std::equal(keys.begin(), keys.end(), model.begin(), model.end()));
        Require(model.empty() ? tree.Rightmost == nullptr : tree.Rightmost->Key == *model.rbegin());
    }
    BalancedTreeFreeBlocks(&tree);
    return 0;
}
