/*
 * Writes an uncompressed BMP by filling its header in memory and passing it, with a description of
 * the rows, to the shared writer that converts and stores the pixels.
 */
#include "export/shared/tarvo_bmp.h"

#include "export/shared/tarvo_image_file.h"

namespace {

// The file header, the information header and one unused colour-table entry.
constexpr uint32_t kHeaderBytes = 58;

} // namespace

bool WriteBMPFile(const char* fileName, int32_t width, int32_t height, const pixel_layout* sourceLayout,
                  int32_t sourceStride, const void* sourcePixels, const pixel_layout* destLayout)
{
    image_file_source image = {width, height, sourceLayout, sourceStride, sourcePixels};
    // A missing layout counts as 0 bytes here, only so that the check below can refuse it.
    int32_t bytesPerPixel = destLayout ? destLayout->BytesPerPixel : 0;
    // Three pixels of 3 bytes make 9 bytes, padded to 12 in the file.
    int64_t rowBytes = ImageFileRowBytes(width, bytesPerPixel, 4);
    if (!ImageFileArgumentsValid(&image, destLayout, rowBytes, kHeaderBytes))
        return false;
    uint32_t pixelBytes = static_cast<uint32_t>(rowBytes) * static_cast<uint32_t>(height);
    // Fields not set below stay zero, among them the compression field, where zero means plain
    // pixels.
    uint8_t header[kHeaderBytes] = {'B', 'M'};
    PutImageFileU32(header, 2, kHeaderBytes + pixelBytes);
    PutImageFileU32(header, 10, kHeaderBytes);
    PutImageFileU32(header, 14, 40);
    PutImageFileU32(header, 18, static_cast<uint32_t>(width));
    PutImageFileU32(header, 22, static_cast<uint32_t>(height)); // positive: bottom-up
    PutImageFileU16(header, 26, 1);
    PutImageFileU16(header, 28, 8 * static_cast<uint32_t>(bytesPerPixel));
    PutImageFileU32(header, 34, pixelBytes);
    image_file_format format = {destLayout, static_cast<uint32_t>(rowBytes), true, header, kHeaderBytes};
    return WriteImageFileParts(fileName, &image, &format);
}
