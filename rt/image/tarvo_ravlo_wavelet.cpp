#include "rt/image/tarvo_ravlo_wavelet_internal.h"

#include <cstddef>

#include "rt/base/tarvo_assert.h"

namespace {

// The analysis filters of the irreversible 9/7 wavelet, low-pass normalised to sum sqrt(2),
// in 16.16 fixed point: the centre tap first, then the taps at distance 1, 2, ...
constexpr int64_t kLowTaps[5] = {55883, 24733, -7250, -1563, 2479};
constexpr int64_t kHighTaps[4] = {-51674, 27400, 2667, -4230};
// Shorter sides take the Haar pair.
constexpr int32_t kLeastFilteredRows = 10;
constexpr int32_t kLeastFilteredColumns = 12;

// Whole-sample symmetric extension: x[-k] = x[k], x[n-1+k] = x[n-1-k].
inline ptrdiff_t Mirror(ptrdiff_t at, ptrdiff_t n)
{
    if (at < 0)
        return -at;
    if (at >= n)
        return 2 * (n - 1) - at;
    return at;
}

// To nearest, halves downwards: ceil((sum - 32768) / 65536). The sum has 64 bits: 16-bit
// samples times the taps pass 2^31.
inline int16_t RoundFixed(int64_t sum) { return static_cast<int16_t>((sum + 32767) >> 16); }

// One output of a filter at centre c over n samples spaced step apart.
inline int16_t Filter(const int16_t* x, ptrdiff_t step, ptrdiff_t c, ptrdiff_t n)
{
    const int64_t* taps = (c & 1) ? kHighTaps : kLowTaps;
    int32_t reach = (c & 1) ? 3 : 4;
    int64_t sum = taps[0] * x[c * step];
    for (int32_t t = 1; t <= reach; ++t)
        sum += taps[t] * (int64_t(x[Mirror(c - t, n) * step]) + x[Mirror(c + t, n) * step]);
    return RoundFixed(sum);
}

inline int16_t HaarLow(int32_t a, int32_t b) { return static_cast<int16_t>((a + b) / 2); }
inline int16_t HaarHigh(int32_t a, int32_t b) { return static_cast<int16_t>(a - b); }

// Columns: region rows rowStep samples apart into the packed work buffer, w samples a row.
void VerticalPass(const int16_t* region, ptrdiff_t rowStep, int32_t w, int32_t h, int16_t* work)
{
    if (h >= kLeastFilteredRows)
    {
        for (int32_t i = 0; i < h; ++i)
        {
            int16_t* out = work + ptrdiff_t(i) * w;
            for (int32_t x = 0; x < w; ++x)
                out[x] = Filter(region + x, rowStep, i, h);
        }
        return;
    }
    for (int32_t i = 0; i < h; i += 2)
    {
        const int16_t* even = region + ptrdiff_t(i) * rowStep;
        const int16_t* odd = even + rowStep;
        int16_t* low = work + ptrdiff_t(i) * w;
        int16_t* high = low + w;
        for (int32_t x = 0; x < w; ++x)
        {
            low[x] = HaarLow(even[x], odd[x]);
            high[x] = HaarHigh(even[x], odd[x]);
        }
    }
}

// Rows: each work row back into its region row, low-pass results left, high-pass right.
void HorizontalPass(const int16_t* work, int32_t w, int32_t h, int16_t* region, ptrdiff_t rowStep)
{
    int32_t half = w / 2;
    for (int32_t i = 0; i < h; ++i)
    {
        const int16_t* in = work + ptrdiff_t(i) * w;
        int16_t* out = region + ptrdiff_t(i) * rowStep;
        if (w >= kLeastFilteredColumns)
        {
            for (int32_t j = 0; j < half; ++j)
            {
                out[j] = Filter(in, 1, 2 * j, w);
                out[half + j] = Filter(in, 1, 2 * j + 1, w);
            }
            continue;
        }
        for (int32_t j = 0; j < half; ++j)
        {
            out[j] = HaarLow(in[2 * j], in[2 * j + 1]);
            out[half + j] = HaarHigh(in[2 * j], in[2 * j + 1]);
        }
    }
}

} // namespace

void RavloTransformLevel(int16_t* plane, int32_t W, int32_t H, int32_t level, int16_t* work)
{
    TARVO_ASSERT(level >= 1 && level <= 4 && W % 16 == 0 && H % 16 == 0);
    int32_t w = W >> (level - 1), h = H >> (level - 1);
    ptrdiff_t rowStep = ptrdiff_t(W) << (level - 1);
    VerticalPass(plane, rowStep, w, h, work);
    HorizontalPass(work, w, h, plane, rowStep);
}

void RavloTransformPlane(int16_t* plane, int32_t W, int32_t H, int16_t* work)
{
    for (int32_t level = 1; level <= 4; ++level)
        RavloTransformLevel(plane, W, H, level, work);
}
