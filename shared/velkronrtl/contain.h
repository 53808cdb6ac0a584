// The library's one ordered container: an intrusive AVL tree without parent links.
//
// An instance names its node record and order through a traits type:
//
//   struct MyTraits {
//     using Node = my_node;               // aligned to at least 4 bytes
//     using Key = const char*;
//     static uintptr_t& LeftWord(Node& node);
//     static uintptr_t& RightWord(Node& node);   // right child | balance in the low 2 bits
//     static Key KeyOf(const Node& node);
//     static int32_t Compare(Key key, const Node& node);  // <0, 0, >0 like strcmp
//     static constexpr uint32_t PoolBlockNodes = 32;       // 0: nodes are the caller's
//   };
//
// Balance codes: 0 left subtree higher, 1 balanced, 2 right subtree higher. Removal and
// rebalancing follow a path recorded on the way down; 64 levels hold any tree that fits in
// an address space (an AVL tree needs about 2^44 nodes to reach height 64).
#pragma once

#include "rt/base/tarvo_memory.h"

#include <cstddef>
#include <cstdint>

template <typename Traits>
struct BalancedTree
{
    using Node = typename Traits::Node;
    Node* FreeNodes; // first free run of the pool
    Node* Leftmost;
    Node* Rightmost;
    uintptr_t Root; // a link word like those in the nodes: see BalancedTreeRoot
    void* Blocks; // newest pool block
};

template <typename Traits>
typename Traits::Node* BalancedTreeRoot(const BalancedTree<Traits>* tree)
{
    return reinterpret_cast<typename Traits::Node*>(tree->Root);
}

namespace balanced_tree_detail {

constexpr int32_t kMaxDepth = 64;
constexpr uintptr_t kBalanceMask = 3;
constexpr uintptr_t kLeftHeavy = 0;
constexpr uintptr_t kBalanced = 1;
constexpr uintptr_t kRightHeavy = 2;

template <typename Traits>
struct Links
{
    using Node = typename Traits::Node;

    static Node* ToNode(uintptr_t word) { return reinterpret_cast<Node*>(word & ~kBalanceMask); }
    static Node* Left(Node* n) { return ToNode(Traits::LeftWord(*n)); }
    static Node* Right(Node* n) { return ToNode(Traits::RightWord(*n)); }
    static uintptr_t Balance(Node* n) { return Traits::RightWord(*n) & kBalanceMask; }

