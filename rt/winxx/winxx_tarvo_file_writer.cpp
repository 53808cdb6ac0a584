/*
 * Creates or opens files for writing behind the general FileWriter interface. NewFileWriter pairs
 * the interface with a Windows handle in one allocated record and registers the close, seek and
 * write functions together with the standard CRC start and end values. Each write passes its bytes
 * to the checksum and then to the file at the current position, which seeks move.
 */
#include "rt/io/tarvo_file_writer.h"

#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_windows_services.h"
#include "rt/winxx/winxx_tarvo_windows_services.h"

#include <windows.h>

namespace {

struct Win32FileWriter
{
    // Has to come first, since the functions below turn a FileWriter pointer into the record by a
    // plain cast, and closing frees the record through that same pointer.
    FileWriter Writer;
    HANDLE File;
};

Win32FileWriter* AsWin32Writer(FileWriter* writer) { return reinterpret_cast<Win32FileWriter*>(writer); }

void CloseWin32Writer(FileWriter* writer)
{
    if (!writer)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryWindowsServices);
        return;
    }
    if (!CloseHandle(AsWin32Writer(writer)->File))
        LogLastWindowsError(false, __FILE__, __LINE__, "CloseHandle");
    TARVO_DEALLOCATE(writer);
}

// Returns the new absolute position: offset -4 from the end of a 100-byte file gives 96. Failure
// gives 0, which is also the position of the file's start.
uint32_t SeekWin32Writer(FileWriter* writer, int32_t offset, SeekOrigin origin)
{
    if (!writer)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryWindowsServices);
        return 0;
    }
    DWORD method;
    switch (origin)
    {
    case SeekFromStart:
        method = FILE_BEGIN;
        break;
    case SeekFromEnd:
        method = FILE_END;
        break;
    case SeekFromCurrent:
        method = FILE_CURRENT;
        break;
    default:
        return 0;
    }
    // Clears any error left by an earlier call, which the check below could otherwise take for a
    // failed seek.
    SetLastError(0);
    uint32_t position = SetFilePointerOrLog(AsWin32Writer(writer)->File, offset, method);
    if (position == INVALID_SET_FILE_POINTER && GetLastError() != 0)
        return 0;
    return position;
}

bool WriteWin32Writer(FileWriter* writer, uint32_t size, const void* bytes)
{
    if (!writer || (size != 0 && !bytes))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryWindowsServices);
        return false;
    }
    // Runs before the write is tried, so the bytes have been folded even if WriteFile then fails.
    FileWriterFoldCrc(writer, size, bytes);
    DWORD written = 0;
    if (!WriteFile(AsWin32Writer(writer)->File, bytes, size, &written, nullptr) || written != size)
    {
        LogLastWindowsError(false, __FILE__, __LINE__, "WriteFile");
        return false;
    }
    return true;
}

} // namespace

FileWriter* NewFileWriter(const char* path, bool erase)
{
    if (!path)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryWindowsServices);
        return nullptr;
    }
    // Share mode 0 keeps others from opening the file while the writer lives. Without erase,
    // existing content stays and the position starts at 0, so appending needs a seek to the end
    // first.
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, erase ? CREATE_ALWAYS : OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        LogLastWindowsError(false, __FILE__, __LINE__, "CreateFile");
        return nullptr;
    }
    auto* writer = static_cast<Win32FileWriter*>(
        TARVO_ALLOCATE(alignof(Win32FileWriter), sizeof(Win32FileWriter), MemoryUsageGeneral));
    if (!writer)
    {
        CloseHandle(file);
        return nullptr;
    }
    FileWriterInit(CloseWin32Writer, SeekWin32Writer, WriteWin32Writer, FileWriterStandardCrcBegin,
                   FileWriterStandardCrcEnd, &writer->Writer);
    writer->File = file;
    return &writer->Writer;
}
