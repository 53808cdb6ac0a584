// Many allocations freed together: the records of one scene parse, one settings context or
// one track-group build. Every allocation is a block of its own; the arena only chains them.
#pragma once

#include <cstdint>

struct MemoryArena;

MemoryArena* MemoryArenaCreate();
void MemoryArenaSetAlignment(MemoryArena* arena, int64_t alignment);
uint64_t MemoryArenaGetAlignment(const MemoryArena* arena);
// Null for a size of 0 or below; the bytes are not cleared.
void* MemoryArenaAlloc(MemoryArena* arena, int64_t size);
void* MemoryArenaCopy(MemoryArena* arena, int64_t size, const void* source);
void* MemoryArenaCopyString(MemoryArena* arena, const char* text);
// Frees every block and keeps the arena.
void MemoryArenaReset(MemoryArena* arena);
void MemoryArenaDestroy(MemoryArena* arena);
