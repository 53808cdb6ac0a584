/*
 * Hands out memory that is released all at once instead of piece by piece. Each allocation is a
 * heap block of its own, with a link in front that chains it to the previous one; the arena holds
 * only the newest link and the alignment for coming blocks. The copying calls go through
 * MemoryArenaAlloc, and both reset and destroy walk the chain, after which every pointer handed
 * out is dead.
 */
#include "rt/base/tarvo_memory_arena_internal.h"

#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"

#include <cstring>

namespace {

// Each block starts with a link of two pointer-sized words; the second names the next
// older block.
struct ArenaLink
{
    void* Reserved;
    ArenaLink* Older;
};

uint64_t GreatestCommonDivisor(uint64_t a, uint64_t b)
{
    while (b != 0)
    {
        uint64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// Blocks are laid out at a common multiple of the arena's alignment and the link's, so the
// bytes get the arena's alignment and the link stays readable whatever that alignment is.
uint64_t BlockAlignment(uint64_t alignment)
{
    // The least common multiple, divided first to keep the product small: with a link alignment of
    // 8, an arena alignment of 12 gives 12 / 4 * 8 = 24, and 4 gives 8.
    uint64_t link = alignof(ArenaLink);
    return alignment / GreatestCommonDivisor(alignment, link) * link;
}

void FreeChain(MemoryArena* arena)
{
    for (ArenaLink* link = static_cast<ArenaLink*>(arena->First); link;)
    {
        // Read before the free, because the link lies inside the block being released.
        ArenaLink* older = link->Older;
        TARVO_DEALLOCATE(link);
        link = older;
    }
    arena->First = nullptr;
}

} // namespace

MemoryArena* MemoryArenaCreate()
{
    auto* arena = static_cast<MemoryArena*>(
        TARVO_ALLOCATE(alignof(MemoryArena), sizeof(MemoryArena), MemoryUsageGeneral));
    if (!arena)
        return nullptr;
    arena->Alignment = 4;
    arena->First = nullptr;
    return arena;
}

void MemoryArenaSetAlignment(MemoryArena* arena, int64_t alignment)
{
    if (!arena || alignment <= 0)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryMemoryArena);
        return;
    }
    // Applies to later allocations only; blocks already in the chain stay where they are.
    arena->Alignment = static_cast<uint64_t>(alignment);
}

uint64_t MemoryArenaGetAlignment(const MemoryArena* arena) { return arena->Alignment; }

void* MemoryArenaAlloc(MemoryArena* arena, int64_t size)
{
    if (!arena || size < 0)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryMemoryArena);
        return nullptr;
    }
    if (size == 0)
        return nullptr;
    AggrBlockBuilder builder;
    AggrBlockInit(&builder, __FILE__, __LINE__);
    AggrBlockSetAlignment(&builder, static_cast<int64_t>(BlockAlignment(arena->Alignment)));
    void* bytes = nullptr;
    // The link must be added first: the block's start is used as the link below and is the address
    // FreeChain later frees.
    AggrBlockAddArray(&builder, static_cast<void*>(nullptr), sizeof(ArenaLink));
    AggrBlockAddArray(&builder, &bytes, static_cast<uint64_t>(size));
    auto* link = static_cast<ArenaLink*>(AggrBlockAllocate(&builder, __FILE__, __LINE__, MemoryUsageGeneral));
    if (!link)
        return nullptr;
    link->Older = static_cast<ArenaLink*>(arena->First);
    arena->First = link;
    return bytes;
}

void* MemoryArenaCopy(MemoryArena* arena, int64_t size, const void* source)
{
    if (size < 0 || !source)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryMemoryArena);
        return nullptr;
    }
    void* copy = MemoryArenaAlloc(arena, size);
    if (copy)
        std::memcpy(copy, source, static_cast<size_t>(size));
    return copy;
}

void* MemoryArenaCopyString(MemoryArena* arena, const char* text)
{
    if (!text)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryMemoryArena);
        return nullptr;
    }
    // The extra byte copies the NUL, so an empty string still gets a one-byte block instead of the
    // null that size 0 gives.
    return MemoryArenaCopy(arena, static_cast<int64_t>(std::strlen(text)) + 1, text);
}

void MemoryArenaReset(MemoryArena* arena)
{
    if (!arena)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryMemoryArena);
        return;
    }
    FreeChain(arena);
}

void MemoryArenaDestroy(MemoryArena* arena)
{
    if (!arena)
        return;
    FreeChain(arena);
    TARVO_DEALLOCATE(arena);
}
