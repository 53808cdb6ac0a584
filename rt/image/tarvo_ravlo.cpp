#include "rt/image/tarvo_ravlo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "rt/base/tarvo_assert.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/image/tarvo_image_operations.h"
#include "rt/image/tarvo_ravlo_bands_internal.h"
#include "rt/image/tarvo_ravlo_internal.h"
#include "rt/image/tarvo_ravlo_wavelet_internal.h"

namespace {

constexpr int32_t kMostPlanes = 4;
constexpr uint64_t kPlaneAllowance = 72; // bytes of headers the target grants each plane
constexpr int32_t kLargestRaw = 256; // pixels stored as they are

void SetFailure(ravlo_failure* failure, ravlo_failure value)
{
    if (failure)
        *failure = value;
}

// ---- band statistics and estimates -------------------------------------------------------------

// A band's magnitudes as prefix sums: Below[v] samples of magnitude below v, Sum[v] their
// magnitudes, for v = 0 to Largest + 1; Next[v] the least magnitude from v on that some sample
// has (Largest + 1 past the last), so that estimates skip empty bins.
struct band_statistics
{
    uint64_t Count;
    uint32_t Largest;
    bool Flat;
    uint64_t* Below;
    uint64_t* Sum;
    uint32_t* Next;
};

// Estimates count bits in fixed point with 20 fractional bits, so that every build, also one
// that keeps floating-point values wider than their type (x87), takes the same decisions and
// codes the same bytes.
constexpr uint32_t kFractionBits = 20;
using fixed_bits = int64_t;

// log2(value) for 1 <= value < 2^32, the fraction by repeated squaring of the 1.31 mantissa.
fixed_bits FixedLog2(uint64_t value)
{
    TARVO_ASSERT(value >= 1 && value < (uint64_t{1} << 32));
    int32_t exponent = 31;
    while ((value >> exponent) == 0)
        --exponent;
    uint64_t mantissa = value << (31 - exponent); // in [2^31, 2^32)
    fixed_bits result = fixed_bits(exponent) << kFractionBits;
    for (uint32_t bit = kFractionBits; bit-- > 0;)
    {
        mantissa = (mantissa * mantissa) >> 31;
        if (mantissa >= (uint64_t{1} << 32))
        {
            mantissa >>= 1;
            result |= fixed_bits{1} << bit;
        }
    }
    return result;
}

// Whether a / b > c / d for b, d > 0, exactly: the products need up to 128 bits.
struct product_128
{
    uint64_t High, Low;
};

product_128 Multiply(uint64_t a, uint64_t b)
{
    uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32, bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
    uint64_t low = aLow * bLow, middle1 = aHigh * bLow, middle2 = aLow * bHigh, high = aHigh * bHigh;
    uint64_t carry = ((low >> 32) + (middle1 & 0xFFFFFFFFu) + (middle2 & 0xFFFFFFFFu)) >> 32;
    return {high + (middle1 >> 32) + (middle2 >> 32) + carry, low + (middle1 << 32) + (middle2 << 32)};
}

bool RatioGreater(uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
    product_128 left = Multiply(a, d), right = Multiply(c, b);
    return left.High != right.High ? left.High > right.High : left.Low > right.Low;
}

struct estimate
{
    uint32_t Step;
    fixed_bits Bits;
    uint64_t Error;
};

struct band_rate
{
    estimate Current, Candidate;
    // Bits saved over weighted error added by taking the candidate; a saving of 0 when closed.
    uint64_t Saving, Cost;
};

// Bits of a band whose magnitudes are grouped in bins [j q, (j + 1) q), zeroth order, with a
// sign bit for every sample outside the first bin; the error sums |x| mod q.
estimate EstimateBandBits(const band_statistics& band, uint32_t step)
{
    estimate out = {step, 0, 0};
    fixed_bits all = FixedLog2(band.Count);
    uint64_t end = uint64_t(band.Largest) + 1;
    for (uint64_t used = band.Next[0]; used < end; used = band.Next[std::min(used, end)])
    {
        uint64_t j = used / step, low = j * step, high = std::min(low + step, end);
        uint64_t inBin = band.Below[high] - band.Below[low];
        fixed_bits c = fixed_bits(inBin);
        out.Bits += c * (all - FixedLog2(inBin)) + (j > 0 ? c << kFractionBits : 0);
        out.Error += (band.Sum[high] - band.Sum[low]) - low * inBin;
        used = high;
    }
    return out;
}

// From the current step upwards: steps no worse in bits and error become current; the
// candidate is the first step with fewer bits, or the step that zeroes the band.
void NextBandStep(const band_statistics& band, band_rate* rate)
{
    if (rate->Current.Step > band.Largest)
        return;
    for (uint32_t step = rate->Current.Step + 1;; ++step)
    {
        rate->Candidate = EstimateBandBits(band, step);
        bool noWorse = rate->Candidate.Bits <= rate->Current.Bits &&
                       rate->Candidate.Error <= rate->Current.Error;
        if (noWorse)
            rate->Current = rate->Candidate;
        else if (rate->Candidate.Bits < rate->Current.Bits)
            return;
        if (step >= band.Largest + 1)
            return;
    }
}

// One step of the greedy quantisation: a band's new step and the total estimate after it.
struct greedy_move
{
    int32_t Plane, Band;
    uint32_t Step;
    fixed_bits Total;
};

struct rate_control
{
    int32_t PlaneCount, W, H;
    int16_t* const* Planes;
    uint64_t Weights[kMostPlanes]; // sixteenths
    band_statistics Bands[kMostPlanes][RavloBandCount];
    band_rate Rates[kMostPlanes][RavloBandCount]; // at the end of the path
    int32_t Steps[kMostPlanes][RavloBandCount];
    bool Flat[kMostPlanes][RavloBandCount];
    void* Histograms;
    // The greedy path does not depend on the target, which only says where it stops: passes
    // share it, and a pass with a smaller target goes on where the last one ended.
    bool Started, Exhausted;
    uint32_t FirstSteps[kMostPlanes][RavloBandCount];
    fixed_bits FirstTotal, PathTotal;
    greedy_move* Path;
    size_t PathLength, PathCapacity;
};

void MeasureBand(const ravlo_band& band, band_statistics* out)
{
    int16_t first = band.Samples[0];
    uint32_t largest = 0;
    bool flat = true;
    for (int32_t y = 0; y < band.Height; ++y)
    {
        const int16_t* row = band.Samples + ptrdiff_t(y) * band.Stride;
        for (int32_t x = 0; x < band.Width; ++x)
        {
            largest = std::max<uint32_t>(largest, uint32_t(std::abs(int32_t(row[x]))));
            flat = flat && row[x] == first;
        }
    }
    out->Count = uint64_t(band.Width) * uint64_t(band.Height);
    out->Largest = largest;
    out->Flat = flat;
}

void FillHistogram(const ravlo_band& band, band_statistics* out)
{
    uint64_t entries = uint64_t(out->Largest) + 2;
    std::memset(out->Below, 0, size_t(entries) * sizeof(uint64_t));
    for (int32_t y = 0; y < band.Height; ++y)
    {
        const int16_t* row = band.Samples + ptrdiff_t(y) * band.Stride;
        for (int32_t x = 0; x < band.Width; ++x)
            out->Below[std::abs(int32_t(row[x])) + 1] += 1;
    }
    out->Sum[0] = 0;
    out->Next[entries - 1] = out->Largest + 1;
    for (uint64_t v = entries - 1; v-- > 0;)
        out->Next[v] = out->Below[v + 1] != 0 ? uint32_t(v) : out->Next[v + 1];
    for (uint64_t v = 1; v < entries; ++v)
    {
        out->Sum[v] = out->Sum[v - 1] + out->Below[v] * (v - 1);
        out->Below[v] += out->Below[v - 1];
    }
}

// The statistics never change between passes: only the target does.
bool MeasurePlanes(rate_control* rate)
{
    uint64_t entries = 0;
    for (int32_t p = 0; p < rate->PlaneCount; ++p)
        for (int32_t b = 0; b < RavloBandCount; ++b)
        {
            MeasureBand(RavloPlaneBand(rate->Planes[p], rate->W, rate->H, b), &rate->Bands[p][b]);
            rate->Flat[p][b] = rate->Bands[p][b].Flat;
            entries += uint64_t(rate->Bands[p][b].Largest) + 2;
        }
    rate->Histograms = TARVO_ALLOCATE(8, entries * (2 * sizeof(uint64_t) + sizeof(uint32_t)),
                                      MemoryUsageWorking);
    if (!rate->Histograms)
        return false;
    auto* at = static_cast<uint64_t*>(rate->Histograms);
    for (int32_t p = 0; p < rate->PlaneCount; ++p)
        for (int32_t b = 0; b < RavloBandCount; ++b)
        {
            band_statistics& band = rate->Bands[p][b];
            band.Below = at;
            band.Sum = at + band.Largest + 2;
            at += 2 * (uint64_t(band.Largest) + 2);
        }
    auto* next = reinterpret_cast<uint32_t*>(at);
    for (int32_t p = 0; p < rate->PlaneCount; ++p)
        for (int32_t b = 0; b < RavloBandCount; ++b)
        {
            band_statistics& band = rate->Bands[p][b];
            band.Next = next;
            next += uint64_t(band.Largest) + 2;
            FillHistogram(RavloPlaneBand(rate->Planes[p], rate->W, rate->H, b), &band);
        }
    return true;
}

// Detail bands (never LL) that are not flat and whose step does not zero them yet stay open.
void UpdateSlope(const band_statistics& band, uint64_t weight, bool detail, band_rate* r)
{
    r->Saving = 0;
    r->Cost = 1;
    if (!detail || band.Flat || r->Current.Step > band.Largest || r->Candidate.Error <= r->Current.Error ||
        r->Candidate.Bits >= r->Current.Bits)
        return;
    r->Saving = uint64_t(r->Current.Bits - r->Candidate.Bits);
    r->Cost = (r->Candidate.Error - r->Current.Error) * weight;
}

// Among the open bands, the one that saves most bits per weighted error; the first of equals.
// Null when none saves any.
band_rate* SteepestBand(rate_control* rate, int32_t* plane, int32_t* index)
{
    band_rate* steepest = nullptr;
    uint64_t bestSaving = 0, bestCost = 1;
    for (int32_t p = 0; p < rate->PlaneCount; ++p)
        for (int32_t b = 1; b < RavloBandCount; ++b)
        {
            band_rate& r = rate->Rates[p][b];
            if (RatioGreater(r.Saving, r.Cost, bestSaving, bestCost))
            {
                bestSaving = r.Saving;
                bestCost = r.Cost;
                steepest = &r;
                *plane = p;
                *index = b;
            }
        }
    return steepest;
}

// Every band at its first estimate (step 1, or larger steps that cost neither bits nor error).
void StartPath(rate_control* rate)
{
    fixed_bits total = 0;
    for (int32_t p = 0; p < rate->PlaneCount; ++p)
        for (int32_t b = 0; b < RavloBandCount; ++b)
        {
            band_rate& r = rate->Rates[p][b];
            r = {};
            r.Current.Step = 1;
            if (!rate->Bands[p][b].Flat)
            {
                r.Current = EstimateBandBits(rate->Bands[p][b], 1);
                r.Candidate = r.Current;
                NextBandStep(rate->Bands[p][b], &r);
                UpdateSlope(rate->Bands[p][b], rate->Weights[p], b != 0, &r);
                total += r.Current.Bits;
            }
            rate->FirstSteps[p][b] = r.Current.Step;
        }
    rate->FirstTotal = rate->PathTotal = total;
    rate->Started = true;
}

bool AppendMove(rate_control* rate, const greedy_move& move)
{
    if (rate->PathLength == rate->PathCapacity)
    {
        size_t capacity = std::max<size_t>(256, 2 * rate->PathCapacity);
        auto* grown = static_cast<greedy_move*>(
            TARVO_ALLOCATE(alignof(greedy_move), capacity * sizeof(greedy_move), MemoryUsageWorking));
        if (!grown)
            return false;
        if (rate->PathLength)
            std::memcpy(grown, rate->Path, rate->PathLength * sizeof(greedy_move));
        TARVO_DEALLOCATE(rate->Path);
        rate->Path = grown;
        rate->PathCapacity = capacity;
    }
    rate->Path[rate->PathLength++] = move;
    return true;
}

// Quantises greedily until the total estimate is at most targetBits or no band saves bits.
bool ExtendPath(rate_control* rate, fixed_bits targetBits)
{
    int32_t plane = 0, index = 0;
    while (rate->PathTotal > targetBits && !rate->Exhausted)
    {
        band_rate* r = SteepestBand(rate, &plane, &index);
        if (!r)
        {
            rate->Exhausted = true;
            break;
        }
        fixed_bits before = r->Current.Bits;
        r->Current = r->Candidate;
        NextBandStep(rate->Bands[plane][index], r);
        UpdateSlope(rate->Bands[plane][index], rate->Weights[plane], true, r);
        rate->PathTotal += r->Current.Bits - before;
        if (!AppendMove(rate, {plane, index, r->Current.Step, rate->PathTotal}))
            return false;
    }
    return true;
}

// The steps of every band for a target of targetBits; *fitted when the first estimate fitted.
// False when memory ran out.
bool ChooseSteps(rate_control* rate, uint64_t targetBits, bool* fitted)
{
    if (!rate->Started)
        StartPath(rate);
    fixed_bits target = fixed_bits(targetBits) << kFractionBits;
    *fitted = rate->FirstTotal <= target;
    if (!ExtendPath(rate, target))
        return false;
    // The path up to its first total at most the target; none of it when the first fitted.
    size_t taken = 0;
    if (!*fitted)
    {
        while (taken < rate->PathLength && rate->Path[taken].Total > target)
            ++taken;
        taken = std::min(taken + 1, rate->PathLength);
    }
    for (int32_t p = 0; p < rate->PlaneCount; ++p)
        for (int32_t b = 0; b < RavloBandCount; ++b)
            rate->Steps[p][b] = int32_t(rate->FirstSteps[p][b]);
    for (size_t k = 0; k < taken; ++k)
        rate->Steps[rate->Path[k].Plane][rate->Path[k].Band] = int32_t(rate->Path[k].Step);
    return true;
}

// ---- passes ------------------------------------------------------------------------------------

struct coding_pass
{
    rate_control* Rate;
    ravlo_coding_memory* Memory;
    ravlo_output* Output;
    uint32_t* MemoryBytes;
    const ravlo_band_observer* Observer;
    int32_t Number;
};

// Codes every plane from offset 4; false when model memory ran out.
bool EncodePlanes(coding_pass* pass, uint64_t* size)
{
    rate_control* rate = pass->Rate;
    pass->Output->Position = 4;
    pass->Output->Overflow = false;
    for (int32_t p = 0; p < rate->PlaneCount; ++p)
    {
        ravlo_plane_job job = {rate->Planes[p], rate->W, rate->H,      rate->Steps[p],
                               rate->Flat[p],   p,       pass->Number, pass->Observer};
        if (!RavloEncodePlane(job, pass->Memory, pass->Output, pass->MemoryBytes))
            return false;
    }
    pass->Number += 1;
    *size = pass->Output->Position - 4;
    return true;
}

uint64_t Distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

// Re-aims the target at the bytes the last pass gave, at most a few times, and ends with the
// pass that came nearest.
bool RunPasses(coding_pass* pass, uint64_t goal)
{
    uint64_t targetBits = goal * 8, bestBits = targetBits, bestDistance = UINT64_MAX, size = 0;
    bool fitted = false;
    if (!ChooseSteps(pass->Rate, targetBits, &fitted) || !EncodePlanes(pass, &size))
        return false;
    int32_t sinceBest = fitted ? 100 : 0;
    for (;;)
    {
        sinceBest += 1;
        bool again = false;
        if (sinceBest < 3)
        {
            uint64_t distance = Distance(size, goal);
            if (distance < bestDistance)
            {
                bestDistance = distance;
                bestBits = targetBits;
                sinceBest = 0;
            }
            if (distance * 100 / goal >= 2)
            {
                targetBits = targetBits * goal / size; // 64 bits: targets of large images pass 2^32
                if (targetBits / 8 > goal * 5 / 2)
                    targetBits = 20 * goal;
                again = true;
            }
        }
        if (!again)
            break;
        if (!ChooseSteps(pass->Rate, targetBits, &fitted) || !EncodePlanes(pass, &size))
            return false;
    }
    if (targetBits == bestBits)
        return true;
    return ChooseSteps(pass->Rate, bestBits, &fitted) && EncodePlanes(pass, &size);
}

void PutWord(uint8_t* at, uint32_t value)
{
    for (int32_t k = 0; k < 4; ++k)
        at[k] = uint8_t(value >> (8 * k));
}

// ---- front end ---------------------------------------------------------------------------------

int32_t PlaneCountOf(int32_t flags) { return 3 + (flags & RavloHasAlpha); }

uint64_t TargetBytes(int32_t planes, int32_t W, int32_t H, int32_t ratio)
{
    return uint64_t(planes) * uint64_t(W) * uint64_t(H) / uint64_t(std::max(ratio, 1));
}

// Rows and columns past the image repeat its last row and column.
void FillPlanes(int32_t width, int32_t height, int32_t stride, const uint8_t* pixels, int32_t flags,
                int32_t W, int32_t H, int16_t* const* planes)
{
    bool transform = (flags & RavloNoColorTransform) == 0;
    bool alpha = (flags & RavloHasAlpha) != 0;
    for (int32_t y = 0; y < H; ++y)
    {
        const uint8_t* row = pixels + ptrdiff_t(std::min(y, height - 1)) * stride;
        ptrdiff_t at = ptrdiff_t(y) * W;
        for (int32_t x = 0; x < W; ++x, ++at)
        {
            const uint8_t* p = row + 4 * std::min(x, width - 1);
            int32_t r = p[0], g = p[1], b = p[2];
            if (transform)
            {
                planes[0][at] = int16_t((r + 2 * g + b) >> 2);
                planes[1][at] = int16_t(r - g);
                planes[2][at] = int16_t(b - g);
                if (alpha)
                    planes[3][at] = int16_t(p[3]);
            }
            else
            {
                planes[0][at] = int16_t(r * 4);
                planes[1][at] = int16_t(g * 4);
                planes[2][at] = int16_t(b * 4);
                if (alpha)
                    planes[3][at] = int16_t(p[3] * 4);
            }
        }
    }
}

uint64_t StoreRaw(int32_t width, int32_t height, int32_t stride, const void* pixels, int32_t flags,
                  void* output, uint64_t capacity, ravlo_failure* failure)
{
    const pixel_layout* layout = RavloDecodedLayout((flags & RavloHasAlpha) != 0);
    int32_t rowBytes = layout->BytesPerPixel * width;
    uint64_t bytes = uint64_t(rowBytes) * uint64_t(height);
    if (bytes > capacity)
    {
        SetFailure(failure, RavloOutputFull);
        return 0;
    }
    RepackPixels(width, height, &ByteOrderRGBA, stride, pixels, layout, rowBytes, output);
    return bytes;
}

} // namespace

