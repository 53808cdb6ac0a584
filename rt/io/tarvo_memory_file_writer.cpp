#include "rt/io/tarvo_memory_file_writer_internal.h"

#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_operations.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t kLargestSize = 0xFFFFFFFFu;

MemoryFileWriter* AsMemoryWriter(FileWriter* writer) { return reinterpret_cast<MemoryFileWriter*>(writer); }

// Storage of at least `required` bytes, in whole blocks, capped to what a u32 can count.
uint64_t StorageFor(const MemoryFileWriter* memory, uint64_t required)
{
    uint64_t blocks = AlignUp(required, static_cast<uint64_t>(memory->BlockSize));
    return blocks > kLargestSize ? kLargestSize : blocks;
}

// Grows the data to `required` bytes. Storage at least doubles, so that the copies made
// while a stream is written add up to less than twice its size; when twice the storage
// cannot be had, exactly what is needed is tried. The bytes between the old and the new end
// are cleared unless the caller is about to write them all.
bool GrowTo(MemoryFileWriter* memory, uint64_t required, bool clear)
{
    if (required > kLargestSize)
        return false;
    if (required > memory->Capacity)
    {
        uint64_t wanted = StorageFor(memory, required);
        uint64_t doubled = StorageFor(memory, static_cast<uint64_t>(memory->Capacity) * 2);
        uint8_t* grown = nullptr;
        if (doubled > wanted)
        {
            grown = static_cast<uint8_t*>(TARVO_ALLOCATE(16, doubled, MemoryUsageGeneral));
            if (grown)
                wanted = doubled;
        }
        if (!grown)
            grown = static_cast<uint8_t*>(TARVO_ALLOCATE(16, wanted, MemoryUsageGeneral));
        if (!grown)
            return false;
        if (memory->Size != 0)
            std::memcpy(grown, memory->Buffer, memory->Size);
        TARVO_DEALLOCATE(memory->Buffer);
        memory->Buffer = grown;
        memory->Capacity = static_cast<uint32_t>(wanted);
    }
    if (required > memory->Size)
    {
        if (clear)
            std::memset(memory->Buffer + memory->Size, 0, static_cast<size_t>(required - memory->Size));
        memory->Size = static_cast<uint32_t>(required);
    }
    return true;
}

void LogGrowthFailure(const MemoryFileWriter* memory, int64_t required)
{
    TARVO_LOG_ERROR(LogCategoryFileWriting,
                    "Unable to grow memory stream to requested size [r: %I64d curr: %d]", required,
                    memory->Capacity);
}

void CloseMemoryWriter(FileWriter* writer)
{
    MemoryFileWriter* memory = AsMemoryWriter(writer);
    if (!memory)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileWriting);
        return;
    }
    // A taken writer holds only what was written after the take, which nobody else owns.
    TARVO_DEALLOCATE(memory->Buffer);
    TARVO_DEALLOCATE(memory);
}

uint32_t SeekMemoryWriter(FileWriter* writer, int32_t offset, SeekOrigin origin)
{
    MemoryFileWriter* memory = AsMemoryWriter(writer);
    if (!memory)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileWriting);
        return 0;
    }
    int64_t target;
    switch (origin)
    {
    case SeekFromStart:
        target = offset;
        break;
    case SeekFromEnd:
        target = static_cast<int64_t>(memory->Size) - offset;
        break;
    case SeekFromCurrent:
        target = static_cast<int64_t>(memory->Cursor) + offset;
        break;
    default:
        return 0;
    }
    if (target < 0)
    {
        TARVO_LOG_ERROR(LogCategoryFileWriting,
                        "Attempting to seek before beginning of a memory stream [r: %I64d]", target);
        return 0;
    }
    if (static_cast<uint64_t>(target) > memory->Size && !GrowTo(memory, static_cast<uint64_t>(target), true))
    {
        LogGrowthFailure(memory, target);
        return 0;
    }
    memory->Cursor = static_cast<uint32_t>(target);
    return memory->Cursor;
}

