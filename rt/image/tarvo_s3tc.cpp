#include "rt/image/tarvo_s3tc.h"

#include <bit>

#include "rt/base/tarvo_log.h"
#include "rt/image/tarvo_s3tc_lanes_internal.h"

namespace {

// ---- quantised colours ------------------------------------------------------------------------

// A colour in 5:6:5 units; lexicographic order on (R, G, B) is the order of its 16-bit word.
struct rgb565
{
    int32_t R, G, B;
};

constexpr int32_t kChannelMaximum[3] = {31, 63, 31};

int32_t Channel(rgb565 c, int32_t k) { return k == 0 ? c.R : (k == 1 ? c.G : c.B); }
uint16_t Word(rgb565 c) { return uint16_t(c.R << 11 | c.G << 5 | c.B); }
rgb565 FromWord(uint32_t w) { return {int32_t(w >> 11), int32_t(w >> 5 & 63), int32_t(w & 31)}; }
bool NotAbove(rgb565 a, rgb565 b) { return Word(a) <= Word(b); }

// The interpolant a third of the way from a to b (nearer a), with the encoders' rounding.
int32_t Third(int32_t a, int32_t b) { return (2 * a + b + 1) / 3; }
rgb565 Third(rgb565 a, rgb565 b) { return {Third(a.R, b.R), Third(a.G, b.G), Third(a.B, b.B)}; }
rgb565 Mid(rgb565 a, rgb565 b) { return {(a.R + b.R) >> 1, (a.G + b.G) >> 1, (a.B + b.B) >> 1}; }

int32_t Absolute(int32_t v) { return v < 0 ? -v : v; }

uint8_t Expand5(int32_t v) { return uint8_t(v << 3 | v >> 2); }
uint8_t Expand6(int32_t v) { return uint8_t(v << 2 | v >> 4); }

// ---- gathering a block ------------------------------------------------------------------------

// Pixel i = 4 * row + column, as RGBA bytes.
struct block_pixels
{
    uint8_t Rgba[16][4];
};

// The distinct quantised colours of a block in the order met, with their pixel counts. The
// measures run over the block's pixels instead, all 16 at once: a colour met by n pixels
// counts n times, which is its weight. Pixels left out are masked.
struct colour_set
{
    int32_t Count;
    rgb565 Colour[16];
    int32_t Weight[16];
    uint32_t Gathered; // bit i: pixel i is one of the colours
    lanes16 Channels[3]; // the quantised channels of each pixel
    lanes16 Mask; // 255 where gathered, 0 elsewhere
};

rgb565 Quantise(const uint8_t* rgba) { return {rgba[0] >> 3, rgba[1] >> 2, rgba[2] >> 3}; }

// Gathers the pixels whose bit is set in the mask: a colour is new at its first pixel, and
// weighs as many pixels as share its word.
void GatherColours(const block_pixels& block, uint32_t mask, colour_set* set)
{
    uint8_t values[4][16];
    uint16_t words[16];
    for (int32_t i = 0; i < 16; ++i)
    {
        rgb565 c = Quantise(block.Rgba[i]);
        values[0][i] = uint8_t(c.R);
        values[1][i] = uint8_t(c.G);
        values[2][i] = uint8_t(c.B);
        values[3][i] = mask >> i & 1 ? 255 : 0;
        words[i] = Word(c);
    }
    for (int32_t k = 0; k < 3; ++k)
        set->Channels[k] = LoadLanes(values[k]);
    set->Mask = LoadLanes(values[3]);
    set->Gathered = mask;
    set->Count = 0;
    for (uint32_t left = mask; left; left &= left - 1)
    {
        int32_t i = std::countr_zero(left);
        uint32_t same = EqualWordMask(words, words[i]) & mask;
        if (same & ((1u << i) - 1))
            continue; // met at an earlier pixel
        set->Colour[set->Count] = {values[0][i], values[1][i], values[2][i]};
        set->Weight[set->Count] = std::popcount(same);
        ++set->Count;
    }
}

// Edge pixels of a partial block repeat the image's last column or row; a side below 4 tiles.
int64_t SourceIndex(int64_t p, int32_t side)
{
    if (p < side)
        return p;
    return side < 4 ? p % side : side - 1;
}

void ReadBlock(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height, int32_t bx, int32_t by,
               block_pixels* block)
{
    for (int32_t row = 0; row < 4; ++row)
    {
        const uint8_t* line = pixels + SourceIndex(4 * int64_t(by) + row, height) * stride;
        for (int32_t column = 0; column < 4; ++column)
        {
            const uint8_t* p = line + SourceIndex(4 * int64_t(bx) + column, width) * 4;
            uint8_t* q = block->Rgba[4 * row + column];
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
            q[3] = p[3];
        }
    }
}

// ---- palettes and their errors ----------------------------------------------------------------

struct palette
{
    int32_t Count; // 4, or 3 for the 3-colour form
    rgb565 Entry[4];
};

// Colour0 = b (the greater), colour1 = a: entries b, a, the third nearer b, the third nearer a.
palette FourColourPalette(rgb565 a, rgb565 b) { return {4, {b, a, Third(b, a), Third(a, b)}}; }
palette ThreeColourPalette(rgb565 a, rgb565 b) { return {3, {a, b, Mid(a, b), {}}}; }

// The weighted sum over the distinct colours of the distance to the nearest entry. It is
// always summed whole: a candidate only counts when it is below the best so far, which the
// whole sum decides as well as one cut short at that threshold.
uint32_t PaletteError(const colour_set& set, const palette& p)
{
    lanes16 nearest = BroadcastLane(255);
    for (int32_t e = 0; e < p.Count; ++e)
    {
        lanes16 d = AbsoluteDifferenceLanes(set.Channels[0], BroadcastLane(p.Entry[e].R));
        d = AddLanes(d, AbsoluteDifferenceLanes(set.Channels[1], BroadcastLane(p.Entry[e].G)));
        d = AddLanes(d, AbsoluteDifferenceLanes(set.Channels[2], BroadcastLane(p.Entry[e].B)));
        nearest = MinLanes(nearest, d);
    }
    return LaneSum(AndLanes(nearest, set.Mask));
}

// ---- the general endpoint search --------------------------------------------------------------

struct channel_pair
{
    int32_t Low, High;
};

// The cost of a channel's values between endpoints e0 < e1 with the interpolants i1 (nearer
// e0) and i2: the distance to the nearer interpolant, or outside them to the nearer of
// interpolant and endpoint; since e0 <= i1 <= i2 <= e1 that is the distance to the nearest of
// the four.
uint32_t ChannelCost(const colour_set& set, int32_t k, int32_t e0, int32_t e1)
{
    const lanes16& x = set.Channels[k];
    lanes16 d = MinLanes(AbsoluteDifferenceLanes(x, BroadcastLane(e0)),
                         AbsoluteDifferenceLanes(x, BroadcastLane(e1)));
    d = MinLanes(d, AbsoluteDifferenceLanes(x, BroadcastLane(Third(e0, e1))));
    d = MinLanes(d, AbsoluteDifferenceLanes(x, BroadcastLane(Third(e1, e0))));
    return LaneSum(AndLanes(d, set.Mask));
}

channel_pair ChannelCandidates(const colour_set& set, int32_t k)
{
    const int32_t maximum = kChannelMaximum[k];
    int32_t lo = Channel(set.Colour[0], k), hi = lo;
    for (int32_t i = 1; i < set.Count; ++i)
    {
        int32_t v = Channel(set.Colour[i], k);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    if (hi - lo < 2)
        return {lo, hi};
    if (hi - lo == 2)
    {
        if (lo < maximum - 3)
            hi = lo + 3;
        else
        {
            lo = maximum - 3;
            hi = maximum;
        }
    }
    const int32_t c[4] = {lo, lo + 1, hi - 1, hi};
    static constexpr int32_t kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    channel_pair best = {c[0], c[1]};
    uint32_t bestCost = UINT32_MAX;
    for (const auto& pair : kPairs)
    {
        uint32_t cost = ChannelCost(set, k, c[pair[0]], c[pair[1]]);
        if (cost < bestCost)
        {
            bestCost = cost;
            best = {c[pair[0]], c[pair[1]]};
            if (cost == 0)
                break;
        }
    }
    return best;
}

struct endpoints
{
    rgb565 A, B; // A <= B
    uint32_t Error;
};

enum palette_form
{
    FourColours,
    ThreeColours,
};

// One channel's palette entries for endpoint values a <= b, in the entries' order.
void ChannelEntries(palette_form form, int32_t a, int32_t b, int32_t (&entries)[4])
{
    if (form == FourColours)
    {
        entries[0] = b;
        entries[1] = a;
        entries[2] = Third(b, a);
        entries[3] = Third(a, b);
        return;
    }
    entries[0] = a;
    entries[1] = b;
    entries[2] = (a + b) >> 1;
    entries[3] = a; // a repeat, so that four entries are always measured
}

// Each channel's distances to its entries for the four picks of (a, b) from its candidates,
// computed once: a combination of the three channels then only adds them up.
struct channel_distances
{
    lanes16 ToEntry[3][4][4]; // channel, pick (bit 0 a, bit 1 b), entry
};

void FillChannelDistances(const colour_set& set, const channel_pair (&c)[3], palette_form form,
                          channel_distances* out)
{
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t pick = 0; pick < 4; ++pick)
        {
            int32_t entries[4];
            ChannelEntries(form, pick & 1 ? c[k].High : c[k].Low, pick & 2 ? c[k].High : c[k].Low, entries);
            for (int32_t e = 0; e < 4; ++e)
                out->ToEntry[k][pick][e] = AbsoluteDifferenceLanes(set.Channels[k],
                                                                   BroadcastLane(entries[e]));
        }
}

int32_t Pick(channel_pair pair, uint32_t high) { return high ? pair.High : pair.Low; }

// The 64 combinations of each channel's two candidates for a and b, in the order where bit 0
// of n picks a's red, bit 1 b's red, then green and blue likewise; tried when a <= b, a later
// one replacing the best only when strictly better.
endpoints SearchEndpoints(const colour_set& set, palette_form form)
{
    const channel_pair c[3] = {ChannelCandidates(set, 0), ChannelCandidates(set, 1),
                               ChannelCandidates(set, 2)};
    channel_distances distances;
    FillChannelDistances(set, c, form, &distances);
    // A bit that picks between equal candidates repeats an earlier combination.
    uint32_t repeats = 0;
    for (int32_t k = 0; k < 3; ++k)
        if (c[k].Low == c[k].High)
            repeats |= 3u << (2 * k);
    endpoints best = {{}, {}, UINT32_MAX};
    for (uint32_t n = 0; n < 64; ++n)
    {
        if (n & repeats)
            continue;
        rgb565 a = {Pick(c[0], n & 1), Pick(c[1], n >> 2 & 1), Pick(c[2], n >> 4 & 1)};
        rgb565 b = {Pick(c[0], n >> 1 & 1), Pick(c[1], n >> 3 & 1), Pick(c[2], n >> 5 & 1)};
        if (!NotAbove(a, b))
            continue;
        const lanes16(&r)[4] = distances.ToEntry[0][n & 3];
        const lanes16(&g)[4] = distances.ToEntry[1][n >> 2 & 3];
        const lanes16(&bl)[4] = distances.ToEntry[2][n >> 4 & 3];
        lanes16 nearest = AddLanes(AddLanes(r[0], g[0]), bl[0]);
        for (int32_t e = 1; e < 4; ++e)
            nearest = MinLanes(nearest, AddLanes(AddLanes(r[e], g[e]), bl[e]));
        uint32_t error = LaneSum(AndLanes(nearest, set.Mask));
        if (error < best.Error)
        {
            best = {a, b, error};
            if (error == 0)
                break;
        }
    }
    return best;
}

// ---- exact fits of three and four colours -----------------------------------------------------

bool FitsExactly(const colour_set& set, rgb565 a, rgb565 b)
{
    return NotAbove(a, b) && PaletteError(set, FourColourPalette(a, b)) == 0;
}

// The channel value e near e0 for which fits(e) holds: e0, then e0 - 1, then e0 + 1; if none,
// max(e0, 0). Values below 0 are never taken.
template <typename Fits>
int32_t SolveEndpoint(int32_t e0, int32_t maximum, Fits fits)
{
    if (e0 >= 0 && fits(e0))
        return e0;
    if (e0 > 0 && fits(e0 - 1))
        return e0 - 1;
    if (e0 + 1 >= 0 && e0 + 1 <= maximum && fits(e0 + 1))
        return e0 + 1;
    return e0 > 0 ? e0 : 0;
}

bool WithinChannels(rgb565 c, int32_t below)
{
    return c.R >= 0 && c.G >= 0 && c.B >= 0 && c.R <= kChannelMaximum[0] - below &&
           c.G <= kChannelMaximum[1] - below && c.B <= kChannelMaximum[2] - below;
}

// a = ci and b = e with the interpolants cj (nearer b) and ck (nearer a).
bool FitFromLower(const colour_set& set, rgb565 ci, rgb565 cj, rgb565 ck, endpoints* out)
{
    int32_t e[3];
    for (int32_t k = 0; k < 3; ++k)
    {
        int32_t i = Channel(ci, k), j = Channel(cj, k), kk = Channel(ck, k);
        e[k] = SolveEndpoint((3 * j - i - 1) / 2, kChannelMaximum[k],
                             [&](int32_t v) { return Third(i, v) == kk && Third(v, i) == j; });
    }
    rgb565 b = {e[0], e[1], e[2]};
    if (!WithinChannels(b, 1) || !FitsExactly(set, ci, b))
        return false;
    *out = {ci, b, 0};
    return true;
}

// a = e and b = cj with the interpolants ci (nearer a) and ck (nearer b).
bool FitFromUpper(const colour_set& set, rgb565 ci, rgb565 cj, rgb565 ck, endpoints* out)
{
    int32_t e[3];
    for (int32_t k = 0; k < 3; ++k)
    {
        int32_t i = Channel(ci, k), j = Channel(cj, k), kk = Channel(ck, k);
        e[k] = SolveEndpoint((3 * i - j - 1) / 2, kChannelMaximum[k],
                             [&](int32_t v) { return Third(v, j) == i && Third(j, v) == kk; });
    }
    rgb565 a = {e[0], e[1], e[2]};
    if (!WithinChannels(cj, 1) || !WithinChannels(a, 0) || !FitsExactly(set, a, cj))
        return false;
    *out = {a, cj, 0};
    return true;
}

bool FitThreeColours(const colour_set& set, endpoints* out)
{
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j)
        {
            int32_t k = (i == j) ? (i == 2 ? 1 : 2) : 3 - i - j;
            rgb565 ci = set.Colour[i], cj = set.Colour[j], ck = set.Colour[k];
            if (FitsExactly(set, ci, cj))
            {
                *out = {ci, cj, 0};
                return true;
            }
            if (FitFromLower(set, ci, cj, ck, out) || FitFromUpper(set, ci, cj, ck, out))
                return true;
        }
    return false;
}

