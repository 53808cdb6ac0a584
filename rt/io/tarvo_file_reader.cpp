/*
 * Routes file opening through one replaceable function pointer and fills the operation table that
 * reader back ends share.
 */
#include "rt/io/tarvo_file_reader.h"

#include "rt/base/tarvo_log.h"

namespace {

FileReaderOpener* g_opener = OpenPlatformFileReader;

} // namespace

bool FileReaderInit(FileReaderCloseOperation* close, FileReaderReadAtOperation* readAt,
                    FileReaderGetSizeOperation* getSize, FileReader* reader)
{
    if (!close || !readAt || !getSize || !reader)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileReading);
        return false;
    }
    reader->Close = close;
    reader->ReadAt = readAt;
    reader->GetSize = getSize;
    // A back end that can show its bytes sets its view after this call, which clears it.
    reader->View = nullptr;
    return true;
}

FileReader* OpenFileReader(const char* path) { return g_opener(path); }

FileReaderOpener* GetFileReaderOpener() { return g_opener; }

// The slot is never left null, so OpenFileReader calls it unchecked.
void SetFileReaderOpener(FileReaderOpener* opener) { g_opener = opener ? opener : OpenPlatformFileReader; }
