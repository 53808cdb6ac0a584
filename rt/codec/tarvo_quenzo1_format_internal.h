#pragma once
// What the Quenzo1 compressor and decoder share: the length symbols, the offset split and the
// stream header words.
#include <cstdint>

namespace quenzo1 {

constexpr uint32_t kLiteralContexts = 4;
constexpr uint32_t kLiteralAlphabet = 256;
constexpr uint32_t kLengthSymbols = 65; // 0 literal, 1..60 lengths 2..61, 61..64 long classes
constexpr uint32_t kLengthModels = 65;
constexpr uint32_t kMiddleModels = 256;
constexpr uint32_t kHeaderWords = 3;
constexpr uint32_t kHeaderBytes = 4 * kHeaderWords;

inline uint32_t LowCount(uint32_t window) { return window + 1 < 4 ? window + 1 : 4; }
inline uint32_t HighLargest(uint32_t window) { return window >> 10; }
inline uint32_t MiddleCount(uint32_t window)
{
    uint32_t count = (window >> 2) + 1;
    return count < 256 ? count : 256;
}

// Uniform counts for a new High or Middle value, from the bytes c = min(P, W) before a match.
inline uint32_t NewHighCount(uint32_t reach) { return (reach >> 10) + 1; }
inline uint32_t NewMiddleCount(uint32_t reach) { return reach < 1024 ? (reach >> 2) + 1 : 256; }

// The length model that word 2 of the header sizes for model index.
inline uint32_t LengthGroupByte(uint32_t word2, uint32_t model)
{
    uint32_t group = model < 64 ? model / 16 : 3;
    return (word2 >> (24 - 8 * group)) & 0xFF;
}

} // namespace quenzo1
