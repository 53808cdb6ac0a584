/*
 * Opens regular files for reading behind a FileReader whose callbacks close it, read at a position
 * and tell its size. OpenPlatformFileReader allocates the object, and the callbacks cast the
 * FileReader pointer back to reach the descriptor. Each read names its own position, so the reader
 * keeps no cursor. The close callback ends the shared lock and frees the object, so the pointer is
 * dead afterwards.
 */
#include "rt/io/tarvo_file_reader.h"

#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_windows_services.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct PosixFileReader
{
    // Has to stay the first field: AsPosixReader relies on both structs starting at the same
    // address.
    FileReader Reader;
    int Descriptor;
};

PosixFileReader* AsPosixReader(FileReader* reader) { return reinterpret_cast<PosixFileReader*>(reader); }

void ClosePosixReader(FileReader* reader)
{
    if (!reader)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return;
    }
    if (close(AsPosixReader(reader)->Descriptor) != 0)
        LogLastWindowsError(false, __FILE__, __LINE__, "CloseHandle");
    TARVO_DEALLOCATE(reader);
}

// Returns the bytes read: fewer than asked at the end of the file, and 0 on an error even if part
// had arrived. Asking for 100 bytes at 950 in a file of 1000 reads 50, then gets 0 and returns 50.
uint32_t ReadPosixAt(FileReader* reader, uint32_t position, uint32_t count, void* buffer)
{
    if (!reader || (count != 0 && !buffer))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return 0;
    }
    int descriptor = AsPosixReader(reader)->Descriptor;
    uint32_t done = 0;
    while (done < count)
    {
        ssize_t got = pread(descriptor, static_cast<char*>(buffer) + done, count - done,
                            static_cast<off_t>(position) + done);
        // A signal came before any byte was read; the same request is simply made again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            LogLastWindowsError(false, __FILE__, __LINE__, "ReadFile");
            return 0;
        }
        if (got == 0)
            break;
        done += static_cast<uint32_t>(got);
    }
    return done;
}

bool GetPosixReaderSize(FileReader* reader, uint32_t* size)
{
    if (!reader || !size)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return false;
    }
    struct stat status;
    if (fstat(AsPosixReader(reader)->Descriptor, &status) != 0)
        return false;
    // The limit is 2 GiB, not 4: the largest size accepted is 0x7FFFFFFF.
    if (status.st_size >= 0x80000000LL)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return false;
    }
    *size = static_cast<uint32_t>(status.st_size);
    return true;
}

} // namespace

// Shared for reading, as on Windows: a writer holds its file exclusively, and a reader
// cannot open a file that is being written.
FileReader* OpenPlatformFileReader(const char* path)
{
    if (!path)
        return nullptr;
    // Without O_NONBLOCK, opening a named pipe that has no writer would hang here, before the test
    // for a regular file could turn it away.
    int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return nullptr;
    struct stat status;
    // LOCK_NB makes the open fail at once, instead of waiting, while a writer holds the file.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        flock(descriptor, LOCK_SH | LOCK_NB) != 0)
    {
        close(descriptor);
        return nullptr;
    }
    auto* reader = static_cast<PosixFileReader*>(
        TARVO_ALLOCATE(alignof(PosixFileReader), sizeof(PosixFileReader), MemoryUsageGeneral));
    if (!reader)
    {
        close(descriptor);
        return nullptr;
    }
    // The descriptor now belongs to the object, and only ClosePosixReader gives it back.
    FileReaderInit(ClosePosixReader, ReadPosixAt, GetPosixReaderSize, &reader->Reader);
    reader->Descriptor = descriptor;
    return &reader->Reader;
}
