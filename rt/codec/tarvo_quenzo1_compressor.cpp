// The Quenzo1 match finder and encoder. Matches come from a hash chain of 4-byte keys walked to a
// bounded depth, the newest place of each 3-byte key and of each 2-byte key at even and at odd
// positions, and the distances the stream used last; the choice between literal and match, and among matches, is made on estimated bits
// per byte from the live model statistics, in fixed point, so that every build chooses alike.
// Each position costs a bounded amount of work however long the window or the data's runs.
#include <cstring>
#include <limits>

#include "rt/base/tarvo_assert.h"
#include "rt/codec/tarvo_lz_section_internal.h"
#include "rt/base/tarvo_memory_operations.h"
#include "rt/codec/tarvo_quenzo1.h"
#include "rt/codec/tarvo_quenzo1_format_internal.h"
#include "rt/codec/tarvo_range_coder_internal.h"
#include "rt/codec/tarvo_range_model_internal.h"

using namespace quenzo1;

namespace {

// Distances reach back 2^18 - 1 bytes: the chain holds one link per position modulo 2^18, and a
// link is kept until the position 2^18 later takes its place. (The format allows one more.)
constexpr uint32_t kChainBits = 18;
constexpr uint32_t kHash8Bits = 16;
constexpr uint32_t kHash4Bits = 17;
constexpr uint32_t kHash3Bits = 17;
// The newest place of each 2-byte key is kept apart for even and odd positions: in data of
// 16-bit values the match at an even distance is the one worth its offset.
constexpr uint32_t kHash2Phases = 2;
constexpr uint32_t kHash2Entries = kHash2Phases << 16;
// How far the chains are walked: deep enough that the choice by price sees the candidates that
// matter, short enough that data where one value recurs everywhere costs no more. Long matches
// come from the 8-byte chain, whose keys are rarer; the 4-byte chain finds the shorter ones.
constexpr uint32_t kLongChainDepth = 256;
constexpr uint32_t kChainDepth = 28;
// A match this long is taken without walking further: longer ones gain little.
constexpr uint32_t kNiceLength = 40;
constexpr uint32_t kRecentDistances = 4;
constexpr uint32_t kMaxMatch = 512;
// Prices are in 1/256 bit.
constexpr uint32_t kPriceShift = 8;
constexpr uint32_t kNoPrice = 0x3FFFFFFF;

struct Match
{
    uint32_t Length; // class length: 2 to 61, 128, 192, 256 or 512; below 2 no match
    uint32_t Source;
    uint32_t Symbol;
    uint32_t Bits; // the whole match's price; a literal's when Length is below 2
};

} // namespace

struct Quenzo1Engine
{
    RangeModel* Literal[kLiteralContexts];
    RangeModel* Length[kLengthModels];
    RangeModel* Low;
    RangeModel* High;
    RangeModel* Middle[kMiddleModels];
    uint32_t Window;
    uint32_t Position;
    uint32_t LengthContext;
    uint32_t HighCount;
    uint32_t MiddleCount;
    uint32_t* Head8; // newest position + 1 of each 8-byte hash, 0 for none
    uint32_t* Head4;
    uint32_t* Head3;
    uint32_t* Head2; // by the 2-byte key and the position's parity
    uint32_t* Chain; // the previous position + 1 of the same 4-byte hash, per position modulo ChainMask + 1
    uint32_t* LongChain; // the same for the 8-byte hash
    uint32_t ChainMask;
    uint32_t Recent[kRecentDistances]; // distances of the last matches, newest first
    uint32_t CachedPosition;
    Match Cached;
    const uint8_t* Data;
    uint32_t Size;
    uint32_t ContextBase; // the stream's offset in the section, modulo 4
};

struct Quenzo1Compressor
{
    uint32_t StreamCount;
    uint32_t StreamsDone;
    uint32_t* Headers; // the start of Output, where the stream headers go
    uint16_t* ScratchMap;
    Quenzo1Engine* Engine;
    uint8_t* Output;
    RangeEncoder Encoder; // starts after the headers
    uint64_t TotalBytes; // uncompressed bytes the block was laid out for
    uint64_t BytesDone; // offset in the section of the next stream's first byte
    uint64_t OutputCapacity;
};

