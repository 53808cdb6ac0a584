/*
 * Serves reads and views straight from a caller's block of bytes. The record keeps only the
 * pointer and size, so the bytes must outlive the reader and any view taken from it. Reads are cut
 * short at the end, while views are whole or null.
 */
#include "rt/io/tarvo_memory_file_reader.h"

#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"

#include <cstring>

struct MemoryFileReader
{
    // Must stay first, because the operations cast the FileReader pointer back to this record.
    FileReader Reader;
    uint32_t Size;
    const uint8_t* Bytes;
};

namespace {

void CloseMemoryReader(FileReader* reader) { TARVO_DEALLOCATE(reader); }

uint32_t ReadMemoryAt(FileReader* reader, uint32_t position, uint32_t count, void* buffer)
{
    auto* memory = reinterpret_cast<MemoryFileReader*>(reader);
    // A position equal to Size is the plain end of the data and gives 0 with nothing logged; one
    // beyond it is logged.
    if (!memory || position > memory->Size || (count != 0 && !buffer))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return 0;
    }
    uint32_t available = memory->Size - position;
    uint32_t copied = count < available ? count : available;
    // An empty reader may hold null bytes, which memcpy must not be given even for a count of 0.
    if (copied != 0)
        std::memcpy(buffer, memory->Bytes + position, copied);
    return copied;
}

const uint8_t* ViewMemoryReader(FileReader* reader, uint32_t position, uint32_t count)
{
    auto* memory = reinterpret_cast<MemoryFileReader*>(reader);
    if (!memory)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return nullptr;
    }
    // Comparing with what remains keeps a large count from wrapping: with Size 10 and position 8,
    // a count of 3 exceeds 2 and gives null.
    if (position > memory->Size || count > memory->Size - position || !memory->Bytes)
        return nullptr;
    return memory->Bytes + position;
}

bool GetMemoryReaderSize(FileReader* reader, uint32_t* size)
{
    if (!reader || !size)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return false;
    }
    *size = reinterpret_cast<MemoryFileReader*>(reader)->Size;
    return true;
}

} // namespace

FileReader* NewMemoryFileReader(uint32_t size, const void* bytes)
{
    if (size != 0 && !bytes)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return nullptr;
    }
    auto* memory = static_cast<MemoryFileReader*>(
        TARVO_ALLOCATE(alignof(MemoryFileReader), sizeof(MemoryFileReader), MemoryUsageGeneral));
    if (!memory)
        return nullptr;
    FileReaderInit(CloseMemoryReader, ReadMemoryAt, GetMemoryReaderSize, &memory->Reader);
    memory->Reader.View = ViewMemoryReader;
    memory->Size = size;
    memory->Bytes = static_cast<const uint8_t*>(bytes);
    return &memory->Reader;
}
