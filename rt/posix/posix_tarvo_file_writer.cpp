/*
 * Writes regular files behind a FileWriter whose callbacks close it, move its position and write.
 * NewFileWriter opens and locks the file; from then on the object keeps its own 32-bit position,
 * which a seek sets and a write advances. The kernel's file offset plays no part, since pwrite is
 * told the position each time. Bytes are also passed to the writer's checksum in the order of the
 * calls, wherever in the file they go. Closing ends the lock and frees the object.
 */
#include "rt/io/tarvo_file_writer.h"

#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_windows_services.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct PosixFileWriter
{
    // Has to stay the first field, because AsPosixWriter casts the FileWriter pointer straight to
    // this struct.
    FileWriter Writer;
    int Descriptor;
    uint32_t Position;
};

PosixFileWriter* AsPosixWriter(FileWriter* writer) { return reinterpret_cast<PosixFileWriter*>(writer); }

void ClosePosixWriter(FileWriter* writer)
{
    if (!writer)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryWindowsServices);
        return;
    }
    if (close(AsPosixWriter(writer)->Descriptor) != 0)
        LogLastWindowsError(false, __FILE__, __LINE__, "CloseHandle");
    TARVO_DEALLOCATE(writer);
}

// The end plus the offset for SeekFromEnd, as the Windows file pointer moves.
uint32_t SeekPosixWriter(FileWriter* writer, int32_t offset, SeekOrigin origin)
{
    if (!writer)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryWindowsServices);
        return 0;
    }
    PosixFileWriter* file = AsPosixWriter(writer);
    // Held in 64 bits so that a move before the start shows as negative: position 10 with offset
    // -20 gives -10 and is refused, where 32 unsigned bits would wrap to 4294967286.
    int64_t base;
    switch (origin)
    {
    case SeekFromStart:
        base = 0;
        break;
    case SeekFromCurrent:
        base = file->Position;
        break;
    case SeekFromEnd: {
        struct stat status;
        if (fstat(file->Descriptor, &status) != 0)
        {
            LogLastWindowsError(false, __FILE__, __LINE__, "SetFilePointer");
            return 0;
        }
        base = status.st_size;
        break;
    }
    default:
        return 0;
    }
    int64_t target = base + offset;
    // A refused move leaves the position as it was. A target beyond the end is accepted, and a
    // later write there leaves a gap that reads as zeros.
    if (target < 0 || target > 0xFFFFFFFFLL)
    {
        // No system call has failed here, so errno is set by hand; the log call prints nothing
        // when it is 0.
        errno = EINVAL;
        LogLastWindowsError(false, __FILE__, __LINE__, "SetFilePointer");
        return 0;
    }
    file->Position = static_cast<uint32_t>(target);
    return file->Position;
}

bool WritePosixWriter(FileWriter* writer, uint32_t size, const void* bytes)
{
    if (!writer || (size != 0 && !bytes))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryWindowsServices);
        return false;
    }
    FileWriterFoldCrc(writer, size, bytes);
    PosixFileWriter* file = AsPosixWriter(writer);
    // Added up in 64 bits, since 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32. The test comes before
    // the loop, so a write that does not fit puts no byte into the file.
    if (static_cast<uint64_t>(file->Position) + size > 0xFFFFFFFFu)
    {
        errno = EFBIG;
        LogLastWindowsError(false, __FILE__, __LINE__, "WriteFile");
        return false;
    }
    uint32_t done = 0;
    while (done < size)
    {
        ssize_t put = pwrite(file->Descriptor, static_cast<const char*>(bytes) + done, size - done,
                             static_cast<off_t>(file->Position) + done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
        {
            // A write of 0 bytes sets no errno, so the log is given a reason.
            if (put == 0)
                errno = EIO;
            LogLastWindowsError(false, __FILE__, __LINE__, "WriteFile");
            // Counts the bytes that did go out before the failure, so the position still matches
            // the file.
            file->Position += done;
            return false;
        }
        done += static_cast<uint32_t>(put);
    }
    file->Position += done;
    return true;
}

// Windows opens the file without sharing; here an exclusive advisory lock gives the same
// guarantee to every opener of this library. The lock is taken before anything is
// truncated, and the last path component is never a symbolic link, so a planted link in
// a shared temporary folder cannot redirect the write.
int OpenExclusively(const char* path, bool erase)
{
    // O_NONBLOCK keeps the open from waiting on a named pipe without a reader.
    int descriptor = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (descriptor < 0)
        return -1;
    struct stat status;
    bool usable = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    // fstat may have succeeded on a folder or device, and errno would then hold an unrelated
    // value.
    if (!usable)
        errno = EISDIR;
    if (usable && flock(descriptor, LOCK_EX | LOCK_NB) != 0)
    {
        usable = false;
        errno = EBUSY;
    }
    if (usable && erase && ftruncate(descriptor, 0) != 0)
        usable = false;
    if (!usable)
    {
        // close may change errno, and the caller logs the reason for the failure from it.
        int code = errno;
        close(descriptor);
        errno = code;
        return -1;
    }
    return descriptor;
}

} // namespace

FileWriter* NewFileWriter(const char* path, bool erase)
{
    if (!path)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryWindowsServices);
        return nullptr;
    }
    int descriptor = OpenExclusively(path, erase);
    if (descriptor < 0)
    {
        LogLastWindowsError(false, __FILE__, __LINE__, "CreateFile");
        return nullptr;
    }
    auto* file = static_cast<PosixFileWriter*>(
        TARVO_ALLOCATE(alignof(PosixFileWriter), sizeof(PosixFileWriter), MemoryUsageGeneral));
    if (!file)
    {
        close(descriptor);
        return nullptr;
    }
    FileWriterInit(ClosePosixWriter, SeekPosixWriter, WritePosixWriter, FileWriterStandardCrcBegin,
                   FileWriterStandardCrcEnd, &file->Writer);
    file->Descriptor = descriptor;
    // Writing starts at the beginning even when the old content is kept, so without a seek to the
    // end it is overwritten.
    file->Position = 0;
    return &file->Writer;
}
