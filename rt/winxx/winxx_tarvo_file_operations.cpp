/*
 * Finds the temp directory and deletes, replaces and measures files through the Win32 ANSI calls.
 * The temp path is fetched once, kept in a static buffer and handed out by pointer; the other
 * functions keep no state.
 */
#include "rt/io/tarvo_file_operations.h"

#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_windows_services.h"

#include <windows.h>

namespace {

char g_tempDirectory[MAX_PATH];

} // namespace

const char* GetTempDirectoryPath()
{
    // An empty buffer means not fetched yet, so a failed fetch is tried again on the next call.
    if (g_tempDirectory[0] == 0)
    {
        DWORD length = GetTempPathA(sizeof g_tempDirectory, g_tempDirectory);
        // When the buffer is too small the result is the size needed, not the length copied.
        if (length == 0 || length >= sizeof g_tempDirectory)
        {
            g_tempDirectory[0] = 0;
            return g_tempDirectory;
        }
        for (DWORD i = 0; i < length; ++i)
            if (g_tempDirectory[i] == '\\')
                g_tempDirectory[i] = '/';
    }
    return g_tempDirectory;
}

void DeleteFileByName(const char* path)
{
    if (path)
        DeleteFileA(path);
}

bool ReplaceFileByName(const char* from, const char* to)
{
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails.
    if (from && to && MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    LogLastWindowsError(true, __FILE__, __LINE__, "MoveFileEx");
    return false;
}

// By attributes rather than a directory search, so that '*' or '?' in a name cannot make
// another file answer for it.
uint32_t GetFileSizeByName(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!path || !GetFileAttributesExA(path, GetFileExInfoStandard, &data))
    {
        TARVO_LOG_ERROR(LogCategoryFileReading, "Unable to get file size for %s", path);
        return 0;
    }
    // A file of exactly 4 GiB has high part 1 and low part 0, and would otherwise pass as empty.
    if (data.nFileSizeHigh != 0)
    {
        TARVO_LOG_ERROR(LogCategoryFileReading, "File %s is too long (> 4 gigs)", path);
        return 0;
    }
    return data.nFileSizeLow;
}
