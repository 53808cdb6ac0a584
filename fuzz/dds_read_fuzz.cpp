// DDS texture sources are files from anywhere: any header, any length. A read must stay
// inside the file, hand out a block only with true, and leak nothing either way.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "export/shared/tarvo_dds.h"
#include "rt/base/tarvo_memory.h"
#include "rt/io/tarvo_file_reader.h"
#include "rt/io/tarvo_memory_file_reader.h"

namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0;

FileReader* OpenInput(const char*) { return NewMemoryFileReader(static_cast<uint32_t>(g_size), g_data); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_data = size ? data : nullptr;
    g_size = size;
    SetFileReaderOpener(OpenInput);
    void* mark = PlaceLeakMark();
    void* pixels = nullptr;
    int32_t width = -1, height = -1;
    bool read = ReadDDSFile("input.dds", &pixels, &width, &height);
    if (read != (pixels != nullptr) || (read && (width < 1 || height < 1)) || (!read && (width || height)))
        std::abort();
    DeallocateMemory(__FILE__, __LINE__, pixels);
    if (!ReportLeaksSinceMark(mark))
        std::abort();
    return 0;
}