    // Every link word keeps its own low bits: they are the balance of the node that holds a
    // right link, and zero in left links and in the root slot.
    static void SetLink(uintptr_t* word, Node* child)
    {
        *word = (*word & kBalanceMask) | reinterpret_cast<uintptr_t>(child);
    }
    static void SetLeft(Node* n, Node* child) { Traits::LeftWord(*n) = reinterpret_cast<uintptr_t>(child); }
    static void SetRight(Node* n, Node* child) { SetLink(&Traits::RightWord(*n), child); }
    static void SetBalance(Node* n, uintptr_t balance)
    {
        uintptr_t& word = Traits::RightWord(*n);
        word = (word & ~kBalanceMask) | balance;
    }
    static void MakeLeaf(Node* n)
    {
        Traits::LeftWord(*n) = 0;
        Traits::RightWord(*n) = kBalanced;
    }
};

// One step of a recorded path: the link word that holds a node, and the side taken there.
struct PathStep
{
    uintptr_t* Link;
    int32_t WentRight;
};

// Rotations for a subtree whose left side is two levels higher. Returns true when the
// subtree's height fell by the rotation (always after an insertion; after a removal only
// when the child was not balanced).
template <typename Traits>
bool RotateFromLeft(uintptr_t* link)
{
    using L = Links<Traits>;
    auto* n = L::ToNode(*link);
    auto* child = L::Left(n);
    uintptr_t childBalance = L::Balance(child);
    if (childBalance != kRightHeavy)
    {
        L::SetLeft(n, L::Right(child));
        L::SetRight(child, n);
        if (childBalance == kBalanced)
        {
            L::SetBalance(n, kLeftHeavy);
            L::SetBalance(child, kRightHeavy);
        }
        else
        {
            L::SetBalance(n, kBalanced);
            L::SetBalance(child, kBalanced);
        }
        L::SetLink(link, child);
        return childBalance != kBalanced;
    }
    auto* grand = L::Right(child);
    uintptr_t grandBalance = L::Balance(grand);
    L::SetRight(child, L::Left(grand));
    L::SetLeft(grand, child);
    L::SetLeft(n, L::Right(grand));
    L::SetRight(grand, n);
    L::SetBalance(n, grandBalance == kLeftHeavy ? kRightHeavy : kBalanced);
    L::SetBalance(child, grandBalance == kRightHeavy ? kLeftHeavy : kBalanced);
    L::SetBalance(grand, kBalanced);
    L::SetLink(link, grand);
    return true;
}

template <typename Traits>
bool RotateFromRight(uintptr_t* link)
{
    using L = Links<Traits>;
    auto* n = L::ToNode(*link);
    auto* child = L::Right(n);
    uintptr_t childBalance = L::Balance(child);
    if (childBalance != kLeftHeavy)
    {
        L::SetRight(n, L::Left(child));
        L::SetLeft(child, n);
        if (childBalance == kBalanced)
        {
            L::SetBalance(n, kRightHeavy);
            L::SetBalance(child, kLeftHeavy);
        }
        else
        {
            L::SetBalance(n, kBalanced);
            L::SetBalance(child, kBalanced);
        }
        L::SetLink(link, child);
        return childBalance != kBalanced;
    }
    auto* grand = L::Left(child);
    uintptr_t grandBalance = L::Balance(grand);
    L::SetLeft(child, L::Right(grand));
    L::SetRight(grand, child);
    L::SetRight(n, L::Left(grand));
    L::SetLeft(grand, n);
    L::SetBalance(n, grandBalance == kRightHeavy ? kLeftHeavy : kBalanced);
    L::SetBalance(child, grandBalance == kLeftHeavy ? kRightHeavy : kBalanced);
    L::SetBalance(grand, kBalanced);
    L::SetLink(link, grand);
    return true;
}

// The grow steps return whether the subtree at link became higher.
template <typename Traits>
bool LeftGrew(uintptr_t* link)
{
    using L = Links<Traits>;
    auto* n = L::ToNode(*link);
    switch (L::Balance(n))
    {
    case kRightHeavy:
        L::SetBalance(n, kBalanced);
        return false;
    case kBalanced:
        L::SetBalance(n, kLeftHeavy);
        return true;
    default:
        RotateFromLeft<Traits>(link);
        return false;
    }
}

template <typename Traits>
bool RightGrew(uintptr_t* link)
{
    using L = Links<Traits>;
    auto* n = L::ToNode(*link);
    switch (L::Balance(n))
    {
    case kLeftHeavy:
        L::SetBalance(n, kBalanced);
        return false;
    case kBalanced:
        L::SetBalance(n, kRightHeavy);
        return true;
    default:
        RotateFromRight<Traits>(link);
        return false;
    }
}

// The shrink steps return whether the subtree at link became lower.
template <typename Traits>
bool LeftShrank(uintptr_t* link)
{
    using L = Links<Traits>;
    auto* n = L::ToNode(*link);
    switch (L::Balance(n))
    {
    case kLeftHeavy:
        L::SetBalance(n, kBalanced);
        return true;
    case kBalanced:
        L::SetBalance(n, kRightHeavy);
        return false;
    default:
        return RotateFromRight<Traits>(link);
    }
}

template <typename Traits>
bool RightShrank(uintptr_t* link)
{
    using L = Links<Traits>;
    auto* n = L::ToNode(*link);
    switch (L::Balance(n))
    {
    case kRightHeavy:
        L::SetBalance(n, kBalanced);
        return true;
    case kBalanced:
        L::SetBalance(n, kLeftHeavy);
        return false;
    default:
        return RotateFromLeft<Traits>(link);
    }
}

template <typename Traits>
void RebalanceAfterRemoval(PathStep* path, int32_t depth)
{
    while (depth-- > 0)
    {
        bool shrank = path[depth].WentRight ? RightShrank<Traits>(path[depth].Link)
                                            : LeftShrank<Traits>(path[depth].Link);
        if (!shrank)
            return;
    }
}

template <typename Traits>
uintptr_t* RootWord(BalancedTree<Traits>* tree)
{
    return &tree->Root;
}

template <typename Traits>
typename Traits::Node* Extreme(typename Traits::Node* n, bool rightmost)
{
    using L = Links<Traits>;
    if (!n)
        return nullptr;
    for (auto* next = rightmost ? L::Right(n) : L::Left(n); next; next = rightmost ? L::Right(n) : L::Left(n))
        n = next;
    return n;
}

// Finds target below n and the last node at which the way to it turned left. Equal keys
// may stand on either side of each other after rotations, so both sides are searched there.
template <typename Traits>
bool Locate(typename Traits::Node* n, typename Traits::Node* target, typename Traits::Key key,
            typename Traits::Node** lastLeftTurn)
{
    using L = Links<Traits>;
    while (n)
    {
        if (n == target)
            return true;
        int32_t order = Traits::Compare(key, *n);
        if (order == 0)
        {
            typename Traits::Node* turn = n;
            if (Locate<Traits>(L::Left(n), target, key, &turn))
            {
                *lastLeftTurn = turn;
                return true;
            }
            n = L::Right(n);
        }
        else if (order < 0)
        {
            *lastLeftTurn = n;
            n = L::Left(n);
        }
        else
        {
            n = L::Right(n);
        }
    }
    return false;
}

template <typename Traits>
struct PoolBlockHead
{
    void* Older;
    uintptr_t NodeCount;
};

template <typename Traits>
constexpr size_t PoolNodesOffset()
{
    size_t align = alignof(typename Traits::Node);
    return (sizeof(PoolBlockHead<Traits>) + align - 1) / align * align;
}

} // namespace balanced_tree_detail

