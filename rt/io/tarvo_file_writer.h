// A byte sink with a position and an optional running CRC-32 over what it is given.
// Every back end's record begins with this part; Close releases the back end and frees it.
#pragma once

#include "rt/base/tarvo_crc32.h"

#include <cstdint>

struct FileWriter;

enum SeekOrigin : int32_t
{
    SeekFromStart = 0,
    SeekFromEnd = 1,
    SeekFromCurrent = 2,
};

typedef void FileWriterCloseOperation(FileWriter* writer);
// Returns the new position, 0 on failure.
typedef uint32_t FileWriterSeekOperation(FileWriter* writer, int32_t offset, SeekOrigin origin);
// True only when every byte was written.
typedef bool FileWriterWriteOperation(FileWriter* writer, uint32_t size, const void* bytes);
typedef void FileWriterCrcBeginOperation(FileWriter* writer);
typedef uint32_t FileWriterCrcEndOperation(FileWriter* writer);
// Lends the next size bytes at the position, all zero, for the caller to fill in place, and
// moves the position past them; null when they cannot be had. The bytes are the caller's
// until its next call on the writer, and reach the CRC only when it folds them in
// (FileWriterFoldCrc) once filled, so a back end that lends uses the standard CRC.
typedef uint8_t* FileWriterReserveOperation(FileWriter* writer, uint32_t size);

struct FileWriter
{
    FileWriterCloseOperation* Close;
    FileWriterSeekOperation* Seek;
    FileWriterWriteOperation* Write;
    FileWriterCrcBeginOperation* CrcBegin;
    FileWriterCrcEndOperation* CrcEnd;
    // Only back ends that hold their bytes in memory lend them; null for the others.
    FileWriterReserveOperation* Reserve;
    uint32_t CrcActive;
    Crc32State Crc;
};

// Fills the operations, lending none, and clears the CRC.
bool FileWriterInit(FileWriterCloseOperation* close, FileWriterSeekOperation* seek,
                    FileWriterWriteOperation* write, FileWriterCrcBeginOperation* crcBegin,
                    FileWriterCrcEndOperation* crcEnd, FileWriter* writer);

// The CRC operations every back end uses, and the fold its Write does first: the bytes
// count for the CRC whether or not the write then succeeds.
void FileWriterStandardCrcBegin(FileWriter* writer);
uint32_t FileWriterStandardCrcEnd(FileWriter* writer);
void FileWriterFoldCrc(FileWriter* writer, uint32_t size, const void* bytes);

// Opens a file for writing without sharing, creating it; erase empties an existing file,
// otherwise its contents stay and the position starts at 0. Null when it cannot be opened.
FileWriter* NewFileWriter(const char* path, bool erase);

// Bytes from position to the next multiple of a power-of-two alignment; 0 for another.
uint32_t PadAmount(uint32_t position, uint32_t alignment);
// Writes count copies of value; returns the bytes that reached the writer.
uint32_t WriteRepeatedByte(FileWriter* writer, uint32_t count, uint8_t value);
// Pads the writer from its current position; returns the bytes written.
uint32_t PadWriterToAlignmentWith(FileWriter* writer, uint32_t alignment, uint8_t pad);
uint32_t PadWriterToAlignment(FileWriter* writer, uint32_t alignment);
