// Quenzo1 round trip: any bytes, split into three streams at places the input chooses,
// compress and decode back to the same bytes.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rt/codec/tarvo_quenzo1.h"

namespace {

std::vector<uint8_t> Compress(const uint8_t* data, uint32_t size, const uint32_t ends[3])
{
    // Far more room than the worst-case bound, so that small inputs of many distinct bytes code.
    uint64_t capacity = 6 * uint64_t{size} + 256;
    size_t bytes = Quenzo1CompressorSize(size, 3) +
                   static_cast<size_t>(capacity - Quenzo1OutputBound(size, 3));
    std::vector<uint64_t> memory(bytes / 8 + 1);
    Quenzo1Compressor* compressor = Quenzo1CompressorPlace(memory.data(), size, 3);
    Quenzo1SetOutputCapacity(compressor, capacity);
    Quenzo1BeginCompression(compressor, 3);
    uint32_t start = 0;
    for (uint32_t k = 0; k < 3; ++k)
    {
        Quenzo1CompressStream(compressor, ends[k] - start, data + start);
        start = ends[k];
    }
    uint8_t* output = nullptr;
    uint64_t stored = Quenzo1EndCompression(compressor, &output, false);
    std::vector<uint8_t> result(output, output + stored);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1 << 20))
        return 0;
    uint32_t bytes = static_cast<uint32_t>(size - 2);
    const uint8_t* body = data + 2;
    uint32_t a = bytes ? data[0] * bytes / 255 : 0, b = bytes ? data[1] * bytes / 255 : 0;
    uint32_t ends[3] = {a < b ? a : b, a < b ? b : a, bytes};
    // Exactly the stream's bytes: the compressor must not read past them.
    std::vector<uint8_t> copy(body, body + bytes);
    std::vector<uint8_t> stored = Compress(copy.data(), bytes, ends);
    if (stored.empty())
        std::abort();
    std::vector<uint8_t> decoded(bytes);
    if (!Quenzo1Decompress(false, static_cast<uint32_t>(stored.size()), stored.data(), ends[0], ends[1],
                           ends[2], decoded.data()))
        std::abort();
    if (bytes != 0 && std::memcmp(decoded.data(), copy.data(), bytes) != 0)
        std::abort();
    return 0;
}
