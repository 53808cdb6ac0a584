/*
 * Computes the CRC-32 with the reflected polynomial 0xEDB88320, eight bytes at a time. Crc32Begin
 * sets the state, Crc32Add folds bytes in and Crc32End inverts the result; data added in pieces
 * gives the same value as in one block, as long as the order is kept. Crc32Of runs the three steps
 * for one block.
 */
#include "rt/tarvo_crc32.h"

#include <array>
#include <cstring>

namespace {

// Slicing by eight: Tables[0] is the usual byte table; Tables[k] advances a byte that is
// k positions further from the end, so eight bytes fold with one table look-up each.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables MakeTables() {
  CrcTables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // Shifts out one bit per round and folds in the polynomial when that bit was 1. For i = 128
    // seven rounds shift it down to 1, and the eighth makes it 0xEDB88320.
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][i] = c;
  }
  // Each table sends the entry of the one before it through one more zero byte, so k has to rise
  // from 1.
  for (uint32_t i = 0; i < 256; ++i)
    for (size_t k = 1; k < 8; ++k)
      tables[k][i] = tables[0][tables[k - 1][i] & 0xFF] ^ (tables[k - 1][i] >> 8);
  return tables;
}

constexpr CrcTables kTables = MakeTables();

uint32_t LoadLittleEndian32(const uint8_t* p) {
  // Put together byte by byte, so the value is the same on any byte order and p needs no
  // alignment.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint32_t AddBytes(uint32_t crc, const uint8_t* p, uint32_t count) {
  while (count >= 8) {
    // The running value overlaps only the first four bytes. The first byte has seven more behind
    // it, hence Tables[7]; the last has none, hence Tables[0].
    uint32_t low = crc ^ LoadLittleEndian32(p);
    uint32_t high = LoadLittleEndian32(p + 4);
    crc = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^
          kTables[5][(low >> 16) & 0xFF] ^ kTables[4][low >> 24] ^
          kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
          kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
    p += 8;
    count -= 8;
  }
  while (count--) crc = kTables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace

void Crc32Begin(Crc32State* state) { *state = 0xFFFFFFFFu; }

void Crc32Add(Crc32State* state, uint32_t count, const void* bytes) {
  if (count == 0) return;
  *state = AddBytes(*state, static_cast<const uint8_t*>(bytes), count);
}

// The state itself is inverted too, so it needs Crc32Begin before it is used again.
uint32_t Crc32End(Crc32State* state) {
  *state = ~*state;
  return *state;
}

uint32_t Crc32Of(uint32_t count, const void* bytes) {
  Crc32State state;
  Crc32Begin(&state);
  Crc32Add(&state, count, bytes);
  return Crc32End(&state);
}
