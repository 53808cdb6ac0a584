/*
 * Carries out the steps the image writers have in common. A format first gets its row size, has
 * the arguments checked, builds its header with the little-endian helpers and then hands
 * everything over for writing. Conversion fills one block with the complete pixel data, so the
 * file takes just two writes, header and pixels.
 */
#include "export/shared/tarvo_image_file.h"

#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/image/tarvo_image_operations.h"
#include "rt/io/tarvo_file_writer.h"

#include <cstring>
#include <limits>

namespace {

// Converts the image into a block of the file's rows, padding zero.
uint8_t* ConvertedPixels(const image_file_source* image, const image_file_format* format, uint32_t* bytes)
{
    *bytes = format->RowBytes * static_cast<uint32_t>(image->Height);
    uint8_t* block = static_cast<uint8_t*>(TARVO_ALLOCATE(4, *bytes, MemoryUsageWorking));
    if (!block)
    {
        TARVO_LOG_ERROR(LogCategoryImageFiles, "Unable to allocate %d bytes for bitmap conversion",
                        static_cast<int32_t>(*bytes));
        return nullptr;
    }
    std::memset(block, 0, *bytes);
    int32_t rowBytes = static_cast<int32_t>(format->RowBytes);
    // Bottom-up files start at the last row of the block and step backwards. With 3 rows of 12
    // bytes, row 0 goes to offset 24, row 1 to 12 and row 2 to 0.
    uint8_t* firstRow = format->BottomUp ? block + (*bytes - format->RowBytes) : block;
    RepackPixels(image->Width, image->Height, image->Layout, image->Stride, image->Pixels, format->Layout,
                 format->BottomUp ? -rowBytes : rowBytes, firstRow);
    return block;
}

} // namespace

int64_t ImageFileRowBytes(int32_t width, int32_t bytesPerPixel, int32_t multiple)
{
    int64_t bytes = static_cast<int64_t>(width) * bytesPerPixel;
    // Rounds up by integer division: 9 bytes with a multiple of 4 give 12, 12 stay 12, and a
    // multiple of 1 changes nothing.
    return (bytes + multiple - 1) / multiple * multiple;
}

bool ImageFileArgumentsValid(const image_file_source* image, const pixel_layout* fileLayout, int64_t rowBytes,
                             int64_t headerBytes)
{
    // The pointers are tested before the layouts behind them are examined, so the order of these
    // conditions matters.
    bool allowed = image->Width >= 1 && image->Height >= 1 && image->Pixels && image->Layout &&
                   PixelLayoutIsValid(image->Layout) && fileLayout && PixelLayoutIsValid(fileLayout) &&
                   headerBytes + rowBytes * image->Height <= std::numeric_limits<int32_t>::max();
    if (!allowed)
        TARVO_LOG_PARAMETER_CHECK(LogCategoryImageFiles);
    return allowed;
}

// Call only after ImageFileArgumentsValid has accepted the same image and row size: the block size
// is multiplied in 32 bits and not checked again here.
bool WriteImageFileParts(const char* fileName, const image_file_source* image,
                         const image_file_format* format)
{
    FileWriter* writer = NewFileWriter(fileName, true);
    if (!writer)
    {
        TARVO_LOG_ERROR(LogCategoryImageFiles, "Unable to write bitmap to \"%s\"", fileName);
        return false;
    }
    uint32_t pixelBytes = 0;
    uint8_t* pixels = ConvertedPixels(image, format, &pixelBytes);
    // Stops at the first failure, so pixels are not written after a failed header.
    bool written = pixels && writer->Write(writer, format->HeaderBytes, format->Header) &&
                   writer->Write(writer, pixelBytes, pixels);
    TARVO_DEALLOCATE(pixels);
    writer->Close(writer);
    return written;
}

void PutImageFileU16(uint8_t* bytes, uint32_t offset, uint32_t value)
{
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void PutImageFileU32(uint8_t* bytes, uint32_t offset, uint32_t value)
{
    // Low half first: 0x12345678 is stored as 78 56 34 12.
    PutImageFileU16(bytes, offset, value & 0xFFFFu);
    PutImageFileU16(bytes, offset + 2, value >> 16);
}