namespace {

// ---- block layout -------------------------------------------------------------------------

constexpr uint32_t kLiteralLargest = 255;
constexpr uint32_t kLengthLargest = 64;
constexpr uint32_t kMapEntries = 256;

struct Layout
{
    uint64_t ScratchMap, Engine, Models, Head8, Head4, Head3, Head2, Chain, LongChain, Output, Total;
    uint32_t ChainEntries;
};

uint64_t Align8(uint64_t bytes) { return (bytes + 7) & ~uint64_t{7}; }

uint64_t ModelBytes()
{
    uint64_t bytes = kLiteralContexts * RangeModelSizeWithMap(kLiteralLargest, 256);
    bytes += kLengthModels * RangeModelSizeWithMap(kLengthLargest, kLengthSymbols);
    bytes += RangeModelSizeWithMap(3, LowCount(Quenzo1Window));
    bytes += RangeModelSizeWithMap(HighLargest(Quenzo1Window), HighLargest(Quenzo1Window) + 1);
    bytes += kMiddleModels *
             RangeModelSizeWithMap(MiddleCount(Quenzo1Window) - 1, MiddleCount(Quenzo1Window));
    return bytes;
}

Layout ComputeLayout(uint64_t totalBytes, uint32_t streamCount)
{
    Layout layout{};
    uint64_t at = Align8(sizeof(Quenzo1Compressor));
    layout.ScratchMap = at;
    at = Align8(at + RangeModelMapSize(kMapEntries));
    layout.Engine = at;
    at = Align8(at + sizeof(Quenzo1Engine));
    layout.Models = at;
    at = Align8(at + ModelBytes());
    layout.Head8 = at;
    at += 4 * (uint64_t{1} << kHash8Bits);
    layout.Head4 = at;
    at += 4 * (uint64_t{1} << kHash4Bits);
    layout.Head3 = at;
    at += 4 * (uint64_t{1} << kHash3Bits);
    layout.Head2 = at;
    at += 4 * uint64_t{kHash2Entries};
    // A short section needs no chain longer than itself.
    layout.ChainEntries = 1;
    while (layout.ChainEntries < (uint64_t{1} << kChainBits) && layout.ChainEntries <= totalBytes)
        layout.ChainEntries *= 2;
    layout.Chain = at;
    at = Align8(at + 4 * uint64_t{layout.ChainEntries});
    layout.LongChain = at;
    at = Align8(at + 4 * uint64_t{layout.ChainEntries});
    layout.Output = at;
    at = Align8(at + Quenzo1OutputBound(totalBytes, streamCount));
    layout.Total = at;
    return layout;
}

// ---- bytes and keys -----------------------------------------------------------------------

inline uint32_t Load32(const uint8_t* p)
{
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

// The first four bytes at a position, little-endian; bytes past the stream's end read as zero.
inline uint32_t Word(const Quenzo1Engine* engine, uint32_t at)
{
    if (uint64_t{at} + 4 <= engine->Size)
        return Load32(engine->Data + at) & 0xFFFFFFFFu;
    uint32_t word = 0;
    for (uint32_t k = 0; k < 4 && at + k < engine->Size; ++k)
        word |= uint32_t{engine->Data[at + k]} << (8 * k);
    return word;
}

inline uint64_t Load64(const uint8_t* p)
{
    uint64_t value;
    std::memcpy(&value, p, 8);
    return value;
}

inline uint32_t Hash8(uint64_t word) { return uint32_t((word * 0x9E3779B97F4A7C15ull) >> (64 - kHash8Bits)); }
inline uint32_t Hash4(uint32_t word) { return (word * 2654435761u) >> (32 - kHash4Bits); }
inline uint32_t Key2Slot(uint32_t word, uint32_t position)
{
    return (word & 0xFFFF) * kHash2Phases + position % kHash2Phases;
}
inline uint32_t Hash3(uint32_t word) { return ((word & 0xFFFFFF) * 2654435761u) >> (32 - kHash3Bits); }

// Bytes equal from both places, up to limit; the caller knows limit bytes are readable at b.
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit)
{
    uint32_t length = 0;
    while (length + 8 <= limit)
    {
        uint64_t x, y;
        std::memcpy(&x, a + length, 8);
        std::memcpy(&y, b + length, 8);
        if (x != y)
            return length + static_cast<uint32_t>(__builtin_ctzll(x ^ y) >> 3);
        length += 8;
    }
    while (length < limit && a[length] == b[length])
        ++length;
    return length;
}

void InsertPosition(Quenzo1Engine* engine, uint32_t position)
{
    uint32_t word = Word(engine, position);
    uint32_t& head = engine->Head4[Hash4(word)];
    engine->Chain[position & engine->ChainMask] = head;
    head = position + 1;
    engine->Head3[Hash3(word)] = position + 1;
    engine->Head2[Key2Slot(word, position)] = position + 1;
    if (uint64_t{position} + 8 <= engine->Size)
    {
        uint32_t& longHead = engine->Head8[Hash8(Load64(engine->Data + position))];
        engine->LongChain[position & engine->ChainMask] = longHead;
        longHead = position + 1;
    }
}

// ---- prices -------------------------------------------------------------------------------

// log2(1 + i / 256) in 1/256 bit, by repeated squaring in integers: the same in every build.
struct Log2Table
{
    uint16_t Fraction[256];
    constexpr Log2Table() : Fraction()
    {
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint64_t y = (256 + uint64_t{i}) << 22; // 1.i in Q30
            uint32_t bits = 0;
            for (uint32_t k = 0; k < kPriceShift + 1; ++k)
            {
                y = (y * y) >> 30;
                bits <<= 1;
                if (y >= (uint64_t{2} << 30))
                {
                    bits |= 1;
                    y >>= 1;
                }
            }
            Fraction[i] = static_cast<uint16_t>((bits + 1) >> 1);
        }
    }
};

