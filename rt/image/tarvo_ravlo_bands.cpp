/*
 * Turns one wavelet plane into its block of the stream, with entropy-coded magnitudes in one part
 * and signs, parameters and first-seen symbols as raw bits in another. RavloEncodePlane walks the
 * bands from the low band to the finest detail, and each band is either sent as one flat value or
 * coded sample by sample with adaptive models. Both parts grow side by side, the range-coded one
 * directly in the output and the raw one in a work buffer copied behind it at the end. The model
 * memory, the quantised copy and the raw buffer are shared by the bands, so each band overwrites
 * what the last one left there.
 */
#include "rt/image/tarvo_ravlo_bands_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "rt/base/tarvo_assert.h"
#include "rt/base/tarvo_memory.h"
#include "rt/codec/tarvo_range_coder.h"
#include "rt/codec/tarvo_range_model.h"

namespace {

// ---- raw bits ----------------------------------------------------------------------------------

// Bits from the lowest up into 32-bit little-endian words; words past the capacity are
// counted and dropped.
struct raw_bits
{
    uint8_t* Bytes;
    size_t Capacity; // bytes, a multiple of 4
    size_t Words;
    // Bits not yet stored, the oldest lowest. Filled is below 32 between calls, so a 16-bit field
    // reaches bit 47 at most and cannot run out of the 64.
    uint64_t Pending;
    uint32_t Filled;
    bool Overflow;
};

void StoreWord(raw_bits* bits, uint32_t word)
{
    size_t at = bits->Words * 4;
    bits->Words += 1;
    if (at + 4 > bits->Capacity)
    {
        bits->Overflow = true;
        return;
    }
    for (int32_t k = 0; k < 4; ++k)
        bits->Bytes[at + k] = uint8_t(word >> (8 * k));
}

// A field of up to 16 bits, low bit first.
void PutBits(raw_bits* bits, uint32_t value, uint32_t count)
{
    // The mask drops higher bits of value, so a caller may pass a wider number. With Filled at 30,
    // a 6-bit field brings it to 36: one word is stored and 4 bits stay pending.
    bits->Pending |= uint64_t(value & ((1u << count) - 1)) << bits->Filled;
    bits->Filled += count;
    if (bits->Filled >= 32)
    {
        StoreWord(bits, uint32_t(bits->Pending));
        bits->Pending >>= 32;
        bits->Filled -= 32;
    }
}

void PutBit(raw_bits* bits, bool bit) { PutBits(bits, bit ? 1 : 0, 1); }

void PutSample16(raw_bits* bits, int32_t sample) { PutBits(bits, uint32_t(sample) & 0xFFFF, 16); }

// The last word is completed with zero bits.
void FinishBits(raw_bits* bits)
{
    if (bits->Filled != 0)
        StoreWord(bits, uint32_t(bits->Pending));
    bits->Pending = 0;
    bits->Filled = 0;
}

// ---- model memory ------------------------------------------------------------------------------

uint32_t BitLength(uint64_t value)
{
    // Gives 0 for 0, 1 for 1 and 3 for 5 (binary 101).
    uint32_t length = 0;
    for (; value != 0; value >>= 1)
        ++length;
    return length;
}

// Rounds up to a multiple of 16, the alignment of the model block: 17 becomes 32, 32 stays 32.
size_t AlignModel(size_t bytes) { return (bytes + 15) & ~size_t{15}; }

// Room for the models of a band and one scratch map of entries values.
bool EnsureModelMemory(ravlo_coding_memory* memory, size_t bytes)
{
    if (memory->ModelBytes >= bytes)
        return true;
    // The old block is released before the new one is requested, so its contents are lost. Models
    // must therefore be initialised after this call, once per band.
    TARVO_DEALLOCATE(memory->Models);
    memory->Models = TARVO_ALLOCATE(16, bytes, MemoryUsageWorking);
    // A failed allocation leaves a size of 0, so a later call tries again instead of trusting the
    // null block.
    memory->ModelBytes = memory->Models ? bytes : 0;
    return memory->Models != nullptr;
}

struct band_models
{
    // Indexed by the result of ContextModel; only the first MagnitudeCount entries are set.
    RangeModel* Magnitude[20];
    RangeModel* Count;
    RangeModel* Run;
    uint32_t MagnitudeCount;
};

// ---- samples -----------------------------------------------------------------------------------

struct band_samples
{
    const int16_t* Samples;
    int32_t Width, Height;
    ptrdiff_t Stride;
    int32_t At(int32_t x, int32_t y) const { return Samples[ptrdiff_t(y) * Stride + x]; }
    uint32_t Magnitude(int32_t x, int32_t y) const { return uint32_t(std::abs(At(x, y))); }
};

// Largest magnitude (the 16-bit field's start value when the band is empty) and whether every
// sample equals the first.
void MeasureBand(const band_samples& band, int32_t* largest, bool* flat)
{
    int32_t first = band.At(0, 0), most = -32768;
    bool same = true;
    for (int32_t y = 0; y < band.Height; ++y)
        for (int32_t x = 0; x < band.Width; ++x)
        {
            int32_t v = band.At(x, y);
            // The absolute value is taken in 32 bits, so a sample of -32768 gives 32768, which
            // still fits the unsigned 16-bit field.
            most = std::max(most, std::abs(v));
            same = same && v == first;
        }
    *largest = most;
    *flat = same;
}

bool EncodeFlat(raw_bits* bits, const band_samples& band, bool flat)
{
    PutBit(bits, flat);
    if (flat)
        PutSample16(bits, band.At(0, 0));
    return flat;
}

void EncodeMagnitude(RangeModel* model, RangeEncoder* encoder, uint32_t magnitude, uint32_t count)
{
    // A symbol the model has not met yet is followed by its plain value, coded evenly among count
    // possibilities. Magnitude must be below count, which is why callers pass the largest
    // magnitude plus 1.
    if (RangeModelEncode(model, encoder, magnitude) == RangeModelNewSymbol)
        RangeEncodeUniform(encoder, magnitude, count);
}

void EncodeSign(raw_bits* bits, int32_t value)
{
    // A zero has no sign bit, so a reader must know the magnitude before it can tell whether a bit
    // follows.
    if (value != 0)
        PutBit(bits, value < 0);
}

// ---- low band ----------------------------------------------------------------------------------

// Raster order; the first row predicts from the left, the first sample of a later row from
// above, the others from the mean of above and left.
int32_t LowResidual(const band_samples& band, int32_t x, int32_t y)
{
    if (y == 0)
        return band.At(x, 0) - band.At(x - 1, 0);
    if (x == 0)
        return band.At(0, y) - band.At(0, y - 1);
    // The halving rounds towards zero: above 3 and left -6 give -3 / 2 = -1. A decoder has to
    // round the same way to restore the sample.
    return band.At(x, y) - (band.At(x, y - 1) + band.At(x - 1, y)) / 2;
}

bool EncodeLowBand(const band_samples& band, RangeEncoder* encoder, raw_bits* bits,
                   ravlo_coding_memory* memory, uint32_t* memoryBytes)
{
    int32_t largest = -32768;
    bool flat = true;
    int32_t first = band.At(0, 0);
    // A first pass over the residuals, because their largest magnitude sizes the model and is
    // written ahead of them. The top left sample has no predictor and is skipped in both passes.
    for (int32_t y = 0; y < band.Height; ++y)
        for (int32_t x = (y == 0 ? 1 : 0); x < band.Width; ++x)
        {
            largest = std::max(largest, std::abs(LowResidual(band, x, y)));
            flat = flat && band.At(x, y) == first;
        }
    if (EncodeFlat(bits, band, flat))
        return true;
    // Not flat: some residual is not 0, and 16-bit samples keep residuals below 65535.
    TARVO_ASSERT(largest >= 1 && largest < 65535);
    uint32_t m = uint32_t(largest);
    PutBits(bits, m, 16);
    size_t modelBytes = RangeModelSizeWithMap(m, m + 1);
    *memoryBytes = std::max<uint32_t>(*memoryBytes, uint32_t(modelBytes));
    size_t mapBytes = RangeModelMapSize(m + 1);
    if (!EnsureModelMemory(memory, AlignModel(modelBytes) + mapBytes))
        return false;
    // The model lies at the start of the block and the map behind it, at a 16-byte boundary.
    auto* base = static_cast<uint8_t*>(memory->Models);
    auto* map = reinterpret_cast<uint16_t*>(base + AlignModel(modelBytes));
    RangeModel* model = RangeModelInit(base, map, m, m + 1);
    PutSample16(bits, first);
    for (int32_t y = 0; y < band.Height; ++y)
        for (int32_t x = (y == 0 ? 1 : 0); x < band.Width; ++x)
        {
            int32_t residual = LowResidual(band, x, y);
            EncodeMagnitude(model, encoder, uint32_t(std::abs(residual)), m + 1);
            EncodeSign(bits, residual);
        }
    return true;
}

// ---- detail bands ------------------------------------------------------------------------------

// The model a sample's magnitude goes through, from its neighbours (see the header).
uint32_t ContextModel(const band_samples& band, int32_t x, int32_t y, uint32_t step)
{
    uint32_t left, aboveLeft, above, aboveRight = 0;
    // The first row has no row above, so the samples up to three places back stand in, clamped to
    // column 0. The sample directly to the left fills two of the four places. Position (0, 0) must
    // not come here, as it would read column -1; EncodeDetailBand codes it separately.
    if (y == 0)
    {
        left = band.Magnitude(x - 1, 0);
        aboveRight = band.Magnitude(std::max(x - 1, 0), 0);
        above = band.Magnitude(std::max(x - 2, 0), 0);
        aboveLeft = band.Magnitude(std::max(x - 3, 0), 0);
    }
    else if (x == 0)
    {
        // The first column has nothing to its left, so the sample above fills three places.
        left = aboveLeft = above = band.Magnitude(0, y - 1);
        if (band.Width > 1)
            aboveRight = band.Magnitude(1, y - 1);
    }
    else
    {
        left = band.Magnitude(x - 1, y);
        aboveLeft = band.Magnitude(x - 1, y - 1);
        above = band.Magnitude(x, y - 1);
        if (x + 1 < band.Width)
            aboveRight = band.Magnitude(x + 1, y - 1);
    }
    // In the last column the left neighbour counts twice in place of the missing one above right,
    // so the sum always has four terms.
    uint32_t sum = x == band.Width - 1 ? 2 * left + aboveLeft + above : left + aboveLeft + above + aboveRight;
    // Multiplying by the step brings divided magnitudes back to about their original scale, so the
    // model choice depends on signal strength and not on the step. Neighbours 3, 1, 2 and 0 with
    // step 5 give 30, then 30 >> 2 = 7, which has 3 bits: model 3.
    uint64_t context = uint64_t(sum) * step;
    return context < 4 ? 0 : BitLength(context >> 2);
}

// Stretch pieces through the count model: {symbol, samples taken}.
void CountPiece(uint32_t stretch, uint32_t* symbol, uint32_t* taken)
{
    static constexpr uint32_t kLimits[5] = {128, 256, 512, 1024, 0};
    static constexpr uint32_t kTakes[5] = {59, 128, 256, 512, 1024};
    // Symbols 0 to 59 state their length directly. Longer stretches are split, with the rest left
    // for the next piece: 300 gives symbol 61 and takes 256, then 44 gives symbol 44. A stretch of
    // 60 to 127 takes 59 first.
    if (stretch < 60)
    {
        *symbol = stretch;
        *taken = stretch;
        return;
    }
    uint32_t k = 0;
    while (k < 4 && stretch >= kLimits[k])
        ++k;
    *symbol = 59 + k;
    *taken = kTakes[k];
}

// Zero-run pieces through the run model: {symbol, zeros taken}.
void RunPiece(uint32_t run, uint32_t* symbol, uint32_t* taken)
{
    // Run must be at least 3 here: 2 would give symbol 0, which EncodeDetailBand uses for no run.
    uint32_t r = run - 2;
    // Symbols up to 251 take symbol + 2 zeros. A run of 300 first gives symbol 251 and takes 253,
    // then the remaining 47 give symbol 45. From 514 zeros on, the four top symbols take the
    // larger fixed amounts.
    if (r < 512)
    {
        *symbol = std::min(r, 251u);
        *taken = *symbol + 2;
        return;
    }
    static constexpr uint32_t kLimits[3] = {1024, 2048, 3072};
    static constexpr uint32_t kTakes[4] = {514, 1026, 2050, 3074};
    uint32_t k = 0;
    while (k < 3 && r >= kLimits[k])
        ++k;
    *symbol = 252 + k;
    *taken = kTakes[k];
}

bool IsZeroAt(const band_samples& band, uint64_t p)
{
    return band.At(int32_t(p % uint64_t(band.Width)), int32_t(p / uint64_t(band.Width))) == 0;
}

// From p: the samples to code before the next run of 4 or more zeros, and that run.
void ScanStretch(const band_samples& band, uint64_t p, uint64_t count, uint64_t* stretch, uint64_t* run)
{
    *stretch = 0;
    *run = 0;
    while (p < count)
    {
        uint64_t zeros = 0;
        while (p + zeros < count && IsZeroAt(band, p + zeros))
            ++zeros;
        if (zeros >= 4)
        {
            *run = zeros;
            return;
        }
        // Reaching the end here means fewer than 4 zeros are left.
        if (p + zeros == count)
        {
            *stretch += zeros; // trailing zeros shorter than 4 are coded
            return;
        }
        *stretch += zeros + 1;
        // Short zero groups join the stretch together with the nonzero sample after them. From 5 0
        // 0 3 0 0 0 0 0 the result is a stretch of 4 and a run of 5.
        p += zeros + 1;
    }
}

void EncodeSymbol(RangeModel* model, RangeEncoder* encoder, raw_bits* bits, uint32_t symbol, uint32_t rawBits)
{
    if (RangeModelEncode(model, encoder, symbol) == RangeModelNewSymbol)
        PutBits(bits, symbol, rawBits);
}

// The highest symbols of CountPiece (59 + 4) and RunPiece (252 + 3). They fit the 6 and 8 raw bits
// that EncodeSymbol is given for a new symbol.
constexpr uint32_t kCountLargest = 63, kRunLargest = 255;

bool MakeDetailModels(uint32_t m, uint32_t step, ravlo_coding_memory* memory, uint32_t* memoryBytes,
                      band_models* models)
{
    uint64_t reach = uint64_t(m) * step;
    // Four neighbours of at most m sum to at most 4m, so ContextModel's shifted value never
    // exceeds m times step and its index stays below this count. With m = 10 and step = 5, reach
    // is 50, which has 6 bits, so there are 7 models.
    models->MagnitudeCount = (reach == 0 ? 0 : BitLength(reach)) + 1;
    TARVO_ASSERT(models->MagnitudeCount <= 20);
    size_t magnitude = RangeModelSizeWithMap(m, m + 1);
    size_t count = RangeModelSizeWithMap(kCountLargest, kCountLargest + 1);
    size_t run = RangeModelSizeWithMap(kRunLargest, kRunLargest + 1);
    // This figure is what gets reported, not the size allocated below: it packs the models with 8
    // extra bytes per magnitude model and rounds once, while the layout here rounds each model
    // separately.
    size_t declared = AlignModel((magnitude + 8) * models->MagnitudeCount + count + run);
    *memoryBytes = std::max<uint32_t>(*memoryBytes, uint32_t(declared));
    // All models are initialised with the same map, so it must hold the larger of the two
    // alphabets: m + 1 magnitudes or 256 run symbols.
    size_t mapBytes = RangeModelMapSize(std::max(m + 1, kRunLargest + 1));
    size_t magnitudeRoom = AlignModel(magnitude);
    size_t bytes = magnitudeRoom * models->MagnitudeCount + AlignModel(count) + AlignModel(run) + mapBytes;
    if (!EnsureModelMemory(memory, bytes))
        return false;
    auto* at = static_cast<uint8_t*>(memory->Models);
    auto* map = reinterpret_cast<uint16_t*>(at + bytes - mapBytes);
    // The loop leaves the pointer just behind the magnitude models, where the count model and then
    // the run model follow.
    for (uint32_t k = 0; k < models->MagnitudeCount; ++k, at += magnitudeRoom)
        models->Magnitude[k] = RangeModelInit(at, map, m, m + 1);
    models->Count = RangeModelInit(at, map, kCountLargest, kCountLargest + 1);
    models->Run = RangeModelInit(at + AlignModel(count), map, kRunLargest, kRunLargest + 1);
    return true;
}

struct detail_coder
{
    const band_samples& Band;
    RangeEncoder* Encoder;
    raw_bits* Bits;
    band_models Models;
    // Uniform is the number of possible magnitudes, the band's largest plus 1, used when a
    // magnitude is new to its model.
    uint32_t Step, Uniform;

