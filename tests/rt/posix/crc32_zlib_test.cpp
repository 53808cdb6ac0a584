// zlib serves as an independent reference for the CRC-32.
#include <gtest/gtest.h>

#include <random>
#include <vector>
#include <zlib.h>

#include "rt/base/tarvo_crc32.h"

// Checks the CRC-32 against zlib's on 200 random buffers, once in a single call and once fed in
// random pieces, so the running state has to carry over from one piece to the next.
TEST(Crc32, MatchesZlibOverRandomBuffersInRandomSplits)
{
    std::mt19937 random(1234);
    for (int round = 0; round < 200; ++round)
    {
        std::vector<uint8_t> bytes(random() % 5000);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(random());
        uLong expected = crc32(crc32(0, nullptr, 0), bytes.data(), static_cast<uInt>(bytes.size()));

        EXPECT_EQ(Crc32Of(static_cast<uint32_t>(bytes.size()), bytes.data()), expected);
        Crc32State state;
        Crc32Begin(&state);
        size_t at = 0;
        while (at < bytes.size())
        {
            // A step can be 0, so empty pieces are added too and must not change the result.
            size_t step = std::min<size_t>(bytes.size() - at, random() % 300);
            Crc32Add(&state, static_cast<uint32_t>(step), bytes.data() + at);
            at += step;
        }
        EXPECT_EQ(Crc32End(&state), expected) << "buffer of " << bytes.size();
    }
}
