// The S3TC decoders on any size and any blocks: they write exactly width x height pixels and
// read exactly the image's blocks, both held in buffers of their exact size. Small images are
// then encoded again from what they decoded to, so that the encoders meet arbitrary pixels.
//
// Input: a format byte (0 DXT1, 1 DXT3, 2 DXT5), width - 1 and height - 1 as 16-bit values,
// then block bytes, repeated to fill the image's blocks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rt/image/tarvo_s3tc.h"

namespace {

constexpr uint64_t kMostPixels = uint64_t{1} << 20;

void EncodeAgain(const std::vector<uint8_t>& pixels, int32_t width, int32_t height)
{
    std::vector<uint8_t> blocks(size_t(S3TCPaddedSide(width) * S3TCPaddedSide(height)));
    int32_t format = 0;
    EncodeDXT1Image(blocks.data(), pixels.data(), width * 4, width, height);
    EncodeDXT1AlphaImage(blocks.data(), pixels.data(), width * 4, width, height);
    EncodeS3TCAutoAlphaImage(blocks.data(), pixels.data(), width * 4, width, height, &format);
    // Bottom-up rows read from the last row.
    EncodeDXT5Image(blocks.data(), pixels.data() + size_t(height - 1) * width * 4, -width * 4, width, height);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    int32_t format = data[0] % 3;
    int32_t width = 1 + (data[1] | data[2] << 8), height = 1 + (data[3] | data[4] << 8);
    if (uint64_t(width) * uint64_t(height) > kMostPixels)
        return 0;
    uint64_t blockBytes = format == 0 ? 8 : 16;
    std::vector<uint8_t> blocks(size_t(uint64_t((width + 3) / 4) * uint64_t((height + 3) / 4) * blockBytes));
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = data[5 + i % (size - 5)];
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    if (format == 0)
        DecodeDXT1Image(pixels.data(), blocks.data(), width, height);
    else if (format == 1)
        DecodeDXT3Image(pixels.data(), blocks.data(), width, height);
    else
        DecodeDXT5Image(pixels.data(), blocks.data(), width, height);
    if (width * height <= 4096)
        EncodeAgain(pixels, width, height);
    return 0;
}
