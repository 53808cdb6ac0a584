/*
 * Names crash dumps and writes them through MiniDumpWriteDump, which is looked up at run time.
 * LoadDumpLibrary must succeed before WriteCrashDump is called, and FreeDumpLibrary comes last.
 * The time in a dump's name comes from a replaceable clock.
 */
#include "crash/tarvo_crash_dump.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <dbghelp.h>

#include "crash/tarvo_crash_text.h"

namespace {

using write_dump_function = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
                                          PMINIDUMP_EXCEPTION_INFORMATION, PMINIDUMP_USER_STREAM_INFORMATION,
                                          PMINIDUMP_CALLBACK_INFORMATION);

uint64_t SystemLocalFileTime()
{
    FILETIME utc;
    FILETIME local;
    GetSystemTimeAsFileTime(&utc);
    // If the conversion fails, the name carries UTC instead of no time at all.
    if (!FileTimeToLocalFileTime(&utc, &local))
        local = utc;
    return (static_cast<uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
}

crash_clock g_clock = SystemLocalFileTime;

// By full path: a dbghelp.dll planted in the current folder must not run in the host.
HMODULE LoadSystemDumpLibrary()
{
    char folder[MAX_PATH];
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    char path[MAX_PATH];
    if (!FormatBounded(path, sizeof path, "%s\\dbghelp.dll", folder))
        return nullptr;
    return LoadLibraryA(path);
}

bool FileSize(HANDLE file, uint64_t* bytes)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size))
        return false;
    *bytes = static_cast<uint64_t>(size.QuadPart);
    return true;
}

} // namespace

crash_clock SetCrashClock(crash_clock clock)
{
    const crash_clock previous = g_clock;
    // Null brings back the system clock; the returned clock lets a caller restore the one it
    // replaced.
    g_clock = clock ? clock : SystemLocalFileTime;
    return previous;
}

uint64_t CrashLocalFileTime() { return g_clock(); }

bool MakeCrashDumpName(char* out, size_t size, const char* application, const char* version,
                       uint64_t local_file_time)
{
    const unsigned high = static_cast<unsigned>(local_file_time >> 32);
    const unsigned low = static_cast<unsigned>(local_file_time & 0xFFFFFFFFu);
    // With application "App", no version, high 0x1db0000 and low 0x89abcdef the name is
    // "App.nover_1db000089abcdef.dmp".
    return FormatBounded(out, size, "%s.%s_%x%8x.dmp", application, version ? version : "nover", high, low);
}

bool LoadDumpLibrary(dump_library* library)
{
    // Cleared first, so that after a failed load FreeDumpLibrary finds nothing to release.
    library->module = nullptr;
    library->write_dump = nullptr;
    HMODULE module = LoadSystemDumpLibrary();
    if (!module)
        return false;
    FARPROC write_dump = GetProcAddress(module, "MiniDumpWriteDump");
    if (!write_dump)
    {
        FreeLibrary(module);
        return false;
    }
    library->module = module;
    library->write_dump = reinterpret_cast<void*>(write_dump);
    return true;
}

void FreeDumpLibrary(dump_library* library)
{
    if (library->module)
        FreeLibrary(static_cast<HMODULE>(library->module));
    library->module = nullptr;
    library->write_dump = nullptr;
}

bool WriteCrashDump(const dump_library& library, const char* path, _EXCEPTION_POINTERS* pointers,
                    bool full_memory, uint64_t* bytes)
{
    // Share mode 0 keeps others from opening the file while it is written, and CREATE_ALWAYS
    // replaces one of the same name.
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;

    MINIDUMP_EXCEPTION_INFORMATION exception;
    // The exception is attributed to the calling thread, so this has to run on the thread that
    // faulted.
    exception.ThreadId = GetCurrentThreadId();
    exception.ExceptionPointers = pointers;
    exception.ClientPointers = FALSE;
    const MINIDUMP_TYPE type = full_memory ? MiniDumpWithFullMemory : MiniDumpNormal;
    const auto write_dump = reinterpret_cast<write_dump_function>(library.write_dump);
    // The size is read only after a successful write, while the handle is still open; if the write
    // fails, bytes is left alone.
    const bool written = write_dump(GetCurrentProcess(), GetCurrentProcessId(), file, type,
                                    pointers ? &exception : nullptr, nullptr, nullptr) &&
                         FileSize(file, bytes);
    // Closed before the deletion below, which would fail while this unshared handle was open.
    CloseHandle(file);
    // A partial dump would be offered to the user as if it could be read.
    if (!written)
        DeleteFileA(path);
    return written;
}
