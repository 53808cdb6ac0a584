/*
 * Loads a TV2 image from a byte vector into an owning object, and converts such an image to
 * another platform's layout in memory. Loading goes through a memory reader that is closed before
 * the constructor ends, so the object afterwards relies on its own allocations. Conversion pairs a
 * memory reader with a memory writer and hands the writer's output back as a vector. Failure shows
 * as a null File in the first case and an empty vector in the second.
 */
#pragma once
// Whole files in memory for tests: loaded with every section and fixup record, and
// re-encoded for another platform.
#include <cstdint>
#include <vector>

#include "rt/tv2/tarvo_file.h"
#include "rt/tv2/tarvo_file_reencode.h"
#include "rt/base/tarvo_memory.h"
#include "rt/io/tarvo_memory_file_reader.h"
#include "rt/io/tarvo_memory_file_writer.h"

struct WholeFile
{
    LoadedFile* File = nullptr;
    std::vector<PointerFixup*> PointerFixups;
    std::vector<SwapFixup*> SwapFixups;

    explicit WholeFile(const std::vector<uint8_t>& bytes)
    {
        FileReader* reader = NewMemoryFileReader(uint32_t(bytes.size()), bytes.data());
        File = ReadPartialFileFromReader(reader);
        bool ok = File != nullptr;
        int32_t count = File ? File->SectionCount : 0;
        // Every section gets a null slot before loading starts, so after an early stop the slots
        // not reached are still null when Free walks them.
        PointerFixups.assign(size_t(count), nullptr);
        SwapFixups.assign(size_t(count), nullptr);
        for (int32_t i = 0; ok && i < count; ++i)
        {
            const SectionHeader* section = LoadedSectionHeader(File, i);
            // The && chain stops at the first failure, and the loop condition then skips the
            // remaining sections.
            ok = LoadFileSection(reader, File, i) &&
                 ReadFilePointerFixups(reader, section, File->Swapped != 0, &PointerFixups[size_t(i)]) &&
                 ReadFileSwapFixups(reader, section, File->Swapped != 0, &SwapFixups[size_t(i)]);
        }
        reader->Close(reader);
        if (!ok)
            Free();
    }
    ~WholeFile() { Free(); }
    // A copy would hold the same raw pointers, and both destructors would free them.
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    const SectionHeader& Section(int32_t i) const { return *LoadedSectionHeader(File, i); }
    const uint8_t* Bytes(SectionReference reference) const
    {
        // The offset counts bytes from the start of the loaded section: {1, 8} gives the ninth
        // byte of section 1. File must not be null.
        return static_cast<const uint8_t*>(File->Sections[reference.Section]) + reference.Offset;
    }

private:
    void Free()
    {
        for (PointerFixup* fixups : PointerFixups)
            TARVO_DEALLOCATE(fixups);
        for (SwapFixup* fixups : SwapFixups)
            TARVO_DEALLOCATE(fixups);
        PointerFixups.clear();
        SwapFixups.clear();
        FreeLoadedFile(File);
        // After a failed load the destructor runs Free again; the cleared vectors and null File
        // keep it from releasing anything twice.
        File = nullptr;
    }
};

// What a memory writer holds, or nothing when the writing failed; the writer is closed.
inline std::vector<uint8_t> TakeWrittenBytes(FileWriter* writer, bool ok)
{
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    // The buffer is taken even when ok is false, so that it is freed below on both paths.
    TakeMemoryWriterBuffer(writer, &buffer, &size);
    std::vector<uint8_t> bytes;
    if (ok)
        bytes.assign(buffer, buffer + size);
    FreeTakenWriterBuffer(buffer);
    writer->Close(writer);
    return bytes;
}

// The file re-encoded for a row of the platform table; empty when the re-encoding fails.
inline std::vector<uint8_t> ReencodeBytes(const std::vector<uint8_t>& bytes, uint32_t platform,
                                          uint32_t alignment = 4)
{
    FileReader* reader = NewMemoryFileReader(uint32_t(bytes.size()), bytes.data());
    FileWriter* writer = NewMemoryFileWriter(65536);
    FileSignature target = PlatformFileSignature(platform);
    bool ok = PlatformConvertReaderToWriter(reader, writer, &target, false, alignment);
    reader->Close(reader);
    return TakeWrittenBytes(writer, ok);
}
