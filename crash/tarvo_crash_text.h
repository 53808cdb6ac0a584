#pragma once
// Bounded text for the crash reporter. It runs while the process is as a fault left it,
// so it uses fixed buffers only and gives up on text that does not fit rather than cut a
// path short and act on the wrong file.

#include <cstddef>

// printf into out; false, with out emptied, when the result would not fit.
bool FormatBounded(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