// Puts a fresh block of nodes in front of the pool as one free run; false when no memory.
template <typename Traits>
bool BalancedTreeAddPoolBlock(BalancedTree<Traits>* tree)
{
    using namespace balanced_tree_detail;
    using Node = typename Traits::Node;
    static_assert(Traits::PoolBlockNodes > 0, "this instance has no node pool");
    static_assert(alignof(Node) >= 4, "the balance lives in the low two bits of a node address");
    constexpr size_t nodesOffset = PoolNodesOffset<Traits>();
    constexpr size_t alignment = alignof(Node) > alignof(void*) ? alignof(Node) : alignof(void*);
    void* block = AllocateMemory(__FILE__, __LINE__, alignment,
                                 nodesOffset + sizeof(Node) * Traits::PoolBlockNodes, 0);
    if (!block)
        return false;
    auto* head = static_cast<PoolBlockHead<Traits>*>(block);
    head->Older = tree->Blocks;
    head->NodeCount = Traits::PoolBlockNodes;
    tree->Blocks = block;
    Node* first = reinterpret_cast<Node*>(static_cast<char*>(block) + nodesOffset);
    Traits::LeftWord(*first) = Traits::PoolBlockNodes;
    Traits::RightWord(*first) = reinterpret_cast<uintptr_t>(tree->FreeNodes);
    tree->FreeNodes = first;
    return true;
}

