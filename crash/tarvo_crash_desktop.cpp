/*
 * Builds the dump's desktop path in the caller's buffer and moves the file there.
 */
#include "crash/tarvo_crash_desktop.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shlobj.h>

#include "crash/tarvo_crash_text.h"

bool SaveDumpToDesktop(const char* path, const char* file_name, char* new_path, size_t new_path_size)
{
    if (!path || !file_name || !new_path || new_path_size == 0)
        return false;
    new_path[0] = '\0';
    char desktop[MAX_PATH];
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop)))
        return false;
    if (!FormatBounded(new_path, new_path_size, "%s\\%s", desktop, file_name))
        return false;
    if (MoveFileA(path, new_path))
        return true;
    // MoveFileA also fails when the name is taken; clearing the path keeps callers from using it.
    new_path[0] = '\0';
    return false;
}
