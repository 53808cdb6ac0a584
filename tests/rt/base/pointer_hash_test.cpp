/*
 * Checks the pointer hash against a std::map fed with the same pairs, then covers equal keys, the
 * empty hash and failed allocations. Each test creates a hash, works on it and destroys it. A
 * cursor is opened on one hash, passed back with that hash for each step, and closed before the
 * hash is destroyed. Failures are observed through return values and through a log capture that is
 * opened just before the calls it should record.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "log_capture.h"
#include "memory_failure.h"
#include "rt/base/tarvo_pointer_hash_internal.h"

namespace {

// Keys and data are made-up addresses that are only compared, never read through. KeyAt(2) is 32
// and DataOf(2) is 40, so a key can never be mistaken for a data pointer; KeyAt(0) is the null
// pointer.
const void* KeyAt(uintptr_t n) { return reinterpret_cast<const void*>(n * 16); }
void* DataOf(uintptr_t n) { return reinterpret_cast<void*>(n * 16 + 8); }

} // namespace

TEST(PointerHash, SetFindAndCursorAgainstStdMap)
{
    PointerHash* hash = PointerHashCreate();
    ASSERT_NE(hash, nullptr);
    std::mt19937 random(5);
    std::map<const void*, void*> reference;
    for (int i = 0; i < 5000; ++i)
    {
        // 5000 rounds draw from only 3000 keys, so some keys must repeat and Set has to replace
        // their data, as the map's assignment does.
        uintptr_t key = random() % 3000 + 1;
        uintptr_t data = random();
        ASSERT_TRUE(PointerHashSet(hash, KeyAt(key), DataOf(data)));
        reference[KeyAt(key)] = DataOf(data);
    }
    for (auto& entry : reference)
    {
        void* data = nullptr;
        EXPECT_TRUE(PointerHashFind(hash, entry.first, &data));
        EXPECT_EQ(data, entry.second);
    }
    // Starts non-null, so the null seen afterwards proves that a failed find clears the output.
    // Key 5000 lies outside the drawn range of 1 to 3000.
    void* data = DataOf(1);
    EXPECT_FALSE(PointerHashFind(hash, KeyAt(5000), &data));
    EXPECT_EQ(data, nullptr);

    std::vector<void*> walked;
    PointerHashCursor* cursor = PointerHashCursorOpen(hash);
    for (; PointerHashCursorValid(hash, cursor); PointerHashCursorNext(hash, cursor))
        walked.push_back(PointerHashCursorData(cursor));
    PointerHashCursorNext(hash, cursor); // off the end: stays off
    EXPECT_FALSE(PointerHashCursorValid(hash, cursor));
    PointerHashCursorClose(hash, cursor);
    std::vector<void*> expected;
    for (auto& entry : reference)
        expected.push_back(entry.second);
    // The map iterates in ascending key order, so equality here also requires the cursor to walk
    // the keys in that order.
    EXPECT_EQ(walked, expected);
    PointerHashDestroy(hash);
}

TEST(PointerHash, AddKeepsEqualKeysAndTheCursorVisitsThemAll)
{
    PointerHash* hash = PointerHashCreate();
    // Three keys, one of them null, share 100 entries. Unlike Set, Add must not replace an entry
    // that has the same key.
    for (uintptr_t i = 0; i < 100; ++i)
        ASSERT_TRUE(PointerHashAdd(hash, KeyAt(i % 3), DataOf(i)));
    size_t visited = 0;
    PointerHashCursor* cursor = PointerHashCursorOpen(hash);
    for (; PointerHashCursorValid(hash, cursor); PointerHashCursorNext(hash, cursor))
        ++visited;
    PointerHashCursorClose(hash, cursor);
    EXPECT_EQ(visited, 100u);
    PointerHashDestroy(hash);
}

TEST(PointerHash, EmptyHashAndFinishedCursor)
{
    PointerHash* hash = PointerHashCreate();
    PointerHashCursor* cursor = PointerHashCursorOpen(hash);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_FALSE(PointerHashCursorValid(hash, cursor));
    // An empty hash yields a null cursor, and stepping it must be harmless.
    PointerHashCursorNext(hash, cursor);
    LogCapture capture;
    EXPECT_EQ(PointerHashCursorData(cursor), nullptr);
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].Category, LogCategoryPointerHash);
    PointerHashCursorClose(hash, nullptr);
    PointerHashDestroy(hash);
}

TEST(PointerHash, NoNodeLeftIsReportedAsOutOfSpace)
{
    PointerHash* hash = PointerHashCreate();
    // Uses up exactly one block of nodes, so the next new key needs an allocation.
    for (uintptr_t i = 0; i < PointerHashTraits::PoolBlockNodes; ++i)
        ASSERT_TRUE(PointerHashAdd(hash, KeyAt(i), DataOf(i)));
    LogCapture capture;
    {
        FailingAllocations failing;
        EXPECT_FALSE(PointerHashAdd(hash, KeyAt(5000), nullptr));
        EXPECT_FALSE(PointerHashSet(hash, KeyAt(5001), nullptr));
        EXPECT_TRUE(PointerHashSet(hash, KeyAt(3), nullptr)); // an existing key needs no node
    }
    // One message for each of the two refused calls; the Set on the existing key logs nothing.
    ASSERT_EQ(capture.Messages().size(), 2u);
    EXPECT_EQ(capture.Messages()[0].Text, "Out of space in pointer hash table");
    PointerHashDestroy(hash);
}