bool FitFourColours(const colour_set& set, endpoints* out)
{
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j)
            if (FitsExactly(set, set.Colour[i], set.Colour[j]))
            {
                *out = {set.Colour[i], set.Colour[j], 0};
                return true;
            }
    return false;
}

// ---- colour blocks ----------------------------------------------------------------------------

struct colour_block
{
    uint16_t Colour0, Colour1;
    uint32_t Indices; // pixel i at bit 2i
};

// The same index for every pixel of the mask.
uint32_t UniformIndices(uint32_t mask, uint32_t index)
{
    uint32_t indices = 0;
    for (int32_t i = 0; i < 16; ++i)
        if (mask >> i & 1)
            indices |= index << (2 * i);
    return indices;
}

// Each pixel's nearest entry, ties to the lower index, for all pixels at once.
lanes16 NearestEntries(const colour_set& set, const palette& p)
{
    lanes16 best = BroadcastLane(255), index = BroadcastLane(0);
    for (int32_t e = 0; e < p.Count; ++e)
    {
        lanes16 d = AbsoluteDifferenceLanes(set.Channels[0], BroadcastLane(p.Entry[e].R));
        d = AddLanes(d, AbsoluteDifferenceLanes(set.Channels[1], BroadcastLane(p.Entry[e].G)));
        d = AddLanes(d, AbsoluteDifferenceLanes(set.Channels[2], BroadcastLane(p.Entry[e].B)));
        index = SelectWhereLess(d, best, BroadcastLane(e), index);
        best = MinLanes(best, d);
    }
    return index;
}

