/*
 * Decodes a wavelet-coded image stream into quantised bands, turns these into pixels and measures
 * how far two images differ. RavloTestDecode either copies the pixels of a tiny image or walks the
 * plane blocks, where DecodePlane reads a low band, twelve detail bands and one flag per row. The
 * steps of a plane share one plane_reader, whose range-coded and raw-bit sections advance side by
 * side, so the order of reads is part of the format. RavloTestPixels must get the same width,
 * height and flags; it places the bands, inverts the wavelet from coarse to fine and undoes the
 * colour transform. A failure travels up as false, with its first message kept in Problem.
 */
#include "ravlo_test_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "rt/codec/tarvo_range_coder.h"
#include "rt/codec/tarvo_range_model.h"

namespace {

// One low band plus three detail bands for each of four levels.
constexpr int32_t kBands = 13;

// Little-endian and built bytewise, so the address needs no alignment; the caller makes sure that
// four bytes are there.
uint32_t ReadWord(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Zero has length 0 and 5 has length 3; Context and the number of magnitude models both rest on
// this.
uint32_t BitLength(uint64_t value)
{
    uint32_t length = 0;
    for (; value != 0; value >>= 1)
        ++length;
    return length;
}

// ---- raw bits ----------------------------------------------------------------------------------

struct bit_reader
{
    const uint8_t* Start;
    uint64_t Words; // in the plane's block
    uint64_t WordsRead = 0;
    uint64_t Current = 0;
    uint32_t Left = 0;
    bool Overrun = false;

    // Bits leave a word from the lowest up, and the first one read becomes bit 0 of the result. A
    // new word is loaded when a bit of it is needed, so WordsRead has no read-ahead in it.
    uint32_t Get(uint32_t count)
    {
        uint32_t value = 0;
        for (uint32_t k = 0; k < count; ++k)
        {
            if (Left == 0)
            {
                if (WordsRead == Words)
                {
                    Overrun = true;
                    Current = 0;
                }
                else
                {
                    Current = ReadWord(Start + 4 * WordsRead);
                }
                WordsRead += 1;
                Left = 32;
            }
            value |= uint32_t(Current & 1) << k;
            Current >>= 1;
            Left -= 1;
        }
        return value;
    }
    // The narrowing to 16 bits restores the sign: 0xFFFF reads as -1.
    int32_t Sample16() { return int16_t(uint16_t(Get(16))); }
};

// ---- models ------------------------------------------------------------------------------------

struct models
{
    // Owns the storage behind the RangeModel pointers that Make returns. Growing the outer vector
    // moves the inner ones without moving their buffers, so earlier pointers stay valid until this
    // object dies.
    std::vector<std::vector<uint64_t>> Memory;
    RangeModel* Make(uint32_t largest, uint32_t count, uint64_t* bytes)
    {
        size_t size = RangeModelSize(count);
        *bytes += size;
        // The extra word covers a size that is no multiple of 8: 20 bytes get 3 words. The total
        // in bytes counts the exact size, without this slack.
        Memory.emplace_back(size / 8 + 1);
        return RangeModelInit(Memory.back().data(), nullptr, largest, count);
    }
};

// The state that runs through all bands of a plane. DecodePlane fills it by position, so the order
// of the fields matters.
struct plane_reader
{
    RangeDecoder Range;
    bit_reader Bits;
    std::string* Problem;
    // Both are peaks over the bands of all planes, not sums, because a band's models are freed
    // before the next band starts.
    uint64_t* LargestModelBytes;
    uint64_t* LargestCountedModelBytes;

    void CountModels(uint64_t made, uint64_t counted)
    {
        *LargestModelBytes = std::max(*LargestModelBytes, made);
        *LargestCountedModelBytes = std::max(*LargestCountedModelBytes, counted);
    }

    bool Fail(const char* what)
    {
        // The first message wins, as later ones may be mere consequences.
        if (Problem->empty())
            *Problem = what;
        return false;
    }
    // A magnitude through the model, new ones as one of uniform values.
    bool Magnitude(RangeModel* model, uint32_t uniform, int32_t* value)
    {
        uint32_t v = RangeModelDecodeValue(model, &Range, uniform);
        if (v >= uniform)
            return Fail("a magnitude beyond the band's largest");
        *value = int32_t(v);
        return true;
    }
    // Decodes a symbol whose first appearance is spelled out in raw bits. The value has to go back
    // into the model's slot, or the model could not return it when the symbol comes again.
    bool Symbol(RangeModel* model, uint32_t rawBits, uint32_t* value)
    {
        uint16_t* slot = nullptr;
        uint32_t v = RangeModelDecode(model, &Range, &slot);
        if (v == RangeModelNoRoom)
            return Fail("a new symbol in a full model");
        if (v == RangeModelNewSymbol)
        {
            v = Bits.Get(rawBits);
            *slot = uint16_t(v);
        }
        *value = v;
        return true;
    }
    // A zero has no sign bit. Reading one for it would shift every later raw read of the plane.
    int32_t Signed(int32_t magnitude) { return magnitude != 0 && Bits.Get(1) ? -magnitude : magnitude; }
};

// ---- low band ----------------------------------------------------------------------------------

bool DecodeFlat(plane_reader* reader, ravlo_decoded_band* band)
{
    // Here false means "not flat, read on", not a failure; just the flag bit has been used up by
    // then.
    if (reader->Bits.Get(1) == 0)
        return false;
    band->Flat = true;
    std::fill(band->Samples.begin(), band->Samples.end(), reader->Bits.Sample16());
    return true;
}

// Each sample is a prediction from decoded neighbours plus a signed residual, in row order. The
// first sample has no neighbour and comes as 16 raw bits.
bool DecodeLowBand(plane_reader* reader, ravlo_decoded_band* band)
{
    if (DecodeFlat(reader, band))
        return true;
    uint32_t largest = reader->Bits.Get(16);
    if (largest == 0 || largest == 65535)
        return reader->Fail("a low band's largest residual out of range");
    models owned;
    uint64_t bytes = 0;
    // Magnitudes run from 0 to largest, hence one more symbol than largest.
    RangeModel* model = owned.Make(largest, largest + 1, &bytes);
    reader->CountModels(bytes, RangeModelSizeWithMap(largest, largest + 1));
    int32_t w = band->Width;
    std::vector<int32_t>& s = band->Samples;
    s[0] = reader->Bits.Sample16();
    for (int32_t y = 0; y < band->Height; ++y)
        for (int32_t x = (y == 0 ? 1 : 0); x < w; ++x)
        {
            int32_t magnitude = 0;
            if (!reader->Magnitude(model, largest + 1, &magnitude))
                return false;
            // The mean truncates toward zero: above -3 and left 0 predict -1, not -2. An encoder
            // has to round the same way, or the error spreads through all later samples.
            int32_t prediction = y == 0   ? s[x - 1]
                                 : x == 0 ? s[size_t(y - 1) * w]
                                          : (s[size_t(y - 1) * w + x] + s[size_t(y) * w + x - 1]) / 2;
            s[size_t(y) * w + x] = prediction + reader->Signed(magnitude);
        }
    return true;
}

// ---- detail bands ------------------------------------------------------------------------------

// The neighbours by place: the first row looks back along itself, a row's first sample up,
// every other sample left and to the three samples above it; the last of a row (every sample
// of a band one wide) has no above-right.
uint32_t Context(const ravlo_decoded_band& band, int32_t x, int32_t y, uint32_t step)
{
    // Magnitudes of samples before the current one in row order, which are final by now; signs
    // play no part.
    auto m = [&](int32_t cx, int32_t cy) {
        return uint32_t(std::abs(band.Samples[size_t(cy) * band.Width + cx]));
    };
    bool last = x == band.Width - 1;
    uint32_t sum;
    if (y == 0)
    {
        // The names stand for places further back in this row: x-1 counts twice, x-2 and x-3 once,
        // with places before the start clamped to 0. x is at least 1, because sample 0 is decoded
        // without a context.
        uint32_t left = m(x - 1, 0), aboveRight = m(std::max(x - 1, 0), 0);
        uint32_t above = m(std::max(x - 2, 0), 0), aboveLeft = m(std::max(x - 3, 0), 0);
        sum = last ? 2 * left + aboveLeft + above : left + aboveLeft + above + aboveRight;
    }
    else if (x == 0)
    {
        uint32_t up = m(0, y - 1);
        sum = last ? 4 * up : 3 * up + m(1, y - 1);
    }
    else
    {
        uint32_t left = m(x - 1, y), aboveLeft = m(x - 1, y - 1), above = m(x, y - 1);
        sum = last ? 2 * left + aboveLeft + above : left + aboveLeft + above + m(x + 1, y - 1);
    }
    // The sum weighs four samples, so c >> 2 is their mean magnitude after scaling by the step.
    // With sum 10 and step 3, c is 30, the mean 7 and the context 3.
    uint64_t c = uint64_t(sum) * step;
    return c < 4 ? 0 : BitLength(c >> 2);
}

// Symbols below 60 are the count itself, and 60 to 63 stand for the long stretches, so 61 means
// 256. Other lengths take several pairs, with run symbol 0 between the parts.
uint32_t CountTaken(uint32_t symbol)
{
    static constexpr uint32_t kTakes[4] = {128, 256, 512, 1024};
    return symbol < 60 ? symbol : kTakes[symbol - 60];
}

// Symbols 1 to 251 mean 3 to 253 zeros. A run of one or two has no symbol, so such zeros are coded
// as magnitudes inside a stretch.
uint32_t RunTaken(uint32_t symbol)
{
    static constexpr uint32_t kTakes[4] = {514, 1026, 2050, 3074};
    if (symbol == 0)
        return 0;
    return symbol < 252 ? symbol + 2 : kTakes[symbol - 252];
}

// After the header and the first sample, the band is a series of pairs: a stretch of coded
// samples, then a run of zeros.
bool DecodeDetailBand(plane_reader* reader, ravlo_decoded_band* band)
{
    // Comes before the flat flag, so a flat band carries a step too.
    band->Step = int32_t(reader->Bits.Get(16));
    if (DecodeFlat(reader, band))
        return true;
    uint32_t largest = reader->Bits.Get(16), step = uint32_t(band->Step);
    if (largest == 0 || largest >= 65535)
        return reader->Fail("a detail band's largest magnitude out of range");
    uint64_t reach = uint64_t(largest) * step;
    // One model for each result Context can give. Since no magnitude exceeds largest, the mean
    // there cannot exceed reach: largest 5 and step 10 give reach 50, six bits and contexts 0 to
    // 6.
    uint32_t contexts = (reach == 0 ? 0 : BitLength(reach)) + 1;
    models owned;
    uint64_t bytes = 0;
    std::vector<RangeModel*> magnitude;
    for (uint32_t k = 0; k < contexts; ++k)
        magnitude.push_back(owned.Make(largest, largest + 1, &bytes));
    RangeModel* count = owned.Make(63, 64, &bytes);
    RangeModel* run = owned.Make(255, 256, &bytes);
    uint64_t counted = (RangeModelSizeWithMap(largest, largest + 1) + 8) * contexts +
                       RangeModelSizeWithMap(63, 64) + RangeModelSizeWithMap(255, 256);
    // Rounds up to a multiple of 16, so 40 becomes 48.
    reader->CountModels(bytes, (counted + 15) & ~uint64_t{15});
    std::vector<int32_t>& s = band->Samples;
    uint64_t n = s.size();
    // No neighbours exist yet to choose a model by, so the magnitude is drawn from equally likely
    // values.
    s[0] = reader->Signed(int32_t(RangeDecodeUniform(&reader->Range, largest + 1)));
    uint64_t p = 1;
    while (p < n)
    {
        uint32_t countSymbol = 0, runSymbol = 0;
        // Both symbols precede the magnitudes of the stretch in the stream, so they are read
        // together here.
        if (!reader->Symbol(count, 6, &countSymbol) || !reader->Symbol(run, 8, &runSymbol))
            return false;
        uint64_t taken = CountTaken(countSymbol), skipped = RunTaken(runSymbol);
        // An empty pair would leave p where it is and loop for ever; the second test keeps the
        // writes to s and the skip inside the band.
        if (taken + skipped == 0 || p + taken + skipped > n)
            return reader->Fail("a stretch or run past the band");
        for (uint64_t k = 0; k < taken; ++k, ++p)
        {
            // A stretch may cross row ends, so the place is worked out anew for each sample.
            int32_t x = int32_t(p % uint64_t(band->Width)), y = int32_t(p / uint64_t(band->Width));
            int32_t value = 0;
            if (!reader->Magnitude(magnitude[Context(*band, x, y, step)], largest + 1, &value))
                return false;
            s[p] = reader->Signed(value);
        }
        p += skipped; // the samples are 0 already
    }
    return true;
}

// ---- planes ------------------------------------------------------------------------------------

void DecodeZeroRows(plane_reader* reader, int32_t rows, std::vector<uint8_t>* flags)
{
    uint32_t total = uint32_t(rows);
    // The number of zero rows comes first and sets the odds for the flags: with 16 of 64, a
    // frequency below 16 marks a row as zero.
    uint32_t zero = RangeDecodeUniform(&reader->Range, total + 1);
    flags->assign(size_t(rows), 0);
    for (int32_t y = 0; y < rows; ++y)
    {
        bool isZero = RangeDecodeFrequency(&reader->Range, total) < zero;
        // Removes the interval just decoded, [0, zero) or [zero, total), and has to use the same
        // total as the frequency call before it.
        RangeDecodeUpdate(&reader->Range, isZero ? 0 : zero, isZero ? zero : total - zero, total);
        (*flags)[size_t(y)] = isZero;
    }
}

// Bands 0 to 3 belong to level 4, 4 to 6 to level 3, and so on down to level 1. For W = 64 they
// are 4 samples wide at level 4 and 32 at level 1. The zero fill matters, as runs skip samples
// without writing them.
void SizeBands(ravlo_decoded_plane* plane, int32_t W, int32_t H)
{
    for (int32_t b = 0; b < kBands; ++b)
    {
        int32_t level = b == 0 ? 4 : 4 - (b - 1) / 3;
        ravlo_decoded_band& band = plane->Bands[b];
        band.Width = W >> level;
        band.Height = H >> level;
        band.Step = 1;
        band.Samples.assign(size_t(band.Width) * band.Height, 0);
    }
}

bool DecodePlane(const uint8_t* stream, size_t size, uint64_t* at, int32_t W, int32_t H, ravlo_decoded* out)
{
    ravlo_decoded_plane plane;
    // The subtraction cannot wrap, since *at stays within size from block to block. No message is
    // set here; RavloTestDecode adds one when Problem is empty.
    if (size - *at < 8)
        return false;
    plane.RangeBytes = ReadWord(stream + *at);
    plane.BitBytes = ReadWord(stream + *at + 4);
    // 64-bit sums keep two large 32-bit lengths from wrapping past the check against size.
    uint64_t range = *at + 8, raw = range + plane.RangeBytes, end = raw + plane.BitBytes;
    if (plane.RangeBytes % 4 != 0 || plane.BitBytes % 4 != 0 || end > size)
    {
        out->Problem = "a plane block past the stream";
        return false;
    }
    SizeBands(&plane, W, H);
    plane_reader reader = {{},
                           {stream + raw, plane.BitBytes / 4},
                           &out->Problem,
                           &out->LargestModelBytes,
                           &out->LargestCountedModelBytes};
    RangeDecoderInit(&reader.Range, stream + range, plane.RangeBytes);
    bool decoded = DecodeLowBand(&reader, &plane.Bands[0]);
    for (int32_t b = 1; decoded && b < kBands; ++b)
        decoded = DecodeDetailBand(&reader, &plane.Bands[b]);
    if (!decoded)
        return false;
    // The flags end the range-coded section, so they can be read only after all bands.
    DecodeZeroRows(&reader, H, &plane.ZeroRows);
    plane.RangeBytesRead = RangeDecoderBytesRead(&reader.Range);
    plane.BitWordsRead = reader.Bits.WordsRead;
    if (RangeDecoderOverrun(&reader.Range) != 0 || reader.Bits.Overrun)
        return reader.Fail("a plane read past its bytes");
    // Reached by whole planes alone, so a failed plane leaves neither a partial entry nor a moved
    // position.
    out->Planes.push_back(std::move(plane));
    *at = end;
    return true;
}

// ---- synthesis ---------------------------------------------------------------------------------

// The analysis the encoder runs, as lifting steps with whole-sample symmetric extension, and
// the scales that make its outputs those of the encoder's filters (low-pass summing to
// sqrt(2)); the synthesis undoes them in reverse.
constexpr double kLift[4] = {-1.586134342059924, -0.052980118572961, 0.882911075530934, 0.443506852043971};

// Steps 0 and 2 change odd samples from even ones, steps 1 and 3 the reverse. As no step reads
// what it writes, the same step with sign -1 undoes it. A missing neighbour is mirrored: with n =
// 8, sample 7 uses sample 6 twice. n must be at least 2.
void LiftStep(double* x, ptrdiff_t n, ptrdiff_t stride, int32_t step, double sign)
{
    double a = sign * kLift[step];
    if (step % 2 == 0)
        for (ptrdiff_t i = 1; i < n; i += 2)
            x[i * stride] += a * (x[(i - 1) * stride] + x[(i + 1 < n ? i + 1 : i - 1) * stride]);
    else
        for (ptrdiff_t i = 0; i < n; i += 2)
            x[i * stride] += a *
                             (x[(i > 0 ? i - 1 : i + 1) * stride] + x[(i + 1 < n ? i + 1 : i - 1) * stride]);
}

struct lifting_scales
{
    double Low, High;
};

// The scales from the response to one impulse, against the encoder's centre taps.
lifting_scales Scales()
{
    // Index 32 is even and so a low-pass place, 33 below a high-pass one; both lie too far from
    // the ends for the mirroring to affect them.
    std::vector<double> x(64, 0.0);
    x[32] = 1.0;
    for (int32_t step = 0; step < 4; ++step)
        LiftStep(x.data(), 64, 1, step, 1.0);
    std::vector<double> y(64, 0.0);
    y[33] = 1.0;
    for (int32_t step = 0; step < 4; ++step)
        LiftStep(y.data(), 64, 1, step, 1.0);
    return {(55883.0 / 65536.0) / x[32], (-51674.0 / 65536.0) / y[33]};
}

// Expects low values at even places and high values at odd ones, with n even. Unfiltered pairs
// hold a mean and a difference: low 10 and high 4 give 12 and 8.
void Synthesise(double* x, ptrdiff_t n, ptrdiff_t stride, bool filtered, const lifting_scales& scales)
{
    if (!filtered)
    {
        for (ptrdiff_t i = 0; i < n; i += 2)
        {
            double low = x[i * stride], high = x[(i + 1) * stride];
            x[i * stride] = low + high / 2;
            x[(i + 1) * stride] = low - high / 2;
        }
        return;
    }
    for (ptrdiff_t i = 0; i < n; ++i)
        x[i * stride] /= (i % 2 == 0) ? scales.Low : scales.High;
    // Last step first, each with its sign turned, after the scales are taken out.
    for (int32_t step = 3; step >= 0; --step)
        LiftStep(x, n, stride, step, -1.0);
}

// One level backwards: rows (halves interleaved again), then columns.
void InverseLevel(std::vector<double>& plane, int32_t W, int32_t H, int32_t level,
                  const lifting_scales& scales)
{
    int32_t w = W >> (level - 1), h = H >> (level - 1);
    // Rows of this level lie 2^(level-1) plane rows apart, with their samples packed at the left.
    ptrdiff_t rowStep = ptrdiff_t(W) << (level - 1);
    // A copy is needed because interleaving in place would overwrite high values before they are
    // read.
    std::vector<double> row(static_cast<size_t>(w));
    for (int32_t i = 0; i < h; ++i)
    {
        double* r = plane.data() + i * rowStep;
        for (int32_t j = 0; j < w / 2; ++j)
        {
            row[size_t(2 * j)] = r[j];
            row[size_t(2 * j + 1)] = r[w / 2 + j];
        }
        Synthesise(row.data(), w, 1, w >= 12, scales);
        std::copy(row.begin(), row.end(), r);
    }
    // Low and high rows already alternate in the plane, so columns need no copy. The two limits
    // differ: an 80 by 80 plane is 10 by 10 at level 4, where rows are paired but columns
    // filtered.
    for (int32_t x = 0; x < w; ++x)
        Synthesise(plane.data() + x, h, rowStep, h >= 10, scales);
}

double Reconstructed(int32_t sample, int32_t step, bool detail, ravlo_reconstruction reconstruction)
{
    if (!detail || sample == 0 || reconstruction == ravlo_reconstruction::TimesStep || step <= 1)
        return double(sample) * (detail ? step : 1);
    // Puts a nonzero value in the middle of its step: sample -3 with step 4 gives -14, where
    // TimesStep gives -12.
    double magnitude = (std::abs(sample) + 0.5) * step;
    return sample < 0 ? -magnitude : magnitude;
}

std::vector<double> PlaneSamples(const ravlo_decoded_plane& plane, int32_t W, int32_t H,
                                 ravlo_reconstruction reconstruction)
{
    std::vector<double> out(size_t(W) * H, 0.0);
    for (int32_t b = 0; b < kBands; ++b)
    {
        const ravlo_decoded_band& band = plane.Bands[b];
        // Kind 0 goes into the right half of the low rows, 1 into the left half of the rows
        // between and 2 into their right half. For W = 64, band 3 starts at row 8, column 4, and
        // its rows are 1024 samples apart.
        int32_t level = b == 0 ? 4 : 4 - (b - 1) / 3, kind = b == 0 ? -1 : (b - 1) % 3;
        ptrdiff_t row = kind <= 0 ? 0 : ptrdiff_t(1) << (level - 1);
        ptrdiff_t column = kind == 0 || kind == 2 ? W >> level : 0;
        ptrdiff_t stride = ptrdiff_t(W) << level;
        for (int32_t y = 0; y < band.Height; ++y)
            for (int32_t x = 0; x < band.Width; ++x)
                out[size_t(row * W + column + y * stride + x)] = Reconstructed(
                    band.Samples[size_t(y) * band.Width + x], band.Step, b != 0, reconstruction);
    }
    lifting_scales scales = Scales();
    // Coarse to fine, because the output of one level lies just where the next expects its low
    // band.
    for (int32_t level = 4; level >= 1; --level)
        InverseLevel(out, W, H, level, scales);
    return out;
}

uint8_t Clamp(long value) { return uint8_t(std::min(255L, std::max(0L, value))); }

} // namespace

ravlo_decoded RavloTestDecode(const uint8_t* stream, size_t size, int32_t width, int32_t height,
                              int32_t flags)
{
    ravlo_decoded out;
    int32_t planes = 3 + (flags & 1);
    if (int64_t(width) * height <= 256)
    {
        out.Raw = true;
        // The exact length keeps the copies below within the stream.
        if (size != size_t(planes) * width * height)
        {
            out.Problem = "plain pixels of the wrong length";
            return out;
        }
        // With three planes the fourth byte of each pixel keeps this 255.
        out.RawPixels.assign(size_t(width) * height * 4, 255);
        for (size_t i = 0; i < size_t(width) * height; ++i)
            std::memcpy(&out.RawPixels[i * 4], stream + i * planes, size_t(planes));
        out.StreamBytes = size;
        return out;
    }
    // Rounded up to a multiple of 16, so that four halvings come out even: 100 becomes 112.
    out.W = (width + 15) & ~15;
    out.H = (height + 15) & ~15;
    if (size < 4)
    {
        out.Problem = "no memory word";
        return out;
    }
    out.MemoryBytes = ReadWord(stream);
    uint64_t at = 4;
    for (int32_t p = 0; p < planes; ++p)
        if (!DecodePlane(stream, size, &at, out.W, out.H, &out))
        {
            if (out.Problem.empty())
                out.Problem = "a plane block past the stream";
            return out;
        }
    out.StreamBytes = at;
    // The planes stay in the result, but RavloTestPixels returns plain 255s for any Problem.
    if (at != size)
        out.Problem = "bytes after the last plane";
    return out;
}

std::vector<uint8_t> RavloTestPixels(const ravlo_decoded& decoded, int32_t width, int32_t height,
                                     int32_t flags, ravlo_reconstruction reconstruction)
{
    if (decoded.Raw)
        return decoded.RawPixels;
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 255);
    if (!decoded.Problem.empty())
        return pixels;
    std::vector<std::vector<double>> planes;
    for (const ravlo_decoded_plane& plane : decoded.Planes)
        planes.push_back(PlaneSamples(plane, decoded.W, decoded.H, reconstruction));
    bool transform = (flags & 2) == 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            // Planes are indexed by the padded width and pixels by the real one, which crops the
            // padding.
            size_t at = size_t(y) * decoded.W + x;
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            long c[4] = {};
            // Without the colour transform, plane values are four times the pixel values, the
            // fourth plane's too. Rounding comes first, as the transform works on integers.
            for (size_t k = 0; k < planes.size(); ++k)
                c[k] = std::lround(transform ? planes[k][at] : planes[k][at] / 4.0);
            if (transform)
            {
                // The shift rounds down, also below zero: 100, 8 and -13 give -5 >> 2 = -2, so g
                // is 102 and the pixel 110, 102, 89.
                long g = c[0] - ((c[1] + c[2]) >> 2);
                p[0] = Clamp(c[1] + g);
                p[1] = Clamp(g);
                p[2] = Clamp(c[2] + g);
            }
            else
            {
                for (int32_t k = 0; k < 3; ++k)
                    p[k] = Clamp(c[k]);
            }
            if (planes.size() == 4)
                p[3] = Clamp(c[3]);
        }
    return pixels;
}

// Both buffers hold four bytes per pixel; the fourth is left out of the error.
double RavloPsnrRGB(const uint8_t* a, const uint8_t* b, size_t pixelCount)
{
    double sum = 0.0;
    for (size_t i = 0; i < pixelCount; ++i)
        for (int32_t k = 0; k < 3; ++k)
        {
            double d = double(a[i * 4 + k]) - double(b[i * 4 + k]);
            sum += d * d;
        }
    // Equal images, and a count of zero, would divide by zero below.
    if (sum == 0.0)
        return 99.0;
    // The mean is over three channels per pixel: an error of 1 in every channel gives about 48.13.
    return 10.0 * std::log10(255.0 * 255.0 * 3.0 * double(pixelCount) / sum);
}
