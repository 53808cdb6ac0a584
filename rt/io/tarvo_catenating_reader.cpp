/*
 * Presents a list of readers as one continuous reader by translating each read into reads of the
 * sub-readers and zero fills. NewCatenatingReader lays out the offsets once and installs the three
 * callbacks, which recover the record from the FileReader pointer and check its tag. Reads keep no
 * current position and do not change the record. Sizes are captured at construction, so the
 * sub-readers must keep their size and stay open while this reader is in use.
 */
#include "rt/io/tarvo_catenating_reader_internal.h"

#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_operations.h"

#include <cstddef>
#include <cstring>

namespace {

// The cast back works because Reader is the record's first member. A null pointer or another tag
// gives null, which the callbacks report as a bad parameter.
CatenatingReader* AsCatenating(FileReader* reader)
{
    auto* catenating = reinterpret_cast<CatenatingReader*>(reader);
    return catenating && catenating->Tag == CatenatingReaderTag ? catenating : nullptr;
}

// Repeats the shared zero buffer until the span is filled. GapBytes is at least 1, so each step
// makes progress; a span of 0 copies nothing.
uint32_t CopyZeros(const CatenatingReader* catenating, uint8_t* out, uint64_t bytes)
{
    for (uint64_t done = 0; done < bytes;)
    {
        uint64_t step = bytes - done;
        if (step > static_cast<uint64_t>(catenating->GapBytes))
            step = static_cast<uint64_t>(catenating->GapBytes);
        std::memcpy(out + done, catenating->Zeros, static_cast<size_t>(step));
        done += step;
    }
    return static_cast<uint32_t>(bytes);
}

// With readers of 5 and 3 bytes and alignment 4, the offsets are 0 and 8 and the total is 12.
// Reading 6 bytes at position 4 takes 1 byte from the first reader, 3 zeros, then 2 bytes from the
// second.
uint32_t ReadCatenatedAt(FileReader* reader, uint32_t position, uint32_t count, void* buffer)
{
    if (!buffer)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return 0;
    }
    CatenatingReader* catenating = AsCatenating(reader);
    if (!catenating)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return 0;
    }
    // Reading at or past the end is an ordinary end of data, so it gives 0 without a report.
    if (position >= catenating->TotalSize || count == 0)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    // Positions and ends in 64 bits: neither may wrap or turn negative past 2 GiB.
    uint64_t at = position;
    uint64_t end = static_cast<uint64_t>(position) + count;
    if (end > catenating->TotalSize)
        end = catenating->TotalSize;
    // Skips readers that end at or before the position. Empty readers are passed over as well,
    // since their end equals their start.
    int32_t i = 0;
    while (i < catenating->Count &&
           at >= static_cast<uint64_t>(catenating->Offsets[i]) + catenating->Sizes[i])
        ++i;
    uint64_t copied = 0;
    while (at < end)
    {
        // Beyond the last reader only its trailing gap is left, and end is already capped at the
        // total size.
        if (i == catenating->Count)
        {
            copied += CopyZeros(catenating, out + copied, end - at);
            break;
        }
        uint64_t start = catenating->Offsets[i];
        uint64_t stop = start + catenating->Sizes[i];
        if (at < start)
        {
            // The gap is cut at the end of the request, which may fall inside it.
            uint64_t gap = (end < start ? end : start) - at;
            copied += CopyZeros(catenating, out + copied, gap);
            at += gap;
        }
        // If the request ended in the gap, end is not past start and there is nothing to read;
        // without this test the subtraction below would wrap around.
        if (end > start && at < stop)
        {
            uint32_t wanted = static_cast<uint32_t>((end < stop ? end : stop) - at);
            FileReader* sub = catenating->Readers[i];
            uint32_t got = sub->ReadAt(sub, static_cast<uint32_t>(at - start), wanted, out + copied);
            // A short read fails the whole call with 0, even though earlier parts may already be
            // in the buffer.
            if (got != wanted)
            {
                TARVO_LOG_ERROR(LogCategoryFileReading,
                                "Unable to read expected number of bytes from a sub-Reader");
                return 0;
            }
            copied += wanted;
            at += wanted;
        }
        ++i;
    }
    return static_cast<uint32_t>(copied);
}