// The gathered pixels' entries added to indices.
uint32_t IndicesOf(const colour_set& set, const palette& p, uint32_t indices)
{
    uint8_t entryOf[16];
    StoreLanes(NearestEntries(set, p), entryOf);
    for (int32_t i = 0; i < 16; ++i)
        if (set.Gathered >> i & 1)
            indices |= uint32_t(entryOf[i]) << (2 * i);
    return indices;
}

uint32_t EncodeFourColourBlock(const colour_set& set, colour_block* out)
{
    if (set.Count == 1)
    {
        uint16_t word = Word(set.Colour[0]);
        // Black as colour1 of a block whose colour0 is above it, so that it stays 4-colour.
        *out = word == 0 ? colour_block{0xFFFF, 0, UniformIndices(0xFFFF, 1)} : colour_block{word, 0, 0};
        return 0;
    }
    if (set.Count == 2)
    {
        bool firstGreater = Word(set.Colour[0]) > Word(set.Colour[1]);
        rgb565 greater = set.Colour[firstGreater ? 0 : 1], smaller = set.Colour[firstGreater ? 1 : 0];
        palette two = {2, {greater, smaller, {}, {}}};
        *out = {Word(greater), Word(smaller), IndicesOf(set, two, 0)};
        return 0;
    }
    endpoints found = {};
    bool exact = (set.Count == 3 && FitThreeColours(set, &found)) ||
                 (set.Count == 4 && FitFourColours(set, &found));
    if (!exact)
        found = SearchEndpoints(set, FourColours);
    *out = {Word(found.B), Word(found.A), IndicesOf(set, FourColourPalette(found.A, found.B), 0)};
    return found.Error;
}

