/*
 * Writes plain blue-first DDS files and reads block-compressed ones. Writing checks the layout and
 * size, fills a 128-byte header and leaves conversion and output to the shared image writer.
 * Reading runs in two stages: the header is checked against the real file size and turned into a
 * small description, then the blocks are loaded, decoded and reordered to red first. The second
 * stage trusts the sizes in that description, so it must run only after the first has succeeded.
 */
#include "export/shared/tarvo_dds.h"

#include "export/shared/tarvo_image_file.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/image/tarvo_s3tc.h"
#include "rt/io/tarvo_file_reader.h"

#include <cstring>
#include <limits>

namespace {

// Offsets in the file: the signature, then the 124-byte header.
constexpr uint32_t kSignatureBytes = 4;
constexpr uint32_t kHeaderBytes = 124;
constexpr uint32_t kFileHeaderBytes = kSignatureBytes + kHeaderBytes;
// The leading 4 in these offsets skips the signature, so they index a buffer that holds the file
// from its first byte.
constexpr uint32_t kFlagsAt = 4 + 4;
constexpr uint32_t kHeightAt = 4 + 8;
constexpr uint32_t kWidthAt = 4 + 12;
constexpr uint32_t kPitchAt = 4 + 16;
constexpr uint32_t kAlphaBitDepthAt = 4 + 28;
constexpr uint32_t kPixelFormatAt = 4 + 72;
constexpr uint32_t kFourCCAt = 4 + 80;
constexpr uint32_t kCapabilitiesAt = 4 + 104;

// Capabilities, height, width, pitch, alpha bit depth and pixel format.
constexpr uint32_t kFlagsWritten = 0x108F;
constexpr uint32_t kHeightFlag = 0x2;
constexpr uint32_t kWidthFlag = 0x4;
constexpr uint32_t kRGBPixels = 0x40;
constexpr uint32_t kAlphaPixels = 0x1;
constexpr uint32_t kTextureCapability = 0x1000;

// Compares contents rather than addresses, so an identical copy of a layout matches too.
bool SameLayout(const pixel_layout* a, const pixel_layout* b) { return std::memcmp(a, b, sizeof(*a)) == 0; }

// Expects a zeroed buffer: fields not set here, such as the four-character code, must read as zero
// for plain pixels.
void BuildWrittenHeader(uint8_t* header, uint32_t width, uint32_t height, uint32_t pitch, bool alpha)
{
    std::memcpy(header, "DDS ", kSignatureBytes);
    PutImageFileU32(header, kSignatureBytes, kHeaderBytes);
    PutImageFileU32(header, kFlagsAt, kFlagsWritten);
    PutImageFileU32(header, kHeightAt, height);
    PutImageFileU32(header, kWidthAt, width);
    PutImageFileU32(header, kPitchAt, pitch);
    PutImageFileU32(header, kAlphaBitDepthAt, alpha ? 8 : 0);
    PutImageFileU32(header, kPixelFormatAt, 32);
    PutImageFileU32(header, kPixelFormatAt + 4, kRGBPixels | (alpha ? kAlphaPixels : 0));
    PutImageFileU32(header, kPixelFormatAt + 12, alpha ? 32 : 24);
    // The masks apply to a pixel read as a little-endian number. Bytes 10 20 30 (hex) read as
    // 0x302010, so red is 0x30, the third byte, as the blue-first layouts store it.
    PutImageFileU32(header, kPixelFormatAt + 16, 0x00FF0000u);
    PutImageFileU32(header, kPixelFormatAt + 20, 0x0000FF00u);
    PutImageFileU32(header, kPixelFormatAt + 24, 0x000000FFu);
    PutImageFileU32(header, kPixelFormatAt + 28, alpha ? 0xFF000000u : 0);
    PutImageFileU32(header, kCapabilitiesAt, kTextureCapability);
}

// ---- Reading ----

typedef void BlockDecoder(void* pixels, const void* blocks, int32_t width, int32_t height);

// Built byte by byte, so neither the host's byte order nor the alignment of the buffer matters.
// Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of an int.
uint32_t ReadU32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// DXT1 with its decoder and 8 bytes a block; DXT2 and DXT3, DXT4 and DXT5 with theirs and 16.
BlockDecoder* DecoderOf(const uint8_t* fourCC, uint32_t* blockBytes)
{
    if (std::memcmp(fourCC, "DXT", 3) != 0 || fourCC[3] < '1' || fourCC[3] > '5')
        return nullptr;
    *blockBytes = (fourCC[3] == '1') ? 8 : 16;
    if (fourCC[3] == '1')
        return DecodeDXT1Image;
    return (fourCC[3] <= '3') ? DecodeDXT3Image : DecodeDXT5Image;
}

// Filled by ReadHeader and used by DecodeImage; the fields mean something only when ReadHeader
// gave true.
struct DDSImage
{
    BlockDecoder* Decoder;
    int32_t Width;
    int32_t Height;
    uint32_t CompressedBytes; // whole blocks, as the decoders read them
};

// What the header names, if the file can hold it: sides from 1, a signed 32-bit count of blocks
// and every block inside the file.
bool ReadHeader(FileReader* reader, DDSImage* image)
{
    uint8_t header[kFileHeaderBytes];
    uint32_t fileBytes = 0;
    if (reader->ReadAt(reader, 0, kSignatureBytes, header) != kSignatureBytes ||
        reader->ReadAt(reader, kSignatureBytes, kHeaderBytes, header + kSignatureBytes) != kHeaderBytes ||
        !reader->GetSize(reader, &fileBytes))
        return false;
    uint32_t blockBytes = 0;
    image->Decoder = DecoderOf(header + kFourCCAt, &blockBytes);
    uint32_t flags = ReadU32(header + kFlagsAt);
    uint32_t width = ReadU32(header + kWidthAt), height = ReadU32(header + kHeightAt);
    // Sides up to the signed limit survive the casts to int32_t below, and adding 3 to them cannot
    // wrap in 32 bits.
    const uint32_t largestSide = std::numeric_limits<int32_t>::max();
    if (!image->Decoder || (flags & (kHeightFlag | kWidthFlag)) != (kHeightFlag | kWidthFlag) || width < 1 ||
        height < 1 || width > largestSide || height > largestSide)
        return false;
    // Partial blocks count as whole ones: 5 by 9 pixels take 2 by 3 blocks, which is 48 bytes at 8
    // a block or 96 at 16. The 64-bit product holds even the largest sides.
    int64_t blocks = static_cast<int64_t>((width + 3) / 4) * ((height + 3) / 4);
    int64_t compressedBytes = blocks * blockBytes;
    // The file size is compared with the header size first, because the unsigned subtraction after
    // it would wrap for a shorter file. Passing also proves that the compressed size fits the
    // 32-bit field set below.
    if (blocks > std::numeric_limits<int32_t>::max() || fileBytes < kFileHeaderBytes ||
        compressedBytes > fileBytes - kFileHeaderBytes)
        return false;
    image->Width = static_cast<int32_t>(width);
    image->Height = static_cast<int32_t>(height);
    image->CompressedBytes = static_cast<uint32_t>(compressedBytes);
    return true;
}

// The decoded pixels, red first; null when a read falls short or memory cannot be had.
void* DecodeImage(FileReader* reader, const DDSImage& image)
{
    void* blocks = TARVO_ALLOCATE(4, image.CompressedBytes, MemoryUsageFile);
    if (!blocks)
        return nullptr;
    // Worked out in 64 bits: the block count may come close to 2^31, and a block decodes to 64
    // bytes.
    uint64_t pixelBytes = static_cast<uint64_t>(image.Width) * static_cast<uint64_t>(image.Height) * 4;
    uint8_t* pixels = nullptr;
    // The pixel block is requested only after the blocks have been read in full, so a short read
    // leaves the result null and only the compressed block to free.
    if (reader->ReadAt(reader, kFileHeaderBytes, image.CompressedBytes, blocks) == image.CompressedBytes)
        pixels = static_cast<uint8_t*>(TARVO_ALLOCATE(4, pixelBytes, MemoryUsageGeneral));
    if (pixels)
    {
        image.Decoder(pixels, blocks, image.Width, image.Height);
        // The decoders give blue, green, red, alpha.
        for (uint64_t at = 0; at < pixelBytes; at += 4)
        {
            // Swaps the first and third bytes and leaves green and alpha alone: 10 20 30 FF
            // becomes 30 20 10 FF.
            uint8_t blue = pixels[at];
            pixels[at] = pixels[at + 2];
            pixels[at + 2] = blue;
        }
    }
    TARVO_DEALLOCATE(blocks);
    return pixels;
}

} // namespace

