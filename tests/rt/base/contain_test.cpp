/*
 * Checks an AVL tree whose nodes carry their own links and come either from the tree's blocks or
 * from the caller. The tests insert and remove nodes, then walk the links to confirm key order,
 * stored balances and height, with std::map as the model for random operations. The tree also
 * keeps its leftmost and rightmost nodes, which must stay right through each change. Trees that
 * took nodes from their blocks end with BalancedTreeFreeBlocks; caller-owned nodes need no such
 * call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "int_tree.h"

namespace {

using Tree = BalancedTree<IntTreeTraits>;
using L = balanced_tree_detail::Links<IntTreeTraits>;

// The height of the subtree, checking order, the stored balances and the AVL bound at
// every node on the way.
int32_t CheckedHeight(IntTreeNode* n, int64_t low, int64_t high)
{
    if (!n)
        return 0;
    // The bounds are inclusive, so equal keys are accepted on either side of a node.
    EXPECT_GE(n->Key, low);
    EXPECT_LE(n->Key, high);
    int32_t left = CheckedHeight(L::Left(n), low, n->Key);
    int32_t right = CheckedHeight(L::Right(n), n->Key, high);
    EXPECT_LE(std::abs(left - right), 1);
    // The balance is stored with 1 added: 0 means the left side is taller, 1 even and 2 the right
    // side taller. A leaf has two empty sides of height 0 and so stores 1.
    EXPECT_EQ(static_cast<int32_t>(L::Balance(n)), right - left + 1) << "balance at " << n->Key;
    return 1 + std::max(left, right);
}

std::vector<int32_t> InOrder(Tree* tree)
{
    std::vector<int32_t> keys;
    for (IntTreeNode* n = tree->Leftmost; n; n = BalancedTreeNext(tree, n))
        keys.push_back(n->Key);
    return keys;
}

double HeightBound(size_t count) { return 1.4405 * std::log2(static_cast<double>(count) + 2) - 0.3277; }

} // namespace

TEST(BalancedTree, AscendingInsertsStayBalanced)
{
    Tree tree{};
    // Rising keys would turn a tree without rotations into a chain 1000 levels deep.
    for (int32_t key = 1; key <= 1000; ++key)
    {
        IntTreeNode* node = BalancedTreeTakeNode(&tree);
        ASSERT_NE(node, nullptr);
        node->Key = key;
        BalancedTreeInsert(&tree, node);
    }
    int32_t height = CheckedHeight(BalancedTreeRoot(&tree), INT32_MIN, INT32_MAX);
    EXPECT_LE(height, HeightBound(1000));
    EXPECT_EQ(tree.Leftmost->Key, 1);
    EXPECT_EQ(tree.Rightmost->Key, 1000);
    EXPECT_EQ(BalancedTreeFind(&tree, 500)->Key, 500);
    EXPECT_EQ(BalancedTreeFind(&tree, 1001), nullptr);
    BalancedTreeFreeBlocks(&tree);
    EXPECT_EQ(tree.Root, 0u);
    EXPECT_EQ(tree.Blocks, nullptr);
}

TEST(BalancedTree, RandomInsertsAndRemovalsMatchStdMap)
{
    // The fixed seed gives the same sequence on each run, so a failing step can be repeated.
    std::mt19937 random(99);
    Tree tree{};
    std::map<int32_t, IntTreeNode*> reference;
    for (int step = 0; step < 20000; ++step)
    {
        int32_t key = static_cast<int32_t>(random() % 3000);
        uint32_t action = random() % 10;
        // An action below 6 whose key is already present falls through to the removal branch, so
        // equal keys never enter the tree and the map can model it.
        if (action < 6 && !reference.count(key))
        {
            IntTreeNode* node = BalancedTreeTakeNode(&tree);
            node->Key = key;
            BalancedTreeInsert(&tree, node);
            reference[key] = node;
        }
        else if (action < 8 && !reference.empty())
        {
            // Takes the next key at or above the random one, wrapping to the smallest, so the
            // removal always names a key that exists.
            auto it = reference.lower_bound(key);
            if (it == reference.end())
                it = reference.begin();
            // The tree goes first because erasing the map entry invalidates the iterator that
            // holds the key.
            BalancedTreeRemove(&tree, it->first);
            reference.erase(it);
        }
        else if (action == 8 && !reference.empty())
        {
            EXPECT_EQ(tree.Leftmost, reference.begin()->second);
            BalancedTreeRemoveLeftmost(&tree);
            reference.erase(reference.begin());
        }
        else if (!reference.empty())
        {
            EXPECT_EQ(tree.Rightmost, std::prev(reference.end())->second);
            BalancedTreeRemoveRightmost(&tree);
            reference.erase(std::prev(reference.end()));
        }
        // A full walk at each step would be slow, so it runs every 500 steps, and also whenever
        // fewer than 4 nodes are left, where the root and both ends change most often.
        if (step % 500 == 0 || reference.size() < 4)
        {
            int32_t height = CheckedHeight(BalancedTreeRoot(&tree), INT32_MIN, INT32_MAX);
            EXPECT_LE(height, HeightBound(reference.size()) + 1e-9);
            std::vector<int32_t> expected;
            for (auto& entry : reference)
                expected.push_back(entry.first);
            ASSERT_EQ(InOrder(&tree), expected) << "after step " << step;
            EXPECT_EQ(tree.Leftmost, reference.empty() ? nullptr : reference.begin()->second);
            EXPECT_EQ(tree.Rightmost, reference.empty() ? nullptr : std::prev(reference.end())->second);
        }
    }
    BalancedTreeFreeBlocks(&tree);
}

TEST(BalancedTree, RemovingTheOnlyNodeEmptiesTheTree)
{
    // Removing from either end must clear the root and the opposite end as well.
    for (bool rightmost : {false, true})
    {
        Tree tree{};
        IntTreeNode node{7, 0, 0};
        BalancedTreeInsert(&tree, &node);
        if (rightmost)
            BalancedTreeRemoveRightmost(&tree);
        else
            BalancedTreeRemoveLeftmost(&tree);
        EXPECT_EQ(tree.Root, 0u);
        EXPECT_EQ(tree.Leftmost, nullptr);
        EXPECT_EQ(tree.Rightmost, nullptr);
    }
}

TEST(BalancedTree, SuccessorVisitsEveryEqualKey)
{
    // Equal keys end up on both sides of each other once rotations have run.
    Tree tree{};
    // The tree links to these elements in place, so the vector gets its full size first and must
    // not grow afterwards.
    std::vector<IntTreeNode> nodes(200);
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        // 200 nodes share 5 keys, 40 nodes to each.
        nodes[i].Key = static_cast<int32_t>(i % 5);
        BalancedTreeInsert(&tree, &nodes[i]);
    }
    std::vector<IntTreeNode*> seen;
    for (IntTreeNode* n = tree.Leftmost; n; n = BalancedTreeNext(&tree, n))
        seen.push_back(n);
    ASSERT_EQ(seen.size(), nodes.size());
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_LE(seen[i - 1]->Key, seen[i]->Key);
    // Sorting by address brings repeats together. With 200 visits and no repeats, each node was
    // visited exactly once.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}
