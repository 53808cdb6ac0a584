#pragma once
// Name patterns of literal characters, '?' and '*', which also hand back
// what the wildcards consumed, so that a caller can rewrite a name through
// the pattern.

#include <cstdint>

// Matches name against pattern and writes into captured, NUL-terminated,
// the characters the wildcards took, cut to capacity - 1 (nothing when the
// capacity is 0). Literals fold case; the literal that ends a '*' is found
// case-sensitively. A null pattern captures the whole name and matches.
bool MatchWildcardPattern(const char* name, const char* pattern, char* captured, uint32_t capturedCapacity);

// The pattern is null or exactly "*".
bool IsMatchAllPattern(const char* pattern);
