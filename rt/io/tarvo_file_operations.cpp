/*
 * Copies whole readers or files into a writer in bounded steps, and appends single text lines to a
 * file. AppendFileToWriter opens a path and hands the work to CopyReaderToWriter; writers passed
 * in are left open, while files opened here are closed here.
 */
#include "rt/io/tarvo_file_operations.h"

#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"

#include <cstring>

namespace {

constexpr uint32_t kCopyStep = 65536;

} // namespace

// Copies from position 0 up to the size reported at the start. An empty reader succeeds with 0
// bytes copied.
bool CopyReaderToWriter(FileWriter* writer, FileReader* reader, uint32_t* copied)
{
    if (copied)
        *copied = 0;
    if (!writer || !reader)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileOperations);
        return false;
    }
    uint32_t size = 0;
    if (!reader->GetSize(reader, &size))
        return false;
    void* buffer = TARVO_ALLOCATE(16, kCopyStep, MemoryUsageWorking);
    if (!buffer)
        return false;
    uint32_t done = 0;
    bool written = true;
    while (done < size)
    {
        // A size of 150000 goes in steps of 65536, 65536 and 18928. A shorter read is accepted,
        // and the next one continues from where it stopped.
        uint32_t step = size - done < kCopyStep ? size - done : kCopyStep;
        uint32_t got = reader->ReadAt(reader, done, step, buffer);
        if (got == 0)
            break;
        written = writer->Write(writer, got, buffer);
        if (!written)
            break;
        // Counted only after a successful write, so copied excludes a step whose write failed.
        done += got;
    }
    TARVO_DEALLOCATE(buffer);
    if (copied)
        *copied = done;
    // A read that fails part way must not pass for the end of the data.
    return written && done == size;
}

bool AppendFileToWriter(FileWriter* writer, const char* path, uint32_t* copied)
{
    if (copied)
        *copied = 0;
    if (!writer || !path)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileOperations);
        return false;
    }
    FileReader* reader = OpenFileReader(path);
    if (!reader)
        return false;
    bool ok = CopyReaderToWriter(writer, reader, copied);
    reader->Close(reader);
    return ok;
}

bool AppendLineToFile(const char* path, const char* text)
{
    if (!path || !text)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileOperations);
        return false;
    }
    FileWriter* writer = NewFileWriter(path, false);
    if (!writer)
        return false;
    // One write for text and newline keeps the line whole in the file.
    size_t length = std::strlen(text);
    char small[1024];
    // The newline takes the terminator's place: 1023 characters just fill the 1024-byte buffer,
    // and 1024 or more go to the heap.
    char* line = length < sizeof small
                     ? small
                     : static_cast<char*>(TARVO_ALLOCATE(1, length + 1, MemoryUsageWorking));
    bool ok = line != nullptr;
    if (ok)
    {
        std::memcpy(line, text, length);
        line[length] = '\n';
        writer->Seek(writer, 0, SeekFromEnd);
        ok = writer->Write(writer, static_cast<uint32_t>(length + 1), line);
        if (line != small)
            TARVO_DEALLOCATE(line);
    }
    writer->Close(writer);
    return ok;
}
