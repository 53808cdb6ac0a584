/*
 * Holds what writer back ends share: filling the operation table, keeping the running CRC, and
 * padding. Padding goes through the writer's own Seek and Write, so it works on any back end and
 * its bytes count for a CRC being kept. Bad arguments are logged and give false or 0.
 */
#include "rt/io/tarvo_file_writer.h"

#include "rt/base/tarvo_log.h"

#include <cstring>

namespace {

// Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, 12 & 11 is 8. Zero
// would pass that test, so it is excluded first.
bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

} // namespace

bool FileWriterInit(FileWriterCloseOperation* close, FileWriterSeekOperation* seek,
                    FileWriterWriteOperation* write, FileWriterCrcBeginOperation* crcBegin,
                    FileWriterCrcEndOperation* crcEnd, FileWriter* writer)
{
    if (!close || !seek || !write || !crcBegin || !crcEnd || !writer)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileWriting);
        return false;
    }
    writer->Close = close;
    writer->Seek = seek;
    writer->Write = write;
    writer->CrcBegin = crcBegin;
    writer->CrcEnd = crcEnd;
    // A back end that lends must set this after the call.
    writer->Reserve = nullptr;
    writer->CrcActive = 0;
    writer->Crc = 0;
    return true;
}

void FileWriterStandardCrcBegin(FileWriter* writer)
{
    writer->CrcActive = 1;
    Crc32Begin(&writer->Crc);
}

uint32_t FileWriterStandardCrcEnd(FileWriter* writer)
{
    writer->CrcActive = 0;
    return Crc32End(&writer->Crc);
}

void FileWriterFoldCrc(FileWriter* writer, uint32_t size, const void* bytes)
{
    if (writer->CrcActive)
        Crc32Add(&writer->Crc, size, bytes);
}

uint32_t PadAmount(uint32_t position, uint32_t alignment)
{
    if (!IsPowerOfTwo(alignment))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileWriting);
        return 0;
    }
    // Unsigned negation wraps, giving the distance up modulo the alignment: position 13 with
    // alignment 8 gives 0xFFFFFFF3 & 7 = 3, and 16 gives 0.
    return (0u - position) & (alignment - 1);
}

uint32_t WriteRepeatedByte(FileWriter* writer, uint32_t count, uint8_t value)
{
    if (!writer)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileWriting);
        return 0;
    }
    uint8_t chunk[256];
    std::memset(chunk, value, sizeof chunk);
    uint32_t written = 0;
    while (written < count)
    {
        // 600 bytes go out as 256, 256 and 88.
        uint32_t step = count - written < sizeof chunk ? count - written : sizeof chunk;
        // Only bytes that reached the writer count.
        if (!writer->Write(writer, step, chunk))
            break;
        written += step;
    }
    return written;
}

uint32_t PadWriterToAlignmentWith(FileWriter* writer, uint32_t alignment, uint8_t pad)
{
    if (!writer || !IsPowerOfTwo(alignment))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileWriting);
        return 0;
    }
    // A seek of 0 from the current position only reports where the writer stands.
    uint32_t position = writer->Seek(writer, 0, SeekFromCurrent);
    return WriteRepeatedByte(writer, PadAmount(position, alignment), pad);
}

uint32_t PadWriterToAlignment(FileWriter* writer, uint32_t alignment)
{
    return PadWriterToAlignmentWith(writer, alignment, 0);
}