bool WriteMemoryWriter(FileWriter* writer, uint32_t size, const void* bytes)
{
    MemoryFileWriter* memory = AsMemoryWriter(writer);
    if (!memory || (size != 0 && !bytes))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileWriting);
        return false;
    }
    FileWriterFoldCrc(writer, size, bytes);
    // In 64 bits, so that a cursor near 4 GiB cannot wrap past the room test. The cursor is
    // never beyond the data (a seek there grows it), so the bytes the growth adds are all
    // written here and need no clearing first.
    uint64_t end = static_cast<uint64_t>(memory->Cursor) + size;
    if (end > memory->Size && !GrowTo(memory, end, false))
    {
        LogGrowthFailure(memory, static_cast<int64_t>(end));
        return false;
    }
    if (size != 0)
        std::memcpy(memory->Buffer + memory->Cursor, bytes, size);
    memory->Cursor = static_cast<uint32_t>(end);
    if (end > memory->ZeroFrom)
        memory->ZeroFrom = static_cast<uint32_t>(end);
    return true;
}

uint8_t* ReserveMemoryWriter(FileWriter* writer, uint32_t size)
{
    MemoryFileWriter* memory = AsMemoryWriter(writer);
    if (!memory)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileWriting);
        return nullptr;
    }
    uint64_t end = static_cast<uint64_t>(memory->Cursor) + size;
    if (end > memory->Size && !GrowTo(memory, end, true))
    {
        LogGrowthFailure(memory, static_cast<int64_t>(end));
        return nullptr;
    }
    // Only bytes written before may be other than zero; a growth cleared the rest.
    if (memory->ZeroFrom > memory->Cursor)
        std::memset(memory->Buffer + memory->Cursor, 0,
                    static_cast<size_t>(std::min<uint64_t>(memory->ZeroFrom, end) - memory->Cursor));
    uint8_t* room = memory->Buffer + memory->Cursor;
    memory->Cursor = static_cast<uint32_t>(end);
    if (end > memory->ZeroFrom)
        memory->ZeroFrom = static_cast<uint32_t>(end);
    return room;
}

} // namespace

FileWriter* NewMemoryFileWriter(int32_t blockSize)
{
    if (blockSize < 1)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileWriting);
        return nullptr;
    }
    auto* memory = static_cast<MemoryFileWriter*>(
        TARVO_ALLOCATE(alignof(MemoryFileWriter), sizeof(MemoryFileWriter), MemoryUsageGeneral));
    if (!memory)
    {
        TARVO_LOG_ERROR(LogCategoryFileWriting, "Unable to allocate a memory writer...");
        return nullptr;
    }
    FileWriterInit(CloseMemoryWriter, SeekMemoryWriter, WriteMemoryWriter, FileWriterStandardCrcBegin,
                   FileWriterStandardCrcEnd, &memory->Writer);
    memory->Writer.Reserve = ReserveMemoryWriter;
    memory->Taken = 0;
    memory->Buffer = nullptr;
    memory->Capacity = 0;
    memory->BlockSize = blockSize;
    memory->Cursor = 0;
    memory->Size = 0;
    memory->ZeroFrom = 0;
    return &memory->Writer;
}

bool TakeMemoryWriterBuffer(FileWriter* writer, uint8_t** buffer, uint32_t* size)
{
    if (!writer || !buffer || !size)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileWriting);
        return false;
    }
    MemoryFileWriter* memory = AsMemoryWriter(writer);
    if (memory->Taken)
    {
        *buffer = nullptr;
        *size = 0;
        return false;
    }
    *buffer = memory->Buffer;
    *size = memory->Size;
    memory->Taken = 1;
    memory->Buffer = nullptr;
    memory->Capacity = 0;
    memory->Cursor = 0;
    memory->Size = 0;
    memory->ZeroFrom = 0;
    return true;
}

void FreeTakenWriterBuffer(void* buffer)
{
    if (buffer)
        TARVO_DEALLOCATE(buffer);
}
