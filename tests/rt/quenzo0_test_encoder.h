#pragma once
// Quenzo0 has no encoder in the system; this small one makes the decoder's test fixtures and
// fuzz seeds. A greedy LZ parse coded with the format's models and arithmetic coder.
#include <cstdint>
#include <vector>

#include "compression_test_data.h"

namespace compression_test {

struct Quenzo0Options
{
    uint32_t Window = 0x3FFFF;
    bool Reverse = false;
    // Header symbol counts equal to the symbols each stream really uses, so that the models
    // drop their escapes; otherwise the largest counts.
    bool TightCounts = false;
};

Bytes Quenzo0TestEncode(const Section& section, const Quenzo0Options& options = {});

} // namespace compression_test