// Transparent pixels take index 3 of a block whose colour0 is not above colour1.
uint32_t EncodeThreeColourBlock(const colour_set& set, uint32_t transparent, colour_block* out)
{
    uint32_t indices = UniformIndices(transparent, 3);
    if (set.Count == 0)
    {
        *out = {0, 0xFFFF, indices};
        return 0;
    }
    if (set.Count == 1)
    {
        uint16_t word = Word(set.Colour[0]);
        // Black is colour0 itself; any other colour is colour1, above the black colour0.
        *out = word == 0 ? colour_block{0, 0xFFFF, indices}
                         : colour_block{0, word, indices | UniformIndices(~transparent & 0xFFFF, 1)};
        return 0;
    }
    if (set.Count == 2)
    {
        bool firstSmaller = Word(set.Colour[0]) < Word(set.Colour[1]);
        rgb565 smaller = set.Colour[firstSmaller ? 0 : 1], greater = set.Colour[firstSmaller ? 1 : 0];
        palette two = {2, {smaller, greater, {}, {}}};
        *out = {Word(smaller), Word(greater), IndicesOf(set, two, indices)};
        return 0;
    }
    endpoints found = SearchEndpoints(set, ThreeColours);
    *out = {Word(found.A), Word(found.B), IndicesOf(set, ThreeColourPalette(found.A, found.B), indices)};
    return found.Error;
}