// A node from the pool, or null when no block can be had.
template <typename Traits>
typename Traits::Node* BalancedTreeTakeNode(BalancedTree<Traits>* tree)
{
    using Node = typename Traits::Node;
    if (!tree->FreeNodes && !BalancedTreeAddPoolBlock(tree))
        return nullptr;
    Node* taken = tree->FreeNodes;
    uintptr_t runLength = Traits::LeftWord(*taken);
    uintptr_t nextRun = Traits::RightWord(*taken);
    if (runLength < 2)
    {
        tree->FreeNodes = reinterpret_cast<Node*>(nextRun);
    }
    else
    {
        Node* rest = taken + 1;
        Traits::LeftWord(*rest) = runLength - 1;
        Traits::RightWord(*rest) = nextRun;
        tree->FreeNodes = rest;
    }
    return taken;
}

// Frees every pool block and clears the whole header.
template <typename Traits>
void BalancedTreeFreeBlocks(BalancedTree<Traits>* tree)
{
    using namespace balanced_tree_detail;
    for (void* block = tree->Blocks; block;)
    {
        void* older = static_cast<PoolBlockHead<Traits>*>(block)->Older;
        DeallocateMemory(__FILE__, __LINE__, block);
        block = older;
    }
    *tree = BalancedTree<Traits>{};
}

// Links a node whose key fields are set; an equal key goes after the existing ones.
template <typename Traits>
void BalancedTreeInsert(BalancedTree<Traits>* tree, typename Traits::Node* node)
{
    using namespace balanced_tree_detail;
    using L = Links<Traits>;
    L::MakeLeaf(node);
    if (!tree->Root)
    {
        tree->Root = reinterpret_cast<uintptr_t>(node);
        tree->Leftmost = tree->Rightmost = node;
        return;
    }
    PathStep path[kMaxDepth];
    int32_t depth = 0;
    bool turnedLeft = false;
    bool turnedRight = false;
    typename Traits::Key key = Traits::KeyOf(*node);
    uintptr_t* link = RootWord(tree);
    for (;;)
    {
        auto* n = L::ToNode(*link);
        bool right = Traits::Compare(key, *n) >= 0;
        (right ? turnedRight : turnedLeft) = true;
        path[depth++] = PathStep{link, right};
        uintptr_t* child = right ? &Traits::RightWord(*n) : &Traits::LeftWord(*n);
        if (!L::ToNode(*child))
        {
            L::SetLink(child, node);
            break;
        }
        link = child;
    }
    if (!turnedRight)
        tree->Leftmost = node;
    if (!turnedLeft)
        tree->Rightmost = node;
    while (depth-- > 0)
    {
        bool grew = path[depth].WentRight ? RightGrew<Traits>(path[depth].Link)
                                          : LeftGrew<Traits>(path[depth].Link);
        if (!grew)
            break;
    }
}

// The first node met on the search path whose key compares equal, or null.
template <typename Traits>
typename Traits::Node* BalancedTreeFind(BalancedTree<Traits>* tree, typename Traits::Key key)
{
    using L = balanced_tree_detail::Links<Traits>;
    auto* n = BalancedTreeRoot(tree);
    while (n)
    {
        int32_t order = Traits::Compare(key, *n);
        if (order == 0)
            return n;
        n = order < 0 ? L::Left(n) : L::Right(n);
    }
    return nullptr;
}

// The in-order successor, or null after the last node.
template <typename Traits>
typename Traits::Node* BalancedTreeNext(BalancedTree<Traits>* tree, typename Traits::Node* node)
{
    using namespace balanced_tree_detail;
    using L = Links<Traits>;
    if (auto* right = L::Right(node))
        return Extreme<Traits>(right, false);
    typename Traits::Node* lastLeftTurn = nullptr;
    if (!Locate<Traits>(BalancedTreeRoot(tree), node, Traits::KeyOf(*node), &lastLeftTurn))
        return nullptr;
    return lastLeftTurn;
}