    void CodeSample(uint64_t p)
    {
        int32_t x = int32_t(p % uint64_t(Band.Width)), y = int32_t(p / uint64_t(Band.Width));
        int32_t value = Band.At(x, y);
        // The context uses only samples earlier in raster order, so a decoder can compute the same
        // index before it knows this sample.
        RangeModel* model = Models.Magnitude[ContextModel(Band, x, y, Step)];
        EncodeMagnitude(model, Encoder, uint32_t(std::abs(value)), Uniform);
        EncodeSign(Bits, value);
    }
};

bool EncodeDetailBand(const band_samples& band, uint32_t step, RangeEncoder* encoder, raw_bits* bits,
                      ravlo_coding_memory* memory, uint32_t* memoryBytes)
{
    // The step is written even for a flat band, so a reader can always expect it first.
    PutBits(bits, step, 16);
    int32_t largest = 0;
    bool flat = false;
    MeasureBand(band, &largest, &flat);
    if (EncodeFlat(bits, band, flat))
        return true;
    uint32_t m = uint32_t(largest);
    PutBits(bits, m, 16);
    detail_coder coder = {band, encoder, bits, {}, step, m + 1};
    if (!MakeDetailModels(m, step, memory, memoryBytes, &coder.Models))
        return false;
    int32_t first = band.At(0, 0);
    // The first sample has no neighbours to choose a model from, so its magnitude is coded evenly.
    // The loop below therefore starts at position 1.
    RangeEncodeUniform(encoder, uint32_t(std::abs(first)), m + 1);
    EncodeSign(bits, first);
    uint64_t count = uint64_t(band.Width) * uint64_t(band.Height);
    uint64_t p = 1, stretch = 0, run = 0;
    while (p < count)
    {
        // A new scan is made only when both parts are used up. Long stretches and runs take
        // several rounds, and a round in the middle of a run sends count symbol 0.
        if (stretch == 0 && run == 0)
            ScanStretch(band, p, count, &stretch, &run);
        uint32_t countSymbol, taken;
        // The cap keeps the value within 32 bits and still selects the largest piece; the run
        // below is capped for the same reason.
        CountPiece(uint32_t(std::min<uint64_t>(stretch, 1024)), &countSymbol, &taken);
        EncodeSymbol(coder.Models.Count, encoder, bits, countSymbol, 6);
        stretch -= taken;
        uint32_t runSymbol = 0, skipped = 0;
        // The run may start only once its stretch is finished. Until then run symbol 0 tells that
        // more of the stretch follows.
        if (stretch == 0 && run > 0)
        {
            RunPiece(uint32_t(std::min<uint64_t>(run, 3074 + 2)), &runSymbol, &skipped);
            run -= skipped;
            // One or two leftover zeros cannot be sent as a run, since symbol 0 is taken. The next
            // scan finds them again at p and counts them as ordinary samples.
            if (run < 3)
                run = 0; // those zeros start the next stretch
        }
        EncodeSymbol(coder.Models.Run, encoder, bits, runSymbol, 8);
        // Both symbols go out before the samples they describe, and the zeros are skipped only
        // after the samples, because the run lies behind the stretch.
        for (uint32_t k = 0; k < taken; ++k)
            coder.CodeSample(p++);
        p += skipped;
    }
    TARVO_ASSERT(p == count);
    return true;
}

// ---- zero rows ---------------------------------------------------------------------------------

void EncodeZeroRowFlags(const int16_t* region, ptrdiff_t stride, int32_t width, int32_t rows,
                        RangeEncoder* encoder, uint8_t* zero)
{
    uint32_t zeroRows = 0;
    for (int32_t y = 0; y < rows; ++y)
    {
        const int16_t* row = region + ptrdiff_t(y) * stride;
        zero[y] = std::all_of(row, row + width, [](int16_t v) { return v == 0; });
        zeroRows += zero[y];
    }
    // The number of zero rows is sent first because it sets the odds for the flags. With 3 zero
    // rows of 12, a zero row is coded with weight 3 of 12 and another with 9 of 12. If all rows
    // are alike, the one case has the whole range.
    RangeEncodeUniform(encoder, zeroRows, uint32_t(rows) + 1);
    for (int32_t y = 0; y < rows; ++y)
    {
        if (zero[y])
            RangeEncode(encoder, 0, zeroRows, uint32_t(rows));
        else
            RangeEncode(encoder, zeroRows, uint32_t(rows) - zeroRows, uint32_t(rows));
    }
}

// ---- plane block -------------------------------------------------------------------------------

uint8_t* At(ravlo_output* output, uint64_t position, uint64_t bytes)
{
    // The first test keeps the subtraction from wrapping, and no sum of position and bytes is
    // formed that could overflow.
    if (position > output->Capacity || output->Capacity - position < bytes)
    {
        output->Overflow = true;
        return nullptr;
    }
    return output->Start + position;
}

void PutWord(ravlo_output* output, uint64_t position, uint32_t value)
{
    if (uint8_t* at = At(output, position, 4))
        for (int32_t k = 0; k < 4; ++k)
            at[k] = uint8_t(value >> (8 * k));
}

void See(const ravlo_plane_job& job, int32_t band, const band_samples& samples, int32_t step)
{
    if (job.Observer)
        job.Observer->See(job.Observer->User, {job.Pass, job.PlaneIndex, band, samples.Width, samples.Height,
                                               step, samples.Samples, samples.Stride});
}

// The band as coded: detail bands with a step above 1 are divided by it (towards zero).
band_samples CodedBand(const ravlo_plane_job& job, int32_t band, int16_t* quantised, int32_t* step)
{
    ravlo_band b = RavloPlaneBand(job.Plane, job.W, job.H, band);
    *step = 1;
    // These bands are returned as a view into the plane itself, without a copy, and are reported
    // with step 1.
    if (band == 0 || job.Flat[band] || job.Steps[band] <= 1)
        return {b.Samples, b.Width, b.Height, b.Stride};
    *step = job.Steps[band];
    // With a step of 4, both 3 and -3 become 0 and -7 becomes -1. The plane is left unchanged; the
    // copy is packed with a stride of its width and lasts until the next divided band.
    for (int32_t y = 0; y < b.Height; ++y)
        for (int32_t x = 0; x < b.Width; ++x)
            quantised[ptrdiff_t(y) * b.Width + x] = int16_t(b.Samples[ptrdiff_t(y) * b.Stride + x] / *step);
    return {quantised, b.Width, b.Height, b.Width};
}

bool EncodeBands(const ravlo_plane_job& job, RangeEncoder* encoder, raw_bits* bits,
                 ravlo_coding_memory* memory, uint32_t* memoryBytes)
{
    for (int32_t band = 0; band < RavloBandCount; ++band)
    {
        int32_t step = 1;
        band_samples samples = CodedBand(job, band, memory->Quantised, &step);
        See(job, band, samples, step);
        bool coded = band == 0
                         ? EncodeLowBand(samples, encoder, bits, memory, memoryBytes)
                         : EncodeDetailBand(samples, uint32_t(step), encoder, bits, memory, memoryBytes);
        if (!coded)
            return false;
    }
    return true;
}

} // namespace