void WriteColourBlock(const colour_block& block, uint8_t* out)
{
    out[0] = uint8_t(block.Colour0);
    out[1] = uint8_t(block.Colour0 >> 8);
    out[2] = uint8_t(block.Colour1);
    out[3] = uint8_t(block.Colour1 >> 8);
    for (int32_t i = 0; i < 4; ++i)
        out[4 + i] = uint8_t(block.Indices >> (8 * i));
}

uint32_t EncodeDXT1Block(const block_pixels& block, uint8_t* out)
{
    colour_set set;
    GatherColours(block, 0xFFFF, &set);
    colour_block colours;
    uint32_t error = EncodeFourColourBlock(set, &colours);
    WriteColourBlock(colours, out);
    return error;
}

// Opaque pixels (alpha 128 and above) decode with alpha 255, transparent ones with alpha 0;
// the error counts what that loses.
uint32_t EncodeDXT1AlphaBlock(const block_pixels& block, uint8_t* out)
{
    uint32_t opaque = 0, alphaError = 0;
    for (int32_t i = 0; i < 16; ++i)
    {
        uint32_t alpha = block.Rgba[i][3];
        if (alpha >= 128)
            opaque |= 1u << i;
        alphaError += alpha >= 128 ? 255 - alpha : alpha;
    }
    colour_set set;
    GatherColours(block, opaque, &set);
    colour_block colours;
    uint32_t error = opaque == 0xFFFF ? EncodeFourColourBlock(set, &colours)
                                      : EncodeThreeColourBlock(set, ~opaque & 0xFFFF, &colours);
    WriteColourBlock(colours, out);
    return error + alphaError;
}

// ---- alpha halves -----------------------------------------------------------------------------

uint32_t EncodeExplicitAlpha(const block_pixels& block, uint8_t* out)
{
    uint32_t error = 0;
    for (int32_t i = 0; i < 8; ++i)
        out[i] = 0;
    for (int32_t i = 0; i < 16; ++i)
    {
        int32_t alpha = block.Rgba[i][3];
        out[i / 2] |= uint8_t((alpha >> 4) << (4 * (i & 1)));
        error += uint32_t(Absolute(alpha - 17 * (alpha >> 4)));
    }
    return error;
}

// The eight alphas an interpolated alpha half decodes to, in the decoder's index order.
struct alpha_palette
{
    int32_t Value[8];
};

alpha_palette AlphaPalette(int32_t a0, int32_t a1)
{
    alpha_palette p = {{a0, a1, 0, 0, 0, 0, 0, 0}};
    if (a0 > a1)
        for (int32_t k = 1; k <= 6; ++k)
            p.Value[1 + k] = ((7 - k) * a0 + k * a1) / 7;
    else
    {
        for (int32_t k = 1; k <= 4; ++k)
            p.Value[1 + k] = ((5 - k) * a0 + k * a1) / 5;
        p.Value[6] = 0;
        p.Value[7] = 255;
    }
    return p;
}

struct alpha_values
{
    int32_t Count; // distinct values, in the order met
    int32_t Value[16];
    int32_t Min, Max, MinAbove1, MaxBelow254;
};

alpha_values GatherAlphas(const block_pixels& block)
{
    alpha_values v = {0, {}, 255, 0, 256, -1};
    for (int32_t i = 0; i < 16; ++i)
    {
        int32_t a = block.Rgba[i][3];
        int32_t k = 0;
        while (k < v.Count && v.Value[k] != a)
            ++k;
        if (k == v.Count)
            v.Value[v.Count++] = a;
        v.Min = a < v.Min ? a : v.Min;
        v.Max = a > v.Max ? a : v.Max;
        if (a > 1 && a < v.MinAbove1)
            v.MinAbove1 = a;
        if (a < 254 && a > v.MaxBelow254)
            v.MaxBelow254 = a;
    }
    return v;
}