constexpr Log2Table kLog2s{};

// log2(value) in 1/256 bit, for value of at least 1.
[[gnu::always_inline]] inline uint32_t Log2Price(uint32_t value)
{
    TARVO_ASSERT(value != 0 && value < (1u << 24));
    uint32_t exponent = 31 - static_cast<uint32_t>(__builtin_clz(value));
    // The top nine bits of value, for every value below 2^24 (model counts are 16-bit).
    uint32_t mantissa = (value << 8) >> exponent;
    return (exponent << kPriceShift) + kLog2s.Fraction[mantissa & 255];
}

// The bits of coding value with the model as it stands: log2 of Total over the value's
// frequency, or for a value without a slot the escape's and a uniform code among count.
// totalBits is Log2Price of the model's Total.
[[gnu::always_inline]] inline uint32_t SymbolPrice(const RangeModel* model, uint32_t value,
                                                   uint32_t uniformCount, uint32_t totalBits)
{
    uint32_t slot = model->Slots[value];
    uint32_t total = totalBits;
    if (slot != 0 && model->Frequencies[slot] != 0)
        return total - Log2Price(model->Frequencies[slot]);
    if (model->Frequencies[0] == 0)
        return kNoPrice;
    return total - Log2Price(model->Frequencies[0]) + Log2Price(uniformCount);
}

[[gnu::always_inline]] inline uint32_t SymbolPrice(const RangeModel* model, uint32_t value,
                                                   uint32_t uniformCount)
{
    return SymbolPrice(model, value, uniformCount, Log2Price(model->Total));
}

struct LengthClass
{
    uint32_t Length, Symbol;
};

LengthClass ClassOf(uint32_t length)
{
    if (length <= 61)
        return {length, length - 1};
    if (length <= 128)
        return {61, 60};
    if (length <= 191)
        return {128, 61};
    if (length <= 255)
        return {192, 62};
    if (length <= 511)
        return {256, 63};
    return {512, 64};
}

RangeModel* LiteralModel(const Quenzo1Engine* engine, uint32_t position)
{
    return engine->Literal[(engine->ContextBase + position) & 3];
}

uint32_t LiteralPrice(const Quenzo1Engine* engine, uint32_t position)
{
    return SymbolPrice(LiteralModel(engine, position), engine->Data[position], 256);
}

// Cheaper per byte: a's bits over its length below b's, in integers.
inline bool CheaperPerByte(uint32_t bitsA, uint32_t lengthA, uint32_t bitsB, uint32_t lengthB)
{
    return uint64_t{bitsA} * lengthB < uint64_t{bitsB} * lengthA;
}

// ---- match search -------------------------------------------------------------------------

struct Search
{
    uint32_t Position;
    uint32_t MaxLength; // also the bytes readable from Position
    uint32_t Context; // the length model the match would be coded with
    uint32_t Oldest; // the lowest source the window allows
    Match Best;
    uint32_t BestPerByteLength; // Best's class length, 1 for the literal
    // The models stand still during a search and its candidates share lengths, highs and lows:
    // each of those parts is priced once.
    uint32_t PricedSymbol, SymbolBits;
    uint32_t PricedHigh, HighBits, MiddleTotalBits;
    uint32_t LowBits[4];
};