uint64_t RavloCompressObserved(void* output, uint64_t capacity, uint64_t targetBytes, int16_t* const* planes,
                               const double* weights, int32_t planeCount, int32_t W, int32_t H, void* work,
                               uint64_t workSize, ravlo_failure* failure, const ravlo_band_observer* observer)
{
    SetFailure(failure, RavloSucceeded);
    TARVO_ASSERT(planeCount >= 1 && planeCount <= kMostPlanes && W >= 16 && H >= 16 && W % 16 == 0 &&
                 H % 16 == 0);
    uint64_t needed = RavloWorkSize(W, H);
    void* owned = nullptr;
    if (!work || workSize < needed || reinterpret_cast<uintptr_t>(work) % 8 != 0)
        work = owned = TARVO_ALLOCATE(32, needed, MemoryUsageWorking);
    if (!work)
    {
        SetFailure(failure, RavloOutOfMemory);
        return 0;
    }
    uint64_t samples = uint64_t(W) * uint64_t(H);
    auto* buffer = static_cast<int16_t*>(work);
    for (int32_t p = 0; p < planeCount; ++p)
        RavloTransformPlane(planes[p], W, H, buffer);
    // After the transform the buffer holds quantised copies; the raw bits follow it.
    ravlo_coding_memory memory = {nullptr, 0, buffer, reinterpret_cast<uint8_t*>(buffer + samples),
                                  RavloRawBitsBound(W, H)};
    TARVO_ASSERT(2 * samples + memory.RawCapacity <= needed);
    rate_control rate = {};
    rate.PlaneCount = planeCount;
    rate.W = W;
    rate.H = H;
    rate.Planes = planes;
    for (int32_t p = 0; p < planeCount; ++p)
        rate.Weights[p] = uint64_t(weights[p] * 16.0 + 0.5);
    ravlo_output out = {static_cast<uint8_t*>(output), capacity, 4, false};
    uint32_t memoryBytes = uint32_t(std::min<uint64_t>(2 * samples, UINT32_MAX));
    coding_pass pass = {&rate, &memory, &out, &memoryBytes, observer, 0};
    uint64_t goal = targetBytes + uint64_t(planeCount) * kPlaneAllowance;
    bool coded = MeasurePlanes(&rate) && RunPasses(&pass, goal);
    TARVO_DEALLOCATE(rate.Histograms);
    TARVO_DEALLOCATE(rate.Path);
    FreeRavloCodingMemory(&memory);
    TARVO_DEALLOCATE(owned);
    if (!coded)
    {
        SetFailure(failure, RavloOutOfMemory);
        return 0;
    }
    if (out.Overflow || capacity < 4)
    {
        SetFailure(failure, RavloOutputFull);
        return 0;
    }
    PutWord(static_cast<uint8_t*>(output), memoryBytes + uint32_t(H));
    return out.Position;
}