int32_t AlphaDistance(const alpha_palette& p, int32_t a)
{
    int32_t best = 256;
    for (int32_t e = 0; e < 8; ++e)
    {
        int32_t d = Absolute(p.Value[e] - a);
        best = d < best ? d : best;
    }
    return best;
}

// Summed over the distinct values, not weighted by their pixels; stops at the threshold.
uint32_t AlphaError(const alpha_values& v, const alpha_palette& p, uint32_t threshold)
{
    uint32_t sum = 0;
    for (int32_t k = 0; k < v.Count && sum < threshold; ++k)
        sum += uint32_t(AlphaDistance(p, v.Value[k]));
    return sum;
}

struct alpha_endpoints
{
    int32_t Alpha0, Alpha1;
    uint32_t Error;
};

void TryAlphaEndpoints(const alpha_values& v, int32_t a0, int32_t a1, alpha_endpoints* best)
{
    uint32_t error = AlphaError(v, AlphaPalette(a0, a1), best->Error);
    if (error < best->Error)
        *best = {a0, a1, error};
}

// Eight levels (alpha0 > alpha1): lo just around the minimum, hi in steps of 4 up to the first
// past the maximum; then six levels with 0 and 255 (alpha0 < alpha1) around the values that
// are neither.
alpha_endpoints SearchAlphaEndpoints(const alpha_values& v)
{
    alpha_endpoints best = {0, 0, UINT32_MAX};
    int32_t firstLo = v.Min > 0 ? v.Min - 1 : 0, lastLo = v.Min + 1 < 255 ? v.Min + 1 : 255;
    for (int32_t lo = firstLo; lo <= lastLo && best.Error; ++lo)
        for (int32_t hi = lo + 4; best.Error; hi += 4)
        {
            TryAlphaEndpoints(v, hi < 255 ? hi : 255, lo, &best);
            if (hi > v.Max)
                break;
        }
    if (best.Error == 0 || v.MinAbove1 >= v.MaxBelow254)
        return best;
    lastLo = v.MinAbove1 + 1 < 255 ? v.MinAbove1 + 1 : 255;
    for (int32_t lo = v.MinAbove1 - 1; lo <= lastLo; ++lo)
        for (int32_t hi = lo + 4; hi <= v.MaxBelow254; hi += 4)
            TryAlphaEndpoints(v, lo, hi, &best);
    return best;
}

// The nearest entry, between two at equal distance the one of smaller value.
int32_t NearestAlphaEntry(const alpha_palette& p, int32_t a)
{
    int32_t best = 0;
    for (int32_t e = 1; e < 8; ++e)
    {
        int32_t d = Absolute(p.Value[e] - a), bestDistance = Absolute(p.Value[best] - a);
        if (d < bestDistance || (d == bestDistance && p.Value[e] < p.Value[best]))
            best = e;
    }
    return best;
}

void WriteAlphaBlock(const block_pixels& block, int32_t a0, int32_t a1, uint8_t* out)
{
    alpha_palette p = AlphaPalette(a0, a1);
    out[0] = uint8_t(a0);
    out[1] = uint8_t(a1);
    uint64_t indices = 0;
    for (int32_t i = 0; i < 16; ++i)
        indices |= uint64_t(NearestAlphaEntry(p, block.Rgba[i][3])) << (3 * i);
    for (int32_t i = 0; i < 6; ++i)
        out[2 + i] = uint8_t(indices >> (8 * i));
}

uint32_t EncodeInterpolatedAlpha(const block_pixels& block, uint8_t* out)
{
    alpha_values v = GatherAlphas(block);
    alpha_endpoints chosen = {v.Value[0], 0, 0};
    if (v.Count == 2)
        chosen = {v.Value[0], v.Value[1], 0};
    else if (v.Count > 2)
        chosen = SearchAlphaEndpoints(v);
    WriteAlphaBlock(block, chosen.Alpha0, chosen.Alpha1, out);
    return chosen.Error;
}

uint32_t EncodeDXT3Block(const block_pixels& block, uint8_t* out)
{
    return EncodeExplicitAlpha(block, out) + EncodeDXT1Block(block, out + 8);
}

uint32_t EncodeDXT5Block(const block_pixels& block, uint8_t* out)
{
    return EncodeInterpolatedAlpha(block, out) + EncodeDXT1Block(block, out + 8);
}

// ---- whole images -----------------------------------------------------------------------------

bool ImageArgumentsValid(const void* blocks, const void* pixels, int32_t width, int32_t height)
{
    if (blocks && pixels && width >= 1 && height >= 1)
        return true;
    TARVO_LOG_PARAMETER_CHECK(LogCategoryTextures);
    return false;
}

