/*
 * Packs several arrays into one block in two phases. Each Add call aligns the running TotalSize,
 * reserves its bytes there and records a unit that says where the address and count belong;
 * allocating or placing the block then runs Finish, which writes them. AggrBlockInit comes first,
 * and the alignment is best set before any declaration, since offsets already handed out are not
 * recomputed. A refusal sticks in the builder, so a caller can make all its declarations and test
 * just the final pointer.
 */
#include "rt/base/tarvo_aggr_block.h"

#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/base/tarvo_memory_operations.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// No block may come near the end of the address space: the allocator adds its header and
// alignment to the size, and 32-bit builds must not wrap either.
constexpr uint64_t kLargestBlock = static_cast<uint64_t>(PTRDIFF_MAX) / 2;

// The line is passed in because __LINE__ used here would name this helper for each refusal.
void Refuse(AggrBlockBuilder* builder, int32_t line)
{
    EmitLogMessage(LogSeverityError, LogCategoryMemory, __FILE__, line, TARVO_PARAMETER_CHECK_TEXT);
    builder->Refused = 1;
}

// Claims room for one more unit of `bytes`; null (and the builder refused) when it cannot.
AggrBlockUnit* NextUnit(AggrBlockBuilder* builder, uint64_t bytes, uint64_t* offset)
{
    *offset = 0;
    if (builder->Refused)
        return nullptr;
    if (builder->UnitCount >= AggrBlockUnitLimit)
    {
        Refuse(builder, __LINE__);
        return nullptr;
    }
    // With a total of 10 and alignment 4 the unit starts at 12; 8 bytes then bring the total to
    // 20.
    uint64_t start = AlignUp(builder->TotalSize, builder->Alignment);
    // `start` is tested first so that the subtraction cannot wrap below zero.
    if (start > kLargestBlock || bytes > kLargestBlock - start)
    {
        Refuse(builder, __LINE__);
        return nullptr;
    }
    // Changed after all the checks, so a refused unit leaves the layout as it was.
    builder->TotalSize = start + bytes;
    AggrBlockUnit* unit = &builder->Units[builder->UnitCount++];
    *unit = AggrBlockUnit{nullptr, 0, start, AggrBlockNoCount, 0};
    *offset = start;
    return unit;
}

// Caller variables and members may sit at any alignment inside packed records.
void StorePointer(void* where, void* address) { std::memcpy(where, &address, sizeof address); }

void* Finish(AggrBlockBuilder* builder, void* block)
{
    // Clearing has to precede the loop, or it would erase the addresses and counts written there.
    if (block && builder->ZeroFill)
        std::memset(block, 0, static_cast<size_t>(builder->TotalSize));
    char* base = static_cast<char*>(block);
    for (int32_t i = 0; i < builder->UnitCount; ++i)
    {
        const AggrBlockUnit& unit = builder->Units[i];
        if (!block)
        {
            // The variable still holds the offset stored at declaration, which must not be
            // mistaken for an address. Member pointers need nothing, as there is no record to hold
            // them.
            if (unit.WriteTo)
                StorePointer(unit.WriteTo, nullptr);
            continue;
        }
        void* address = base + unit.Offset;
        if (unit.WriteTo)
        {
            StorePointer(unit.WriteTo, address);
            continue;
        }
        if (unit.PointerMember == AggrBlockNoMember)
            continue;
        if (unit.Count != AggrBlockNoCount)
        {
            std::memcpy(base + unit.CountMember, &unit.Count, sizeof unit.Count);
            // An empty array shares its offset with whatever follows it, so its address would
            // point at another array's data.
            if (unit.Count == 0)
                address = nullptr;
        }
        StorePointer(base + unit.PointerMember, address);
    }
    return block;
}

} // namespace

void AggrBlockInit(AggrBlockBuilder* builder, const char*, int32_t)
{
    // Units is left uninitialised, since UnitCount limits what is read.
    builder->Alignment = 4;
    builder->TotalSize = 0;
    builder->UnitCount = 0;
    builder->ZeroFill = 0;
    builder->Refused = 0;
}

void AggrBlockSetAlignment(AggrBlockBuilder* builder, int64_t alignment)
{
    // A rejected value is logged and the earlier alignment stays; the builder is not refused.
    if (alignment <= 0)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryMemory);
        return;
    }
    builder->Alignment = static_cast<uint64_t>(alignment);
}

void AggrBlockZeroFill(AggrBlockBuilder* builder) { builder->ZeroFill = 1; }

