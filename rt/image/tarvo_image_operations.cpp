#include "rt/image/tarvo_image_operations.h"

#include <cmath>
#include <cstring>

#include "rt/base/tarvo_assert.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"

namespace {

// ---- repacking --------------------------------------------------------------------------------

// Where one component goes: shifted so that its top bit lands on the destination field's top
// bit, then masked to the destination field.
struct component_move
{
    int32_t Shift; // left when positive, right when negative
    uint32_t Mask; // 0: the component is not written (absent on either side)
};

uint32_t BitRange(int32_t from, int32_t to) // bits from..to-1, 0 <= from <= to <= 32
{
    uint64_t high = (uint64_t{1} << to) - 1;
    uint64_t low = (uint64_t{1} << from) - 1;
    return uint32_t(high & ~low);
}

component_move ComponentMove(const pixel_layout* source, const pixel_layout* dest, int32_t k)
{
    int32_t S = source->ShiftForComponent[k], B = source->BitsForComponent[k];
    int32_t D = dest->ShiftForComponent[k], C = dest->BitsForComponent[k];
    // A component the source lacks stays 0; skipping it also avoids a shift by 32.
    if (B == 0 || C == 0)
        return {0, 0};
    int32_t shift = (D + C) - (S + B);
    int32_t low = S + shift > D ? S + shift : D;
    return {shift, BitRange(low, D + C)};
}

uint32_t ReadLittleEndian(const uint8_t* bytes, int32_t count)
{
    uint32_t value = 0;
    for (int32_t i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

void WriteLittleEndian(uint8_t* bytes, int32_t count, uint32_t value)
{
    for (int32_t i = 0; i < count; ++i, value >>= 8)
        bytes[i] = uint8_t(value);
}

uint32_t MovePixel(const component_move (&moves)[PixelComponentCount], uint32_t value)
{
    uint32_t out = 0;
    for (const component_move& move : moves)
    {
        if (!move.Mask)
            continue;
        uint32_t moved = move.Shift >= 0 ? value << move.Shift : value >> -move.Shift;
        out |= moved & move.Mask;
    }
    return out;
}

// ---- filters ----------------------------------------------------------------------------------

double CubicKernel(double x)
{
    x = std::fabs(x);
    if (x < 1.0)
        return (7.0 / 6.0) * x * x * x - 2.0 * x * x + 8.0 / 9.0;
    if (x < 2.0)
        return -(7.0 / 18.0) * x * x * x + 2.0 * x * x - (10.0 / 3.0) * x + 16.0 / 9.0;
    return 0.0;
}

double TentKernel(double x)
{
    x = std::fabs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

double BoxKernel(double x) { return x > -0.5 && x <= 0.5 ? 1.0 : 0.0; }

struct resample_filter
{
    double (*Kernel)(double);
    double Support;
};

constexpr resample_filter kFilters[ResampleFilterCount] = {
    {CubicKernel, 2.0},
    {TentKernel, 1.0},
    {BoxKernel, 0.5},
};

// ---- contributor tables -----------------------------------------------------------------------

struct contributor
{
    float Weight;
    int32_t Source; // an exact index at any size (a float would stop being exact at 2^24)
};

// For each destination sample of one axis, its count and up to Maximum contributors; the
// counts and all rows of contributors are one allocation.
struct contributor_table
{
    int32_t Maximum;
    int32_t* Counts;
    contributor* Contributors;
};

// Mirrors about the edge samples without repeating them.
int32_t MirroredIndex(int64_t j, int32_t m)
{
    if (j < 0)
        return int32_t((-j) % m);
    if (j >= m)
        return int32_t(m - 1 - (j - m + 1) % m);
    return int32_t(j);
}

double ContributorWeight(const resample_filter& filter, double distance, double scale, bool enlarging)
{
    return enlarging ? filter.Kernel(distance) : filter.Kernel(distance * scale) * scale;
}

// One destination sample's contributors, normalised. A sample whose weights all vanish (the
// box's only contributor may sit exactly on its open edge) keeps its nearest source sample.
int32_t FillContributors(const resample_filter& filter, double centre, double half, double scale,
                         bool enlarging, int32_t m, int32_t maximum, contributor* out)
{
    int64_t first = int64_t(centre - half) + (centre - half >= 0.0 ? 1 : 0);
    int64_t last = int64_t(centre + half) - (centre + half < 0.0 ? 1 : 0);
    // The table's maximum holds every sample's span; the cut only guards a deliverable.
    TARVO_ASSERT(last - first + 1 <= maximum);
    if (last - first + 1 > maximum)
        last = first + maximum - 1;
    double sum = 0.0;
    int64_t nearest = first;
    for (int64_t j = first; j <= last; ++j)
    {
        sum += ContributorWeight(filter, centre - double(j), scale, enlarging);
        if (std::fabs(centre - double(j)) < std::fabs(centre - double(nearest)))
            nearest = j;
    }
    if (last < first || sum == 0.0)
    {
        out[0] = {1.0f, MirroredIndex(nearest, m)};
        return 1;
    }
    int32_t count = 0;
    for (int64_t j = first; j <= last; ++j, ++count)
    {
        double w = ContributorWeight(filter, centre - double(j), scale, enlarging);
        out[count] = {float(w / sum), MirroredIndex(j, m)};
    }
    return count;
}

void FreeContributorTable(contributor_table* table)
{
    TARVO_DEALLOCATE(table->Counts);
    table->Counts = nullptr;
    table->Contributors = nullptr;
}

// n destination samples from m source samples.
bool BuildContributorTable(const resample_filter& filter, int32_t n, int32_t m, contributor_table* table)
{
    double scale = (n == 1 || m == 1) ? double(n) / double(m) : double(n - 1) / double(m - 1);
    bool enlarging = scale >= 1.0;
    double half = enlarging ? filter.Support : filter.Support / scale;
    double maximum = std::floor(2.0 * half + 1.0) + (enlarging ? 0.0 : 1.0);
    if (maximum > double(INT32_MAX))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryTextures);
        return false;
    }
    table->Maximum = int32_t(maximum);
    uint64_t countBytes = uint64_t(n) * sizeof(int32_t);
    uint64_t bytes = countBytes + uint64_t(n) * uint64_t(table->Maximum) * sizeof(contributor);
    void* block = TARVO_ALLOCATE(alignof(contributor), bytes, MemoryUsageWorking);
    if (!block)
        return false;
    table->Counts = static_cast<int32_t*>(block);
    table->Contributors = reinterpret_cast<contributor*>(static_cast<uint8_t*>(block) + countBytes);
    for (int32_t i = 0; i < n; ++i)
    {
        contributor* row = table->Contributors + uint64_t(i) * uint64_t(table->Maximum);
        table->Counts[i] = FillContributors(filter, double(i) / scale, half, scale, enlarging, m,
                                            table->Maximum, row);
    }
    return true;
}

// ---- the two passes ---------------------------------------------------------------------------

struct channels
{
    float Value[4];
};

// A strip of destination columns filtered horizontally over every source row: each column
// buffer of the strip holds the source height, so that every source row is read once per
// strip rather than once per column. Each sum is formed as for a single column.
void FilterColumns(const contributor_table& columns, int32_t firstColumn, int32_t stripWidth,
                   const uint8_t* source, int32_t sourceStride, int32_t sourceHeight, channels* buffers)
{
    for (int32_t r = 0; r < sourceHeight; ++r)
    {
        const uint8_t* line = source + int64_t(r) * sourceStride;
        for (int32_t s = 0; s < stripWidth; ++s)
        {
            int32_t x = firstColumn + s;
            const contributor* row = columns.Contributors + uint64_t(x) * uint64_t(columns.Maximum);
            float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int32_t k = 0; k < columns.Counts[x]; ++k)
            {
                const uint8_t* pixel = line + int64_t(row[k].Source) * 4;
                float w = row[k].Weight;
                for (int32_t c = 0; c < 4; ++c)
                    sum[c] += w * float(pixel[c]);
            }
            std::memcpy(buffers[int64_t(s) * sourceHeight + r].Value, sum, sizeof sum);
        }
    }
}

// Columns per strip: their buffers stay within a working set of a few hundred kilobytes.
int32_t StripWidth(int32_t sourceHeight, int32_t destWidth)
{
    constexpr uint64_t kStripBytes = 512 * 1024;
    uint64_t width = kStripBytes / (uint64_t(sourceHeight) * sizeof(channels));
    width = width < 1 ? 1 : (width > 16 ? 16 : width);
    return int32_t(width < uint64_t(destWidth) ? width : uint64_t(destWidth));
}

uint8_t ChannelByte(float sum)
{
    if (!(sum > 0.0f))
        return 0; // also a NaN
    if (sum >= 254.5f)
        return 255;
    return uint8_t(int32_t(sum + 0.5f));
}

// The column buffer filtered vertically into destination column x.
void FilterRows(const contributor_table& rows, const channels* column, int32_t x, uint8_t* dest,
                int32_t destStride, int32_t destHeight)
{
    for (int32_t y = 0; y < destHeight; ++y)
    {
        const contributor* row = rows.Contributors + uint64_t(y) * uint64_t(rows.Maximum);
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int32_t k = 0; k < rows.Counts[y]; ++k)
        {
            const float* value = column[row[k].Source].Value;
            float w = row[k].Weight;
            for (int32_t c = 0; c < 4; ++c)
                sum[c] += w * value[c];
        }
        uint8_t* pixel = dest + int64_t(y) * destStride + int64_t(x) * 4;
        for (int32_t c = 0; c < 4; ++c)
            pixel[c] = ChannelByte(sum[c]);
    }
}

} // namespace

