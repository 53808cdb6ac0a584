/*
 * Keeps pointer pairs in a balanced tree ordered by key address, with nodes taken from the tree's
 * pool. Lookups and replacements search the tree, while a plain add goes straight to insertion. A
 * cursor is a separate allocation that holds its current node and steps through the tree in order.
 */
#include "rt/base/tarvo_pointer_hash_internal.h"

#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"

PointerHash* PointerHashCreate()
{
    auto* hash = static_cast<PointerHash*>(
        TARVO_ALLOCATE(alignof(PointerHash), sizeof(PointerHash), MemoryUsageGeneral));
    if (!hash)
        return nullptr;
    // The record must hold an empty tree before the first pool block is added to it.
    hash->Tree = BalancedTree<PointerHashTraits>{};
    // Without its first block the hash is given up, so the caller gets either a hash with a block
    // or null.
    if (!BalancedTreeAddPoolBlock(&hash->Tree))
    {
        TARVO_DEALLOCATE(hash);
        return nullptr;
    }
    return hash;
}

void PointerHashDestroy(PointerHash* hash)
{
    if (!hash)
        return;
    // The blocks go first, since the tree that leads to them lies inside the record freed next.
    BalancedTreeFreeBlocks(&hash->Tree);
    TARVO_DEALLOCATE(hash);
}

bool PointerHashAdd(PointerHash* hash, const void* key, void* data)
{
    if (!hash)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryPointerHash);
        return false;
    }
    PointerHashNode* node = BalancedTreeTakeNode(&hash->Tree);
    if (!node)
    {
        TARVO_LOG_ERROR(LogCategoryPointerHash, "Out of space in pointer hash table");
        return false;
    }
    // The key has to be in place before the insert, which orders nodes by it.
    node->Key = key;
    node->Data = data;
    BalancedTreeInsert(&hash->Tree, node);
    return true;
}

bool PointerHashSet(PointerHash* hash, const void* key, void* data)
{
    if (!hash)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryPointerHash);
        return false;
    }
    // When several entries share the key, one has its data replaced and the others keep theirs.
    if (PointerHashNode* found = BalancedTreeFind(&hash->Tree, key))
    {
        found->Data = data;
        return true;
    }
    return PointerHashAdd(hash, key, data);
}

bool PointerHashFind(PointerHash* hash, const void* key, void** data)
{
    if (!hash || !data)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryPointerHash);
        if (data)
            *data = nullptr;
        return false;
    }
    PointerHashNode* found = BalancedTreeFind(&hash->Tree, key);
    *data = found ? found->Data : nullptr;
    // The result tells a stored null from an absent key; `data` is null in both cases.
    return found != nullptr;
}

PointerHashCursor* PointerHashCursorOpen(PointerHash* hash)
{
    // Null also comes back for a null hash or a failed allocation, not just for an empty hash.
    if (!hash || !hash->Tree.Leftmost)
        return nullptr;
    auto* cursor = static_cast<PointerHashCursor*>(
        TARVO_ALLOCATE(alignof(PointerHashCursor), sizeof(PointerHashCursor), MemoryUsageGeneral));
    if (!cursor)
        return nullptr;
    cursor->Node = hash->Tree.Leftmost;
    return cursor;
}

void PointerHashCursorNext(PointerHash* hash, PointerHashCursor* cursor)
{
    if (!hash || !cursor || !cursor->Node)
        return;
    cursor->Node = BalancedTreeNext(&hash->Tree, cursor->Node);
}

bool PointerHashCursorValid(PointerHash*, const PointerHashCursor* cursor) { return cursor && cursor->Node; }

void* PointerHashCursorData(const PointerHashCursor* cursor)
{
    if (!cursor || !cursor->Node)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryPointerHash);
        return nullptr;
    }
    return cursor->Node->Data;
}

// The hash keeps no list of its cursors, so each one opened has to be closed by its user.
void PointerHashCursorClose(PointerHash*, PointerHashCursor* cursor)
{
    if (cursor)
        TARVO_DEALLOCATE(cursor);
}
