/*
 * Compares, folds, searches and copies NUL-terminated text with plain byte loops. The three
 * matching functions share one template and differ only in the folding function they pass to it,
 * while ordering has its own loop. The copying functions differ in who bounds the write:
 * CopyString trusts the caller's buffer, CopyStringBounded cuts to a size, and
 * AppendStringToBuffer carries its bound from call to call.
 */
#include "rt/base/tarvo_string.h"

#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"

static char FoldCase(char character)
{
    return (character >= 'A' && character <= 'Z') ? static_cast<char>(character - 'A' + 'a') : character;
}

// Both separators fold to '/', so "Rigs\Hip" and "rigs/hip" match.
static char FoldPath(char character) { return character == '\\' ? '/' : FoldCase(character); }

int32_t StringLength(const char* text)
{
    if (!text)
        return 0;
    int32_t length = 0;
    while (text[length])
        ++length;
    return length;
}

template <char Fold(char)>
static bool StringsMatchFolded(const char* a, const char* b)
{
    // With at least one null, comparing the pointers gives true only when both are null.
    if (!a || !b)
        return a == b;
    // No length is needed: only NUL folds to NUL, so a shorter string ends the loop by a mismatch
    // before either is read past its end.
    for (; Fold(*a) == Fold(*b); ++a, ++b)
    {
        if (*a == '\0')
            return true;
    }
    return false;
}

static char KeepCase(char character) { return character; }

bool StringsMatch(const char* a, const char* b) { return StringsMatchFolded<KeepCase>(a, b); }

bool StringsMatchIgnoringCase(const char* a, const char* b) { return StringsMatchFolded<FoldCase>(a, b); }

bool PathsMatchIgnoringCase(const char* a, const char* b) { return StringsMatchFolded<FoldPath>(a, b); }

int32_t CompareStrings(const char* a, const char* b)
{
    if (!a)
        return b ? -1 : 0;
    if (!b)
        return 1;
    while (*a && *a == *b)
    {
        ++a;
        ++b;
    }
    // The casts give the same order whether plain char is signed or not. Byte 0x80 against 'a'
    // gives -128 - 97 = -225, so it sorts first; "ab" against "abc" gives 0 - 99 = -99.
    return static_cast<int8_t>(*a) - static_cast<int8_t>(*b);
}

int32_t CompareStringsCallback(const char* a, const char* b) { return CompareStrings(a, b); }

int32_t CompareStringsWithOverride(const char* a, const char* b) { return CompareStrings(a, b); }

bool StringsMatchWithOverride(const char* a, const char* b) { return StringsMatch(a, b); }

bool StringsMatchIgnoringCaseWithOverride(const char* a, const char* b)
{
    return StringsMatchIgnoringCase(a, b);
}

static bool StartsWithIgnoringCase(const char* text, const char* prefix)
{
    // If text ends first, its NUL differs from the prefix character, so nothing behind it is read.
    for (; *prefix; ++text, ++prefix)
    {
        if (FoldCase(*text) != FoldCase(*prefix))
            return false;
    }
    return true;
}

const char* FindSubstringIgnoringCase(const char* text, const char* pattern)
{
    if (!text || !pattern)
        return nullptr;
    for (;; ++text)
    {
        // Tried before the end test, so that an empty pattern also matches an empty text.
        if (StartsWithIgnoringCase(text, pattern))
            return text;
        if (*text == '\0')
            return nullptr;
    }
}

bool IsDecimalDigit(char character) { return character >= '0' && character <= '9'; }

int32_t CopyString(const char* source, char* destination)
{
    if (!source || !destination)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryStrings);
        return 0;
    }
    int32_t written = 0;
    // The NUL is copied before it is tested, so "hip" gives 4; destination needs room for all of
    // them.
    do
        destination[written] = source[written];
    while (source[written++] != '\0');
    return written;
}

void CopyStringBounded(char* destination, uint32_t size, const char* source)
{
    if (!destination || size == 0)
        return;
    const int32_t length = StringLength(source);
    uint32_t kept = static_cast<uint32_t>(length);
    // Size 0 has already returned, so size - 1 cannot wrap. With size 5, "humerus" is cut to
    // "hume" and its NUL.
    if (kept > size - 1)
    {
        kept = size - 1;
        TARVO_LOG_WARNING(
            LogCategoryStrings,
            "String overflow in StringEquals (Source is %d characters, but dest can only hold %d)", length,
            static_cast<int32_t>(size));
    }
    for (uint32_t i = 0; i < kept; ++i)
        destination[i] = source[i];
    destination[kept] = '\0';
}

char* CloneString(const char* text)
{
    if (!text)
        return nullptr;
    const int32_t length = StringLength(text);
    char* copy = static_cast<char*>(TARVO_ALLOCATE(4, static_cast<uint64_t>(length) + 1, MemoryUsageGeneral));
    if (copy)
        CopyString(text, copy);
    return copy;
}

void AppendStringToBuffer(const char* source, char** cursor, int32_t* remaining)
{
    if (!cursor || !*cursor || !remaining || *remaining < 1)
        return;
    char* out = *cursor;
    int32_t written = 0;
    if (source)
    {
        // The bound is tested first, so source is not read beyond *remaining characters.
        for (; written < *remaining && source[written]; ++written)
            out[written] = source[written];
    }
    // Written for a null source too. With 5 remaining, "spine01" leaves "spine", the NUL at offset
    // 5 and 0 remaining, after which further appends do nothing.
    out[written] = '\0';
    *remaining -= written;
    *cursor = out + written;
}
