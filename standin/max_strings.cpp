/*
 * Each direction asks Windows for the needed size first, then converts into the caller's buffer,
 * cutting the count to its capacity. Null or empty text gives length 0 and an empty output.
 */
#include "standin/max_strings.h"

#include <windows.h>

size_t standin_narrow_to_wide(const char* text, wchar_t* out, size_t capacity)
{
    if (!text || !*text)
    {
        if (out && capacity)
            out[0] = 0;
        return 0;
    }
    // The length -1 makes the count include the terminator: "abc" gives n = 4, and the function
    // returns 3.
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0)
        return 0;
    if (out && capacity)
    {
        if (size_t(n) > capacity)
            n = int(capacity);
        MultiByteToWideChar(CP_ACP, 0, text, -1, out, n);
        out[n - 1] = 0;
    }
    return size_t(n - 1);
}

size_t standin_wide_to_narrow(const wchar_t* text, char* out, size_t capacity)
{
    if (!text || !*text)
    {
        if (out && capacity)
            out[0] = 0;
        return 0;
    }
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return 0;
    if (out && capacity)
    {
        if (size_t(n) > capacity)
            n = int(capacity);
        WideCharToMultiByte(CP_ACP, 0, text, -1, out, n, nullptr, nullptr);
        out[n - 1] = 0;
    }
    return size_t(n - 1);
}