bool WriteDDSFile(const char* fileName, int32_t width, int32_t height, const pixel_layout* sourceLayout,
                  int32_t sourceStride, const void* sourcePixels, const pixel_layout* destLayout)
{
    // The null test comes first because the comparisons read through the pointer.
    if (!destLayout || !(SameLayout(destLayout, &ByteOrderBGR) || SameLayout(destLayout, &ByteOrderBGRA)))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryImageFiles);
        return false;
    }
    image_file_source image = {width, height, sourceLayout, sourceStride, sourcePixels};
    // Rows are not padded: readers take the pitch as bytes per pixel times the width.
    int64_t rowBytes = ImageFileRowBytes(width, destLayout->BytesPerPixel, 1);
    if (!ImageFileArgumentsValid(&image, destLayout, rowBytes, kFileHeaderBytes))
        return false;
    uint8_t header[kFileHeaderBytes] = {};
    BuildWrittenHeader(header, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                       static_cast<uint32_t>(rowBytes), destLayout->BytesPerPixel == 4);
    image_file_format format = {destLayout, static_cast<uint32_t>(rowBytes), false, header, kFileHeaderBytes};
    return WriteImageFileParts(fileName, &image, &format);
}

bool ReadDDSFile(const char* fileName, void** pixels, int32_t* width, int32_t* height)
{
    *pixels = nullptr;
    *width = 0;
    *height = 0;
    FileReader* reader = OpenFileReader(fileName);
    if (!reader)
    {
        TARVO_LOG_ERROR(LogCategoryImageFiles, "Unable to open file \"%s\"", fileName);
        return false;
    }
    DDSImage image = {};
    // A refused header leaves the pixels null, so it takes the same way out as a failed decode,
    // after the reader is closed. The sides are stored only once there are pixels to go with them.
    if (ReadHeader(reader, &image))
        *pixels = DecodeImage(reader, image);
    reader->Close(reader);
    if (!*pixels)
        return false;
    *width = image.Width;
    *height = image.Height;
    return true;
}
