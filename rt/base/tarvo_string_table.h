// One stored copy of every distinct text, at an address that never changes until the
// table is destroyed: names are interned here before they enter records.
#pragma once

#include <cstdint>

struct StringTable;

StringTable* StringTableCreate();
// The table's single copy of the text; null when no text block can be had.
const char* StringTableIntern(StringTable* table, const char* text);
void StringTableDestroy(StringTable* table);
