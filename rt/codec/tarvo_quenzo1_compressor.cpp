// The Quenzo1 match finder and encoder. Matches come from three hash chains (2-, 3- and 4-byte
// keys); runs of one byte value are described by a run length per entry instead of being
// inserted position by position; the choice between literal and match is made on estimated
// bits per byte from the live model statistics.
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

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kChains = 3; // 0: 2-byte key, 1: 3-byte key, 2: 4-byte key
// A recurring 4-byte value with short matches would make every search walk the whole window;
// past this many entries a chain walk gives up. Ordinary data never gets near it.
constexpr uint32_t kChainWalkLimit = 256;

struct Entry
{
    uint32_t Position; // kNone when the entry is empty
    uint32_t Run; // bytes after Position equal to the byte at Position
    uint32_t Older[kChains];
    uint32_t Newer[kChains];
};

struct Match
{
    uint32_t Length; // class length: 2 to 61, 128, 192, 256 or 512; below 2 no match
    uint32_t Source;
    uint32_t Symbol;
    float BitsPerByte;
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
    uint32_t RunLength;
    uint32_t SkipCount;
    uint32_t* Heads[kChains];
    uint32_t HeadCount[kChains];
    Entry* Ring;
    uint32_t RingIndex;
    uint32_t RingFilled; // entries below this index have been initialised this stream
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

uint32_t HeadCountFor(uint32_t window, uint32_t chain)
{
    switch (chain)
    {
    case 0:
        return (window >> 4) < 15 ? 7 : (window >> 4) - 7;
    case 1:
        return (window >> 3) <= 36 ? 7 : (window >> 3) - 29;
    default:
        return (window >> 2) < 49 ? 7 : (window >> 2) - 41;
    }
}

struct Layout
{
    uint64_t ScratchMap, Engine, Models, Heads[kChains], Ring, Output, Total;
    uint32_t RingEntries;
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
    for (uint32_t chain = 0; chain < kChains; ++chain)
    {
        layout.Heads[chain] = at;
        at = Align8(at + 4 * uint64_t{HeadCountFor(Quenzo1Window, chain)});
    }
    // Every position takes at most one ring entry, so a short section needs no full window.
    layout.RingEntries = static_cast<uint32_t>(totalBytes < Quenzo1Window ? totalBytes + 1 : Quenzo1Window);
    layout.Ring = at;
    at = Align8(at + sizeof(Entry) * uint64_t{layout.RingEntries});
    layout.Output = at;
    at = Align8(at + Quenzo1OutputBound(totalBytes, streamCount));
    layout.Total = at;
    return layout;
}

// ---- bytes and keys -----------------------------------------------------------------------

// Bytes past the stream's end read as zero.
inline uint32_t ByteAt(const Quenzo1Engine* engine, uint64_t at)
{
    return at < engine->Size ? engine->Data[at] : 0;
}

inline uint32_t Load32(const Quenzo1Engine* engine, uint32_t at)
{
    if (uint64_t{at} + 4 <= engine->Size)
    {
        const uint8_t* p = engine->Data + at;
        return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }
    return ByteAt(engine, at) | ByteAt(engine, at + 1) << 8 | ByteAt(engine, at + 2) << 16 |
           ByteAt(engine, uint64_t{at} + 3) << 24;
}

inline uint32_t ChainKey(const Quenzo1Engine* engine, uint32_t chain, uint32_t at)
{
    uint32_t word = Load32(engine, at);
    switch (chain)
    {
    case 0:
        return word & 0xFFFF;
    case 1:
        return word & 0xFFFFFF;
    default:
        return word;
    }
}

// The 2-byte and 3-byte chains keep one entry per key; the 3-byte key compares 28 bits.
inline uint32_t UniqueKey(const Quenzo1Engine* engine, uint32_t chain, uint32_t at)
{
    uint32_t word = Load32(engine, at);
    return chain == 0 ? word & 0xFFFF : word & 0xFFFFFFF;
}

inline uint32_t Fold(uint32_t key, uint32_t size)
{
    while (key >= size)
        key = key / size + key % size;
    return key;
}

inline uint32_t& Head(Quenzo1Engine* engine, uint32_t chain, uint32_t at)
{
    return engine->Heads[chain][Fold(ChainKey(engine, chain, at), engine->HeadCount[chain])];
}

uint32_t CountRun(const Quenzo1Engine* engine, uint32_t at, uint32_t limit)
{
    uint32_t first = engine->Data[at];
    uint32_t run = 0;
    while (run < limit && engine->Data[at + 1 + run] == first)
        ++run;
    return run;
}

// ---- ring and chains ----------------------------------------------------------------------

Entry& RingEntry(Quenzo1Engine* engine, uint32_t index)
{
    if (index >= engine->RingFilled)
    {
        // Entries come into use in ring order; initialise lazily rather than clear the whole ring.
        for (uint32_t k = engine->RingFilled; k <= index; ++k)
            engine->Ring[k].Position = kNone;
        engine->RingFilled = index + 1;
    }
    return engine->Ring[index];
}

// The chains are doubly linked: each neighbour of an entry points back at it.
[[maybe_unused]] bool LinksAreMutual(const Quenzo1Engine* engine, uint32_t index, uint32_t chain)
{
    const Entry& entry = engine->Ring[index];
    return (entry.Newer[chain] == kNone || engine->Ring[entry.Newer[chain]].Older[chain] == index) &&
           (entry.Older[chain] == kNone || engine->Ring[entry.Older[chain]].Newer[chain] == index);
}

void UnlinkFromChain(Quenzo1Engine* engine, uint32_t index, uint32_t chain)
{
    TARVO_ASSERT(index < engine->RingFilled && LinksAreMutual(engine, index, chain));
    Entry& entry = engine->Ring[index];
    if (entry.Newer[chain] != kNone)
        engine->Ring[entry.Newer[chain]].Older[chain] = entry.Older[chain];
    if (entry.Older[chain] != kNone)
        engine->Ring[entry.Older[chain]].Newer[chain] = entry.Newer[chain];
    entry.Older[chain] = kNone;
    entry.Newer[chain] = kNone;
}

// The oldest entry leaves the window. A run entry slides on to the next ring entry as the run's
// next position, so a long run stays reachable however far back it began.
void RetireEntry(Quenzo1Engine* engine, uint32_t index)
{
    TARVO_ASSERT(index < engine->RingFilled);
    Entry& entry = engine->Ring[index];
    if (entry.Run >= 4)
    {
        uint32_t next = index + 1 == engine->Window ? 0 : index + 1;
        Entry& moved = RingEntry(engine, next);
        if (moved.Position != kNone)
            RetireEntry(engine, next);
        moved.Position = entry.Position + 1;
        moved.Run = entry.Run - 1;
        for (uint32_t chain = 0; chain < kChains; ++chain)
        {
            if (entry.Older[chain] != kNone)
                engine->Ring[entry.Older[chain]].Newer[chain] = kNone;
            moved.Older[chain] = kNone;
            moved.Newer[chain] = entry.Newer[chain];
            if (entry.Newer[chain] != kNone)
                engine->Ring[entry.Newer[chain]].Older[chain] = next;
            uint32_t& head = Head(engine, chain, entry.Position);
            if (head == index)
                head = chain == 0 ? next : kNone;
        }
    }
    else
    {
        for (uint32_t chain = 0; chain < kChains; ++chain)
        {
            if (entry.Older[chain] != kNone)
                engine->Ring[entry.Older[chain]].Newer[chain] = kNone;
            if (entry.Newer[chain] != kNone)
                engine->Ring[entry.Newer[chain]].Older[chain] = kNone;
            uint32_t& head = Head(engine, chain, entry.Position);
            if (head == index)
                head = kNone;
        }
    }
    entry.Position = kNone;
}

void LinkAtHead(Quenzo1Engine* engine, uint32_t index, uint32_t position)
{
    Entry& entry = engine->Ring[index];
    entry.Position = position;
    entry.Run = engine->RunLength;
    for (uint32_t chain = 0; chain < kChains; ++chain)
    {
        uint32_t& head = Head(engine, chain, position);
        TARVO_ASSERT(head == kNone ||
                     (head < engine->RingFilled && engine->Ring[head].Newer[chain] == kNone));
        entry.Older[chain] = head;
        entry.Newer[chain] = kNone;
        if (head != kNone)
            engine->Ring[head].Newer[chain] = index;
        head = index;
    }
    // The short chains keep only the newest entry of each key.
    for (uint32_t chain = 0; chain < 2; ++chain)
    {
        uint32_t key = UniqueKey(engine, chain, position);
        for (uint32_t older = entry.Older[chain]; older != kNone; older = engine->Ring[older].Older[chain])
        {
            if (UniqueKey(engine, chain, engine->Ring[older].Position) == key)
            {
                UnlinkFromChain(engine, older, chain);
                break;
            }
        }
    }
}

void AdvanceRun(Quenzo1Engine* engine, uint32_t position, uint32_t remaining)
{
    uint32_t& run = engine->RunLength;
    if (run > 0 &&
        (run >= remaining || ByteAt(engine, uint64_t{position} + run + 1) != engine->Data[position]))
    {
        run -= 1;
    }
    if (engine->SkipCount > 0)
        engine->SkipCount -= 1;
    if (run == 0 && remaining > 2)
        run = CountRun(engine, position + 1, remaining - 2);
}

void InsertPosition(Quenzo1Engine* engine, uint32_t position, uint32_t remaining)
{
    uint32_t index = engine->RingIndex;
    engine->RingIndex = index + 1 == engine->Window ? 0 : index + 1;
    Entry& entry = RingEntry(engine, index);
    if (entry.Position != kNone)
        RetireEntry(engine, index);
    if (engine->SkipCount < 3)
    {
        LinkAtHead(engine, index, position);
        engine->SkipCount = engine->RunLength;
    }
    AdvanceRun(engine, position, remaining);
}

// ---- prices -------------------------------------------------------------------------------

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

float OffsetRatio(const Quenzo1Engine* engine, uint32_t distance)
{
    uint32_t high = distance >> 10;
    float lowAndHigh = CostRounded(RangeModelCostRatio(engine->Low, distance & 3, 4) *
                                   RangeModelCostRatio(engine->High, high, engine->HighCount));
    return CostRounded(lowAndHigh *
                       RangeModelCostRatio(engine->Middle[high], (distance >> 2) & 255, engine->MiddleCount));
}

float MatchRatio(const Quenzo1Engine* engine, uint32_t symbol, uint32_t distance)
{
    return CostRounded(RangeModelCostRatio(engine->Length[engine->LengthContext], symbol, kLengthSymbols) *
                       OffsetRatio(engine, distance));
}

RangeModel* LiteralModel(const Quenzo1Engine* engine, uint32_t position)
{
    return engine->Literal[(engine->ContextBase + position) & 3];
}

float LiteralRatio(const Quenzo1Engine* engine, uint32_t position)
{
    return RangeModelCostRatio(LiteralModel(engine, position), engine->Data[position], 256);
}

// ---- match search -------------------------------------------------------------------------

uint32_t CandidateLength(const Quenzo1Engine* engine, const Entry& entry, uint32_t position,
                         uint32_t maxLength, uint32_t* source)
{
    uint32_t run = engine->RunLength;
    if (entry.Run < run)
    {
        *source = entry.Position;
        return entry.Run + 1;
    }
    // Start where as many equal bytes follow as after the current byte, so the two runs end
    // together and only the bytes after them need comparing.
    uint32_t from = entry.Position + (entry.Run - run);
    if (from >= position)
    {
        *source = position - 1;
        return run + 1;
    }
    *source = from;
    uint32_t length = run + 1;
    const uint8_t* data = engine->Data;
    while (length < maxLength && data[from + length] == data[position + length])
        ++length;
    return length;
}

void SearchChain(const Quenzo1Engine* engine, uint32_t chain, uint32_t position, uint32_t remaining,
                 uint32_t maxLength, Match* best)
{
    uint32_t first = engine->Data[position];
    uint32_t head = engine->Heads[chain][Fold(ChainKey(engine, chain, position), engine->HeadCount[chain])];
    uint32_t walked = 0;
    for (uint32_t index = head; index != kNone && walked < kChainWalkLimit;
         index = engine->Ring[index].Older[chain], ++walked)
    {
        TARVO_ASSERT(index < engine->RingFilled && LinksAreMutual(engine, index, chain));
        const Entry& entry = engine->Ring[index];
        TARVO_ASSERT(entry.Position < position);
        if (best->Length == maxLength && entry.Position + entry.Run <= best->Source)
            break;
        if (engine->Data[entry.Position] != first)
            continue;
        uint32_t source = 0;
        uint32_t length = CandidateLength(engine, entry, position, maxLength, &source);
        if (length < best->Length)
            continue;
        LengthClass lengthClass = ClassOf(length < remaining ? length : remaining);
        float bits = CostRounded(CostLog2(MatchRatio(engine, lengthClass.Symbol, position - source - 1)) /
                                 static_cast<float>(lengthClass.Length));
        if (bits < best->BitsPerByte || (bits == best->BitsPerByte && source > best->Source))
        {
            *best = {lengthClass.Length, source, lengthClass.Symbol, bits};
            if (lengthClass.Length >= maxLength)
                break;
        }
    }
}

Match FindMatch(const Quenzo1Engine* engine, uint32_t position, uint32_t remaining, float literalBits)
{
    Match best{0, 0, 0, literalBits};
    if (remaining >= 3)
    {
        SearchChain(engine, 2, position, remaining, remaining < 512 ? remaining : 512, &best);
        if (best.Length <= 3)
            SearchChain(engine, 1, position, remaining, 3, &best);
        if (best.Length > 2)
            return best;
    }
    if (remaining >= 2)
        SearchChain(engine, 0, position, remaining, 2, &best);
    return best;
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

uint32_t EncodeMatch(Quenzo1Engine* engine, RangeEncoder* encoder, uint32_t position, uint32_t remaining,
                     const Match& match)
{
    uint32_t distance = position - match.Source - 1;
    uint32_t high = distance >> 10;
    EncodeValue(engine->Length[engine->LengthContext], encoder, match.Symbol, kLengthSymbols);
    EncodeValue(engine->Low, encoder, distance & 3, 4);
    EncodeValue(engine->High, encoder, high, engine->HighCount);
    EncodeValue(engine->Middle[high], encoder, (distance >> 2) & 255, engine->MiddleCount);
    AdvancePosition(engine, match.Length);
    engine->LengthContext = match.Symbol;
    for (uint32_t k = 1; k < match.Length; ++k)
    {
        if (remaining - k > 2)
            InsertPosition(engine, position + k, remaining - k);
    }
    return match.Length;
}

// Would a run of literals up to the match's length be cheaper than the match?
bool LiteralRunIsCheaper(Quenzo1Engine* engine, uint32_t position, const Match& match, float literalRatio,
                         float flagRatio, float matchRatio)
{
    float run = literalRatio;
    uint32_t added = 1;
    for (; added < match.Length && run <= matchRatio; ++added)
    {
        RangeModelAdjust(LiteralModel(engine, position + added - 1), engine->Data[position + added - 1], +1);
        run = CostRounded(run * CostRounded(LiteralRatio(engine, position + added) * flagRatio));
    }
    for (uint32_t k = 1; k < added; ++k)
    {
        RangeModelAdjust(LiteralModel(engine, position + k - 1), engine->Data[position + k - 1], -1);
    }
    return run < matchRatio;
}

// Would a literal now and the match found at the next byte do better per bit?
bool DeferralIsBetter(Quenzo1Engine* engine, uint32_t position, uint32_t remaining, const Match& match,
                      float literalRatio, float flagRatio, float matchRatio)
{
    float nextLiteral = CostRounded(flagRatio * LiteralRatio(engine, position + 1));
    Match next = FindMatch(engine, position + 1, remaining - 1, CostLog2(nextLiteral));
    engine->CachedPosition = position + 1;
    engine->Cached = next;
    if (next.Length < 2)
        return false;
    float deferred = CostRounded(RangeModelCostRatio(engine->Length[0], next.Symbol, kLengthSymbols) *
                                 literalRatio);
    deferred = CostRounded(deferred * OffsetRatio(engine, position - match.Source - 1));
    return CostRounded(static_cast<float>(next.Length + 1) / CostLog2(deferred)) >
           CostRounded(static_cast<float>(match.Length) / CostLog2(matchRatio));
}

uint32_t EncodeStep(Quenzo1Engine* engine, RangeEncoder* encoder, uint32_t position)
{
    uint32_t remaining = engine->Size - position;
    float flagRatio = RangeModelCostRatio(engine->Length[engine->LengthContext], 0, kLengthSymbols);
    float literalRatio = CostRounded(flagRatio * LiteralRatio(engine, position));
    Match match;
    if (position == engine->CachedPosition)
    {
        match = engine->Cached;
    }
    else
    {
        if (engine->Position == 0)
            engine->RunLength = CountRun(engine, position, remaining - 1);
        match = FindMatch(engine, position, remaining, CostLog2(literalRatio));
    }
    InsertPosition(engine, position, remaining);
    if (match.Length < 2)
        return EncodeLiteral(engine, encoder, position);
    float matchRatio = MatchRatio(engine, match.Symbol, position - match.Source - 1);
    if (match.Length < 6)
    {
        if (LiteralRunIsCheaper(engine, position, match, literalRatio, flagRatio, matchRatio) ||
            DeferralIsBetter(engine, position, remaining, match, literalRatio, flagRatio, matchRatio))
        {
            return EncodeLiteral(engine, encoder, position);
        }
    }
    return EncodeMatch(engine, encoder, position, remaining, match);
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
    engine->RunLength = 0;
    engine->SkipCount = 0;
    for (uint32_t chain = 0; chain < kChains; ++chain)
    {
        engine->Heads[chain] = reinterpret_cast<uint32_t*>(base + layout.Heads[chain]);
        engine->HeadCount[chain] = HeadCountFor(engine->Window, chain);
        std::memset(engine->Heads[chain], 0xFF, 4 * size_t{engine->HeadCount[chain]});
    }
    engine->Ring = reinterpret_cast<Entry*>(base + layout.Ring);
    engine->RingIndex = 0;
    engine->RingFilled = 0;
    engine->CachedPosition = kNone;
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
