#pragma once
// A curve copied into an arena, as the records that keep curves hold them: the encoded data
// rebuilt into arena memory, or, for an identity curve of a width the shared static data
// covers, a reference to that data.

#include <cstdint>

struct MemoryArena;
struct curve2;

// The bytes taken from the arena. A null source, or memory that runs out, leaves the empty
// curve (no type, no data) and takes nothing.
int32_t CopyCurveIntoArena(MemoryArena* arena, const curve2* source, curve2* copy);
