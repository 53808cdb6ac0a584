// Raw memory operations on whole arrays: typed fills, an overlap-safe move, comparison,
// alignment to any multiple and byte-order reversal for the file format's conversions.
#pragma once

#include <cstdint>

void FillInt32(int32_t count, int32_t value, int32_t* destination);
void FillInt(int32_t count, int32_t value, int32_t* destination);
void FillUInt32(int32_t count, uint32_t value, uint32_t* destination);
void FillReal32(int32_t count, float value, float* destination);
void FillNullPointers(int32_t count, void** destination);

// Copies count bytes; a destination inside the source range is copied from the end backwards.
void* MoveBytes(int32_t count, const void* source, void* destination);
bool BytesEqual(uint32_t count, const void* a, const void* b);

// The smallest multiple of `multiple` not below value; any multiple above zero works.
uint64_t AlignUp(uint64_t value, uint64_t multiple);

uint32_t ReverseBytes32(uint32_t value);
// Reverse each whole 32-bit (16-bit) word in the first `bytes` bytes; a partial tail stays.
void ReverseBytes32Array(uint32_t bytes, void* data);
void ReverseBytes16Array(uint32_t bytes, void* data);
