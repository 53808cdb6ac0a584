/*
 * Checks a builder that lays several arrays out in one memory block, and an arena that hands out
 * aligned pieces and drops them together. A caller initialises the builder, sets its alignment and
 * declares arrays, and each declaration returns an offset and parks it in the caller's pointer
 * variable. Allocating or placing the block then turns those offsets into addresses, in the
 * variables and in members of records inside the block. Asking for the size empties the builder,
 * so the declarations have to be repeated before placing. Refused arguments are seen as null
 * results and captured log messages.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "log_capture.h"
#include "memory_failure.h"
#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_arena_internal.h"

namespace {

// A record whose count and pointers the builder fills in through their offsets. The tests let both
// arrays share the one count.
struct Curve
{
    uint32_t KnotCount;
    float* Knots;
    float* Controls;
};

} // namespace

TEST(AggrBlock, RecordAndArrayAtAlignment16)
{
    AggrBlockBuilder builder;
    AggrBlockInit(&builder, __FILE__, __LINE__);
    AggrBlockSetAlignment(&builder, 16);
    void* record = nullptr;
    float* values = nullptr;
    EXPECT_EQ(AggrBlockAddArray(&builder, &record, 12), 0u);
    // The record ends at byte 12, and alignment 16 moves the array up to 16. Its 12 bytes then
    // bring the total to 28.
    EXPECT_EQ(AggrBlockAddArray(&builder, &values, 3 * sizeof(float)), 16u);
    EXPECT_EQ(builder.TotalSize, 28u);
    // Before the block exists the variable holds the offset.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(values), 16u);
    // The final size is rounded up to the alignment, from 28 to 32.
    EXPECT_EQ(AggrBlockSize(&builder, __FILE__, __LINE__), 32u);
}

TEST(AggrBlock, MembersAndCountsAreWrittenIntoPlace)
{
    // The run without zero fill matters most: there the count of 0 and the null pointer must be
    // written by the builder and cannot come from cleared memory.
    for (bool zeroFill : {false, true})
    {
        AggrBlockBuilder builder;
        AggrBlockInit(&builder, __FILE__, __LINE__);
        AggrBlockSetAlignment(&builder, alignof(Curve));
        if (zeroFill)
            AggrBlockZeroFill(&builder);
        Curve* curve = nullptr;
        uint64_t owner = AggrBlockAddArray(&builder, &curve, sizeof(Curve));
        // The owner is the offset of the record in the block, and the two member offsets are
        // relative to it. The builder needs both to find where the count and the pointer go once
        // the block exists.
        AggrBlockAddCountedArray(&builder, owner, offsetof(Curve, KnotCount), offsetof(Curve, Knots), 5,
                                 sizeof(float));
        AggrBlockAddCountedArray(&builder, owner, offsetof(Curve, KnotCount), offsetof(Curve, Controls), 0,
                                 sizeof(float));
        void* block = AggrBlockAllocate(&builder, __FILE__, __LINE__, MemoryUsageBuilder);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(static_cast<void*>(curve), block);
        // The last counted array wrote count 0 and left its pointer null.
        EXPECT_EQ(curve->KnotCount, 0u);
        EXPECT_EQ(curve->Controls, nullptr);
        // The size of the record is a multiple of its own alignment, so the first array follows it
        // without padding.
        EXPECT_EQ(reinterpret_cast<char*>(curve->Knots), static_cast<char*>(block) + sizeof(Curve));
        // The record and its arrays are one allocation, so a single call frees them all.
        DeallocateMemory(__FILE__, __LINE__, block);
    }
}

TEST(AggrBlock, PlaceInCallerMemoryRepeatsTheDeclarations)
{
    alignas(16) unsigned char memory[64];
    // Sizing and placing must see the same layout, so both go through this one set of
    // declarations.
    auto declare = [](AggrBlockBuilder* builder, Curve** curve) {
        AggrBlockInit(builder, __FILE__, __LINE__);
        AggrBlockSetAlignment(builder, 8);
        uint64_t owner = AggrBlockAddArray(builder, curve, sizeof(Curve));
        AggrBlockAddMemberArray(builder, owner, offsetof(Curve, Knots), 8);
    };
    AggrBlockBuilder builder;
    Curve* curve = nullptr;
    declare(&builder, &curve);
    uint64_t size = AggrBlockSize(&builder, __FILE__, __LINE__);
    EXPECT_EQ(builder.Alignment, 0u); // emptied
    // Stops the test before the builder can write past the caller's 64 bytes.
    ASSERT_LE(size, sizeof memory);
    declare(&builder, &curve);
    EXPECT_EQ(AggrBlockPlace(&builder, __FILE__, __LINE__, memory), memory);
    EXPECT_EQ(static_cast<void*>(curve), memory);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(curve->Knots), memory + AlignUpForTest(sizeof(Curve), 8));
}

TEST(AggrBlock, FailedAllocationNullsEveryVariable)
{
    AggrBlockBuilder builder;
    AggrBlockInit(&builder, __FILE__, __LINE__);
    void* first = nullptr;
    void* second = nullptr;
    AggrBlockAddArray(&builder, &first, 8);
    AggrBlockAddArray(&builder, &second, 8);
    EXPECT_NE(second, nullptr); // the offset 8 for now
    {
        // Allocations fail only inside this scope, so the declarations before it and the checks
        // after it run normally.
        FailingAllocations failing;
        EXPECT_EQ(AggrBlockAllocate(&builder, __FILE__, __LINE__, MemoryUsageGeneral), nullptr);
    }
    EXPECT_EQ(first, nullptr);
    // This is the telling check: the first variable held offset 0, which already reads as null,
    // while this one held 8 and had to be cleared.
    EXPECT_EQ(second, nullptr);
}

TEST(AggrBlock, RefusesNegativeCountsWrappingSizesAndExtraUnits)
{
    struct Case
    {
        const char* what;
        int32_t count;
        uint64_t elementBytes;
        uint64_t plainBytes;
        int32_t extraUnits;
    };
    // Each row breaks one limit. UINT64_MAX / 4 times 0x7FFFFFFF does not fit in 64 bits, and
    // UINT64_MAX - 2 wraps as soon as it is added to the bytes already declared.
    const Case cases[] = {
        {"negative count", -1, 4, 0, 0},
        {"count times size past the address space", 0x7FFFFFFF, UINT64_MAX / 4, 0, 0},
        {"plain array that wraps the total", 1, 4, UINT64_MAX - 2, 0},
        {"a 65th unit", 1, 4, 0, AggrBlockUnitLimit},
    };
    for (const Case& c : cases)
    {
        LogCapture capture;
        AggrBlockBuilder builder;
        AggrBlockInit(&builder, __FILE__, __LINE__);
        Curve* curve = nullptr;
        uint64_t owner = AggrBlockAddArray(&builder, &curve, sizeof(Curve));
        // The record above is the first unit, so adding AggrBlockUnitLimit more goes one past the
        // limit.
        for (int32_t i = 0; i < c.extraUnits; ++i)
            AggrBlockAddMemberArray(&builder, owner, 0, 4);
        AggrBlockAddCountedArray(&builder, owner, offsetof(Curve, KnotCount), offsetof(Curve, Knots), c.count,
                                 c.elementBytes);
        if (c.plainBytes)
            AggrBlockAddMemberArray(&builder, owner, offsetof(Curve, Controls), c.plainBytes);
        // The results of the declarations are not looked at: a refused one has to make the later
        // allocation fail, so callers can check once at the end.
        EXPECT_EQ(AggrBlockAllocate(&builder, __FILE__, __LINE__, MemoryUsageGeneral), nullptr) << c.what;
        EXPECT_EQ(curve, nullptr) << c.what;
        ASSERT_FALSE(capture.Messages().empty()) << c.what;
        EXPECT_EQ(capture.Messages()[0].Text, TARVO_PARAMETER_CHECK_TEXT);
        EXPECT_EQ(capture.Messages()[0].Category, LogCategoryMemory);
    }
}

TEST(AggrBlock, AlignmentBelowOneIsRefused)
{
    LogCapture capture;
    AggrBlockBuilder builder;
    AggrBlockInit(&builder, __FILE__, __LINE__);
    AggrBlockSetAlignment(&builder, 0);
    AggrBlockSetAlignment(&builder, -8);
    // Both refused calls leave the alignment that AggrBlockInit set.
    EXPECT_EQ(builder.Alignment, 4u);
    EXPECT_EQ(capture.Messages().size(), 2u);
}

TEST(MemoryArena, AllocationsCopiesAndAlignment)
{
    MemoryArena* arena = MemoryArenaCreate();
    ASSERT_NE(arena, nullptr);
    EXPECT_EQ(MemoryArenaGetAlignment(arena), 4u);
    // A request for 0 bytes gives null and does not make the arena fetch its first block, as the
    // next check shows.
    EXPECT_EQ(MemoryArenaAlloc(arena, 0), nullptr);
    EXPECT_EQ(arena->First, nullptr);

    // An empty string still needs a byte for its terminator, so unlike a request for 0 bytes it
    // gets real memory.
    const char* empty = static_cast<const char*>(MemoryArenaCopyString(arena, ""));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], 0);
    EXPECT_STREQ(static_cast<const char*>(MemoryArenaCopyString(arena, "bone")), "bone");

    // 12 is not a power of two, so rounding up with a bit mask would fail here. The odd sizes
    // leave the next piece starting off the alignment.
    for (int64_t alignment : {64, 12})
    {
        MemoryArenaSetAlignment(arena, alignment);
        for (int64_t size : {1, 7, 100})
        {
            void* bytes = MemoryArenaAlloc(arena, size);
            ASSERT_NE(bytes, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % static_cast<uintptr_t>(alignment), 0u);
        }
    }
    MemoryArenaReset(arena);
    EXPECT_EQ(arena->First, nullptr);
    // A reset arena stays usable and fetches memory again on demand.
    EXPECT_NE(MemoryArenaAlloc(arena, 5), nullptr);
    MemoryArenaDestroy(arena);
    MemoryArenaDestroy(nullptr);
}

TEST(MemoryArena, BadArgumentsLogWithTheArenaCategory)
{
    MemoryArena* arena = MemoryArenaCreate();
    LogCapture capture;
    EXPECT_EQ(MemoryArenaAlloc(arena, -1), nullptr);
    EXPECT_EQ(MemoryArenaCopy(arena, 4, nullptr), nullptr);
    EXPECT_EQ(MemoryArenaCopyString(arena, nullptr), nullptr);
    MemoryArenaReset(nullptr);
    // Four bad calls must give exactly one message each.
    ASSERT_EQ(capture.Messages().size(), 4u);
    for (const CapturedMessage& message : capture.Messages())
        EXPECT_EQ(message.Category, LogCategoryMemoryArena);
    MemoryArenaDestroy(arena);
}

TEST(MemoryArena, AggregateBlockTakesTheArenasAlignment)
{
    MemoryArena* arena = MemoryArenaCreate();
    struct Case
    {
        int64_t arenaAlignment;
        bool succeeds;
    };
    // The builder asks for 8. An arena at 12 could return an address such as 12, which is not a
    // multiple of 8, so it is refused. An arena at 16 already satisfies 8, and one at 4 must still
    // deliver a multiple of 8.
    for (Case c : {Case{12, false}, Case{4, true}, Case{16, true}})
    {
        LogCapture capture;
        MemoryArenaSetAlignment(arena, c.arenaAlignment);
        AggrBlockBuilder builder;
        AggrBlockInit(&builder, __FILE__, __LINE__);
        AggrBlockSetAlignment(&builder, 8);
        void* record = nullptr;
        AggrBlockAddArray(&builder, &record, 24);
        void* block = AggrBlockAllocateInArena(&builder, arena, __FILE__, __LINE__);
        EXPECT_EQ(block != nullptr, c.succeeds) << c.arenaAlignment;
        // Holds both ways: the record is at offset 0, so it equals the block on success, and both
        // are null on failure.
        EXPECT_EQ(record, block);
        EXPECT_EQ(capture.Messages().empty(), c.succeeds);
        if (block)
        {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
        }
        // The arena's own alignment must be the same after the call, whether it succeeded or not.
        EXPECT_EQ(MemoryArenaGetAlignment(arena), static_cast<uint64_t>(c.arenaAlignment));
    }
    MemoryArenaDestroy(arena);
}

TEST(AggrBlock, ArrayWithoutVariableIsWrittenNowhere)
{
    alignas(8) unsigned char memory[32] = {};
    AggrBlockBuilder builder;
    AggrBlockInit(&builder, __FILE__, __LINE__);
    AggrBlockSetAlignment(&builder, 8);
    void* tail = nullptr;
    // With no variable to fill, the 16 bytes are still reserved, which puts the next array at 16.
    // The zeroed buffer then shows that no address was written into the gap.
    AggrBlockAddArray(&builder, static_cast<void*>(nullptr), 16);
    AggrBlockAddArray(&builder, &tail, 8);
    AggrBlockPlace(&builder, __FILE__, __LINE__, memory);
    EXPECT_EQ(tail, memory + 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(memory[i], 0) << i;
}