constexpr uint32_t kNotPriced = 0xFFFFFFFFu;

void StartPrices(Search* search)
{
    search->PricedSymbol = kNotPriced;
    search->PricedHigh = kNotPriced;
    for (auto& bits : search->LowBits)
        bits = kNotPriced;
}

// The bits of the match but for the middle part of its offset: its length symbol in the
// search's length model, the low and the high part.
uint32_t PriceBeforeMiddle(const Quenzo1Engine* engine, Search* search, uint32_t symbol, uint32_t distance)
{
    if (search->PricedSymbol != symbol)
    {
        search->PricedSymbol = symbol;
        search->SymbolBits = SymbolPrice(engine->Length[search->Context], symbol, kLengthSymbols);
    }
    uint32_t high = distance >> 10;
    if (search->PricedHigh != high)
    {
        search->PricedHigh = high;
        search->HighBits = SymbolPrice(engine->High, high, engine->HighCount);
        search->MiddleTotalBits = Log2Price(engine->Middle[high]->Total);
    }
    uint32_t& lowBits = search->LowBits[distance & 3];
    if (lowBits == kNotPriced)
        lowBits = SymbolPrice(engine->Low, distance & 3, 4);
    return search->SymbolBits + lowBits + search->HighBits;
}

// The middle part's bits, after PriceBeforeMiddle for the same distance.
uint32_t MiddlePrice(const Quenzo1Engine* engine, const Search* search, uint32_t distance)
{
    return SymbolPrice(engine->Middle[distance >> 10], (distance >> 2) & 255, engine->MiddleCount,
                       search->MiddleTotalBits);
}

// Offers the match from source: taken when it is at least as long as the best and cheaper per
// byte, or as cheap and nearer. True when the search can stop (the longest class was reached).
bool Offer(const Quenzo1Engine* engine, Search* search, uint32_t source)
{
    const uint8_t* data = engine->Data;
    uint32_t position = search->Position;
    uint32_t best = search->Best.Length;
    if (best >= 2 && data[source + best - 1] != data[position + best - 1])
        return false;
    uint32_t length = CommonLength(data + source, data + position, search->MaxLength);
    if (length < 2 || length < best)
        return false;
    LengthClass lengthClass = ClassOf(length);
    uint32_t distance = position - source - 1;
    uint32_t bits = PriceBeforeMiddle(engine, search, lengthClass.Symbol, distance);
    // The middle part costs nothing or more: where the rest already costs more per byte than
    // the best, the candidate can be neither cheaper nor as cheap, and its model is not read.
    if (uint64_t{bits} * search->BestPerByteLength > uint64_t{search->Best.Bits} * lengthClass.Length)
        return false;
    bits += MiddlePrice(engine, search, distance);
    if (CheaperPerByte(bits, lengthClass.Length, search->Best.Bits, search->BestPerByteLength) ||
        (uint64_t{bits} * search->BestPerByteLength == uint64_t{search->Best.Bits} * lengthClass.Length &&
         source > search->Best.Source && search->Best.Length >= 2))
    {
        search->Best = {lengthClass.Length, source, lengthClass.Symbol, bits};
        search->BestPerByteLength = lengthClass.Length;
        return lengthClass.Length >= search->MaxLength;
    }
    return false;
}

bool OfferRecentDistances(const Quenzo1Engine* engine, Search* search)
{
    for (uint32_t distance : engine->Recent)
    {
        if (distance != 0 && distance <= search->Position && search->Position - distance >= search->Oldest &&
            Offer(engine, search, search->Position - distance))
            return true;
    }
    return false;
}

// Asks for the chain entry and the bytes of the position a link leads to.
inline void PrefetchLink(const Quenzo1Engine* engine, const uint32_t* chain, uint32_t link)
{
    if (link != 0)
    {
        __builtin_prefetch(chain + ((link - 1) & engine->ChainMask));
        __builtin_prefetch(engine->Data + link - 1);
    }
}

// Walks one chain from its head, newest first, offering the candidates whose first bytes match.
template <typename Key>
void WalkChain(const Quenzo1Engine* engine, Search* search, uint32_t head, const uint32_t* chain,
               uint32_t depth, Key key)
{
    uint32_t position = search->Position;
    for (uint32_t next = head; depth != 0 && next != 0; --depth)
    {
        uint32_t source = next - 1;
        if (source >= position || source < search->Oldest)
            return;
        next = chain[source & engine->ChainMask];
        if (key(source) && (Offer(engine, search, source) || search->Best.Length >= kNiceLength))
            return;
    }
}

