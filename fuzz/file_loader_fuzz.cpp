// Any bytes as a TV2 file: loaded with every section and fixup record, then re-encoded for a
// platform chosen by the input's length, and the re-encoded file loaded back. Nothing may read
// or write out of bounds, leak or hang, whatever the file claims.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rt/tarvo_file.h"
#include "rt/tarvo_file_reencode.h"
#include "rt/tarvo_memory.h"
#include "rt/tarvo_memory_file_reader.h"
#include "rt/tarvo_memory_file_writer.h"

namespace {

// Sections may claim far more than the input holds; larger blocks than this are refused
// like an exhausted heap, so that a run stays within the fuzzer's memory limit.
constexpr uint64_t LargestBlock = 64u << 20;

void* LimitedAllocate(const char* file, int32_t line, uint64_t alignment, uint64_t size, uint32_t usage)
{
    return size > LargestBlock ? nullptr : TrackedAllocate(file, line, alignment, size, usage);
}

void LoadWhole(const uint8_t* data, size_t size)
{
    FileReader* reader = NewMemoryFileReader(uint32_t(size), data);
    LoadedFile* file = ReadPartialFileFromReader(reader);
    for (int32_t i = 0; file && i < file->SectionCount; ++i)
    {
        PointerFixup* pointers = nullptr;
        SwapFixup* swaps = nullptr;
        const SectionHeader* section = LoadedSectionHeader(file, i);
        if (LoadFileSection(reader, file, i) && ReadFilePointerFixups(reader, section, file->Swapped != 0, &pointers) &&
            ReadFileSwapFixups(reader, section, file->Swapped != 0, &swaps))
            CheckSectionFixups(file, i, pointers, swaps);
        TARVO_DEALLOCATE(pointers);
        TARVO_DEALLOCATE(swaps);
    }
    FreeLoadedFile(file);
    reader->Close(reader);
}

std::vector<uint8_t> Reencode(const uint8_t* data, size_t size, uint32_t platform)
{
    FileReader* reader = NewMemoryFileReader(uint32_t(size), data);
    FileWriter* writer = NewMemoryFileWriter(65536);
    FileSignature target = PlatformFileSignature(platform);
    bool ok = PlatformConvertReaderToWriter(reader, writer, &target, false, 4u << (size % 3));
    uint8_t* buffer = nullptr;
    uint32_t written = 0;
    TakeMemoryWriterBuffer(writer, &buffer, &written);
    std::vector<uint8_t> result;
    if (ok)
        result.assign(buffer, buffer + written);
    FreeTakenWriterBuffer(buffer);
    writer->Close(writer);
    reader->Close(reader);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    MemoryHooks hooks = {LimitedAllocate, TrackedDeallocate};
    SetMemoryHooks(&hooks);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (16u << 20))
        return 0;
    LoadWhole(data, size);
    std::vector<uint8_t> reencoded = Reencode(data, size, uint32_t(size % PlatformCount));
    if (!reencoded.empty())
        LoadWhole(reencoded.data(), reencoded.size());
    return 0;
}