void RepackPixels(int32_t width, int32_t height, const pixel_layout* sourceLayout, int32_t sourceStride,
                  const void* sourcePixels, const pixel_layout* destLayout, int32_t destStride,
                  void* destPixels)
{
    if (width < 0 || height < 0 || !PixelLayoutIsValid(sourceLayout) || !PixelLayoutIsValid(destLayout) ||
        ((width > 0 && height > 0) && (!sourcePixels || !destPixels)))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryTextures);
        return;
    }
    component_move moves[PixelComponentCount];
    for (int32_t k = 0; k < PixelComponentCount; ++k)
        moves[k] = ComponentMove(sourceLayout, destLayout, k);
    const int32_t sourceBytes = sourceLayout->BytesPerPixel, destBytes = destLayout->BytesPerPixel;
    for (int32_t y = 0; y < height; ++y)
    {
        const uint8_t* from = static_cast<const uint8_t*>(sourcePixels) + int64_t(y) * sourceStride;
        uint8_t* to = static_cast<uint8_t*>(destPixels) + int64_t(y) * destStride;
        for (int32_t x = 0; x < width; ++x, from += sourceBytes, to += destBytes)
            WriteLittleEndian(to, destBytes, MovePixel(moves, ReadLittleEndian(from, sourceBytes)));
    }
}