uint64_t AggrBlockAddArray(AggrBlockBuilder* builder, void* pointerVariable, uint64_t bytes)
{
    uint64_t offset;
    AggrBlockUnit* unit = NextUnit(builder, bytes, &offset);
    if (!unit)
        return 0;
    unit->WriteTo = pointerVariable;
    // The default of 0 is a real place, the start of the block, so an address without a
    // destination must be marked or Finish would overwrite the head.
    if (!pointerVariable)
        unit->PointerMember = AggrBlockNoMember;
    // Later declarations may name this sub-array as their owner by the variable's value.
    if (pointerVariable)
    {
        // Until the block exists this is a number, 0 for the first sub-array, and must not be
        // dereferenced.
        uintptr_t asNumber = static_cast<uintptr_t>(offset);
        std::memcpy(pointerVariable, &asNumber, sizeof asNumber);
    }
    return offset;
}

// An owner at offset 16 with its pointer member at 8 has the address written at block offset 24.
// The owner's bytes must be declared too, as this reserves the array alone.
uint64_t AggrBlockAddMemberArray(AggrBlockBuilder* builder, uint64_t ownerOffset, uint64_t memberOffset,
                                 uint64_t bytes)
{
    uint64_t offset;
    AggrBlockUnit* unit = NextUnit(builder, bytes, &offset);
    if (!unit)
        return 0;
    unit->PointerMember = ownerOffset + memberOffset;
    return offset;
}

uint64_t AggrBlockAddCountedArray(AggrBlockBuilder* builder, uint64_t ownerOffset, uint64_t countMemberOffset,
                                  uint64_t pointerMemberOffset, int32_t count, uint64_t elementBytes)
{
    // A negative count, from a caller or from a file, would sign-extend into an enormous size.
    if (count < 0 || (elementBytes != 0 && static_cast<uint64_t>(count) > kLargestBlock / elementBytes))
    {
        Refuse(builder, __LINE__);
        return 0;
    }
    uint64_t offset;
    // The division above has bounded this product, so it cannot overflow.
    AggrBlockUnit* unit = NextUnit(builder, static_cast<uint64_t>(count) * elementBytes, &offset);
    if (!unit)
        return 0;
    unit->PointerMember = ownerOffset + pointerMemberOffset;
    // A non-negative int32_t cannot equal AggrBlockNoCount, so a real count is not taken for a
    // missing one.
    unit->Count = static_cast<uint32_t>(count);
    unit->CountMember = ownerOffset + countMemberOffset;
    return offset;
}

void* AggrBlockAllocate(AggrBlockBuilder* builder, const char* sourceFile, int32_t sourceLine, uint32_t usage)
{
    void* block = nullptr;
    if (!builder->Refused)
    {
        builder->TotalSize = AlignUp(builder->TotalSize, builder->Alignment);
        block = AllocateMemory(sourceFile, sourceLine, builder->Alignment, builder->TotalSize, usage);
    }
    // Runs even without a block, so that the caller's variables become null.
    return Finish(builder, block);
}

// Null memory is handled like a failed allocation.
void* AggrBlockPlace(AggrBlockBuilder* builder, const char*, int32_t, void* memory)
{
    return Finish(builder, builder->Refused ? nullptr : memory);
}

uint64_t AggrBlockSize(AggrBlockBuilder* builder, const char*, int32_t)
{
    // Rounded up as AggrBlockAllocate does, and read before the builder is wiped.
    uint64_t size = builder->Refused ? 0 : AlignUp(builder->TotalSize, builder->Alignment);
    std::memset(builder, 0, sizeof *builder);
    return size;
}

void* AggrBlockAllocateInArena(AggrBlockBuilder* builder, MemoryArena* arena, const char*, int32_t)
{
    uint64_t arenaAlignment = MemoryArenaGetAlignment(arena);
    // Builder 16 in an arena of 8 raises the arena for this one allocation; an arena of 32 serves
    // as it is; builder 12 in an arena of 16 is rejected, because 16 is not a multiple of 12.
    bool raise = arenaAlignment < builder->Alignment;
    if (!raise && arenaAlignment % builder->Alignment != 0)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryMemory);
        return Finish(builder, nullptr);
    }
    void* block = nullptr;
    if (!builder->Refused)
    {
        builder->TotalSize = AlignUp(builder->TotalSize, builder->Alignment);
        if (raise)
            MemoryArenaSetAlignment(arena, static_cast<int64_t>(builder->Alignment));
        block = MemoryArenaAlloc(arena, static_cast<int64_t>(builder->TotalSize));
        // Restored even if the allocation failed, so later users of the arena keep their own
        // alignment.
        if (raise)
            MemoryArenaSetAlignment(arena, static_cast<int64_t>(arenaAlignment));
    }
    return Finish(builder, block);
}
