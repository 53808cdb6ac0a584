/*
 * Checks the rounding, copying, byte-swapping, filling and comparing helpers on small arrays whose
 * full result can be written out by hand. Bytes past the requested range are checked where a
 * helper could overrun it, and a null target must end in a logged parameter check.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "log_capture.h"
#include "rt/base/tarvo_memory_operations.h"

TEST(MemoryOperations, AlignUpToAnyMultiple)
{
    struct Case
    {
        uint64_t value, multiple, expected;
    };
    // The multiple need not be a power of two: 13 goes up to 24 for 12. The last row must carry
    // past 32 bits.
    const Case cases[] = {
        {13, 12, 24}, {24, 12, 24}, {0, 16, 0}, {1, 1, 1}, {17, 16, 32}, {0xFFFFFFFFull, 4, 0x100000000ull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlignUp(c.value, c.multiple), c.expected) << c.value << " to " << c.multiple;
}

TEST(MemoryOperations, MoveBytesHandlesOverlapBothWays)
{
    uint8_t buffer[16];
    for (int i = 0; i < 16; ++i)
        buffer[i] = static_cast<uint8_t>(i);
    // Source and target share six bytes. A plain forward copy would overwrite bytes 4 to 9 before
    // reading them and repeat the first four values.
    EXPECT_EQ(MoveBytes(10, buffer, buffer + 4), buffer + 4);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(buffer[4 + i], i);

    for (int i = 0; i < 16; ++i)
        buffer[i] = static_cast<uint8_t>(i);
    MoveBytes(10, buffer + 4, buffer);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(buffer[i], 4 + i);
}

TEST(MemoryOperations, ByteReversalLeavesPartialTails)
{
    EXPECT_EQ(ReverseBytes32(0x11223344u), 0x44332211u);

    uint8_t halves[5] = {1, 2, 3, 4, 5};
    ReverseBytes16Array(5, halves);
    const uint8_t expectedHalves[5] = {2, 1, 4, 3, 5};
    EXPECT_EQ(std::memcmp(halves, expectedHalves, 5), 0);

    uint8_t words[6] = {1, 2, 3, 4, 5, 6};
    ReverseBytes32Array(6, words);
    const uint8_t expectedWords[6] = {4, 3, 2, 1, 5, 6};
    EXPECT_EQ(std::memcmp(words, expectedWords, 6), 0);
}

TEST(MemoryOperations, FillsWriteCountValuesAndRefuseNull)
{
    // The 9 lies just past the three values to fill and must survive.
    int32_t ints[4] = {0, 0, 0, 9};
    FillInt32(3, -7, ints);
    EXPECT_EQ(ints[0], -7);
    EXPECT_EQ(ints[2], -7);
    EXPECT_EQ(ints[3], 9);
    float reals[2];
    FillReal32(2, 1.5f, reals);
    EXPECT_EQ(reals[1], 1.5f);
    void* pointers[2] = {ints, ints};
    FillNullPointers(2, pointers);
    EXPECT_EQ(pointers[1], nullptr);

    LogCapture capture;
    FillUInt32(3, 1, nullptr);
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].Category, LogCategoryMemory);
    EXPECT_EQ(capture.Messages()[0].Text, TARVO_PARAMETER_CHECK_TEXT);
}

TEST(MemoryOperations, BytesEqual)
{
    // A count of zero compares nothing, so different strings count as equal.
    EXPECT_TRUE(BytesEqual(0, "a", "b"));
    EXPECT_TRUE(BytesEqual(3, "abc", "abd") == false);
    EXPECT_TRUE(BytesEqual(2, "abc", "abd"));
}
