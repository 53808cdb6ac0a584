// The arena's record: the alignment of its allocations and the chain of its blocks. Only the
// arena and its tests look inside.
#pragma once

#include "rt/base/tarvo_memory_arena.h"

#include <cstdint>

struct MemoryArena
{
    uint64_t Alignment; // of every allocation; 4 at creation
    void* First; // newest block of the chain, or null
};