ravlo_band RavloPlaneBand(int16_t* plane, int32_t W, int32_t H, int32_t band)
{
    TARVO_ASSERT(band >= 0 && band < RavloBandCount);
    // Columns are gathered by band, low ones to the left, but rows stay interleaved: the low band
    // uses every 16th row at four levels.
    if (band == 0)
        return {plane, W >> RavloLevels, H >> RavloLevels, ptrdiff_t(W) << RavloLevels};
    // Bands 1 to 3 belong to the coarsest level and later triples to finer ones. At four levels
    // band 5 has level 3 and kind 1: it starts at row 4, column 0, is W / 8 wide and takes every
    // 8th row.
    int32_t level = RavloLevels - (band - 1) / 3, kind = (band - 1) % 3; // 0 H, 1 V, 2 D
    ptrdiff_t row = kind == 0 ? 0 : ptrdiff_t(1) << (level - 1);
    ptrdiff_t column = kind == 1 ? 0 : W >> level;
    return {plane + row * W + column, W >> level, H >> level, ptrdiff_t(W) << level};
}

size_t RavloRawBitsBound(int32_t W, int32_t H)
{
    // Per band: step, flat bit, largest (49 bits), a sign per sample, and at most 64 new count
    // symbols of 6 bits and 256 new run symbols of 8.
    uint64_t bits = uint64_t(W) * uint64_t(H) + RavloBandCount * (49 + 64 * 6 + 256 * 8);
    // Rounds up to whole 32-bit words, as StoreWord writes them: 65 bits need 3 words, 12 bytes.
    return size_t((bits + 31) / 32 * 4);
}

