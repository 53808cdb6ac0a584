/*
 * Converts the host's text, wide or 8-bit by build, into 8-bit text in a caller's buffer, a fresh
 * copy or a string table. The copying functions measure first and then convert through
 * HostTextToNarrow.
 */
#include "export/max/tarvo_max_text.h"

#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_string_table.h"

#include <cstring>

namespace {

// The converted length without the terminator.
size_t NarrowLength(const MCHAR* text)
{
#if MAX_TEXT_IS_WIDE
    return standin_wide_to_narrow(text, nullptr, 0);
#else
    return strlen(text);
#endif
}

} // namespace

bool HostTextToNarrow(const MCHAR* text, char* buffer, size_t capacity)
{
    if (!capacity)
        return false;
    buffer[0] = 0;
    if (!text)
        return true;
#if MAX_TEXT_IS_WIDE
    size_t length = standin_wide_to_narrow(text, buffer, capacity);
#else
    size_t length = strlen(text);
    // One byte is kept for the terminator: "abcd" with capacity 4 becomes "abc", and the result is
    // false because length 4 is not below 4.
    size_t copied = length < capacity ? length : capacity - 1;
    memcpy(buffer, text, copied);
    buffer[copied] = 0;
#endif
    return length < capacity;
}

char* CopyHostText(const MCHAR* text)
{
    if (!text)
        return nullptr;
    size_t size = NarrowLength(text) + 1;
    char* copy = (char*)TARVO_ALLOCATE(1, size, 0);
    if (copy)
        HostTextToNarrow(text, copy, size);
    return copy;
}

char* CopyHostTextOnHostHeap(const MCHAR* text)
{
    if (!text)
        return nullptr;
    size_t size = NarrowLength(text) + 1;
    char* copy = MAX_new_array<char>(size);
    HostTextToNarrow(text, copy, size);
    return copy;
}

const char* InternHostText(StringTable* strings, const MCHAR* text)
{
    // Text of up to 255 bytes is interned from the stack; only longer text costs a temporary heap
    // copy.
    char small[256];
    if (HostTextToNarrow(text, small, sizeof(small)))
        return StringTableIntern(strings, small);
    char* copy = CopyHostText(text);
    // Out of memory gives null here, unlike a null text, which interns the empty text above.
    const char* interned = copy ? StringTableIntern(strings, copy) : nullptr;
    TARVO_DEALLOCATE(copy);
    return interned;
}
