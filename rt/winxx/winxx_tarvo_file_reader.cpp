/*
 * Opens existing files for reading and serves them through the general FileReader interface. The
 * open call allocates one record holding the interface and the Windows handle, and registers the
 * close, read and size functions. Those get the interface pointer back and cast it to the record
 * to reach the handle. Closing ends the life of both handle and record, so the pointer must not be
 * used afterwards.
 */
#include "rt/io/tarvo_file_reader.h"

#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_windows_services.h"

#include <windows.h>

namespace {

struct Win32FileReader
{
    // Must stay the first member: AsWin32Reader casts its address straight to the whole record.
    FileReader Reader;
    HANDLE File;
};

Win32FileReader* AsWin32Reader(FileReader* reader) { return reinterpret_cast<Win32FileReader*>(reader); }

void CloseWin32Reader(FileReader* reader)
{
    if (!reader)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return;
    }
    if (!CloseHandle(AsWin32Reader(reader)->File))
        LogLastWindowsError(false, __FILE__, __LINE__, "CloseHandle");
    TARVO_DEALLOCATE(reader);
}

// The read names its position in the request, so positions from 2 GiB up are positions
// and not negative distances.
uint32_t ReadWin32At(FileReader* reader, uint32_t position, uint32_t count, void* buffer)
{
    if (!reader || (count != 0 && !buffer))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return 0;
    }
    // Zeroing the structure also clears OffsetHigh, so the 32-bit position is the full offset.
    OVERLAPPED at{};
    at.Offset = position;
    DWORD got = 0;
    if (!ReadFile(AsWin32Reader(reader)->File, buffer, count, &got, &at))
    {
        // With an explicit offset, a read starting at or past the end fails with this code; it
        // counts as zero bytes and is not logged.
        if (GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        LogLastWindowsError(false, __FILE__, __LINE__, "ReadFile");
        return 0;
    }
    return got;
}

bool GetWin32ReaderSize(FileReader* reader, uint32_t* size)
{
    if (!reader || !size)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return false;
    }
    DWORD high = 0;
    // 0xFFFFFFFF can also be a genuine low half, so only a last error set by this call marks
    // failure.
    SetLastError(0);
    DWORD low = GetFileSize(AsWin32Reader(reader)->File, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != 0)
        return false;
    // Sizes from 2 GiB up are refused; 0x7FFFFFFF is the largest reported.
    if (high != 0 || low >= 0x80000000u)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return false;
    }
    *size = low;
    return true;
}

} // namespace

FileReader* OpenPlatformFileReader(const char* path)
{
    if (!path)
        return nullptr;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    auto* reader = static_cast<Win32FileReader*>(
        TARVO_ALLOCATE(alignof(Win32FileReader), sizeof(Win32FileReader), MemoryUsageGeneral));
    if (!reader)
    {
        CloseHandle(file);
        return nullptr;
    }
    FileReaderInit(CloseWin32Reader, ReadWin32At, GetWin32ReaderSize, &reader->Reader);
    reader->File = file;
    return &reader->Reader;
}
