#pragma once
// Quenzo1 in one call for tests: compresses a section given as three streams and decodes it.
#include <cstdint>
#include <vector>

#include "compression_test_data.h"

namespace compression_test {

// The stored bytes of the section; empty when the coded data did not fit (the caller stores
// the section plain). outputCapacity, when non-zero, replaces the worst-case bound.
std::vector<uint8_t> Quenzo1Compress(const Section& section, bool reverse = false,
                                     uint64_t outputCapacity = 0);
bool Quenzo1Decode(const std::vector<uint8_t>& stored, const Section& shape, std::vector<uint8_t>* out,
                   bool reverse = false);

} // namespace compression_test
