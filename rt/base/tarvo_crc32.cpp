#include "rt/base/tarvo_crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TARVO_CRC32_FOLDING 1
#endif

namespace {

// Slicing by eight: Tables[0] is the usual byte table; Tables[k] advances a byte that is
// k positions further from the end, so eight bytes fold with one table look-up each.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables MakeTables()
{
    CrcTables tables{};
    for (uint32_t i = 0; i < 256; ++i)
    {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (size_t k = 1; k < 8; ++k)
            tables[k][i] = tables[0][tables[k - 1][i] & 0xFF] ^ (tables[k - 1][i] >> 8);
    return tables;
}

constexpr CrcTables kTables = MakeTables();

uint32_t LoadLittleEndian32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint32_t AddBytes(uint32_t crc, const uint8_t* p, uint32_t count)
{
    while (count >= 8)
    {
        uint32_t low = crc ^ LoadLittleEndian32(p);
        uint32_t high = LoadLittleEndian32(p + 4);
        crc = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
              kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
              kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
        p += 8;
        count -= 8;
    }
    while (count--)
        crc = kTables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

#if TARVO_CRC32_FOLDING

// Carry-less multiplication folds 64 bytes at a time, four 128-bit lanes in parallel, then
// reduces to 32 bits with a Barrett step. The constants are x^n mod P for the reflected
// polynomial at the fold distances (512 + 32 and 512 - 32 bits, 128 +- 32 bits, 64 bits),
// then P itself and floor(x^64 / P).
struct FoldConstants
{
    alignas(16) uint64_t Lanes[2] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) uint64_t Single[2] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) uint64_t Final[2] = {0x0163cd6124, 0};
    alignas(16) uint64_t Barrett[2] = {0x01db710641, 0x01f7011641};
};

// Vectors pass by pointer: 32-bit builds have no vector calling convention outside these
// functions.
__attribute__((target("pclmul,sse4.1"))) inline void FoldLane(__m128i* lane, const __m128i* constants,
                                                              const __m128i* next)
{
    __m128i low = _mm_clmulepi64_si128(*lane, *constants, 0x00);
    __m128i high = _mm_clmulepi64_si128(*lane, *constants, 0x11);
    *lane = _mm_xor_si128(_mm_xor_si128(low, high), *next);
}

__attribute__((target("pclmul,sse4.1"))) inline void Fold(__m128i* lane, const __m128i* constants,
                                                          const uint8_t* next)
{
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next));
    FoldLane(lane, constants, &bytes);
}

// At least 64 bytes; whole 16-byte blocks are consumed and the rest is left to the table.
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldBytes(uint32_t crc, const uint8_t*& p, uint32_t& count)
{
    static const FoldConstants k;
    const __m128i* at = reinterpret_cast<const __m128i*>(p);
    __m128i x1 = _mm_xor_si128(_mm_loadu_si128(at), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = _mm_loadu_si128(at + 1);
    __m128i x3 = _mm_loadu_si128(at + 2);
    __m128i x4 = _mm_loadu_si128(at + 3);
    p += 64;
    count -= 64;
    __m128i lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(k.Lanes));
    while (count >= 64)
    {
        Fold(&x1, &lanes, p);
        Fold(&x2, &lanes, p + 16);
        Fold(&x3, &lanes, p + 32);
        Fold(&x4, &lanes, p + 48);
        p += 64;
        count -= 64;
    }
    __m128i single = _mm_load_si128(reinterpret_cast<const __m128i*>(k.Single));
    FoldLane(&x1, &single, &x2);
    FoldLane(&x1, &single, &x3);
    FoldLane(&x1, &single, &x4);
    while (count >= 16)
    {
        Fold(&x1, &single, p);
        p += 16;
        count -= 16;
    }
    // 128 to 64 bits, then 64 to 32, then the Barrett reduction.
    __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, single, 0x10));
    __m128i final = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k.Final));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), final, 0x00), _mm_srli_si128(x1, 4));
    __m128i barrett = _mm_load_si128(reinterpret_cast<const __m128i*>(k.Barrett));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

bool CanFold()
{
    static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return supported;
}

#endif

} // namespace

void Crc32Begin(Crc32State* state) { *state = 0xFFFFFFFFu; }

void Crc32Add(Crc32State* state, uint32_t count, const void* bytes)
{
    if (count == 0)
        return;
    auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t crc = *state;
#if TARVO_CRC32_FOLDING
    if (count >= 64 && CanFold())
        crc = FoldBytes(crc, p, count);
#endif
    *state = AddBytes(crc, p, count);
}

uint32_t Crc32End(Crc32State* state)
{
    *state = ~*state;
    return *state;
}

uint32_t Crc32Of(uint32_t count, const void* bytes)
{
    Crc32State state;
    Crc32Begin(&state);
    Crc32Add(&state, count, bytes);
    return Crc32End(&state);
}
