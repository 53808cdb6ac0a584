/*
 * Interns texts by looking in a balanced tree first; only a text not found there is copied into a
 * chain of text blocks and given a tree node that points at the copy. The tree therefore refers to
 * the table's own storage and not to the caller's buffer. Text blocks and node blocks are separate
 * allocations, and both live until StringTableDestroy. The table takes no lock of its own, so
 * threads that share one must take turns.
 */
#include "rt/base/tarvo_string_table_internal.h"

#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_string.h"

#include <cstddef>
#include <cstring>

namespace {

// The NUL counts: a text of 3999 characters still goes into an ordinary block, one of 4000 gets
// its own.
constexpr int32_t kTextBlockSize = 4000;

StringTextBlock* NewTextBlock(uint64_t bytes)
{
    StringTextBlock* block = nullptr;
    AggrBlockBuilder builder;
    AggrBlockInit(&builder, __FILE__, __LINE__);
    AggrBlockSetAlignment(&builder, alignof(StringTextBlock));
    uint64_t head = AggrBlockAddArray(&builder, &block, sizeof(StringTextBlock));
    // Base is set to a text area inside the same allocation as the head, so freeing the block
    // frees its text as well.
    AggrBlockAddMemberArray(&builder, head, offsetof(StringTextBlock, Base), bytes);
    if (!AggrBlockAllocate(&builder, __FILE__, __LINE__, MemoryUsageGeneral))
        return nullptr;
    block->Cursor = block->Base;
    block->Next = nullptr;
    return block;
}

// A text longer than a block gets one of its own behind the head, so that the head keeps
// serving short texts; otherwise a head without room is replaced and its rest left unused.
char* StoreCopy(StringTable* table, const char* text)
{
    size_t length = std::strlen(text);
    uint64_t needed = static_cast<uint64_t>(length) + 1;
    char* at;
    if (needed > static_cast<uint64_t>(table->BlockSize))
    {
        StringTextBlock* own = NewTextBlock(needed);
        if (!own)
            return nullptr;
        if (table->Head)
        {
            // Linked into the same chain, so that StringTableDestroy reaches it without a second
            // list.
            own->Next = table->Head->Next;
            table->Head->Next = own;
        }
        else
        {
            table->Head = own;
        }
        at = own->Base;
        own->Cursor = own->Base + needed;
    }
    else
    {
        StringTextBlock* head = table->Head;
        if (!head || static_cast<uint64_t>(table->BlockSize - (head->Cursor - head->Base)) < needed)
        {
            head = NewTextBlock(static_cast<uint64_t>(table->BlockSize));
            if (!head)
                return nullptr;
            head->Next = table->Head;
            table->Head = head;
        }
        at = head->Cursor;
        head->Cursor += needed;
    }
    std::memcpy(at, text, length + 1);
    return at;
}

} // namespace

// The order is case-sensitive, so "Hip" and "hip" are stored as two texts.
int32_t StringTableTraits::Compare(Key key, const Node& node) { return CompareStrings(key, node.Text); }

StringTable* StringTableCreate()
{
    auto* table = static_cast<StringTable*>(
        TARVO_ALLOCATE(alignof(StringTable), sizeof(StringTable), MemoryUsageGeneral));
    if (!table)
        return nullptr;
    // The allocation is raw memory, so the tree must be made empty before a pool block is added to
    // it.
    table->Tree = BalancedTree<StringTableTraits>{};
    table->BlockSize = kTextBlockSize;
    table->Head = nullptr;
    // Without a first node block the pool stays empty, and the next insertion tries again.
    BalancedTreeAddPoolBlock(&table->Tree);
    return table;
}

const char* StringTableIntern(StringTable* table, const char* text)
{
    if (!table || !text)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryStringTable);
        return nullptr;
    }
    if (StringTableNode* found = BalancedTreeFind(&table->Tree, text))
        return found->Text;
    // Copied before a node is taken, so a failed copy leaves the tree and its node pool as they
    // were.
    char* copy = StoreCopy(table, text);
    if (!copy)
        return nullptr;
    StringTableNode* node = BalancedTreeTakeNode(&table->Tree);
    // Without a node the copy is still good; it only is not found again.
    if (!node)
        return copy;
    // Must be set before the insertion, because the tree reads the node's key from Text.
    node->Text = copy;
    BalancedTreeInsert(&table->Tree, node);
    return copy;
}

void StringTableDestroy(StringTable* table)
{
    if (!table)
        return;
    for (StringTextBlock* block = table->Head; block;)
    {
        // Read before the block is freed, since the link lies inside it.
        StringTextBlock* next = block->Next;
        TARVO_DEALLOCATE(block);
        block = next;
    }
    // The tree's record is part of the table, so its node blocks have to go before the table does.
    BalancedTreeFreeBlocks(&table->Tree);
    TARVO_DEALLOCATE(table);
}
