// The memory writer's record: its buffer, the storage around it and the write position. Only
// the writer and its tests look inside.
#pragma once

#include "rt/io/tarvo_file_writer.h"
#include "rt/io/tarvo_memory_file_writer.h"

#include <cstdint>

struct MemoryFileWriter
{
    FileWriter Writer;
    uint32_t Taken; // set once the buffer has been handed out
    uint8_t* Buffer; // Size bytes of data within Capacity bytes of storage
    uint32_t Capacity;
    int32_t BlockSize; // storage is a multiple of it
    uint32_t Cursor;
    uint32_t Size;
    // Every byte from here to Size is zero: nothing was written there since the growth that
    // cleared it, so lending those bytes needs no clearing.
    uint32_t ZeroFrom;
};
