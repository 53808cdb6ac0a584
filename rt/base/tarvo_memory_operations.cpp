/*
 * Fills, moves, compares, aligns and byte-swaps plain memory, keeping no state between calls. The
 * typed fills all go through one template, which logs a null destination and returns. The array
 * reversals work in place.
 */
#include "rt/base/tarvo_memory_operations.h"

#include "rt/base/tarvo_log.h"

#include <cstring>

namespace {

// The fills are the only operations here that check their destination; the rest are
// called on whole arrays of records already validated by their owners.
template <typename T>
void Fill(int32_t count, T value, T* destination, int32_t line)
{
    if (!destination)
    {
        EmitLogMessage(LogSeverityError, LogCategoryMemory, __FILE__, line, TARVO_PARAMETER_CHECK_TEXT);
        return;
    }
    // A zero or negative count writes nothing.
    for (int32_t i = 0; i < count; ++i)
        destination[i] = value;
}

} // namespace

void FillInt32(int32_t count, int32_t value, int32_t* destination)
{
    // `__LINE__` is taken here, so the log entry points at the typed fill that was called, not at
    // the shared template.
    Fill(count, value, destination, __LINE__);
}

void FillInt(int32_t count, int32_t value, int32_t* destination)
{
    Fill(count, value, destination, __LINE__);
}

void FillUInt32(int32_t count, uint32_t value, uint32_t* destination)
{
    Fill(count, value, destination, __LINE__);
}

void FillReal32(int32_t count, float value, float* destination) { Fill(count, value, destination, __LINE__); }

void FillNullPointers(int32_t count, void** destination)
{
    Fill<void*>(count, nullptr, destination, __LINE__);
}

void* MoveBytes(int32_t count, const void* source, void* destination)
{
    // A negative count must stop here: converted to `size_t` it would become a huge length.
    if (count > 0)
        std::memmove(destination, source, static_cast<size_t>(count));
    return destination;
}

bool BytesEqual(uint32_t count, const void* a, const void* b)
{
    return count == 0 || std::memcmp(a, b, count) == 0;
}

uint64_t AlignUp(uint64_t value, uint64_t multiple)
{
    if (multiple == 0)
        return value;
    // 13 aligned to 8 leaves 5, so 3 is added to give 16; 16 itself comes back unchanged. The
    // remainder, unlike a bit mask, also works for multiples such as 12.
    uint64_t remainder = value % multiple;
    return remainder == 0 ? value : value + (multiple - remainder);
}

uint32_t ReverseBytes32(uint32_t value)
{
    // 0x11223344 becomes 0x44332211.
    return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) | (value << 24);
}

void ReverseBytes32Array(uint32_t bytes, void* data)
{
    uint8_t* p = static_cast<uint8_t*>(data);
    // With 10 bytes the words at 0 and 4 are reversed and bytes 8 and 9 stay.
    for (uint32_t i = 0; i + 4 <= bytes; i += 4)
    {
        uint32_t word;
        // Copying through a local word lets `data` start at any address, aligned or not.
        std::memcpy(&word, p + i, 4);
        word = ReverseBytes32(word);
        std::memcpy(p + i, &word, 4);
    }
}

void ReverseBytes16Array(uint32_t bytes, void* data)
{
    uint8_t* p = static_cast<uint8_t*>(data);
    for (uint32_t i = 0; i + 2 <= bytes; i += 2)
    {
        uint8_t first = p[i];
        p[i] = p[i + 1];
        p[i + 1] = first;
    }
}
