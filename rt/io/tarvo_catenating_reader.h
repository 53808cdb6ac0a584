// Several readers shown as one, each starting at a multiple of an alignment, with the gaps
// read as zeros. The sub-readers stay the caller's and stay open after Close.
#pragma once

#include "rt/io/tarvo_file_reader.h"

#include <cstdint>

// Alignment 0 counts as 1. Null when an argument is bad, a sub-reader cannot give its size
// or the combined data would not fit in 4 GiB.
FileReader* NewCatenatingReader(int32_t count, FileReader** readers, int32_t alignment);
