// A writer into a growing buffer in memory. The buffer is handed out once, and then belongs
// to the caller, who frees it with FreeTakenWriterBuffer.
#pragma once

#include "rt/io/tarvo_file_writer.h"

#include <cstdint>

FileWriter* NewMemoryFileWriter(int32_t blockSize);
// The first call hands out the data and leaves the writer empty; later calls give null, 0
// and false.
bool TakeMemoryWriterBuffer(FileWriter* writer, uint8_t** buffer, uint32_t* size);
void FreeTakenWriterBuffer(void* buffer);
