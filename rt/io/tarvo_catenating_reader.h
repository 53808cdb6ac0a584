// Several readers shown as one, each starting at a multiple of an alignment, with the gaps
// read as zeros. The sub-readers stay the caller's and stay open after Close.
#pragma once

#include "rt/io/tarvo_file_reader.h"

#include <cstdint>

constexpr uint32_t CatenatingReaderTag = 0x2BADC73Au;

struct CatenatingReader
{
    FileReader Reader;
    uint32_t Tag;
    uint32_t TotalSize; // ends with the gap after the last reader
    int32_t Count;
    FileReader** Readers;
    uint32_t* Sizes;
    uint32_t* Offsets; // where each reader starts in the combined data
    int32_t GapBytes; // the alignment
    uint8_t* Zeros; // GapBytes zero bytes that serve every gap
};

// Alignment 0 counts as 1. Null when an argument is bad, a sub-reader cannot give its size
// or the combined data would not fit in 4 GiB.
FileReader* NewCatenatingReader(int32_t count, FileReader** readers, int32_t alignment);
