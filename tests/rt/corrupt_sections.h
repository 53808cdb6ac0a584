#pragma once
// Corrupt stored sections for the decoder tests: each must fail with a message of the
// compression category, and never touch memory outside its buffers (the sanitizers watch).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "compression_test_data.h"
#include "log_capture.h"

namespace compression_test {

struct CorruptCase
{
    const char* Name;
    Bytes Stored;
};

inline Bytes WithWord(Bytes bytes, uint32_t index, uint32_t value)
{
    std::memcpy(bytes.data() + 4 * index, &value, 4);
    return bytes;
}

inline void ExpectEveryCaseFails(const std::vector<CorruptCase>& cases,
                                 const std::function<bool(const Bytes&)>& decode)
{
    for (auto& c : cases)
    {
        LogCapture log;
        EXPECT_FALSE(decode(c.Stored)) << c.Name;
        ASSERT_FALSE(log.Messages().empty()) << c.Name;
        EXPECT_EQ(log.Messages().back().Category, LogCategoryCompression) << c.Name;
    }
}

} // namespace compression_test