// The entries of the 4-byte chain inside the window, newest first, as deep as it is walked.
struct ChainPlaces
{
    uint32_t Count;
    bool Complete; // the chain holds no further entry inside the window
    uint32_t Source[kChainDepth];
};

// The links alone are followed first, one miss after the other with nothing between them, and
// the bytes of each place are asked for on the way.
void CollectChain(const Quenzo1Engine* engine, const Search& search, uint32_t head, ChainPlaces* places)
{
    places->Count = 0;
    places->Complete = true;
    for (uint32_t next = head; next != 0;)
    {
        uint32_t source = next - 1;
        if (source >= search.Position || source < search.Oldest)
            return;
        if (places->Count == kChainDepth)
        {
            places->Complete = false;
            return;
        }
        places->Source[places->Count++] = source;
        next = engine->Chain[source & engine->ChainMask];
        __builtin_prefetch(engine->Data + source);
    }
}

// Offers the places whose first bytes match, in order, until the search can stop.
template <typename Key>
void OfferPlaces(const Quenzo1Engine* engine, Search* search, const ChainPlaces& places, Key key)
{
    for (uint32_t k = 0; k < places.Count; ++k)
    {
        uint32_t source = places.Source[k];
        if (key(source) && (Offer(engine, search, source) || search->Best.Length >= kNiceLength))
            return;
    }
}

void OfferNewest(const Quenzo1Engine* engine, Search* search, const uint32_t* heads, uint32_t key,
                 uint32_t maxLength)
{
    uint32_t newest = heads[key];
    if (newest == 0 || newest - 1 >= search->Position || newest - 1 < search->Oldest)
        return;
    uint32_t saved = search->MaxLength;
    search->MaxLength = maxLength;
    Offer(engine, search, newest - 1);
    search->MaxLength = saved;
}

// The best match at position, or a length below 2 when a literal is cheaper per byte than
// every candidate (literalBits is the literal's price).
Match FindMatch(const Quenzo1Engine* engine, uint32_t position, uint32_t remaining, uint32_t context,
                uint32_t literalBits)
{
    Search search{};
    search.Position = position;
    search.MaxLength = remaining < kMaxMatch ? remaining : kMaxMatch;
    search.Context = context;
    uint32_t reach = (1u << kChainBits) - 1;
    search.Oldest = position > reach ? position - reach : 0;
    search.Best = {0, 0, 0, literalBits};
    search.BestPerByteLength = 1;
    StartPrices(&search);
    if (remaining < 2)
        return search.Best;
    // The heads and the first links of both chains are fetched before any is walked: they miss
    // the cache once the window outgrows it, and the misses then overlap instead of queueing.
    const uint8_t* data = engine->Data;
    uint64_t word8 = remaining >= 8 ? Load64(data + position) : 0;
    uint32_t word = Word(engine, position);
    uint32_t head8 = remaining >= 8 ? engine->Head8[Hash8(word8)] : 0;
    uint32_t head4 = remaining >= 4 ? engine->Head4[Hash4(word)] : 0;
    PrefetchLink(engine, engine->LongChain, head8);
    PrefetchLink(engine, engine->Chain, head4);
    __builtin_prefetch(engine->Head3 + Hash3(word));
    __builtin_prefetch(engine->Head2 + Key2Slot(word, 0));
    if (OfferRecentDistances(engine, &search))
        return search.Best;
    ChainPlaces places;
    CollectChain(engine, search, head4, &places);
    if (remaining >= 8)
    {
        // Every place with the same first eight bytes has the same first four: when the 4-byte
        // chain ends inside its depth, its places hold all of them, newest first, as the 8-byte
        // chain would give them, without that chain's walk past other keys of its buckets.
        auto sameEight = [&](uint32_t source) { return Load64(data + source) == word8; };
        if (places.Complete)
            OfferPlaces(engine, &search, places, sameEight);
        else
            WalkChain(engine, &search, head8, engine->LongChain, kLongChainDepth, sameEight);
        if (search.Best.Length >= kNiceLength)
            return search.Best;
    }
    OfferPlaces(engine, &search, places, [&](uint32_t source) { return Load32(data + source) == word; });
    if (search.Best.Length < 3 && remaining >= 3)
        OfferNewest(engine, &search, engine->Head3, Hash3(word), remaining < 3 ? remaining : 3);
    if (search.Best.Length < 2)
    {
        for (uint32_t phase = 0; phase < kHash2Phases; ++phase)
            OfferNewest(engine, &search, engine->Head2, Key2Slot(word, phase), 2);
    }
    return search.Best;
}

