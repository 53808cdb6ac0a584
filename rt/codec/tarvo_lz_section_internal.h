#pragma once
// What the two section decoders (Quenzo0 and Quenzo1) share: the decode job, the length
// symbols, match copying, and the checks and working memory around one decode.
#include <cstddef>
#include <cstdint>

// Three stream headers of three 32-bit words begin every compressed section.
constexpr uint32_t LzSectionHeaderBytes = 36;

struct LzSectionJob
{
    bool Reverse; // the stored header words are in the other byte order
    uint32_t StoredSize;
    const uint8_t* Data;
    uint32_t Ends[3]; // cumulative stream ends in the output; Ends[2] is the unpacked size
    uint8_t* Output;
};

// Decodes the job with memory of the size asked for; returns null on success or the reason the
// section is corrupt.
typedef const char* LzSectionDecode(void* memory, const LzSectionJob& job);

// Checks the job, allocates the working memory, decodes and frees it. Every failure is logged
// under decoderName.
bool RunLzSectionDecoder(const char* decoderName, size_t memoryBytes, LzSectionDecode* decode,
                         const LzSectionJob& job);

// Length symbols 1 to 60 are lengths 2 to 61; 61 to 64 the long classes 128, 192, 256, 512.
uint32_t LzLengthOfSymbol(uint32_t symbol);
// Copies byte by byte in increasing order, so an offset below the length repeats the last
// offset bytes. The caller has checked both ends.
void LzCopyMatch(uint8_t* output, uint32_t cursor, uint32_t offset, uint32_t length);
// The same bytes, copied in chunks where the output has room after the match (up to end, the
// output's size): a chunk may write up to 15 bytes past the match, which decoding overwrites
// later.
void LzCopyMatchAhead(uint8_t* output, uint32_t cursor, uint32_t offset, uint32_t length, uint32_t end);
