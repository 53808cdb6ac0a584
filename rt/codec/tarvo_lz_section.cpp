#include "rt/codec/tarvo_lz_section_internal.h"

#include <cstring>

#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"

bool RunLzSectionDecoder(const char* decoderName, size_t memoryBytes, LzSectionDecode* decode,
                         const LzSectionJob& job)
{
    const char* failure = nullptr;
    if (job.Ends[0] > job.Ends[1] || job.Ends[1] > job.Ends[2])
        failure = "stream ends out of order";
    else if (job.StoredSize < LzSectionHeaderBytes || job.Data == nullptr)
        failure = "stored data too short";
    else if (job.Ends[2] != 0 && job.Output == nullptr)
        failure = "no output";
    if (failure == nullptr)
    {
        void* memory = TARVO_ALLOCATE(8, memoryBytes, MemoryUsageWorking);
        if (memory == nullptr)
        {
            TARVO_LOG_ERROR(LogCategoryCompression, "%s unable to alloc %d bytes", decoderName,
                            static_cast<int>(memoryBytes));
            return false;
        }
        failure = decode(memory, job);
        TARVO_DEALLOCATE(memory);
    }
    if (failure != nullptr)
        TARVO_LOG_ERROR(LogCategoryCompression, "%s: corrupt section: %s", decoderName, failure);
    return failure == nullptr;
}

uint32_t LzLengthOfSymbol(uint32_t symbol)
{
    static constexpr uint32_t kLong[4] = {128, 192, 256, 512};
    return symbol < 61 ? symbol + 1 : kLong[symbol - 61];
}

void LzCopyMatch(uint8_t* output, uint32_t cursor, uint32_t offset, uint32_t length)
{
    uint8_t* to = output + cursor;
    const uint8_t* from = to - offset;
    for (uint32_t k = 0; k < length; ++k)
        to[k] = from[k];
}

void LzCopyMatchAhead(uint8_t* output, uint32_t cursor, uint32_t offset, uint32_t length, uint32_t end)
{
    constexpr uint32_t kChunk = 16;
    uint8_t* to = output + cursor;
    const uint8_t* from = to - offset;
    if (offset == 1)
    {
        std::memset(to, *from, length);
        return;
    }
    if (end - cursor < length + kChunk)
    {
        LzCopyMatch(output, cursor, offset, length);
        return;
    }
    if (offset < 8)
    {
        // The first 8 bytes one by one, a fixed count the compiler unrolls; after them the bytes
        // repeat at the smallest multiple of the offset that is at least 8 behind, so 8-byte
        // chunks read only bytes already written.
        for (uint32_t k = 0; k < 8; ++k)
            to[k] = from[k];
        // From a table, not a division: the range decoder's next quotient waits on the divider.
        static constexpr uint8_t kPeriod[8] = {0, 8, 8, 9, 8, 10, 12, 14};
        uint32_t period = kPeriod[offset];
        for (uint32_t k = 8; k < length; k += 8)
            std::memcpy(to + k, to + k - period, 8);
        return;
    }
    // A chunk never reads a byte it has not written yet: each one starts an offset ahead.
    if (offset >= kChunk)
    {
        for (uint32_t k = 0; k < length; k += kChunk)
            std::memcpy(to + k, from + k, kChunk);
        return;
    }
    for (uint32_t k = 0; k < length; k += 8)
        std::memcpy(to + k, from + k, 8);
}