// ---- coding -------------------------------------------------------------------------------

void EncodeValue(RangeModel* model, RangeEncoder* encoder, uint32_t value, uint32_t uniformCount)
{
    if (RangeModelEncode(model, encoder, value) == RangeModelNewSymbol)
    {
        RangeEncodeUniform(encoder, value, uniformCount);
    }
}

void AdvancePosition(Quenzo1Engine* engine, uint32_t length)
{
    engine->Position += length;
    uint32_t reach = engine->Position < engine->Window ? engine->Position : engine->Window;
    engine->HighCount = NewHighCount(reach);
    engine->MiddleCount = NewMiddleCount(reach);
}

uint32_t EncodeLiteral(Quenzo1Engine* engine, RangeEncoder* encoder, uint32_t position)
{
    AdvancePosition(engine, 1);
    EncodeValue(engine->Length[engine->LengthContext], encoder, 0, kLengthSymbols);
    engine->LengthContext = 0;
    EncodeValue(LiteralModel(engine, position), encoder, engine->Data[position], 256);
    return 1;
}

void RememberDistance(Quenzo1Engine* engine, uint32_t distance)
{
    uint32_t k = 0;
    while (k + 1 < kRecentDistances && engine->Recent[k] != distance)
        ++k;
    for (; k > 0; --k)
        engine->Recent[k] = engine->Recent[k - 1];
    engine->Recent[0] = distance;
}

uint32_t EncodeMatch(Quenzo1Engine* engine, RangeEncoder* encoder, uint32_t position, const Match& match)
{
    uint32_t distance = position - match.Source - 1;
    uint32_t high = distance >> 10;
    EncodeValue(engine->Length[engine->LengthContext], encoder, match.Symbol, kLengthSymbols);
    EncodeValue(engine->Low, encoder, distance & 3, 4);
    EncodeValue(engine->High, encoder, high, engine->HighCount);
    EncodeValue(engine->Middle[high], encoder, (distance >> 2) & 255, engine->MiddleCount);
    AdvancePosition(engine, match.Length);
    engine->LengthContext = match.Symbol;
    RememberDistance(engine, distance + 1);
    for (uint32_t k = 1; k < match.Length; ++k)
        InsertPosition(engine, position + k);
    return match.Length;
}

// Would a run of literals up to the match's length be cheaper than the match?
bool LiteralRunIsCheaper(Quenzo1Engine* engine, uint32_t position, const Match& match, uint32_t literalBits,
                         uint32_t flagBits)
{
    uint32_t run = literalBits;
    uint32_t added = 1;
    for (; added < match.Length && run <= match.Bits; ++added)
    {
        RangeModelAdjust(LiteralModel(engine, position + added - 1), engine->Data[position + added - 1], +1);
        run += LiteralPrice(engine, position + added) + flagBits;
    }
    for (uint32_t k = 1; k < added; ++k)
    {
        RangeModelAdjust(LiteralModel(engine, position + k - 1), engine->Data[position + k - 1], -1);
    }
    return run < match.Bits;
}

// Would a literal now and the match found at the next byte do better per bit?
bool DeferralIsBetter(Quenzo1Engine* engine, uint32_t position, uint32_t remaining, const Match& match,
                      uint32_t literalBits, uint32_t flagBits)
{
    uint32_t nextLiteral = flagBits + LiteralPrice(engine, position + 1);
    // The next step codes with the length model that follows a literal.
    Match next = FindMatch(engine, position + 1, remaining - 1, 0, nextLiteral);
    engine->CachedPosition = position + 1;
    engine->Cached = next;
    if (next.Length < 2)
        return false;
    uint32_t deferred = literalBits + next.Bits;
    return uint64_t{next.Length + 1} * match.Bits > uint64_t{match.Length} * deferred;
}

