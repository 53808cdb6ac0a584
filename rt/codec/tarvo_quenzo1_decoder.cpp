// The Quenzo1 decoder. Nothing in a stored section is trusted: every header field is checked
// against the room the decoder's memory has, every match against the bytes of its stream, every
// new symbol against its model, and reads past the stored bytes make the section fail.
#include <cstring>

#include "rt/codec/tarvo_lz_section_internal.h"
#include "rt/base/tarvo_memory_operations.h"
#include "rt/codec/tarvo_quenzo1.h"
#include "rt/codec/tarvo_quenzo1_format_internal.h"
#include "rt/codec/tarvo_range_model_internal.h"

using namespace quenzo1;

namespace {

struct StreamHeader
{
    uint32_t Window;
    uint32_t Alphabet;
    uint32_t LiteralSymbols;
    uint32_t HighSymbols;
    uint32_t LengthGroups; // word 2
};

struct Decoder
{
    RangeModel* Literal[kLiteralContexts];
    RangeModel* Length[kLengthModels]; // null until the stream first uses its context
    RangeModel* Low;
    RangeModel* High;
    RangeModel* Middle[kMiddleModels]; // null until the stream first uses its High value
    uint8_t* Models;
    uint8_t* LengthMemory; // room for every length model, in context order
    uint32_t LengthGroups; // the stream header's word 2, which sizes the length models
    uint8_t* MiddleMemory; // room for every Middle model, laid out in High order
    uint32_t MiddleCount; // the symbol count of this stream's Middle models
    RangeDecoder Coder;
};

size_t LiteralModelBytes() { return RangeModelSize(256); }
size_t LengthModelBytes() { return RangeModelSize(kLengthSymbols); }
size_t LowModelBytes() { return RangeModelSize(LowCount(Quenzo1Window)); }
size_t HighModelBytes() { return RangeModelSize(HighLargest(Quenzo1Window) + 1); }
size_t MiddleModelBytes() { return RangeModelSize(MiddleCount(Quenzo1Window)); }

size_t DecoderBytes()
{
    return sizeof(Decoder) + kLiteralContexts * LiteralModelBytes() + kLengthModels * LengthModelBytes() +
           LowModelBytes() + HighModelBytes() + kMiddleModels * MiddleModelBytes();
}

bool ReadHeader(const uint8_t* data, uint32_t stream, bool reverse, StreamHeader* header)
{
    uint32_t words[kHeaderWords];
    std::memcpy(words, data + kHeaderBytes * stream, kHeaderBytes);
    if (reverse)
    {
        for (auto& word : words)
            word = ReverseBytes32(word);
    }
    header->Window = words[0] >> 9;
    header->Alphabet = words[0] & 0x1FF;
    header->LiteralSymbols = words[1] & 0x1FF;
    header->HighSymbols = (words[1] >> 19) + 1;
    header->LengthGroups = words[2];
    if (header->Window == 0 || header->Window > Quenzo1Window)
        return false;
    if (header->Alphabet == 0 || header->Alphabet > kLiteralAlphabet)
        return false;
    if (header->LiteralSymbols > kLiteralAlphabet)
        return false;
    if ((words[1] >> 9) > header->Window || header->HighSymbols > HighLargest(header->Window) + 1)
        return false;
    for (uint32_t group = 0; group < 4; ++group)
    {
        if (LengthGroupByte(header->LengthGroups, 16 * group) > kLengthSymbols)
            return false;
    }
    return true;
}

// The models of one stream, sized from its header in the decoder's fixed room.
void SetUpModels(Decoder* decoder, const StreamHeader& header)
{
    uint8_t* at = decoder->Models;
    for (auto& model : decoder->Literal)
    {
        model = RangeModelInit(at, nullptr, 255, header.LiteralSymbols);
        at += LiteralModelBytes();
    }
    // Models are set up when first used: a short stream meets few contexts, and setting up all of
    // them would cost it more than its symbols.
    decoder->LengthMemory = at;
    decoder->LengthGroups = header.LengthGroups;
    for (auto& model : decoder->Length)
        model = nullptr;
    at += kLengthModels * LengthModelBytes();
    uint32_t window = header.Window;
    decoder->Low = RangeModelInit(at, nullptr, LowCount(window) - 1, LowCount(window));
    at += LowModelBytes();
    decoder->High = RangeModelInit(at, nullptr, HighLargest(window), header.HighSymbols);
    at += HighModelBytes();
    // A stream uses few High values; their Middle models are set up when first met.
    decoder->MiddleMemory = at;
    decoder->MiddleCount = MiddleCount(window);
    for (auto& model : decoder->Middle)
        model = nullptr;
}

RangeModel* LengthModel(Decoder* decoder, uint32_t context)
{
    RangeModel*& model = decoder->Length[context];
    if (model == nullptr)
    {
        model = RangeModelInit(decoder->LengthMemory + size_t{context} * LengthModelBytes(), nullptr, 64,
                               LengthGroupByte(decoder->LengthGroups, context));
    }
    return model;
}

RangeModel* MiddleModel(Decoder* decoder, uint32_t high)
{
    RangeModel*& model = decoder->Middle[high];
    if (model == nullptr)
    {
        uint32_t count = decoder->MiddleCount;
        model = RangeModelInit(decoder->MiddleMemory + size_t{high} * MiddleModelBytes(), nullptr, count - 1,
                               count);
    }
    return model;
}

enum class StepResult
{
    Ok,
    Corrupt
};

struct StreamState
{
    uint8_t* Output;
    uint32_t Cursor; // next output byte, in the whole section
    uint32_t End; // the stream's end in the section
    uint32_t SectionEnd; // the output's size: a match copy may write ahead up to here
    uint32_t Decoded; // bytes of this stream decoded so far
    uint32_t LengthContext;
    uint32_t Window;
    uint32_t Alphabet;
};

// coder is the caller's local copy, so that it stays in registers across the output's stores.
inline StepResult DecodeStep(Decoder* decoder, RangeDecoder* coder, StreamState* state)
{
    uint32_t symbol = RangeModelDecodeValueInline(LengthModel(decoder, state->LengthContext), coder,
                                                  kLengthSymbols);
    if (symbol >= kLengthSymbols)
        return StepResult::Corrupt;
    state->LengthContext = symbol;
    if (symbol == 0)
    {
        uint32_t literal = RangeModelDecodeValueInline(decoder->Literal[state->Cursor & 3], coder,
                                                       state->Alphabet);
        if (literal >= state->Alphabet)
            return StepResult::Corrupt;
        state->Output[state->Cursor++] = static_cast<uint8_t>(literal);
        state->Decoded += 1;
        return StepResult::Ok;
    }
    uint32_t reach = state->Decoded < state->Window ? state->Decoded : state->Window;
    uint32_t length = LzLengthOfSymbol(symbol);
    uint32_t low = RangeModelDecodeValueInline(decoder->Low, coder, LowCount(state->Window));
    uint32_t high = RangeModelDecodeValueInline(decoder->High, coder, NewHighCount(reach));
    if (low >= 4 || high > HighLargest(state->Window))
        return StepResult::Corrupt;
    uint32_t middle = RangeModelDecodeValueInline(MiddleModel(decoder, high), coder, NewMiddleCount(reach));
    if (middle >= 256)
        return StepResult::Corrupt;
    uint32_t offset = low + 1 + (high << 10) + 4 * middle;
    if (offset > state->Decoded || length > state->End - state->Cursor)
        return StepResult::Corrupt;
    // As if byte by byte in increasing order: an offset below the length repeats the last bytes.
    LzCopyMatchAhead(state->Output, state->Cursor, offset, length, state->SectionEnd);
    state->Cursor += length;
    state->Decoded += length;
    return StepResult::Ok;
}

const char* DecodeStream(Decoder* decoder, StreamState* state, size_t allowedOverrun)
{
    RangeDecoder coder = decoder->Coder;
    const char* failure = nullptr;
    while (state->Cursor < state->End)
    {
        if (DecodeStep(decoder, &coder, state) != StepResult::Ok)
        {
            failure = "bad match or symbol";
            break;
        }
        if (coder.Overrun > allowedOverrun)
        {
            failure = "data ends before the section";
            break;
        }
    }
    decoder->Coder = coder;
    return failure;
}

const char* DecodeStreams(void* memory, const LzSectionJob& job)
{
    auto* decoder = static_cast<Decoder*>(memory);
    decoder->Models = static_cast<uint8_t*>(memory) + sizeof(Decoder);
    // The stored size may end inside a word; the rest of that word counts as zero.
    size_t allowedOverrun = (4 - (job.StoredSize & 3)) & 3;
    RangeDecoderInit(&decoder->Coder, job.Data + LzSectionHeaderBytes, job.StoredSize - LzSectionHeaderBytes);
    uint32_t cursor = 0;
    for (uint32_t stream = 0; stream < 3; ++stream)
    {
        StreamHeader header{};
        if (!ReadHeader(job.Data, stream, job.Reverse, &header))
            return "bad stream header";
        if (cursor == job.Ends[stream])
            continue; // an empty stream reads no symbols: its models need no setting up
        SetUpModels(decoder, header);
        StreamState state{job.Output, cursor, job.Ends[stream], job.Ends[2],
                          0,          0,      header.Window,    header.Alphabet};
        if (const char* failure = DecodeStream(decoder, &state, allowedOverrun))
            return failure;
        cursor = state.End;
    }
    return nullptr;
}

} // namespace

bool Quenzo1Decompress(bool reverse, uint32_t storedSize, const uint8_t* data, uint32_t streamEnd1,
                       uint32_t streamEnd2, uint32_t streamEnd3, uint8_t* output)
{
    LzSectionJob job{reverse, storedSize, data, {streamEnd1, streamEnd2, streamEnd3}, output};
    return RunLzSectionDecoder("Quenzo1Decompress", DecoderBytes(), DecodeStreams, job);
}
