/*
 * Turns the calling thread's last Windows error into a log line, and wraps file seeking so that a
 * failure is logged that way.
 */
#include "rt/winxx/winxx_tarvo_windows_services.h"

#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_windows_services.h"

#include <cstring>

namespace {

// The system's texts end in a line break that would split the log line.
void TrimTrailingSpace(char* text)
{
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' '))
        text[--length] = 0;
}

} // namespace

void LogLastWindowsError(bool isError, const char* sourceFile, int32_t sourceLine, const char* failedCall)
{
    // Read before anything else, because the calls below may overwrite it. Zero means there is
    // nothing to report.
    DWORD code = GetLastError();
    if (code == 0)
        return;
    char* systemText = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer to its own buffer in systemText, hence
    // the cast. IGNORE_INSERTS leaves marks such as %1 alone, as no arguments are supplied for
    // them.
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&systemText), 0, nullptr);
    const char* text = "unknown windows error";
    if (length != 0 && systemText)
    {
        TrimTrailingSpace(systemText);
        text = systemText;
    }
    TARVO_LOG(isError ? LogSeverityError : LogSeverityWarning, LogCategoryWindowsServices,
              "%s failed with error \"%s\" at %s(%d)", failedCall, text, sourceFile, sourceLine);
    // Freed only after logging, since text may point into this buffer.
    if (systemText)
        LocalFree(systemText);
}

uint32_t SetFilePointerOrLog(HANDLE file, int32_t distance, DWORD moveMethod)
{
    DWORD position = SetFilePointer(file, distance, nullptr, moveMethod);
    if (position == INVALID_SET_FILE_POINTER && GetLastError() != 0)
        LogLastWindowsError(false, __FILE__, __LINE__, "SetFilePointer");
    return position;
}
