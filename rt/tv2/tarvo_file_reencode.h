#pragma once
// Re-encoding a whole TV2 file for another platform: load it with every section and fixup
// record, let the platform conversion rebuild the sections for the target's pointer size and
// byte order, compress them again and write the target file.
#include <cstdint>

#include "rt/tv2/tarvo_file.h"
#include "rt/io/tarvo_file_reader.h"
#include "rt/io/tarvo_file_writer.h"

// alignment is the output's file alignment, a power of two of at least 4. The writer's
// position at the start must be a multiple of it.
bool PlatformConvertReaderToWriter(FileReader* reader, FileWriter* writer, const FileSignature* target,
                                   bool omitTypeTree, uint32_t alignment);

// Compresses every converted section of a loaded file into a buffer of its own (freed with
// FreeTakenWriterBuffer), padded with zeros to the alignment. Sets StoredSize and the kind the
// section was stored with.
bool RepackSections(LoadedFile* file, uint8_t** packedBuffers, uint32_t alignment);
