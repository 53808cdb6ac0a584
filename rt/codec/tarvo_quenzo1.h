#pragma once
// Quenzo1: an LZ compressor whose literals, match lengths and offsets are coded with adaptive
// range models. A section holds several streams (its 32-bit, 16-bit and byte parts) coded one
// after the other with fresh models; the range coder runs on across them, and each stream
// leaves a 12-byte header that sizes the decoder's models.
//
// Output: StreamCount headers of three 32-bit words, then the range coder's bytes.
// The literal model of a byte is chosen by the byte's offset in the whole section modulo 4,
// on both sides, so a section decodes whatever the alignment of its streams.
#include <cstddef>
#include <cstdint>

struct Quenzo1Compressor;

// The window: offsets run from 1 to Quenzo1Window + 1.
constexpr uint32_t Quenzo1Window = 0x3FFFF;

// Bytes of one block holding the compressor for totalBytes uncompressed bytes in streamCount
// streams; 0 when such a block cannot be addressed on this platform.
size_t Quenzo1CompressorSize(uint64_t totalBytes, uint32_t streamCount);
// Lays the compressor out in memory of Quenzo1CompressorSize bytes (8-byte aligned).
Quenzo1Compressor* Quenzo1CompressorPlace(void* memory, uint64_t totalBytes, uint32_t streamCount);
// The worst-case output the layout makes room for: ((9n + 7) >> 3) + 36 + 12 S bytes.
uint64_t Quenzo1OutputBound(uint64_t totalBytes, uint32_t streamCount);
// The output buffer ends the block, so a block made larger or smaller than
// Quenzo1CompressorSize has that much more or less output room; before
// Quenzo1BeginCompression, this tells the compressor how much it has in place of the bound.
void Quenzo1SetOutputCapacity(Quenzo1Compressor* compressor, uint64_t capacity);

void Quenzo1BeginCompression(Quenzo1Compressor* compressor, uint32_t streamCount);
// Bytes after a stream's end that callers of earlier versions had to make readable. The
// compressor reads none of them (it reads zeros past a stream's end), but keeps the promise
// for callers that rely on it.
uint32_t Quenzo1ReadAhead();
// Codes the next stream; false when the streams exceed what the block was laid out for.
bool Quenzo1CompressStream(Quenzo1Compressor* compressor, uint32_t size, const uint8_t* data);
// Flushes the coder and gives the output; returns its size, or 0 when the coded data did not fit
// the output buffer (the caller then stores the data plain). With reverse set the header words
// are byte-reversed.
uint64_t Quenzo1EndCompression(Quenzo1Compressor* compressor, uint8_t** output, bool reverse);

// Decodes three streams into output; the ends are cumulative offsets into output and
// streamEnd3 is the unpacked size. Reads at most storedSize bytes of data (rounded up to a
// multiple of 4, which count as zero); false with a logged message when the data is corrupt or
// the decoder's memory cannot be had.
bool Quenzo1Decompress(bool reverse, uint32_t storedSize, const uint8_t* data, uint32_t streamEnd1,
                       uint32_t streamEnd2, uint32_t streamEnd3, uint8_t* output);
