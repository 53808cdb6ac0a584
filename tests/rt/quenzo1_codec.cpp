/*
 * Compresses a section's three consecutive streams inside one block of memory and copies the
 * stored bytes out, or decodes such bytes back in one call. The compressor must be placed, given
 * any capacity override, begun, fed the streams in order and then ended, as each call works on the
 * state the earlier ones left in the block.
 */
#include "quenzo1_codec.h"

#include "rt/codec/tarvo_quenzo1.h"

namespace compression_test {

std::vector<uint8_t> Quenzo1Compress(const Section& section, bool reverse, uint64_t outputCapacity)
{
    uint64_t total = section.Bytes.size();
    size_t size = Quenzo1CompressorSize(total, 3);
    // The output buffer is last in the block, so extra room goes at the end.
    uint64_t bound = Quenzo1OutputBound(total, 3);
    if (outputCapacity > bound)
        size += outputCapacity - bound;
    // Whole 8-byte words keep the block aligned, and the + 1 covers the remainder: 17 bytes take 3
    // words.
    std::vector<uint64_t> memory(size / 8 + 1);
    Quenzo1Compressor* compressor = Quenzo1CompressorPlace(memory.data(), total, 3);
    if (outputCapacity != 0)
        Quenzo1SetOutputCapacity(compressor, outputCapacity);
    Quenzo1BeginCompression(compressor, 3);
    const uint8_t* data = section.Bytes.data();
    // The splits are end offsets: 10, 30 and a total of 100 give streams of 10, 20 and 70 bytes.
    uint32_t ends[3] = {section.Split16, section.Split8, static_cast<uint32_t>(total)};
    uint32_t start = 0;
    for (uint32_t end : ends)
    {
        Quenzo1CompressStream(compressor, end - start, data + start);
        start = end;
    }
    uint8_t* output = nullptr;
    uint64_t stored = Quenzo1EndCompression(compressor, &output, reverse);
    // Copied now because output points into memory, which is freed on return.
    std::vector<uint8_t> result(output, output + stored);
    return result;
}

bool Quenzo1Decode(const std::vector<uint8_t>& stored, const Section& shape, std::vector<uint8_t>* out,
                   bool reverse)
{
    out->assign(shape.Bytes.size(), 0xCD);
    return Quenzo1Decompress(reverse, static_cast<uint32_t>(stored.size()), stored.data(), shape.Split16,
                             shape.Split8, static_cast<uint32_t>(shape.Bytes.size()), out->data());
}

} // namespace compression_test
