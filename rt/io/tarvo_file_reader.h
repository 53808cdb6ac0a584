// A byte source read at explicit positions. Every back end's record begins with these
// three operations; Close releases the back end and frees the record.
#pragma once

#include <cstdint>

struct FileReader;

typedef void FileReaderCloseOperation(FileReader* reader);
// Copies up to count bytes from position; short at the end of the data, 0 on failure.
typedef uint32_t FileReaderReadAtOperation(FileReader* reader, uint32_t position, uint32_t count,
                                           void* buffer);
typedef bool FileReaderGetSizeOperation(FileReader* reader, uint32_t* size);
// The reader's own count bytes from position, to be read where they lie for as long as the
// reader lives; null when fewer remain.
typedef const uint8_t* FileReaderViewOperation(FileReader* reader, uint32_t position, uint32_t count);

struct FileReader
{
    FileReaderCloseOperation* Close;
    FileReaderReadAtOperation* ReadAt;
    FileReaderGetSizeOperation* GetSize;
    // Only back ends that hold their bytes in memory show them; null for the others.
    FileReaderViewOperation* View;
};

// Fills the operations, showing no bytes in place.
bool FileReaderInit(FileReaderCloseOperation* close, FileReaderReadAtOperation* readAt,
                    FileReaderGetSizeOperation* getSize, FileReader* reader);

// Opens an existing file for reading through the replaceable opener slot; null when it
// cannot be opened, with nothing logged.
typedef FileReader* FileReaderOpener(const char* path);
FileReader* OpenFileReader(const char* path);
FileReaderOpener* GetFileReaderOpener();
// A null opener puts the platform's own back in the slot.
void SetFileReaderOpener(FileReaderOpener* opener);

// The platform's file reader, which the slot starts out holding.
FileReader* OpenPlatformFileReader(const char* path);
