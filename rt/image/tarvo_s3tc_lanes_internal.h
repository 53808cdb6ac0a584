#pragma once
// Sixteen small unsigned values handled together: the 16 pixels of an S3TC block, one channel
// at a time. SSE2 where the compiler has it, plain loops elsewhere; both give the same numbers.
// Values stay within a byte: 5:6:5 channel values and their distances (at most 31 + 63 + 31).

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>

struct lanes16
{
    __m128i V;
};

inline lanes16 LoadLanes(const uint8_t* values)
{
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(values))};
}
inline void StoreLanes(lanes16 lanes, uint8_t* values)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values), lanes.V);
}
inline lanes16 BroadcastLane(int32_t value) { return {_mm_set1_epi8(char(value))}; }
inline lanes16 AddLanes(lanes16 a, lanes16 b) { return {_mm_adds_epu8(a.V, b.V)}; }
inline lanes16 MinLanes(lanes16 a, lanes16 b) { return {_mm_min_epu8(a.V, b.V)}; }
inline lanes16 AndLanes(lanes16 a, lanes16 b) { return {_mm_and_si128(a.V, b.V)}; }
inline lanes16 AbsoluteDifferenceLanes(lanes16 a, lanes16 b)
{
    return {_mm_or_si128(_mm_subs_epu8(a.V, b.V), _mm_subs_epu8(b.V, a.V))};
}
// Where a lane of a is below b's, the lane of then, elsewhere that of otherwise.
inline lanes16 SelectWhereLess(lanes16 a, lanes16 b, lanes16 then, lanes16 otherwise)
{
    __m128i notLess = _mm_cmpeq_epi8(_mm_max_epu8(a.V, b.V), a.V);
    return {_mm_or_si128(_mm_andnot_si128(notLess, then.V), _mm_and_si128(notLess, otherwise.V))};
}
// Bit j set where words[j] equals word, for the 16 words.
inline uint32_t EqualWordMask(const uint16_t* words, uint16_t word)
{
    __m128i w = _mm_set1_epi16(short(word));
    __m128i low = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words)), w);
    __m128i high = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 8)), w);
    uint32_t bytes = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
    return bytes;
}
inline uint32_t LaneSum(lanes16 lanes)
{
    __m128i sums = _mm_sad_epu8(lanes.V, _mm_setzero_si128());
    return uint32_t(_mm_cvtsi128_si32(_mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)))));
}

#else

struct lanes16
{
    uint8_t V[16];
};

inline lanes16 LoadLanes(const uint8_t* values)
{
    lanes16 out;
    for (int32_t i = 0; i < 16; ++i)
        out.V[i] = values[i];
    return out;
}
inline void StoreLanes(lanes16 lanes, uint8_t* values)
{
    for (int32_t i = 0; i < 16; ++i)
        values[i] = lanes.V[i];
}
inline lanes16 BroadcastLane(int32_t value)
{
    lanes16 out;
    for (uint8_t& v : out.V)
        v = uint8_t(value);
    return out;
}
inline lanes16 AddLanes(lanes16 a, lanes16 b)
{
    for (int32_t i = 0; i < 16; ++i)
        a.V[i] = uint8_t(a.V[i] + b.V[i] > 255 ? 255 : a.V[i] + b.V[i]);
    return a;
}
inline lanes16 MinLanes(lanes16 a, lanes16 b)
{
    for (int32_t i = 0; i < 16; ++i)
        a.V[i] = a.V[i] < b.V[i] ? a.V[i] : b.V[i];
    return a;
}
inline lanes16 AndLanes(lanes16 a, lanes16 b)
{
    for (int32_t i = 0; i < 16; ++i)
        a.V[i] = uint8_t(a.V[i] & b.V[i]);
    return a;
}
inline lanes16 AbsoluteDifferenceLanes(lanes16 a, lanes16 b)
{
    for (int32_t i = 0; i < 16; ++i)
        a.V[i] = uint8_t(a.V[i] > b.V[i] ? a.V[i] - b.V[i] : b.V[i] - a.V[i]);
    return a;
}
inline lanes16 SelectWhereLess(lanes16 a, lanes16 b, lanes16 then, lanes16 otherwise)
{
    for (int32_t i = 0; i < 16; ++i)
        otherwise.V[i] = a.V[i] < b.V[i] ? then.V[i] : otherwise.V[i];
    return otherwise;
}
inline uint32_t EqualWordMask(const uint16_t* words, uint16_t word)
{
    uint32_t mask = 0;
    for (int32_t j = 0; j < 16; ++j)
        mask |= uint32_t(words[j] == word) << j;
    return mask;
}
inline uint32_t LaneSum(lanes16 lanes)
{
    uint32_t sum = 0;
    for (uint8_t v : lanes.V)
        sum += v;
    return sum;
}

#endif
