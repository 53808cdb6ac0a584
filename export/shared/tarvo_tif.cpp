/*
 * Writes an image as a TIFF file whose complete header is built in memory ahead of the pixels.
 * WriteTIFFFile settles the number of samples and checks the sizes, then BuildHeader lays out the
 * file header, the directory and the sample sizes one after the other. The offset it returns
 * serves twice: as the place where the strip begins and as the number of header bytes to write.
 */
#include "export/shared/tarvo_tif.h"

#include "export/shared/tarvo_image_file.h"
#include "rt/base/tarvo_log.h"

namespace {

enum : uint32_t
{
    kTypeShort = 3,
    kTypeLong = 4,
    kHeaderStart = 8, // the directory follows the 8-byte file header
    kEntryBytes = 12,
    // The longest header built here, with 4 samples, takes 8 + 2 + 10 * 12 + 4 + 8 = 142 bytes.
    kLargestHeader = 256,
};

// Entries in ascending tag order, as readers expect.
enum : uint32_t
{
    kImageWidth = 256,
    kImageLength = 257,
    kBitsPerSample = 258,
    kCompression = 259,
    kPhotometricInterpretation = 262,
    kStripOffsets = 273,
    kSamplesPerPixel = 277,
    kRowsPerStrip = 278,
    kStripByteCounts = 279,
    kExtraSamples = 338,
};

// Bytes is the start of the whole header, not of the directory. Entries counts what has been
// written and so decides where the next entry goes.
struct Directory
{
    uint8_t* Bytes;
    uint32_t Entries;
};

void PutEntry(Directory* directory, uint32_t tag, uint32_t type, uint32_t count, uint32_t value)
{
    // The 2 is the directory's entry count field: entry 0 starts at byte 10, entry 1 at byte 22.
    uint32_t at = kHeaderStart + 2 + directory->Entries * kEntryBytes;
    PutImageFileU16(directory->Bytes, at, tag);
    PutImageFileU16(directory->Bytes, at + 2, type);
    PutImageFileU32(directory->Bytes, at + 4, count);
    // A SHORT sits in the low two bytes of the value field.
    PutImageFileU32(directory->Bytes, at + 8, value);
    directory->Entries += 1;
}

// The header, the directory, the bits of each sample, then the strip: its offset.
uint32_t BuildHeader(uint8_t* header, uint32_t width, uint32_t height, uint32_t samples)
{
    // Must equal the number of PutEntry calls below, because the offsets are worked out from it
    // before an entry is written. The tenth entry is the one for the alpha sample.
    uint32_t entryCount = (samples == 4) ? 10 : 9;
    // The 4 is the next-directory offset that closes the directory. With 3 samples the sizes start
    // at 8 + 2 + 108 + 4 = 122 and the strip at 128.
    uint32_t bitsAt = kHeaderStart + 2 + entryCount * kEntryBytes + 4;
    uint32_t stripAt = bitsAt + 2 * samples;
    // "II" declares little-endian numbers and 42 is the mark of a TIFF file.
    header[0] = 'I';
    header[1] = 'I';
    PutImageFileU16(header, 2, 42);
    PutImageFileU32(header, 4, kHeaderStart);
    PutImageFileU16(header, kHeaderStart, entryCount);
    Directory directory = {header, 0};
    PutEntry(&directory, kImageWidth, kTypeLong, 1, width);
    PutEntry(&directory, kImageLength, kTypeLong, 1, height);
    // Three or four SHORT values do not fit into the 4-byte value field, so the entry holds their
    // offset instead.
    PutEntry(&directory, kBitsPerSample, kTypeShort, samples, bitsAt);
    PutEntry(&directory, kCompression, kTypeShort, 1, 1);
    PutEntry(&directory, kPhotometricInterpretation, kTypeShort, 1, 2); // RGB
    PutEntry(&directory, kStripOffsets, kTypeLong, 1, stripAt);
    PutEntry(&directory, kSamplesPerPixel, kTypeShort, 1, samples);
    // As many rows in a strip as the image has, which is what makes it a single strip.
    PutEntry(&directory, kRowsPerStrip, kTypeLong, 1, height);
    // A 32-bit product, so the size check in WriteTIFFFile has to come before this.
    PutEntry(&directory, kStripByteCounts, kTypeLong, 1, height * width * samples);
    if (samples == 4)
        PutEntry(&directory, kExtraSamples, kTypeShort, 1, 2); // unassociated alpha
    PutImageFileU32(header, kHeaderStart + 2 + entryCount * kEntryBytes, 0); // no next directory
    for (uint32_t sample = 0; sample < samples; ++sample)
        PutImageFileU16(header, bitsAt + 2 * sample, 8);
    return stripAt;
}

} // namespace

bool WriteTIFFFile(const char* fileName, int32_t width, int32_t height, const pixel_layout* sourceLayout,
                   int32_t sourceStride, const void* sourcePixels, const pixel_layout* destLayout)
{
    int32_t samples = destLayout ? destLayout->BytesPerPixel : 0;
    if (samples != 3 && samples != 4)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryImageFiles);
        return false;
    }
    image_file_source image = {width, height, sourceLayout, sourceStride, sourcePixels};
    int64_t rowBytes = ImageFileRowBytes(width, samples, 1);
    // The real header size is not known before BuildHeader, so the check reckons with the full
    // buffer.
    if (!ImageFileArgumentsValid(&image, destLayout, rowBytes, kLargestHeader))
        return false;
    uint8_t header[kLargestHeader] = {};
    uint32_t headerBytes = BuildHeader(header, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                       static_cast<uint32_t>(samples));
    const pixel_layout* samplesInOrder = (samples == 4) ? &ByteOrderRGBA : &ByteOrderRGB;
    image_file_format format = {samplesInOrder, static_cast<uint32_t>(rowBytes), false, header, headerBytes};
    return WriteImageFileParts(fileName, &image, &format);
}
