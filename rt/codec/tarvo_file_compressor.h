#pragma once
// Section compression front end: hides the compression kinds from the file builder and from
// file loading. A section is compressed as a sequence of streams (the builder always uses
// three: the 32-bit, 16-bit and byte parts) fed from readers, files or memory into a writer,
// and unpacked again in one call.
#include <cstdint>

#include "rt/io/tarvo_file_reader.h"
#include "rt/io/tarvo_file_writer.h"

enum SectionCompression : uint32_t
{
    SectionCompressionNone = 0,
    SectionCompressionQuenzo0 = 1, // read only: a request to write it writes Quenzo1
    SectionCompressionQuenzo1 = 2,
};

struct SectionCompressor;

// Read-ahead room the reader of a section allocates after the stored bytes it hands to a
// decoder: 4 for the compressed kinds, 0 otherwise.
uint32_t CompressedReadPadding(uint32_t kind);

SectionCompressor* BeginSectionCompression(uint32_t unpackedSize, uint32_t streamCount, uint32_t kind,
                                           bool reverseStreamHeaders, FileWriter* output);
// The kind the streams are being stored with: Quenzo1 for a request of Quenzo0, kind 0 for a
// section too large to compress here.
uint32_t SectionCompressorKind(const SectionCompressor* compressor);
// Kind 0: the bytes copied to the output so far, to check a stream against its recorded size.
uint32_t SectionCompressorBytesStored(const SectionCompressor* compressor);
// The first size bytes of the reader become the next stream (kind 0 copies the whole reader).
bool CompressSectionFromReader(SectionCompressor* compressor, uint32_t size, FileReader* reader);
bool CompressSectionFromFile(SectionCompressor* compressor, uint32_t size, const char* path);
bool CompressSectionFromMemory(SectionCompressor* compressor, uint32_t size, const void* bytes);
// Writes what is pending, reports the stored bytes and the kind they were stored with (a
// section whose coded form would not fit is stored plain, kind 0), and frees the compressor.
// A null compressor gives stored size 0 and false.
bool EndSectionCompression(SectionCompressor* compressor, uint32_t* storedSize,
                           uint32_t* storedKind = nullptr);

// Unpacks a whole section. The stored bytes are followed by CompressedReadPadding(kind) bytes
// of room, which the decoders never touch. False, logged, when the stored bytes are corrupt.
bool DecompressSection(uint32_t kind, bool byteOrderDiffers, uint32_t storedSize, const void* stored,
                       uint32_t split16, uint32_t split8, uint32_t unpackedSize, void* destination);
