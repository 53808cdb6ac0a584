// The arithmetic decoder is the integer coder of Witten, Neal and Cleary with 31-bit values.
// Bits come from 32-bit words starting at byte 36, each word from bit 0 to bit 31.
#include "rt/codec/tarvo_quenzo0.h"

#include <cstring>

#include "rt/codec/tarvo_lz_section_internal.h"
#include "rt/base/tarvo_memory_operations.h"
#include "rt/codec/tarvo_quenzo0_model_internal.h"

namespace {

constexpr uint32_t kMask = 0x7FFFFFFF;
constexpr uint32_t kHalf = 0x40000000;
constexpr uint32_t kQuarter = 0x20000000;
constexpr uint32_t kThreeQuarters = 0x60000000;
// One length model for each value of the preceding step's symbol, 0 to 64; LengthContext picks it.
constexpr uint32_t kLengthModels = 65;
constexpr uint32_t kLengthSymbols = 65;
// The largest literal and high alphabets a header may ask for. The decoder's memory is sized by
// them, so ReadHeader has to refuse anything larger.
constexpr uint32_t kLiteralRoom = 256;
constexpr uint32_t kHighRoom = 65535;
constexpr uint32_t kReadAhead = 4;

struct BitReader
{
    const uint8_t* Data;
    uint32_t Size; // stored bytes
    uint32_t Word; // index of the next word
    uint32_t Bits; // unread bits of the current word, lowest first
    uint32_t BitsLeft;
    bool Reverse;
    // Words fetched that begin at or past Size. They read as zeros, so this count is how
    // DecodeStreams notices that the data has run out.
    uint32_t WordsPastEnd;
};

// Word i of the stored data in native order; bytes past the stored size are zero.
uint32_t StoredWord(const BitReader* reader, uint32_t index)
{
    uint64_t at = uint64_t{index} * 4;
    if (at + 4 <= reader->Size)
    {
        uint32_t word;
        std::memcpy(&word, reader->Data + at, 4);
        return reader->Reverse ? ReverseBytes32(word) : word;
    }
    uint8_t bytes[4] = {0, 0, 0, 0};
    for (uint32_t k = 0; k < 4 && at + k < reader->Size; ++k)
        bytes[k] = reader->Data[at + k];
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    // A partial last word is not a whole word of the stored data and is not reversed.
    return word;
}

uint32_t NextBit(BitReader* reader)
{
    if (reader->BitsLeft == 0)
    {
        if (uint64_t{reader->Word} * 4 >= reader->Size)
            reader->WordsPastEnd += 1;
        reader->Bits = StoredWord(reader, reader->Word++);
        reader->BitsLeft = 32;
    }
    uint32_t bit = reader->Bits & 1;
    reader->Bits >>= 1;
    reader->BitsLeft -= 1;
    return bit;
}

struct ArithmeticDecoder
{
    uint32_t Low, High, Code;
    BitReader Reader;
};

// Fills Code with the first 31 bits, as wide as Low and High. Reading starts at word 9, just after
// the 36 header bytes, and this runs once per section because the three streams share one code.
void StartDecoder(ArithmeticDecoder* decoder, const uint8_t* data, uint32_t size, bool reverse)
{
    decoder->Reader = {data, size, LzSectionHeaderBytes / 4, 0, 0, reverse, 0};
    decoder->Low = 0;
    decoder->High = kMask;
    decoder->Code = 0;
    for (uint32_t k = 0; k < 31; ++k)
        decoder->Code = (decoder->Code << 1) | NextBit(&decoder->Reader);
}

// Scales Code's place in the interval to 0 to total - 1 without consuming bits; Update then has to
// follow. With Low 0, High 0x7FFFFFFF, Code 0x40000000 and total 4 it gives ((2^30 + 1) * 4 - 1) /
// 2^31 = 2.
uint32_t Target(const ArithmeticDecoder* decoder, uint32_t total)
{
    uint64_t range = uint64_t{decoder->High} - decoder->Low + 1;
    uint64_t value = ((uint64_t{decoder->Code} - decoder->Low + 1) * total - 1) / range;
    return value < total ? static_cast<uint32_t>(value) : total - 1;
}

void Renormalise(ArithmeticDecoder* decoder)
{
    // While both ends share their top bit it is settled and shifts out. High is inclusive, so it
    // fills with a 1 where Low fills with a 0.
    while (((decoder->Low ^ decoder->High) & kHalf) == 0)
    {
        decoder->Low = (decoder->Low << 1) & kMask;
        decoder->High = ((decoder->High << 1) | 1) & kMask;
        decoder->Code = ((decoder->Code << 1) | NextBit(&decoder->Reader)) & kMask;
    }
    // Here the ends straddle the middle but lie within the two central quarters, so a quarter is
    // taken off all three values before doubling. Low stays below kHalf and High does not, so the
    // first loop need not run again. The interval ends up wider than 0x20000000, which leaves room
    // for a frequency of 1 in the totals used here.
    while (decoder->Low >= kQuarter && decoder->High < kThreeQuarters)
    {
        decoder->Low = ((decoder->Low - kQuarter) << 1) & kMask;
        decoder->High = (((decoder->High - kQuarter) << 1) | 1) & kMask;
        decoder->Code = (((decoder->Code - kQuarter) << 1) | NextBit(&decoder->Reader)) & kMask;
    }
}

void Update(ArithmeticDecoder* decoder, uint32_t cumulative, uint32_t frequency, uint32_t total)
{
    uint64_t range = uint64_t{decoder->High} - decoder->Low + 1;
    // High comes first because both ends are computed from the old Low. For cumulative 2,
    // frequency 1 and total 4 on the full interval, High becomes 0x5FFFFFFF and Low 0x40000000;
    // Renormalise then shifts out two bits and the interval is full again.
    decoder->High = static_cast<uint32_t>(decoder->Low + range * (cumulative + frequency) / total - 1);
    decoder->Low = static_cast<uint32_t>(decoder->Low + range * cumulative / total);
    Renormalise(decoder);
}

uint32_t DecodeUniform(ArithmeticDecoder* decoder, uint32_t count)
{
    uint32_t value = Target(decoder, count);
    Update(decoder, value, 1, count);
    return value;
}

// Above every 16-bit symbol, so a caller's check against its alphabet size rejects it as well.
constexpr uint32_t kCorrupt = 0xFFFFFFFFu;

// A symbol of the model; a new one is read among uniformCount values. kCorrupt when the data
// asks for more than the model can hold.
uint32_t DecodeSymbol(ArithmeticDecoder* decoder, Quenzo0Model* model, uint32_t uniformCount)
{
    // Rescaling changes the total and the slot order, so it has to come before the target is
    // taken.
    if (model->Total >= Quenzo0RescaleTotal)
        Quenzo0ModelRescale(model);
    uint32_t target = Target(decoder, model->Total);
    uint32_t start = 0;
    uint32_t slot = Quenzo0ModelFindSlot(model, target, &start);
    if (slot > model->Used)
        return kCorrupt;
    Update(decoder, start, model->Frequencies[slot], model->Total);
    Quenzo0ModelCount(model, slot, 1);
    if (slot != 0)
        return model->SlotSymbols[slot];
    // Slot 0 was coded, which announces a new symbol; a model already holding its declared number
    // of symbols cannot take one.
    if (model->Used >= model->SymbolCount || uniformCount == 0)
        return kCorrupt;
    uint32_t added = Quenzo0ModelAddSlot(model);
    uint32_t value = DecodeUniform(decoder, uniformCount);
    if (value > 0xFFFF)
        return kCorrupt;
    model->SlotSymbols[added] = static_cast<uint16_t>(value);
    return value;
}

struct StreamHeader
{
    uint32_t Alphabet, Window, LiteralSymbols, HighSymbols, LengthGroups;
};

// Later steps rely on these limits: a literal fits a byte, a high value fits 16 bits, and the
// models fit the room set aside. The largest window accepted is 0x3FFFF, whose high values end at
// 65535.
bool ReadHeader(const uint8_t* data, uint32_t stream, bool reverse, StreamHeader* header)
{
    uint32_t words[3];
    std::memcpy(words, data + 12 * stream, 12);
    if (reverse)
    {
        for (auto& word : words)
            word = ReverseBytes32(word);
    }
    header->Alphabet = words[0] & 0x1FF;
    header->Window = words[0] >> 9;
    header->LiteralSymbols = words[1] & 0x1FF;
    header->HighSymbols = words[1] >> 9;
    header->LengthGroups = words[2];
    if (header->Alphabet == 0 || header->Alphabet > kLiteralRoom)
        return false;
    // High values are kept in 16 bits, which bounds the window.
    if (header->Window == 0 || (header->Window >> 2) > 0xFFFF)
        return false;
    if (header->LiteralSymbols > kLiteralRoom || header->HighSymbols > kHighRoom)
        return false;
    for (uint32_t shift = 0; shift < 32; shift += 8)
    {
        if (((header->LengthGroups >> shift) & 0xFF) > kLengthSymbols)
            return false;
    }
    return true;
}

uint32_t GroupByte(uint32_t word2, uint32_t model)
{
    // Models 0 to 15 use the top byte, 16 to 31 the next, 32 to 47 the third and 48 to 64 the
    // lowest. Model 20 gives group 1 and a shift of 16; model 64 would give group 4 and a wrapped
    // shift, hence the fixed 3.
    uint32_t group = model < 64 ? model / 16 : 3;
    return (word2 >> (24 - 8 * group)) & 0xFF;
}

size_t LiteralBytes() { return Quenzo0ModelSize(kLiteralRoom); }
size_t LengthBytes() { return Quenzo0ModelSize(kLengthSymbols); }
size_t LowBytes() { return Quenzo0ModelSize(4); }
size_t HighBytes() { return Quenzo0ModelSize(kHighRoom); }

struct Decoder
{
    Quenzo0Model* Literal;
    Quenzo0Model* Length[kLengthModels];
    Quenzo0Model* Low;
    Quenzo0Model* High;
    ArithmeticDecoder Coder;
};

// Sized for the largest models whatever the headers say, since one block serves the three streams
// in turn.
size_t DecoderBytes()
{
    return sizeof(Decoder) + LiteralBytes() + kLengthModels * LengthBytes() + LowBytes() + HighBytes();
}

// Gives a stream fresh models but leaves Coder alone, so the code runs on from the stream before.
// The steps between models use the full room, as DecoderBytes does, not the header's counts.
void SetUpModels(Decoder* decoder, const StreamHeader& header)
{
    auto* at = reinterpret_cast<uint8_t*>(decoder + 1);
    decoder->Literal = Quenzo0ModelInit(at, header.LiteralSymbols);
    at += LiteralBytes();
    for (uint32_t k = 0; k < kLengthModels; ++k)
    {
        decoder->Length[k] = Quenzo0ModelInit(at, GroupByte(header.LengthGroups, k));
        at += LengthBytes();
    }
    decoder->Low = Quenzo0ModelInit(at, header.Window < 4 ? header.Window : 4);
    at += LowBytes();
    decoder->High = Quenzo0ModelInit(at, header.HighSymbols);
}

struct StreamState
{
    uint8_t* Output;
    // Cursor and End are offsets in the whole section's output, while Decoded counts this stream's
    // bytes only.
    uint32_t Cursor, End, Decoded, LengthContext;
    StreamHeader Header;
};

bool DecodeStep(Decoder* decoder, StreamState* state)
{
    ArithmeticDecoder* coder = &decoder->Coder;
    uint32_t symbol = DecodeSymbol(coder, decoder->Length[state->LengthContext], kLengthSymbols);
    if (symbol >= kLengthSymbols)
        return false;
    state->LengthContext = symbol;
    if (symbol == 0)
    {
        uint32_t literal = DecodeSymbol(coder, decoder->Literal, state->Header.Alphabet);
        if (literal >= state->Header.Alphabet)
            return false;
        state->Output[state->Cursor++] = static_cast<uint8_t>(literal);
        state->Decoded += 1;
        return true;
    }
    uint32_t window = state->Header.Window;
    // Early in a stream few offsets are possible: after 10 bytes, offset - 1 is at most 9, so a
    // new high value is one of 3.
    uint32_t reach = state->Decoded < window ? state->Decoded : window;
    uint32_t low = DecodeSymbol(coder, decoder->Low, window < 4 ? window : 4);
    uint32_t high = DecodeSymbol(coder, decoder->High, (reach >> 2) + 1);
    if (low == kCorrupt || high == kCorrupt)
        return false;
    // An offset of 11 arrives as low 2 and high 2: 4 * 2 + 2 + 1.
    uint64_t offset = 4 * uint64_t{high} + low + 1;
    uint32_t length = LzLengthOfSymbol(symbol);
    // Comparing with Decoded keeps a match inside its own stream. The subtraction cannot wrap,
    // because a step runs only while Cursor is below End.
    if (offset > state->Decoded || length > state->End - state->Cursor)
        return false;
    LzCopyMatch(state->Output, state->Cursor, static_cast<uint32_t>(offset), length);
    state->Cursor += length;
    state->Decoded += length;
    return true;
}

const char* DecodeStreams(void* memory, const LzSectionJob& job)
{
    auto* decoder = static_cast<Decoder*>(memory);
    StartDecoder(&decoder->Coder, job.Data, job.StoredSize, job.Reverse);
    // The coder reads ahead of the symbols it returns, so a few zero words are normal: one for a
    // stored size of 40, two for 41.
    uint32_t wordsAllowedPastEnd = ((job.StoredSize & 3) != 0 ? 1 : 0) + kReadAhead / 4;
    uint32_t cursor = 0;
    for (uint32_t stream = 0; stream < 3; ++stream)
    {
        StreamState state{job.Output, cursor, job.Ends[stream], 0, 0, {}};
        // An empty stream still needs a valid header, although its loop decodes nothing.
        if (!ReadHeader(job.Data, stream, job.Reverse, &state.Header))
            return "bad stream header";
        SetUpModels(decoder, state.Header);
        while (state.Cursor < state.End)
        {
            if (!DecodeStep(decoder, &state))
                return "bad match or symbol";
            // Without this the zeros could go on decoding up to End. Bytes written before a
            // failure stay in the output.
            if (decoder->Coder.Reader.WordsPastEnd > wordsAllowedPastEnd)
                return "data ends before the section";
        }
        cursor = state.End;
    }
    return nullptr;
}

} // namespace

// RunLzSectionDecoder checks the order of the ends and the room for the headers first;
// DecodeStreams relies on both.
bool Quenzo0Decompress(bool reverse, uint32_t storedSize, const uint8_t* data, uint32_t streamEnd1,
                       uint32_t streamEnd2, uint32_t streamEnd3, uint8_t* output)
{
    LzSectionJob job{reverse, storedSize, data, {streamEnd1, streamEnd2, streamEnd3}, output};
    return RunLzSectionDecoder("Quenzo0Decompress", DecoderBytes(), DecodeStreams, job);
}
