#pragma once
// The run-time's own printf-style formatter, behind every log line and
// every generated name. It ignores widths and flags, knows a fixed set of
// conversions (d i u x X o c s f n, l for a counted string, I32/I64 for the
// integer width) and never writes past the buffer.

#include <cstdarg>
#include <cstdint>

// The characters written, at most size - 1, always followed by a NUL unless
// size is 0 (then nothing is written and 0 returned).
uint32_t FormatStringV(uint32_t size, char* buffer, const char* format, va_list arguments);
uint32_t FormatString(uint32_t size, char* buffer, const char* format, ...);