// The size includes the zeros after the last reader: 12, not 11, for 5 and 3 bytes at alignment 4.
bool GetCatenatedSize(FileReader* reader, uint32_t* size)
{
    CatenatingReader* catenating = AsCatenating(reader);
    if (!catenating || !size)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return false;
    }
    *size = catenating->TotalSize;
    return true;
}

void CloseCatenating(FileReader* reader)
{
    CatenatingReader* catenating = AsCatenating(reader);
    if (!catenating)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return;
    }
    // The tag is cleared before the memory is released. The arrays share the record's block, so
    // one free covers them all.
    catenating->Tag = 0;
    TARVO_DEALLOCATE(catenating);
}

bool ValidReaders(int32_t count, FileReader** readers)
{
    if (count < 1 || !readers)
        return false;
    for (int32_t i = 0; i < count; ++i)
        if (!readers[i])
            return false;
    return true;
}

// Places the record, its three arrays and the zero buffer in one block, and the caller uses the
// member pointers without setting them. The result stays null if allocation fails. The zero buffer
// is as large as the alignment.
CatenatingReader* AllocateCatenating(int32_t count, int32_t gapBytes)
{
    CatenatingReader* catenating = nullptr;
    AggrBlockBuilder builder;
    AggrBlockInit(&builder, __FILE__, __LINE__);
    AggrBlockSetAlignment(&builder, alignof(CatenatingReader));
    uint64_t record = AggrBlockAddArray(&builder, &catenating, sizeof(CatenatingReader));
    AggrBlockAddMemberArray(&builder, record, offsetof(CatenatingReader, Readers),
                            sizeof(FileReader*) * static_cast<uint64_t>(count));
    AggrBlockAddMemberArray(&builder, record, offsetof(CatenatingReader, Sizes),
                            sizeof(uint32_t) * static_cast<uint64_t>(count));
    AggrBlockAddMemberArray(&builder, record, offsetof(CatenatingReader, Offsets),
                            sizeof(uint32_t) * static_cast<uint64_t>(count));
    AggrBlockAddMemberArray(&builder, record, offsetof(CatenatingReader, Zeros),
                            static_cast<uint64_t>(gapBytes));
    AggrBlockAllocate(&builder, __FILE__, __LINE__, MemoryUsageGeneral);
    return catenating;
}

} // namespace

FileReader* NewCatenatingReader(int32_t count, FileReader** readers, int32_t alignment)
{
    if (!ValidReaders(count, readers) || alignment < 0)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return nullptr;
    }
    // Treating 0 as 1 keeps the zero buffer non-empty and makes the rounding below leave sizes
    // unchanged.
    int32_t gapBytes = alignment == 0 ? 1 : alignment;
    CatenatingReader* catenating = AllocateCatenating(count, gapBytes);
    if (!catenating)
        return nullptr;
    FileReaderInit(CloseCatenating, ReadCatenatedAt, GetCatenatedSize, &catenating->Reader);
    catenating->Count = count;
    catenating->GapBytes = gapBytes;
    uint64_t total = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        uint32_t size = 0;
        if (!readers[i]->GetSize(readers[i], &size))
        {
            TARVO_LOG_ERROR(LogCategoryFileReading, "Unable to obtain reader size in CatenatingReader");
            TARVO_DEALLOCATE(catenating);
            return nullptr;
        }
        catenating->Readers[i] = readers[i];
        catenating->Sizes[i] = size;
        catenating->Offsets[i] = static_cast<uint32_t>(total);
        // Each size is rounded up, the last one included. Checking the total on every pass means
        // the next offset fits in 32 bits when it is stored.
        total = AlignUp(total + size, static_cast<uint64_t>(gapBytes));
        if (total > 0xFFFFFFFFu)
        {
            TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
            TARVO_DEALLOCATE(catenating);
            return nullptr;
        }
    }
    catenating->TotalSize = static_cast<uint32_t>(total);
    std::memset(catenating->Zeros, 0, static_cast<size_t>(gapBytes));
    // Set last, so the record is recognised only once its offsets, total and zeros are in place.
    catenating->Tag = CatenatingReaderTag;
    return &catenating->Reader;
}