uint64_t RavloCompress(void* output, uint64_t capacity, uint64_t targetBytes, int16_t* const* planes,
                       const double* weights, int32_t planeCount, int32_t W, int32_t H, void* work,
                       uint64_t workSize, ravlo_failure* failure)
{
    return RavloCompressObserved(output, capacity, targetBytes, planes, weights, planeCount, W, H, work,
                                 workSize, failure, nullptr);
}

uint64_t RavloEncodeRGBA(int32_t width, int32_t height, int32_t stride, const void* pixels, int32_t flags,
                         int32_t ratio, void* output, uint64_t capacity, ravlo_failure* failure)
{
    SetFailure(failure, RavloSucceeded);
    if (width < 1 || height < 1 || !pixels || !output)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryTextures);
        SetFailure(failure, RavloBadArguments);
        return 0;
    }
    if (int64_t(width) * height <= kLargestRaw)
        return StoreRaw(width, height, stride, pixels, flags, output, capacity, failure);
    int32_t W = width, H = height;
    RavloPadDimensions(&W, &H);
    int32_t planeCount = PlaneCountOf(flags);
    uint64_t samples = uint64_t(W) * uint64_t(H);
    void* work = TARVO_ALLOCATE(32, RavloWorkSize(W, H), MemoryUsageWorking);
    auto* planeMemory = static_cast<int16_t*>(
        TARVO_ALLOCATE(32, samples * planeCount * sizeof(int16_t), MemoryUsageWorking));
    uint64_t written = 0;
    if (!work || !planeMemory)
    {
        SetFailure(failure, RavloOutOfMemory);
    }
    else
    {
        int16_t* planes[kMostPlanes] = {};
        for (int32_t p = 0; p < planeCount; ++p)
            planes[p] = planeMemory + samples * p;
        FillPlanes(width, height, stride, static_cast<const uint8_t*>(pixels), flags, W, H, planes);
        bool transform = (flags & RavloNoColorTransform) == 0;
        // Luma weighs six times as much as chroma and alpha in the rate controller.
        const double weights[kMostPlanes] = {transform ? 6.0 : 1.0, 1.0, 1.0, 1.0};
        written = RavloCompress(output, capacity, TargetBytes(planeCount, W, H, ratio), planes, weights,
                                planeCount, W, H, work, RavloWorkSize(W, H), failure);
    }
    TARVO_DEALLOCATE(planeMemory);
    TARVO_DEALLOCATE(work);
    return written;
}

