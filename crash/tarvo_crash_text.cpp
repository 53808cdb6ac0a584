/*
 * Formats text into a caller's buffer, treating a cut result as a failure.
 */
#include "crash/tarvo_crash_text.h"

#include <cstdarg>
#include <cstdio>

bool FormatBounded(char* out, size_t size, const char* format, ...)
{
    if (!out || size == 0)
        return false;
    va_list args;
    va_start(args, format);
    const int written = vsnprintf(out, size, format, args);
    va_end(args);
    // vsnprintf returns the full length without the terminator: eight characters need a size of
    // nine.
    if (written < 0 || static_cast<size_t>(written) >= size)
    {
        out[0] = '\0';
        return false;
    }
    return true;
}
