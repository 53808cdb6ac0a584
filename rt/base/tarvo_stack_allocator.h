// A growable array of fixed-size units in a chain of blocks: units never move once handed
// out, are pushed and popped at the end, addressed by index and copied out in order.
#pragma once

#include <cstdint>

// One allocation: this head, then BlockUnits units.
struct StackAllocatorBlock
{
    int32_t UsedUnits;
    uint8_t* Units;
    int32_t FirstIndex;
    StackAllocatorBlock* Previous; // the next older block
};

struct StackAllocator
{
    int32_t UnitBytes;
    int32_t BlockUnits;
    int32_t UnitCount;
    StackAllocatorBlock* Newest;
    int32_t UnitLimit; // -1 without a block index
    int32_t IndexedBlocks; // -1 without a block index
    int32_t BlockLimit; // -1 without a block index
    StackAllocatorBlock** BlockIndex;
};

bool StackAllocatorInit(StackAllocator* allocator, int32_t unitBytes, int32_t blockUnits);
// With a block index: At is one look-up, and pushes fail past maximumUnits (rounded up to
// whole blocks).
bool StackAllocatorInitIndexed(StackAllocator* allocator, int32_t unitBytes, int32_t blockUnits,
                               int32_t maximumUnits);
int32_t StackAllocatorUnitCount(const StackAllocator* allocator);
// An uninitialised unit, or null with index -1.
void* StackAllocatorPush(StackAllocator* allocator, int32_t* index);
// False for a count below 1 (first index -1) or when a push fails; units pushed stay.
bool StackAllocatorPushMany(StackAllocator* allocator, int32_t count, int32_t* firstIndex,
                            const void* templateUnit);
// No bounds test: 0 <= index < UnitCount.
void* StackAllocatorAt(const StackAllocator* allocator, int32_t index);
// The same for an allocator with a block index whose blocks hold 2^blockShift units, inline and
// without a division, for loops that address units one by one.
inline void* StackAllocatorIndexedAt(const StackAllocator* allocator, int32_t index, int32_t blockShift)
{
    const StackAllocatorBlock* block = allocator->BlockIndex[index >> blockShift];
    int32_t position = index & ((int32_t{1} << blockShift) - 1);
    return block->Units + static_cast<uint64_t>(position) * static_cast<uint64_t>(allocator->UnitBytes);
}
void StackAllocatorPop(StackAllocator* allocator, int32_t count);
// UnitCount × UnitBytes bytes, in index order.
void StackAllocatorCopyOut(const StackAllocator* allocator, void* destination);
// Frees every block and the index; the record may be initialised again.
void StackAllocatorRelease(StackAllocator* allocator);
