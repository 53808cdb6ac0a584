#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "rt/codec/tarvo_lz_section_internal.h"

// The chunked copy must leave the bytes the plain byte-by-byte copy leaves, for every offset
// shorter than, equal to and longer than its chunks, whether or not the output has room ahead.
TEST(LzSection, ChunkedMatchCopiesEqualTheByteCopy)
{
    std::mt19937 random(3);
    std::vector<uint8_t> start(300);
    for (auto& byte : start)
        byte = static_cast<uint8_t>(random());
    for (uint32_t offset = 1; offset <= 40; ++offset)
    {
        for (uint32_t length = 1; length <= 80; ++length)
        {
            for (uint32_t room : {0u, 15u, 16u, 100u})
            {
                uint32_t cursor = 50, end = cursor + length + room;
                std::vector<uint8_t> plain = start, chunked = start;
                LzCopyMatch(plain.data(), cursor, offset, length);
                LzCopyMatchAhead(chunked.data(), cursor, offset, length, end);
                ASSERT_TRUE(std::equal(plain.begin(), plain.begin() + cursor + length, chunked.begin()))
                    << "offset " << offset << " length " << length << " room " << room;
                ASSERT_TRUE(std::equal(plain.begin() + end, plain.end(), chunked.begin() + end));
            }
        }
    }
}