int32_t BlocksAcross(int32_t side) { return int32_t((int64_t(side) + 3) / 4); }

template <typename EncodeBlock>
uint64_t EncodeImage(void* blocks, const void* pixels, int32_t stride, int32_t width, int32_t height,
                     int32_t blockBytes, EncodeBlock encode)
{
    uint8_t* out = static_cast<uint8_t*>(blocks);
    uint64_t error = 0;
    block_pixels block;
    for (int32_t by = 0; by < BlocksAcross(height); ++by)
        for (int32_t bx = 0; bx < BlocksAcross(width); ++bx, out += blockBytes)
        {
            ReadBlock(static_cast<const uint8_t*>(pixels), stride, width, height, bx, by, &block);
            error += encode(block, out);
        }
    return error;
}

// ---- decoding ---------------------------------------------------------------------------------

// Decoded pixels of one block as BGRA bytes.
struct decoded_block
{
    uint8_t Bgra[16][4];
};

struct bgra
{
    uint8_t Byte[4];
};

bgra Expanded(rgb565 c, uint8_t alpha) { return {{Expand5(c.B), Expand6(c.G), Expand5(c.R), alpha}}; }

uint32_t ReadWord16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t ReadWord32(const uint8_t* p) { return ReadWord16(p) | ReadWord16(p + 2) << 16; }

void PlaceColours(const bgra (&palette)[4], uint32_t indices, decoded_block* out)
{
    for (int32_t i = 0; i < 16; ++i)
    {
        const bgra& c = palette[indices >> (2 * i) & 3];
        for (int32_t k = 0; k < 4; ++k)
            out->Bgra[i][k] = c.Byte[k];
    }
}

// Interpolated on the 5- and 6-bit values, with the encoders' rounding: entry 2 is the third
// nearer colour0. A block whose colour0 is not above colour1 has three colours and transparent
// black.
void DecodeDXT1Block(const uint8_t* block, decoded_block* out)
{
    uint32_t w0 = ReadWord16(block), w1 = ReadWord16(block + 2);
    rgb565 c0 = FromWord(w0), c1 = FromWord(w1);
    bgra palette[4] = {Expanded(c0, 255), Expanded(c1, 255), {}, {}};
    if (w0 > w1)
    {
        palette[2] = Expanded(Third(c0, c1), 255);
        palette[3] = Expanded(Third(c1, c0), 255);
    }
    else
        palette[2] = Expanded(Mid(c0, c1), 255);
    PlaceColours(palette, ReadWord32(block + 4), out);
}

// Colour blocks that carry an alpha half always have four colours, interpolated on the
// expanded 8-bit values.
void DecodeFourColourBlock(const uint8_t* block, decoded_block* out)
{
    bgra e0 = Expanded(FromWord(ReadWord16(block)), 255), e1 = Expanded(FromWord(ReadWord16(block + 2)), 255);
    bgra palette[4] = {e0, e1, e0, e1};
    for (int32_t k = 0; k < 3; ++k)
    {
        palette[2].Byte[k] = uint8_t((2 * e0.Byte[k] + e1.Byte[k]) / 3);
        palette[3].Byte[k] = uint8_t((e0.Byte[k] + 2 * e1.Byte[k]) / 3);
    }
    PlaceColours(palette, ReadWord32(block + 4), out);
}

void DecodeDXT3Block(const uint8_t* block, decoded_block* out)
{
    DecodeFourColourBlock(block + 8, out);
    for (int32_t i = 0; i < 16; ++i)
        out->Bgra[i][3] = uint8_t(17 * (block[i / 2] >> (4 * (i & 1)) & 15));
}

void DecodeDXT5Block(const uint8_t* block, decoded_block* out)
{
    DecodeFourColourBlock(block + 8, out);
    alpha_palette p = AlphaPalette(block[0], block[1]);
    uint64_t indices = 0;
    for (int32_t i = 0; i < 6; ++i)
        indices |= uint64_t(block[2 + i]) << (8 * i);
    for (int32_t i = 0; i < 16; ++i)
        out->Bgra[i][3] = uint8_t(p.Value[indices >> (3 * i) & 7]);
}

// Blocks in row-major order; the pixels of partial blocks that lie outside are dropped.
void DecodeImage(void* pixels, const void* blocks, int32_t width, int32_t height, int32_t blockBytes,
                 void (*decode)(const uint8_t*, decoded_block*))
{
    if (!ImageArgumentsValid(blocks, pixels, width, height))
        return;
    const uint8_t* in = static_cast<const uint8_t*>(blocks);
    uint8_t* image = static_cast<uint8_t*>(pixels);
    decoded_block block;
    for (int32_t by = 0; by < BlocksAcross(height); ++by)
        for (int32_t bx = 0; bx < BlocksAcross(width); ++bx, in += blockBytes)
        {
            decode(in, &block);
            int64_t top = 4 * int64_t(by), left = 4 * int64_t(bx);
            for (int32_t row = 0; row < 4 && top + row < height; ++row)
                for (int32_t column = 0; column < 4 && left + column < width; ++column)
                {
                    uint8_t* p = image + ((top + row) * width + left + column) * 4;
                    for (int32_t k = 0; k < 4; ++k)
                        p[k] = block.Bgra[4 * row + column][k];
                }
        }
}

} // namespace

