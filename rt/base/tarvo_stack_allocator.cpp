/*
 * Stores equally sized units in a chain of fixed-size blocks, so units keep their addresses while
 * the stack grows. Pushing fills the newest block and chains another when it is full; popping
 * takes units off the newest end and frees blocks that become empty. Every block below the newest
 * is therefore full, and unit indices run without gaps. An indexed allocator also keeps an array
 * of block pointers, which finds a unit by division instead of a walk and limits the number of
 * blocks.
 */
#include "rt/base/tarvo_stack_allocator.h"

#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"

#include <cstddef>
#include <cstring>

namespace {

uint8_t* UnitIn(const StackAllocator* allocator, const StackAllocatorBlock* block, int32_t position)
{
    // Both factors are widened first, so the offset is not computed in 32 bits.
    return block->Units + static_cast<size_t>(position) * static_cast<size_t>(allocator->UnitBytes);
}

StackAllocatorBlock* NewBlock(StackAllocator* allocator)
{
    // The index has a fixed number of slots; once they are used up no block is allocated.
    if (allocator->BlockIndex && allocator->IndexedBlocks >= allocator->BlockLimit)
        return nullptr;
    StackAllocatorBlock* block = nullptr;
    AggrBlockBuilder builder;
    AggrBlockInit(&builder, __FILE__, __LINE__);
    AggrBlockSetAlignment(&builder, alignof(StackAllocatorBlock));
    uint64_t head = AggrBlockAddArray(&builder, &block, sizeof(StackAllocatorBlock));
    // The units share the block record's allocation, so freeing the block frees them too.
    AggrBlockAddMemberArray(&builder, head, offsetof(StackAllocatorBlock, Units),
                            static_cast<uint64_t>(allocator->BlockUnits) *
                                static_cast<uint64_t>(allocator->UnitBytes));
    if (!AggrBlockAllocate(&builder, __FILE__, __LINE__, MemoryUsageStack))
        return nullptr;
    block->UsedUnits = 0;
    // The older blocks are full at this point, so the current unit count is the index of this
    // block's first unit.
    block->FirstIndex = allocator->UnitCount;
    block->Previous = allocator->Newest;
    allocator->Newest = block;
    if (allocator->BlockIndex)
        allocator->BlockIndex[allocator->IndexedBlocks++] = block;
    return block;
}

// Leaves `UnitCount` alone; the callers adjust it.
void FreeNewestBlock(StackAllocator* allocator)
{
    StackAllocatorBlock* block = allocator->Newest;
    allocator->Newest = block->Previous;
    if (allocator->BlockIndex)
        allocator->BlockIndex[--allocator->IndexedBlocks] = nullptr;
    TARVO_DEALLOCATE(block);
}

} // namespace

bool StackAllocatorInit(StackAllocator* allocator, int32_t unitBytes, int32_t blockUnits)
{
    if (!allocator || unitBytes < 1 || blockUnits < 1)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryStackAllocator);
        return false;
    }
    *allocator = StackAllocator{unitBytes, blockUnits, 0, nullptr, -1, -1, -1, nullptr};
    return true;
}

bool StackAllocatorInitIndexed(StackAllocator* allocator, int32_t unitBytes, int32_t blockUnits,
                               int32_t maximumUnits)
{
    if (!allocator)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryStackAllocator);
        return false;
    }
    *allocator = StackAllocator{};
    if (unitBytes < 1 || blockUnits < 1 || maximumUnits < 0)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryStackAllocator);
        return false;
    }
    // Rounds up without forming a sum that could overflow: 10 units in blocks of 4 give 2 + 1 = 3
    // blocks. The limit is in whole blocks, so those 3 accept 12 units.
    int32_t blockLimit = maximumUnits / blockUnits + (maximumUnits % blockUnits != 0);
    // An index of no blocks still marks the allocator as indexed, so that it takes no push.
    auto* index = static_cast<StackAllocatorBlock**>(
        TARVO_ALLOCATE(alignof(StackAllocatorBlock*),
                       sizeof(StackAllocatorBlock*) * static_cast<uint64_t>(blockLimit), MemoryUsageWorking));
    if (!index)
        return false;
    if (blockLimit > 0)
        std::memset(index, 0, sizeof(StackAllocatorBlock*) * static_cast<size_t>(blockLimit));
    *allocator = StackAllocator{unitBytes, blockUnits, 0, nullptr, maximumUnits, 0, blockLimit, index};
    return true;
}