namespace balanced_tree_detail {

// Unlinks the leftmost (or rightmost) node; its only possible child is a leaf.
template <typename Traits>
void RemoveExtreme(BalancedTree<Traits>* tree, bool rightmost)
{
    using L = Links<Traits>;
    if (!tree->Root)
        return;
    PathStep path[kMaxDepth];
    int32_t depth = 0;
    uintptr_t* link = RootWord(tree);
    auto* n = L::ToNode(*link);
    for (auto* next = rightmost ? L::Right(n) : L::Left(n); next; next = rightmost ? L::Right(n) : L::Left(n))
    {
        path[depth++] = PathStep{link, rightmost};
        link = rightmost ? &Traits::RightWord(*n) : &Traits::LeftWord(*n);
        n = next;
    }
    auto* child = rightmost ? L::Left(n) : L::Right(n);
    L::SetLink(link, child);
    auto* replacement = child ? child : depth > 0 ? L::ToNode(*path[depth - 1].Link) : nullptr;
    (rightmost ? tree->Rightmost : tree->Leftmost) = replacement;
    if (!tree->Root)
        tree->Leftmost = tree->Rightmost = nullptr;
    RebalanceAfterRemoval<Traits>(path, depth);
}

} // namespace balanced_tree_detail

template <typename Traits>
void BalancedTreeRemoveLeftmost(BalancedTree<Traits>* tree)
{
    balanced_tree_detail::RemoveExtreme(tree, false);
}

template <typename Traits>
void BalancedTreeRemoveRightmost(BalancedTree<Traits>* tree)
{
    balanced_tree_detail::RemoveExtreme(tree, true);
}

// Unlinks the first node found with that key; nothing happens when there is none.
template <typename Traits>
void BalancedTreeRemove(BalancedTree<Traits>* tree, typename Traits::Key key)
{
    using namespace balanced_tree_detail;
    using L = Links<Traits>;
    PathStep path[kMaxDepth];
    int32_t depth = 0;
    uintptr_t* link = RootWord(tree);
    typename Traits::Node* n = BalancedTreeRoot(tree);
    for (;;)
    {
        if (!n)
            return;
        int32_t order = Traits::Compare(key, *n);
        if (order == 0)
            break;
        path[depth++] = PathStep{link, order > 0};
        link = order > 0 ? &Traits::RightWord(*n) : &Traits::LeftWord(*n);
        n = order > 0 ? L::Right(n) : L::Left(n);
    }
    auto* left = L::Left(n);
    auto* right = L::Right(n);
    if (!left || !right)
    {
        L::SetLink(link, left ? left : right);
    }
    else
    {
        // The leftmost node of the right subtree takes n's place, links and balance.
        int32_t nodeStep = depth;
        path[depth++] = PathStep{link, 1};
        uintptr_t* successorLink = &Traits::RightWord(*n);
        auto* successor = right;
        while (auto* smaller = L::Left(successor))
        {
            path[depth++] = PathStep{successorLink, 0};
            successorLink = &Traits::LeftWord(*successor);
            successor = smaller;
        }
        if (successor != right)
        {
            L::SetLink(successorLink, L::Right(successor));
            Traits::RightWord(*successor) = Traits::RightWord(*n);
            // The step below n recorded n's own right link, which is now the successor's.
            path[nodeStep + 1].Link = &Traits::RightWord(*successor);
        }
        else
        {
            L::SetBalance(successor, L::Balance(n));
        }
        L::SetLeft(successor, left);
        L::SetLink(link, successor);
    }
    // Rotations keep the order, so the extremes can be found before rebalancing. Callers
    // remove inner nodes only, but a stale extreme would point at an unlinked node.
    if (n == tree->Leftmost)
        tree->Leftmost = Extreme<Traits>(BalancedTreeRoot(tree), false);
    if (n == tree->Rightmost)
        tree->Rightmost = Extreme<Traits>(BalancedTreeRoot(tree), true);
    RebalanceAfterRemoval<Traits>(path, depth);
}