uint32_t EncodeStep(Quenzo1Engine* engine, RangeEncoder* encoder, uint32_t position)
{
    uint32_t remaining = engine->Size - position;
    uint32_t flagBits = SymbolPrice(engine->Length[engine->LengthContext], 0, kLengthSymbols);
    uint32_t literalBits = flagBits + LiteralPrice(engine, position);
    Match match;
    if (position == engine->CachedPosition)
        match = engine->Cached;
    else
        match = FindMatch(engine, position, remaining, engine->LengthContext, literalBits);
    InsertPosition(engine, position);
    if (match.Length < 2)
        return EncodeLiteral(engine, encoder, position);
    if (match.Length < 6 && (LiteralRunIsCheaper(engine, position, match, literalBits, flagBits) ||
                             DeferralIsBetter(engine, position, remaining, match, literalBits, flagBits)))
        return EncodeLiteral(engine, encoder, position);
    return EncodeMatch(engine, encoder, position, match);
}

// ---- engine and header ----------------------------------------------------------------------

uint8_t* TakeModel(uint8_t* at, size_t bytes, RangeModel** model, uint16_t* map, uint32_t largest,
                   uint32_t count)
{
    *model = RangeModelInit(at, map, largest, count);
    return at + bytes;
}

void InitModels(Quenzo1Engine* engine, uint8_t* at, uint16_t* map)
{
    uint32_t window = engine->Window;
    size_t literal = RangeModelSizeWithMap(kLiteralLargest, 256);
    for (auto& model : engine->Literal)
        at = TakeModel(at, literal, &model, map, kLiteralLargest, 256);
    size_t length = RangeModelSizeWithMap(kLengthLargest, kLengthSymbols);
    for (auto& model : engine->Length)
        at = TakeModel(at, length, &model, map, kLengthLargest, kLengthSymbols);
    at = TakeModel(at, RangeModelSizeWithMap(LowCount(window) - 1, LowCount(window)), &engine->Low, map,
                   LowCount(window) - 1, LowCount(window));
    uint32_t high = HighLargest(window);
    at = TakeModel(at, RangeModelSizeWithMap(high, high + 1), &engine->High, map, high, high + 1);
    uint32_t middle = MiddleCount(window);
    size_t middleBytes = RangeModelSizeWithMap(middle - 1, middle);
    for (auto& model : engine->Middle)
        at = TakeModel(at, middleBytes, &model, map, middle - 1, middle);
}

void StartEngine(Quenzo1Compressor* compressor, const uint8_t* data, uint32_t size)
{
    Quenzo1Engine* engine = compressor->Engine;
    Layout layout = ComputeLayout(compressor->TotalBytes, compressor->StreamCount);
    auto* base = reinterpret_cast<uint8_t*>(compressor);
    engine->Window = Quenzo1Window;
    InitModels(engine, base + layout.Models, compressor->ScratchMap);
    engine->Position = 0;
    engine->LengthContext = 0;
    engine->HighCount = NewHighCount(0);
    engine->MiddleCount = NewMiddleCount(0);
    engine->Head8 = reinterpret_cast<uint32_t*>(base + layout.Head8);
    engine->Head4 = reinterpret_cast<uint32_t*>(base + layout.Head4);
    engine->Head3 = reinterpret_cast<uint32_t*>(base + layout.Head3);
    engine->Head2 = reinterpret_cast<uint32_t*>(base + layout.Head2);
    // The heads are cleared; chain links are only followed from positions of this stream. An
    // empty stream reads no head, and the next stream clears them itself: a section's empty
    // streams cost no pass over the heads' 1.8 MB.
    if (size != 0)
        std::memset(engine->Head8, 0, static_cast<size_t>(layout.Head2 + 4 * kHash2Entries - layout.Head8));
    engine->Chain = reinterpret_cast<uint32_t*>(base + layout.Chain);
    engine->LongChain = reinterpret_cast<uint32_t*>(base + layout.LongChain);
    engine->ChainMask = layout.ChainEntries - 1;
    for (auto& distance : engine->Recent)
        distance = 0;
    engine->CachedPosition = 0xFFFFFFFFu;
    engine->Data = data;
    engine->Size = size;
    engine->ContextBase = static_cast<uint32_t>(compressor->BytesDone & 3);
}

uint32_t LengthGroupWord(Quenzo1Engine* engine)
{
    uint32_t word = 0;
    for (uint32_t group = 0; group < 4; ++group)
    {
        uint32_t largest = 0;
        uint32_t end = group == 3 ? kLengthModels : 16 * (group + 1);
        for (uint32_t model = 16 * group; model < end; ++model)
        {
            uint32_t used = RangeModelMostUsed(engine->Length[model]) + 1;
            if (used > largest)
                largest = used;
        }
        word = word << 8 | (largest < kLengthSymbols ? largest : kLengthSymbols);
    }
    return word;
}

