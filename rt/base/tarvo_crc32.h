// The running CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, start all ones, final
// complement) that file writers keep over what they write and that names are keyed by.
#pragma once

#include <cstdint>

using Crc32State = uint32_t;

void Crc32Begin(Crc32State* state);
void Crc32Add(Crc32State* state, uint32_t count, const void* bytes);
// Complements the state in place and returns the finished CRC.
uint32_t Crc32End(Crc32State* state);

// Begin, add and end over one buffer.
uint32_t Crc32Of(uint32_t count, const void* bytes);
