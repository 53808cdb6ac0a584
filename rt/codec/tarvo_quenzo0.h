#pragma once
// Decoder of Quenzo0, the older section compression: an LZ format coded with a bitwise
// arithmetic coder and adaptive frequency models. It is only ever read; requests to write it
// write Quenzo1. Like Quenzo1 a section holds three streams, each with a 12-byte header.
#include <cstdint>

// Decodes the three streams of a section into output; the ends are cumulative offsets into
// output. Reads at most storedSize bytes plus the 4 bytes of read-ahead room the section reader
// provides, which count as zero and are never touched. false with a logged message when the
// data is corrupt or the decoder's memory cannot be had.
bool Quenzo0Decompress(bool reverse, uint32_t storedSize, const uint8_t* data, uint32_t streamEnd1,
                       uint32_t streamEnd2, uint32_t streamEnd3, uint8_t* output);