uint64_t RavloEncodedSizeBound(int32_t width, int32_t height, int32_t flags, int32_t ratio)
{
    int32_t planeCount = PlaneCountOf(flags);
    if (int64_t(width) * height <= kLargestRaw)
        return uint64_t(planeCount) * uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0));
    int32_t W = width, H = height;
    RavloPadDimensions(&W, &H);
    return RavloCompressBound(W, H, planeCount, TargetBytes(planeCount, W, H, ratio));
}

uint64_t RavloCompressBound(int32_t W, int32_t H, int32_t planeCount, uint64_t targetBytes)
{
    uint64_t samples = uint64_t(W) * uint64_t(H), planes = uint64_t(planeCount);
    uint64_t aimed = std::min((targetBytes + planes * kPlaneAllowance) * 3, samples * planes * 4);
    uint64_t floor = ((samples >> 8) * planes * 3) >> 1;
    return std::max<uint64_t>(std::max(aimed, floor), 16384);
}

uint64_t RavloWorkSize(int32_t W, int32_t H)
{
    uint64_t samples = uint64_t(W) * uint64_t(H);
    return (((samples >> 3) + 271) & ~uint64_t{15}) + 2 * samples + 0x11000;
}

void RavloPadDimensions(int32_t* width, int32_t* height)
{
    *width = (*width + 15) & ~15;
    *height = (*height + 15) & ~15;
}

const pixel_layout* RavloDecodedLayout(bool hasAlpha) { return hasAlpha ? &ByteOrderRGBA : &ByteOrderRGB; }
