#pragma once
// Host text becomes 8-bit text at every boundary of the tool interface; the
// exporter never sees host text.

#include "standin/max.h"

#include <cstddef>

struct StringTable;

// Converts into the buffer, cut to fit; gives false when it had to cut.
bool HostTextToNarrow(const MCHAR* text, char* buffer, size_t capacity);
// Interned in the table; a null text gives the empty text.
const char* InternHostText(StringTable* strings, const MCHAR* text);
// A run-time allocated copy the caller frees; null for a null text or out of memory.
char* CopyHostText(const MCHAR* text);
// The same on the host's heap (MAX_new_array; free with MAX_delete_array); null for a null text.
char* CopyHostTextOnHostHeap(const MCHAR* text);