void WriteStreamHeader(Quenzo1Engine* engine, uint32_t* header)
{
    uint32_t window = engine->Window;
    uint32_t literals = 0;
    for (auto* model : engine->Literal)
    {
        uint32_t used = RangeModelMostUsed(model) + 1;
        if (used > literals)
            literals = used;
    }
    if (literals > 256)
        literals = 256;
    uint64_t highReach = (uint64_t{RangeModelMostUsed(engine->High)} + 1) << 10;
    if (highReach > window)
        highReach = window;
    header[0] = (window << 9) + kLiteralAlphabet;
    header[1] = (static_cast<uint32_t>(highReach) << 9) + literals;
    header[2] = LengthGroupWord(engine);
}

} // namespace

uint64_t Quenzo1OutputBound(uint64_t totalBytes, uint32_t streamCount)
{
    return ((9 * totalBytes + 7) >> 3) + 36 + uint64_t{kHeaderBytes} * streamCount;
}

size_t Quenzo1CompressorSize(uint64_t totalBytes, uint32_t streamCount)
{
    if (totalBytes > 0xFFFFFFFFu)
        return 0;
    uint64_t total = ComputeLayout(totalBytes, streamCount).Total;
    if (total > std::numeric_limits<size_t>::max())
        return 0;
    return static_cast<size_t>(total);
}

Quenzo1Compressor* Quenzo1CompressorPlace(void* memory, uint64_t totalBytes, uint32_t streamCount)
{
    if (memory == nullptr)
        return nullptr;
    Layout layout = ComputeLayout(totalBytes, streamCount);
    auto* base = static_cast<uint8_t*>(memory);
    auto* compressor = static_cast<Quenzo1Compressor*>(memory);
    std::memset(compressor, 0, sizeof(Quenzo1Compressor));
    compressor->StreamCount = streamCount;
    compressor->TotalBytes = totalBytes;
    compressor->ScratchMap = reinterpret_cast<uint16_t*>(base + layout.ScratchMap);
    compressor->Engine = reinterpret_cast<Quenzo1Engine*>(base + layout.Engine);
    compressor->Output = base + layout.Output;
    compressor->OutputCapacity = Quenzo1OutputBound(totalBytes, streamCount);
    return compressor;
}

void Quenzo1SetOutputCapacity(Quenzo1Compressor* compressor, uint64_t capacity)
{
    compressor->OutputCapacity = capacity;
}

void Quenzo1BeginCompression(Quenzo1Compressor* compressor, uint32_t streamCount)
{
    compressor->StreamCount = streamCount;
    compressor->StreamsDone = 0;
    compressor->BytesDone = 0;
    compressor->Headers = reinterpret_cast<uint32_t*>(compressor->Output);
    uint64_t headerBytes = uint64_t{kHeaderBytes} * streamCount;
    if (headerBytes > compressor->OutputCapacity)
        headerBytes = compressor->OutputCapacity;
    std::memset(compressor->Output, 0, static_cast<size_t>(headerBytes));
    RangeEncoderInit(&compressor->Encoder, compressor->Output + headerBytes,
                     static_cast<size_t>(compressor->OutputCapacity - headerBytes));
}

uint32_t Quenzo1ReadAhead() { return 8; }

bool Quenzo1CompressStream(Quenzo1Compressor* compressor, uint32_t size, const uint8_t* data)
{
    if (compressor->StreamsDone >= compressor->StreamCount)
        return false;
    if (compressor->BytesDone + size > compressor->TotalBytes)
        return false;
    if (size != 0 && data == nullptr)
        return false;
    StartEngine(compressor, data, size);
    Quenzo1Engine* engine = compressor->Engine;
    for (uint32_t position = 0; position < size;)
    {
        position += EncodeStep(engine, &compressor->Encoder, position);
    }
    WriteStreamHeader(engine, compressor->Headers + kHeaderWords * compressor->StreamsDone);
    compressor->StreamsDone += 1;
    compressor->BytesDone += size;
    return true;
}

uint64_t Quenzo1EndCompression(Quenzo1Compressor* compressor, uint8_t** output, bool reverse)
{
    RangeEncoderFlush(&compressor->Encoder);
    *output = compressor->Output;
    if (compressor->Encoder.Overflow)
        return 0;
    uint32_t headerWords = kHeaderWords * compressor->StreamCount;
    if (reverse)
        ReverseBytes32Array(4 * headerWords, compressor->Headers);
    return uint64_t{4} * headerWords + compressor->Encoder.Count;
}
