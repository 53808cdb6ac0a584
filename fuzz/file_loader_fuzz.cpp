// Any bytes as a TV2 file: loaded with every section and fixup record, then re-encoded for a
// platform and an alignment chosen by the input's length, and the re-encoded file loaded back.
// Nothing may read or write out of bounds, leak or hang, whatever the file claims.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rt/base/tarvo_memory.h"
#include "tests/rt/tv2_loaded.h"

namespace {

// Sections may claim far more than the input holds; larger blocks than this are refused
// like an exhausted heap, so that a run stays within the fuzzer's memory limit.
constexpr uint64_t LargestBlock = 64u << 20;

void* LimitedAllocate(const char* file, int32_t line, uint64_t alignment, uint64_t size, uint32_t usage)
{
    return size > LargestBlock ? nullptr : TrackedAllocate(file, line, alignment, size, usage);
}

void LoadWhole(const std::vector<uint8_t>& bytes)
{
    WholeFile whole(bytes);
    for (int32_t i = 0; whole.File && i < whole.File->SectionCount; ++i)
        CheckSectionFixups(whole.File, i, whole.PointerFixups[size_t(i)], whole.SwapFixups[size_t(i)]);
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
    std::vector<uint8_t> bytes(data, data + size);
    LoadWhole(bytes);
    std::vector<uint8_t> reencoded = ReencodeBytes(bytes, uint32_t(size % PlatformCount), 4u << (size % 3));
    if (!reencoded.empty())
        LoadWhole(reencoded);
    return 0;
}
