/*
 * Checks the CRC-32 functions against known check values, then checks that feeding the same bytes
 * in two pieces, from different start offsets, gives the result of one whole call.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "rt/base/tarvo_crc32.h"

TEST(Crc32, CheckValueAndEmptyInput)
{
    EXPECT_EQ(Crc32Of(9, "123456789"), 0xCBF43926u);
    EXPECT_EQ(Crc32Of(0, nullptr), 0u);
    EXPECT_EQ(Crc32Of(43, "The quick brown fox jumps over the lazy dog"), 0x414FA339u);

    Crc32State state;
    Crc32Begin(&state);
    Crc32Add(&state, 0, nullptr);
    EXPECT_EQ(state, 0xFFFFFFFFu);
}

TEST(Crc32, SplitsAndUnalignedStartsAgree)
{
    uint8_t bytes[301];
    for (int i = 0; i < 301; ++i)
        bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    for (uint32_t start = 0; start < 9; ++start)
    {
        uint32_t whole = Crc32Of(300 - start, bytes + start);
        // Split 0 makes the first piece empty; only start 6 (294 bytes, 42 steps of 7) also
        // reaches an empty second piece.
        for (uint32_t split = 0; split <= 300 - start; split += 7)
        {
            Crc32State state;
            Crc32Begin(&state);
            Crc32Add(&state, split, bytes + start);
            Crc32Add(&state, 300 - start - split, bytes + start + split);
            EXPECT_EQ(Crc32End(&state), whole) << start << "/" << split;
        }
    }
}
