#pragma once
// Sixteen small signed values handled together: the distinct colours of an S3TC block, one
// channel at a time. SSE2 where the compiler has it, plain loops elsewhere; both give the same
// numbers. Values stay within int16 (channel values, distances and weights of one block).

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>

struct lanes16
{
    __m128i Low, High;
};

inline lanes16 LoadLanes(const int16_t* values)
{
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 8))};
}
inline lanes16 BroadcastLane(int32_t value)
{
    __m128i v = _mm_set1_epi16(int16_t(value));
    return {v, v};
}
inline lanes16 AddLanes(lanes16 a, lanes16 b)
{
    return {_mm_add_epi16(a.Low, b.Low), _mm_add_epi16(a.High, b.High)};
}
inline lanes16 MinLanes(lanes16 a, lanes16 b)
{
    return {_mm_min_epi16(a.Low, b.Low), _mm_min_epi16(a.High, b.High)};
}
inline lanes16 AbsoluteDifferenceLanes(lanes16 a, lanes16 b)
{
    return {_mm_max_epi16(_mm_sub_epi16(a.Low, b.Low), _mm_sub_epi16(b.Low, a.Low)),
            _mm_max_epi16(_mm_sub_epi16(a.High, b.High), _mm_sub_epi16(b.High, a.High))};
}
// Where a lane of a is below b's, the lane of then, elsewhere that of otherwise.
inline lanes16 SelectWhereLess(lanes16 a, lanes16 b, lanes16 then, lanes16 otherwise)
{
    __m128i low = _mm_cmplt_epi16(a.Low, b.Low), high = _mm_cmplt_epi16(a.High, b.High);
    return {_mm_or_si128(_mm_and_si128(low, then.Low), _mm_andnot_si128(low, otherwise.Low)),
            _mm_or_si128(_mm_and_si128(high, then.High), _mm_andnot_si128(high, otherwise.High))};
}
inline void StoreLanes(lanes16 lanes, int16_t* values)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values), lanes.Low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + 8), lanes.High);
}
// The sum over the lanes of value times weight.
inline uint32_t WeightedLaneSum(lanes16 values, lanes16 weights)
{
    __m128i sum = _mm_add_epi32(_mm_madd_epi16(values.Low, weights.Low),
                                _mm_madd_epi16(values.High, weights.High));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return uint32_t(_mm_cvtsi128_si32(sum));
}

#else

struct lanes16
{
    int16_t V[16];
};

inline lanes16 LoadLanes(const int16_t* values)
{
    lanes16 out;
    for (int32_t i = 0; i < 16; ++i)
        out.V[i] = values[i];
    return out;
}
inline lanes16 BroadcastLane(int32_t value)
{
    lanes16 out;
    for (int16_t& v : out.V)
        v = int16_t(value);
    return out;
}
inline lanes16 AddLanes(lanes16 a, lanes16 b)
{
    for (int32_t i = 0; i < 16; ++i)
        a.V[i] = int16_t(a.V[i] + b.V[i]);
    return a;
}
inline lanes16 MinLanes(lanes16 a, lanes16 b)
{
    for (int32_t i = 0; i < 16; ++i)
        a.V[i] = a.V[i] < b.V[i] ? a.V[i] : b.V[i];
    return a;
}
inline lanes16 AbsoluteDifferenceLanes(lanes16 a, lanes16 b)
{
    for (int32_t i = 0; i < 16; ++i)
        a.V[i] = int16_t(a.V[i] > b.V[i] ? a.V[i] - b.V[i] : b.V[i] - a.V[i]);
    return a;
}
inline lanes16 SelectWhereLess(lanes16 a, lanes16 b, lanes16 then, lanes16 otherwise)
{
    for (int32_t i = 0; i < 16; ++i)
        otherwise.V[i] = a.V[i] < b.V[i] ? then.V[i] : otherwise.V[i];
    return otherwise;
}
inline void StoreLanes(lanes16 lanes, int16_t* values)
{
    for (int32_t i = 0; i < 16; ++i)
        values[i] = lanes.V[i];
}
inline uint32_t WeightedLaneSum(lanes16 values, lanes16 weights)
{
    int32_t sum = 0;
    for (int32_t i = 0; i < 16; ++i)
        sum += int32_t(values.V[i]) * weights.V[i];
    return uint32_t(sum);
}

#endif
