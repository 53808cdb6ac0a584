// The catenating reader's record: its sub-readers with their sizes and offsets in the combined
// data, and the zeros that fill the gaps. Only the reader and its tests look inside.
#pragma once

#include "rt/io/tarvo_catenating_reader.h"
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
