/*
 * Writes an image as an uncompressed TGA file. The size is checked first, then an 18-byte header
 * is filled in by offset and handed, with the layouts and the pixels, to the image file routines
 * shared with other formats.
 */
#include "export/shared/tarvo_tga.h"

#include "export/shared/tarvo_image_file.h"
#include "rt/base/tarvo_log.h"

namespace {

constexpr uint32_t kHeaderBytes = 18;
constexpr int32_t kLargestSide = 65535;
constexpr uint8_t kUncompressedTrueColour = 2;

} // namespace

bool WriteTGAFile(const char* fileName, int32_t width, int32_t height, const pixel_layout* sourceLayout,
                  int32_t sourceStride, const void* sourcePixels, const pixel_layout* destLayout)
{
    // A larger side would lose its upper bits in the header's 16-bit fields.
    if (width > kLargestSide || height > kLargestSide)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryImageFiles);
        return false;
    }
    image_file_source image = {width, height, sourceLayout, sourceStride, sourcePixels};
    // A null layout gives 0 here and has to be turned down by ImageFileArgumentsValid, since
    // destLayout is dereferenced below.
    int32_t bytesPerPixel = destLayout ? destLayout->BytesPerPixel : 0;
    int64_t rowBytes = ImageFileRowBytes(width, bytesPerPixel, 1);
    if (!ImageFileArgumentsValid(&image, destLayout, rowBytes, kHeaderBytes))
        return false;
    // The bytes not set here or below stay zero, which means no identification text, no colour map
    // and an origin of 0, 0.
    uint8_t header[kHeaderBytes] = {0, 0, kUncompressedTrueColour};
    PutImageFileU16(header, 12, static_cast<uint32_t>(width));
    PutImageFileU16(header, 14, static_cast<uint32_t>(height));
    // Bits a pixel: 3 bytes give 24, 4 bytes give 32.
    header[16] = static_cast<uint8_t>(8 * bytesPerPixel);
    // The alpha bits; bit 5 clear: the first row stored is the bottom one.
    header[17] = static_cast<uint8_t>(destLayout->BitsForComponent[PixelComponentAlpha] & 0x0F);
    image_file_format format = {destLayout, static_cast<uint32_t>(rowBytes), true, header, kHeaderBytes};
    return WriteImageFileParts(fileName, &image, &format);
}