bool ResampleImage(int32_t filter, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceStride,
                   const void* sourcePixels, int32_t destWidth, int32_t destHeight, int32_t destStride,
                   void* destPixels)
{
    if (filter < 0 || filter >= ResampleFilterCount)
    {
        TARVO_LOG_ERROR(LogCategoryTextures, "Invalid pixel filter specified (%d)", filter);
        return false;
    }
    // A side below 1 would mirror indices modulo 0.
    if (sourceWidth < 1 || sourceHeight < 1 || destWidth < 1 || destHeight < 1 || !sourcePixels ||
        !destPixels)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryTextures);
        return false;
    }
    contributor_table columns = {}, rows = {};
    channels* buffers = nullptr;
    const int32_t stripWidth = StripWidth(sourceHeight, destWidth);
    bool ready = BuildContributorTable(kFilters[filter], destWidth, sourceWidth, &columns) &&
                 BuildContributorTable(kFilters[filter], destHeight, sourceHeight, &rows) &&
                 (buffers = static_cast<channels*>(TARVO_ALLOCATE(
                      alignof(channels), uint64_t(stripWidth) * uint64_t(sourceHeight) * sizeof(channels),
                      MemoryUsageWorking)));
    for (int32_t x = 0; ready && x < destWidth; x += stripWidth)
    {
        int32_t width = destWidth - x < stripWidth ? destWidth - x : stripWidth;
        FilterColumns(columns, x, width, static_cast<const uint8_t*>(sourcePixels), sourceStride,
                      sourceHeight, buffers);
        for (int32_t s = 0; s < width; ++s)
            FilterRows(rows, buffers + int64_t(s) * sourceHeight, x + s, static_cast<uint8_t*>(destPixels),
                       destStride, destHeight);
    }
    TARVO_DEALLOCATE(buffers);
    FreeContributorTable(&rows);
    FreeContributorTable(&columns);
    return ready;
}
