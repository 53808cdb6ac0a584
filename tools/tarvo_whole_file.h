#pragma once
// A TV2 file read whole with the run-time's own file loading, for the tools that show what
// an export wrote: every section and its pointer fixups, the pointers set, and the file's
// root object reached. A file of another platform is first re-encoded for this one.
#include <cstdint>
#include <cstring>
#include <vector>

#include "rt/tv2/tarvo_file.h"
#include "rt/tv2/tarvo_file_reencode.h"
#include "rt/base/tarvo_memory.h"
#include "rt/io/tarvo_memory_file_reader.h"
#include "rt/io/tarvo_memory_file_writer.h"

class tv2_whole_file
{
public:
    // Reads path; Ok() tells whether every part loaded.
    explicit tv2_whole_file(const char* path)
    {
        FileReader* reader = OpenFileReader(path);
        if (reader == nullptr)
            return;
        Original = ReadPartialFileFromReader(reader);
        if (Original != nullptr)
            Load(reader);
        reader->Close(reader);
    }
    ~tv2_whole_file()
    {
        FreeLoadedFile(Native);
        FreeLoadedFile(Original);
    }
    tv2_whole_file(const tv2_whole_file&) = delete;
    tv2_whole_file& operator=(const tv2_whole_file&) = delete;

    bool Ok() const { return Root != nullptr; }
    // The section whose loaded bytes hold the address, or -1.
    int32_t SectionOf(const void* address) const
    {
        const uint8_t* at = static_cast<const uint8_t*>(address);
        for (int32_t i = 0; Native != nullptr && i < Native->SectionCount; ++i)
        {
            const uint8_t* start = static_cast<const uint8_t*>(Native->Sections[i]);
            if (start != nullptr && at >= start && at < start + LoadedSectionHeader(Native, i)->UnpackedSize)
                return i;
        }
        return -1;
    }
    // As stored: the platform and every section's compression and sizes.
    LoadedFile* Original = nullptr;
    // The root object in this platform's layout and its type, or null.
    void* Root = nullptr;
    const TypeDefinition* RootType = nullptr;

private:
    void Load(FileReader* reader)
    {
        const bool native = Original->PointerBytes == sizeof(void*) && Original->Swapped == 0;
        if (native)
        {
            Native = ReadAndFix(reader);
            return;
        }
        FileWriter* writer = NewMemoryFileWriter(65536);
        const bool converted = PlatformConvertReaderToWriter(reader, writer, &NativeFileSignature, false, 4);
        uint8_t* bytes = nullptr;
        uint32_t size = 0;
        TakeMemoryWriterBuffer(writer, &bytes, &size);
        writer->Close(writer);
        if (converted)
        {
            FileReader* memory = NewMemoryFileReader(size, bytes);
            Native = ReadAndFix(memory);
            memory->Close(memory);
        }
        FreeTakenWriterBuffer(bytes);
    }

    // Loads every section and points each fixed-up slot at its target.
    LoadedFile* ReadAndFix(FileReader* reader)
    {
        LoadedFile* file = ReadPartialFileFromReader(reader);
        bool ok = file != nullptr;
        for (int32_t i = 0; ok && i < file->SectionCount; ++i)
            ok = LoadFileSection(reader, file, i);
        for (int32_t i = 0; ok && i < file->SectionCount; ++i)
        {
            const SectionHeader* section = LoadedSectionHeader(file, i);
            PointerFixup* fixups = nullptr;
            SwapFixup* swaps = nullptr;
            ok = ReadFilePointerFixups(reader, section, false, &fixups) &&
                 ReadFileSwapFixups(reader, section, false, &swaps) &&
                 CheckSectionFixups(file, i, fixups, swaps);
            for (uint32_t f = 0; ok && f < section->PointerFixupsCount; ++f)
            {
                uint8_t* slot = static_cast<uint8_t*>(file->Sections[i]) + fixups[f].FromOffset;
                void* target = static_cast<uint8_t*>(file->Sections[fixups[f].ToSection]) +
                               fixups[f].ToOffset;
                std::memcpy(slot, &target, sizeof target); // slots of packed records: 4-byte aligned
            }
            TARVO_DEALLOCATE(fixups);
            TARVO_DEALLOCATE(swaps);
        }
        const SectionReference root = ok ? file->Header->RootObjectRef : SectionReference{};
        const SectionReference rootType = ok ? file->Header->RootTypeRef : SectionReference{};
        if (ok && root.Section < uint32_t(file->SectionCount) && file->Sections[root.Section] != nullptr &&
            rootType.Section < uint32_t(file->SectionCount) && file->Sections[rootType.Section] != nullptr)
        {
            Root = static_cast<uint8_t*>(file->Sections[root.Section]) + root.Offset;
            RootType = reinterpret_cast<const TypeDefinition*>(
                static_cast<uint8_t*>(file->Sections[rootType.Section]) + rootType.Offset);
        }
        return file;
    }

    LoadedFile* Native = nullptr;
};
