#pragma once
// Numbers to and from text in any base from 2 to 36.

#include <cstdint>

// The digit alphabets; a base b uses their first b characters.
extern const char LowerCaseDigits[]; // "0123456789abcdefghijklmnopqrstuvwxyz"
extern const char UpperCaseDigits[]; // "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"

// An optional sign, decimal digits and, when allowed, one '.' and fraction
// digits; the first other character ends the number. Empty text gives 0.
double ParseReal64(const char* text, bool allowFraction);
float ParseReal32(const char* text, bool allowFraction);
// Through a 32-bit float, so precision goes above 2^24. Out of range values
// saturate.
int32_t ParseInt32(const char* text);
int64_t ParseInt64(const char* text);

// None of the printers writes a NUL. Each writes a character only while two
// bytes of size are left (one for it, one for the caller's NUL) and returns
// the characters written; output that does not fit is dropped, so a number
// too long keeps its last digits.
uint32_t FormatUInt64(uint32_t size, char* buffer, uint64_t value, uint32_t base, const char* alphabet);
uint32_t FormatInt32(uint32_t size, char* buffer, int32_t value, uint32_t base, const char* alphabet);
// Digits are truncated, never rounded; a '.' is always written. Infinities
// and NaNs print as "(infinity)", "(-infinity)", "(qnan)" and "(snan)".
uint32_t FormatReal64(uint32_t size, char* buffer, double value, uint32_t base, uint32_t digitsAfterPoint,
                      const char* alphabet);
