// A reader over bytes in memory that it does not own; Close frees only the record.
#pragma once

#include "rt/io/tarvo_file_reader.h"

#include <cstdint>

// Bytes may be null only when size is 0.
FileReader* NewMemoryFileReader(uint32_t size, const void* bytes);