const char* S3TCFormatLabel(int32_t format)
{
    switch (format)
    {
    case S3TCFormatDXT1:
        return "S3TC RGB555 (DXT1)";
    case S3TCFormatDXT1Alpha:
        return "S3TC RGBA5551 (DXT1 with alpha)";
    case S3TCFormatDXT3:
        return "S3TC RGBA8888, mapped alpha (DXT2/3)";
    case S3TCFormatDXT5:
        return "S3TC RGBA8888, interpolated alpha (DXT4/5)";
    default:
        return nullptr;
    }
}

const pixel_layout* S3TCFormatPixelLayout(int32_t format)
{
    if (format == S3TCFormatDXT1)
        return &PixelLayoutBGR565;
    if (format == S3TCFormatDXT1Alpha)
        return &PixelLayoutBGRA5551;
    return &ByteOrderBGRA;
}

int64_t S3TCPaddedSide(int32_t side)
{
    int64_t padded = (int64_t(side) + 3) / 4 * 4;
    return padded > 4 ? padded : 4;
}

uint64_t EncodeDXT1Image(void* blocks, const void* pixels, int32_t stride, int32_t width, int32_t height)
{
    if (!ImageArgumentsValid(blocks, pixels, width, height))
        return 0;
    return EncodeImage(blocks, pixels, stride, width, height, 8, EncodeDXT1Block);
}

uint64_t EncodeDXT1AlphaImage(void* blocks, const void* pixels, int32_t stride, int32_t width, int32_t height)
{
    if (!ImageArgumentsValid(blocks, pixels, width, height))
        return 0;
    return EncodeImage(blocks, pixels, stride, width, height, 8, EncodeDXT1AlphaBlock);
}

uint64_t EncodeDXT3Image(void* blocks, const void* pixels, int32_t stride, int32_t width, int32_t height)
{
    if (!ImageArgumentsValid(blocks, pixels, width, height))
        return 0;
    return EncodeImage(blocks, pixels, stride, width, height, 16, EncodeDXT3Block);
}

uint64_t EncodeDXT5Image(void* blocks, const void* pixels, int32_t stride, int32_t width, int32_t height)
{
    if (!ImageArgumentsValid(blocks, pixels, width, height))
        return 0;
    return EncodeImage(blocks, pixels, stride, width, height, 16, EncodeDXT5Block);
}

// The explicit-alpha error is a sum over pixels, the interpolated one a sum over each block's
// distinct values; they are compared as they are, ties going to interpolated alpha.
uint64_t EncodeS3TCAutoAlphaImage(void* blocks, const void* pixels, int32_t stride, int32_t width,
                                  int32_t height, int32_t* format)
{
    if (!ImageArgumentsValid(blocks, pixels, width, height))
        return 0;
    uint64_t explicitError = 0, colourError = 0;
    EncodeImage(blocks, pixels, stride, width, height, 16, [&](const block_pixels& block, uint8_t* out) {
        explicitError += EncodeExplicitAlpha(block, out);
        colourError += EncodeDXT1Block(block, out + 8);
        return 0u;
    });
    if (format)
        *format = S3TCFormatDXT3;
    if (explicitError == 0)
        return colourError;
    uint64_t interpolatedError = EncodeImage(blocks, pixels, stride, width, height, 16,
                                             EncodeInterpolatedAlpha);
    if (interpolatedError > explicitError)
    {
        EncodeImage(blocks, pixels, stride, width, height, 16, EncodeExplicitAlpha);
        return explicitError + colourError;
    }
    if (format)
        *format = S3TCFormatDXT5;
    return interpolatedError + colourError;
}

void DecodeDXT1Image(void* pixels, const void* blocks, int32_t width, int32_t height)
{
    DecodeImage(pixels, blocks, width, height, 8, DecodeDXT1Block);
}

void DecodeDXT3Image(void* pixels, const void* blocks, int32_t width, int32_t height)
{
    DecodeImage(pixels, blocks, width, height, 16, DecodeDXT3Block);
}

void DecodeDXT5Image(void* pixels, const void* blocks, int32_t width, int32_t height)
{
    DecodeImage(pixels, blocks, width, height, 16, DecodeDXT5Block);
}