void FreeRavloCodingMemory(ravlo_coding_memory* memory)
{
    // Only the model block is released; the raw bit buffer and the quantised copy stay with their
    // owner. The cleared fields let the structure be used again.
    TARVO_DEALLOCATE(memory->Models);
    memory->Models = nullptr;
    memory->ModelBytes = 0;
}

bool RavloEncodePlane(const ravlo_plane_job& job, ravlo_coding_memory* memory, ravlo_output* output,
                      uint32_t* memoryBytes)
{
    uint64_t block = output->Position;
    // The two length words are skipped here and filled in at the end, when both lengths are known.
    uint64_t rangeStart = block + 8;
    bool roomForRange = rangeStart <= output->Capacity;
    RangeEncoder encoder;
    // Without room for the lengths the encoder gets a capacity of 0, and the plane is still coded
    // through so that the full size can be counted.
    RangeEncoderInit(&encoder, roomForRange ? output->Start + rangeStart : output->Start,
                     roomForRange ? size_t(output->Capacity - rangeStart) : 0);
    raw_bits bits = {memory->RawBits, memory->RawCapacity, 0, 0, 0, false};
    // False means only that model memory ran out, and the output position has not moved. Lack of
    // output space returns true with Overflow set, so callers must check both.
    if (!EncodeBands(job, &encoder, &bits, memory, memoryBytes))
        return false;
    // The zero-row flags go after the bands; the quantised copy's room holds them.
    ravlo_band right = {job.Plane + job.W / 2, job.W / 2, job.H, job.W};
    EncodeZeroRowFlags(right.Samples, right.Stride, right.Width, right.Height, &encoder,
                       reinterpret_cast<uint8_t*>(memory->Quantised));
    // The encoder must be flushed before its length is read, and the last partial word stored
    // before the words are counted.
    RangeEncoderFlush(&encoder);
    FinishBits(&bits);
    TARVO_ASSERT(!bits.Overflow); // RavloRawBitsBound holds every plane's raw bits
    uint64_t coded = RangeCoderBitsUsed(&encoder) / 8;
    // Rounds up to a multiple of 4: 13 coded bytes become 16, with 3 bytes of padding.
    uint64_t rangeBytes = (coded + 3) & ~uint64_t{3};
    uint64_t bitBytes = uint64_t(bits.Words) * 4;
    output->Overflow = output->Overflow || RangeEncoderOverflowed(&encoder) || bits.Overflow;
    PutWord(output, block, uint32_t(rangeBytes));
    PutWord(output, block + 4, uint32_t(bitBytes));
    // The pad after the range-coded bytes is written as zeros, so that equal planes give equal bytes.
    if (uint8_t* pad = At(output, rangeStart + coded, rangeBytes - coded))
        std::memset(pad, 0, size_t(rangeBytes - coded));
    if (uint8_t* raw = At(output, rangeStart + rangeBytes, bitBytes))
        std::memcpy(raw, memory->RawBits, size_t(bitBytes));
    // The position advances by the full block size even after an overflow, so it can pass the
    // capacity; At then refuses every later write.
    output->Position = rangeStart + rangeBytes + bitBytes;
    return true;
}