int32_t StackAllocatorUnitCount(const StackAllocator* allocator) { return allocator->UnitCount; }

void* StackAllocatorPush(StackAllocator* allocator, int32_t* index)
{
    StackAllocatorBlock* block = allocator->Newest;
    // After a pop the newest block may be partly used, and it is filled again before another is
    // added.
    if (!block || block->UsedUnits == allocator->BlockUnits)
        block = NewBlock(allocator);
    if (!block)
    {
        if (index)
            *index = -1;
        return nullptr;
    }
    void* unit = UnitIn(allocator, block, block->UsedUnits);
    ++block->UsedUnits;
    // The index is the count before this push, so the first unit gets 0.
    if (index)
        *index = allocator->UnitCount;
    ++allocator->UnitCount;
    return unit;
}

// Pushes one unit at a time, so a run may span blocks and need not be contiguous in memory. If a
// push fails part way, the units already pushed stay and `firstIndex` still names the first of
// them.
bool StackAllocatorPushMany(StackAllocator* allocator, int32_t count, int32_t* firstIndex,
                            const void* templateUnit)
{
    if (firstIndex)
        *firstIndex = -1;
    if (count <= 0)
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t index;
        void* unit = StackAllocatorPush(allocator, &index);
        if (!unit)
            return false;
        if (i == 0 && firstIndex)
            *firstIndex = index;
        // Without a template the new units are left unwritten.
        if (templateUnit)
            std::memcpy(unit, templateUnit, static_cast<size_t>(allocator->UnitBytes));
    }
    return true;
}

// The index is not checked and must lie between 0 and the unit count less one.
void* StackAllocatorAt(const StackAllocator* allocator, int32_t index)
{
    if (allocator->BlockIndex)
    {
        // With blocks of 4, index 9 is position 1 of block 2.
        const StackAllocatorBlock* block = allocator->BlockIndex[index / allocator->BlockUnits];
        return UnitIn(allocator, block, index % allocator->BlockUnits);
    }
    const StackAllocatorBlock* block = allocator->Newest;
    // Blocks starting at 0, 4 and 8 are tried newest first: index 5 passes the one at 8 and stops
    // at the one at 4, position 1. Recent units are thus found soonest.
    while (block->FirstIndex > index)
        block = block->Previous;
    return UnitIn(allocator, block, index - block->FirstIndex);
}

void StackAllocatorPop(StackAllocator* allocator, int32_t count)
{
    // With blocks holding 4, 4 and 2 units, popping 5 frees the newest and leaves 3 to pop; the
    // next block holds more than that, so it stays with 1 unit. A count above the total empties
    // the stack.
    while (allocator->Newest && allocator->Newest->UsedUnits <= count)
    {
        allocator->UnitCount -= allocator->Newest->UsedUnits;
        count -= allocator->Newest->UsedUnits;
        FreeNewestBlock(allocator);
    }
    if (allocator->Newest && count > 0)
    {
        allocator->Newest->UsedUnits -= count;
        allocator->UnitCount -= count;
    }
}

void StackAllocatorCopyOut(const StackAllocator* allocator, void* destination)
{
    auto* out = static_cast<uint8_t*>(destination);
    size_t unitBytes = static_cast<size_t>(allocator->UnitBytes);
    // The walk runs from newest to oldest, but each block is placed by its first index, so the
    // output is in push order. The destination needs room for `UnitCount` units.
    for (const StackAllocatorBlock* block = allocator->Newest; block; block = block->Previous)
        std::memcpy(out + static_cast<size_t>(block->FirstIndex) * unitBytes, block->Units,
                    static_cast<size_t>(block->UsedUnits) * unitBytes);
}

void StackAllocatorRelease(StackAllocator* allocator)
{
    // Blocks go before the index, because freeing a block clears its slot there.
    while (allocator->Newest)
        FreeNewestBlock(allocator);
    allocator->UnitCount = 0;
    TARVO_DEALLOCATE(allocator->BlockIndex);
    allocator->BlockIndex = nullptr;
    allocator->IndexedBlocks = allocator->BlockLimit >= 0 ? 0 : -1;
}
