#pragma once
// Reading a TV2 file back: its signature, header and section table first, then section by
// section the unpacked bytes and the fixup records. Nothing read from the file is trusted:
// every size, offset and count is checked against the file and the sections before it is
// used to allocate or to read.
#include <cstdint>

#include "rt/tv2/tarvo_file_format.h"
#include "rt/io/tarvo_file_reader.h"

struct LoadedFile
{
    // The file's byte order differs from the host's; after a platform conversion, whether the
    // converted data's byte order does.
    uint32_t Swapped;
    // The header and the section table in host byte order, upgraded to a 72-byte header.
    FileHeader* Header;
    FileSignature Signature; // normalised
    int32_t SectionCount;
    void** Sections; // null for a section not loaded or empty
    // What the checks were made against: the reader's size and the platform's pointer size.
    uint32_t FileSize;
    uint32_t PointerBytes;
};

// Limits that keep a damaged or hostile file from demanding unbounded memory.
constexpr uint32_t MaxLoadedSectionCount = 1024;
constexpr uint32_t MaxSectionUnpackedBytes = 512u << 20;
constexpr uint64_t MaxFileUnpackedBytes = uint64_t(1) << 30; // all sections together
constexpr uint32_t MaxSectionLoadAlignment = 65536;

// Reads and checks signature, header and section table; no section is loaded yet.
LoadedFile* ReadPartialFileFromReader(FileReader* reader);
// Loads one section; true also when the section is empty or already loaded.
bool LoadFileSection(FileReader* reader, LoadedFile* file, int32_t sectionIndex);
// With a count of 0 the array becomes null; otherwise *records is allocated when null (else
// filled, and must hold the section's count) and every record read.
bool ReadFilePointerFixups(FileReader* reader, const SectionHeader* section, bool byteOrderDiffers,
                           PointerFixup** records);
bool ReadFileSwapFixups(FileReader* reader, const SectionHeader* section, bool byteOrderDiffers,
                        SwapFixup** records);
// Checks a section's fixup records against the file's sections: every slot and object inside
// the listing section, every target and type inside its own. Logs what is wrong.
bool CheckSectionFixups(const LoadedFile* file, int32_t sectionIndex, const PointerFixup* pointerFixups,
                        const SwapFixup* swapFixups);
// Reads exactly count bytes at position and, when the byte order differs, reverses every
// 32-bit word of the first AlignUp(count, 4) bytes (buffer must hold them).
bool ReadAndReverse(uint32_t position, FileReader* reader, bool byteOrderDiffers, uint32_t count,
                    void* buffer);

void FreeFileSections(LoadedFile* file);
void FreeLoadedFile(LoadedFile* file);
// The first section whose loaded bytes contain the address, or 0xFFFFFFFF.
uint32_t FindSectionOfAddress(const LoadedFile* file, const void* address);

const SectionHeader* LoadedSectionHeader(const LoadedFile* file, int32_t sectionIndex);
SectionHeader* LoadedSectionHeader(LoadedFile* file, int32_t sectionIndex);
