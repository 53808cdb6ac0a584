#pragma once
// 8-bit, NUL-terminated text. Ordering treats characters as signed 8-bit
// values; case folding touches only 'A' to 'Z'. Null strings are accepted
// wherever a function says so.

#include <cstdint>

int32_t StringLength(const char* text); // null: 0

// Two nulls are equal; a null is equal to nothing else.
bool StringsMatch(const char* a, const char* b);
bool StringsMatchIgnoringCase(const char* a, const char* b);
// As StringsMatchIgnoringCase, and '/' and '\' match each other.
bool PathsMatchIgnoringCase(const char* a, const char* b);

// The difference of the first differing pair as signed 8-bit values, 0 when
// equal. A null sorts before everything else.
int32_t CompareStrings(const char* a, const char* b);
// The same comparison, for code that takes a member-name comparator.
typedef int32_t StringComparator(const char* a, const char* b);
int32_t CompareStringsCallback(const char* a, const char* b);

// What the lookups of bones, tracks and type members by name call.
int32_t CompareStringsWithOverride(const char* a, const char* b);
bool StringsMatchWithOverride(const char* a, const char* b);
bool StringsMatchIgnoringCaseWithOverride(const char* a, const char* b);

// The first case-folded occurrence of pattern in text. An empty pattern
// matches at the start; a null argument gives null.
const char* FindSubstringIgnoringCase(const char* text, const char* pattern);

bool IsDecimalDigit(char character); // '0' to '9' only

// Copies the string and its NUL; the bytes written, NUL included. A null
// argument logs the parameter check and gives 0.
int32_t CopyString(const char* source, char* destination);

// At most size - 1 characters and always a NUL (nothing when size is 0 or
// destination is null). A cut copy logs a warning.
void CopyStringBounded(char* destination, uint32_t size, const char* source);

// A copy in a block of its own, freed with DeallocateMemory; null for a null
// text or when memory is exhausted.
char* CloneString(const char* text);

// Writes at most *remaining characters at *cursor and a NUL behind them (the
// buffer needs *remaining + 1 bytes), then leaves *cursor on that NUL and
// lowers *remaining by the characters written. Nothing when *remaining < 1.
void AppendStringToBuffer(const char* source, char** cursor, int32_t* remaining);
