// Inserts and the three removals of the tree, driven by the input and checked against a
// multiset: the same keys in order, balances that match the heights, and the extremes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <set>
#include <vector>

#include "tests/rt/int_tree.h"

namespace {

using L = balanced_tree_detail::Links<IntTreeTraits>;

// Aborts instead of using assert, so the checks also hold in builds that define NDEBUG.
void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// Works bottom-up, so both subtrees are verified before their parent. The stored balance is the
// height difference shifted by one: a leaf must hold 1, and a node with only a right leaf holds 1
// - 0 + 1 = 2.
int32_t Height(IntTreeNode* n)
{
    if (!n)
        return 0;
    int32_t left = Height(L::Left(n));
    int32_t right = Height(L::Right(n));
    Require(static_cast<int32_t>(L::Balance(n)) == right - left + 1);
    return 1 + std::max(left, right);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BalancedTree<IntTreeTraits> tree{};
    std::multiset<int32_t> model;
    // Each step takes two bytes, operation then key; an odd last byte is ignored.
    for (size_t i = 0; i + 1 < size; i += 2)
    {
        // Just 64 distinct keys, so duplicates and successful removals come up often.
        int32_t key = data[i + 1] % 64;
        switch (data[i] % 5)
        {
        case 0:
        case 1: {
            IntTreeNode* node = BalancedTreeTakeNode(&tree);
            node->Key = key;
            BalancedTreeInsert(&tree, node);
            model.insert(key);
            break;
        }
        case 2:
            BalancedTreeRemove(&tree, key);
            // Erasing through an iterator drops one copy; erasing by key would drop all its
            // duplicates.
            if (model.count(key))
                model.erase(model.find(key));
            break;
        case 3:
            // Runs on an empty tree too; only the model needs the guard.
            BalancedTreeRemoveLeftmost(&tree);
            if (!model.empty())
                model.erase(model.begin());
            break;
        default:
            BalancedTreeRemoveRightmost(&tree);
            if (!model.empty())
                model.erase(std::prev(model.end()));
            break;
        }
        // Called for its checks; the height itself is not needed.
        Height(BalancedTreeRoot(&tree));
        std::vector<int32_t> keys;
        for (IntTreeNode* n = tree.Leftmost; n; n = BalancedTreeNext(&tree, n))
            keys.push_back(n->Key);
        Require(std::equal(keys.begin(), keys.end(), model.begin(), model.end()));
        Require(model.empty() ? tree.Rightmost == nullptr : tree.Rightmost->Key == *model.rbegin());
    }
    BalancedTreeFreeBlocks(&tree);
    return 0;
}
