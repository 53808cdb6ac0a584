/*
 * Exercises an allocator that hands out fixed-size units from a chain of blocks, and the sieve,
 * which collects units by group. Pushes return a unit's address and its running index, and those
 * addresses are later compared with lookups by index, through growth, pops and renewed pushes. The
 * plain and the indexed variants must behave alike, except that the indexed one stops at a block
 * limit. An allocator is initialised before use and released before it is initialised again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "log_capture.h"
#include "memory_failure.h"
#include "rt/base/tarvo_sieve.h"
#include "rt/base/tarvo_stack_allocator.h"

namespace {

// Walks from the newest block back to the oldest, so an allocator without blocks counts zero.
int32_t BlockCount(const StackAllocator& allocator)
{
    int32_t blocks = 0;
    for (const StackAllocatorBlock* block = allocator.Newest; block; block = block->Previous)
        ++blocks;
    return blocks;
}

} // namespace

TEST(StackAllocator, UnitsStayPutAcrossGrowthAndPops)
{
    for (bool indexed : {false, true})
    {
        StackAllocator allocator;
        ASSERT_TRUE(indexed ? StackAllocatorInitIndexed(&allocator, sizeof(int32_t), 10, 100)
                            : StackAllocatorInit(&allocator, sizeof(int32_t), 10));
        std::vector<int32_t*> addresses;
        for (int32_t i = 0; i < 25; ++i)
        {
            // Preset to a value that is neither a valid index nor the -1 of a failed push, so a
            // push that left it alone would be noticed.
            int32_t index = -2;
            auto* unit = static_cast<int32_t*>(StackAllocatorPush(&allocator, &index));
            ASSERT_NE(unit, nullptr);
            EXPECT_EQ(index, i);
            *unit = i * 3;
            addresses.push_back(unit);
        }
        // 25 units at 10 per block take three blocks holding 10, 10 and 5.
        EXPECT_EQ(BlockCount(allocator), 3);
        for (int32_t i = 0; i < 25; ++i)
            EXPECT_EQ(StackAllocatorAt(&allocator, i), addresses[i]) << i;
        // Index 24 is the fifth unit of the third block, since 24 - 20 = 4.
        EXPECT_EQ(StackAllocatorAt(&allocator, 24), reinterpret_cast<int32_t*>(allocator.Newest->Units) + 4);

        std::vector<int32_t> copy(25);
        StackAllocatorCopyOut(&allocator, copy.data());
        for (int32_t i = 0; i < 25; ++i)
            EXPECT_EQ(copy[i], i * 3);

        // Removes exactly the five units of the newest block, which must then leave the chain.
        StackAllocatorPop(&allocator, 5);
        EXPECT_EQ(StackAllocatorUnitCount(&allocator), 20);
        EXPECT_EQ(BlockCount(allocator), 2);
        StackAllocatorPop(&allocator, 3);
        EXPECT_EQ(StackAllocatorUnitCount(&allocator), 17);
        EXPECT_EQ(StackAllocatorPush(&allocator, nullptr), addresses[17]); // the popped place again
        EXPECT_EQ(StackAllocatorAt(&allocator, 16), addresses[16]);
        // Popping more than is held empties the allocator instead of driving the count below zero.
        StackAllocatorPop(&allocator, 1000);
        EXPECT_EQ(StackAllocatorUnitCount(&allocator), 0);
        EXPECT_EQ(allocator.Newest, nullptr);
        StackAllocatorRelease(&allocator);
    }
}

TEST(StackAllocator, IndexLimitsPushes)
{
    struct Case
    {
        int32_t maximum;
        int32_t expectedBlockLimit;
        int32_t acceptedPushes;
    };
    // The limit counts whole blocks of 10 units, rounded up. A maximum of 25 gives 3 blocks and
    // therefore accepts 30 pushes, while 0 accepts none.
    for (Case c : {Case{20, 2, 20}, Case{25, 3, 30}, Case{0, 0, 0}})
    {
        StackAllocator allocator;
        ASSERT_TRUE(StackAllocatorInitIndexed(&allocator, 8, 10, c.maximum));
        EXPECT_EQ(allocator.BlockLimit, c.expectedBlockLimit);
        int32_t accepted = 0;
        // Ends only because the index refuses a further block; a plain allocator would go on until
        // memory ran out.
        while (StackAllocatorPush(&allocator, nullptr))
            ++accepted;
        EXPECT_EQ(accepted, c.acceptedPushes) << "maximum " << c.maximum;
        int32_t index = 0;
        EXPECT_EQ(StackAllocatorPush(&allocator, &index), nullptr);
        EXPECT_EQ(index, -1);
        StackAllocatorRelease(&allocator);
    }
}

TEST(StackAllocator, PushManyAndBadSizes)
{
    StackAllocator allocator;
    ASSERT_TRUE(StackAllocatorInit(&allocator, sizeof(int32_t), 4));
    int32_t first = 5;
    // A push of no units counts as a failure and sets the index to -1.
    EXPECT_FALSE(StackAllocatorPushMany(&allocator, 0, &first, nullptr));
    EXPECT_EQ(first, -1);
    const int32_t value = 77;
    // Nine units in blocks of four span three blocks. Index 8 is the first unit of the third, so
    // finding 77 there shows that the fill value is carried across block borders.
    EXPECT_TRUE(StackAllocatorPushMany(&allocator, 9, &first, &value));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(*static_cast<int32_t*>(StackAllocatorAt(&allocator, 8)), 77);
    StackAllocatorRelease(&allocator);

    LogCapture capture;
    EXPECT_FALSE(StackAllocatorInit(&allocator, 0, 4));
    EXPECT_FALSE(StackAllocatorInitIndexed(&allocator, 4, 4, -1));
    // One message for the zero unit size and one for the negative maximum.
    ASSERT_EQ(capture.Messages().size(), 2u);
    EXPECT_EQ(capture.Messages()[1].Category, LogCategoryStackAllocator);
}

TEST(Sieve, GroupsCountAndCopyInOrder)
{
    Sieve* sieve = SieveCreate(3, sizeof(int32_t));
    // Units of groups 2 and 0 are added alternately, so the copy of group 2 must pick out its own
    // units, 10 and 30, in the order they were added. Group 1 stays empty.
    ASSERT_NE(sieve, nullptr);
    *static_cast<int32_t*>(SieveAddUnit(sieve, 2)) = 10;
    *static_cast<int32_t*>(SieveAddUnit(sieve, 0)) = 20;
    *static_cast<int32_t*>(SieveAddUnit(sieve, 2)) = 30;
    EXPECT_EQ(SieveGroupUnitCount(sieve, 0), 1);
    EXPECT_EQ(SieveGroupUnitCount(sieve, 1), 0);
    EXPECT_EQ(SieveGroupUnitCount(sieve, 2), 2);
    int32_t copy[2] = {};
    SieveCopyGroup(sieve, 2, copy);
    EXPECT_EQ(copy[0], 10);
    EXPECT_EQ(copy[1], 30);
    SieveDestroy(sieve);
    SieveDestroy(nullptr);
}

TEST(StackAllocator, PushWithoutMemoryChangesNothing)
{
    StackAllocator allocator;
    ASSERT_TRUE(StackAllocatorInit(&allocator, 4, 2));
    // Fills the only block, so the next push has to allocate.
    ASSERT_TRUE(StackAllocatorPushMany(&allocator, 2, nullptr, nullptr));
    {
        FailingAllocations failing;
        int32_t index = 0;
        EXPECT_EQ(StackAllocatorPush(&allocator, &index), nullptr);
        EXPECT_EQ(index, -1);
    }
    EXPECT_EQ(StackAllocatorUnitCount(&allocator), 2);
    // Once allocations work again the same allocator accepts a push, so the failed one left it
    // usable.
    EXPECT_NE(StackAllocatorPush(&allocator, nullptr), nullptr);
    StackAllocatorRelease(&allocator);
}
