/*
 * Compresses a section into the byte form the Quenzo0 tests feed on. The section is cut at its two
 * split points into three ranges; each is parsed into literals and matches, then coded with fresh
 * adaptive models. All three share one arithmetic coder, so their bits form a single stream behind
 * nine header words, three for each range. The model functions are those of the runtime codec, and
 * the order in which symbols are coded and counted is part of the format.
 */
#include "quenzo0_test_encoder.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "rt/codec/tarvo_lz_section_internal.h"
#include "rt/base/tarvo_memory_operations.h"
#include "rt/codec/tarvo_quenzo0_model_internal.h"

namespace compression_test {

namespace {

constexpr uint32_t kHalf = 0x40000000;
constexpr uint32_t kQuarter = 0x20000000;
constexpr uint32_t kThreeQuarters = 0x60000000;

class BitWriter
{
public:
    void Put(uint32_t bit)
    {
        // Bits fill each word from the lowest up: the 33rd bit opens a second word at its bit 0.
        // Unused bits of the last word stay 0.
        if (m_count % 32 == 0)
            m_words.push_back(0);
        m_words.back() |= bit << (m_count % 32);
        ++m_count;
    }
    const std::vector<uint32_t>& Words() const { return m_words; }

private:
    std::vector<uint32_t> m_words;
    uint64_t m_count = 0;
};

class ArithmeticEncoder
{
public:
    explicit ArithmeticEncoder(BitWriter* bits) : m_bits(bits) {}

    void Encode(uint32_t cumulative, uint32_t frequency, uint32_t total)
    {
        uint64_t range = uint64_t{m_high} - m_low + 1;
        // m_high goes first because both bounds need the old m_low. From the initial interval,
        // cumulative 1, frequency 1 and total 4 give 0x20000000 to 0x3FFFFFFF; the loop then emits
        // 0 and 1 and is back at the full interval.
        m_high = static_cast<uint32_t>(m_low + range * (cumulative + frequency) / total - 1);
        m_low = static_cast<uint32_t>(m_low + range * cumulative / total);
        for (;;)
        {
            if (m_high < kHalf)
                Emit(0);
            else if (m_low >= kHalf)
            {
                Emit(1);
                m_low -= kHalf;
                m_high -= kHalf;
            }
            else if (m_low >= kQuarter && m_high < kThreeQuarters)
            {
                // The interval straddles the middle, so the next bit is not yet known; it is
                // counted here, and Emit writes it as the opposite of the bit that settles it.
                ++m_pending;
                m_low -= kQuarter;
                m_high -= kQuarter;
            }
            else
                break;
            m_low <<= 1;
            m_high = (m_high << 1) | 1;
        }
    }

    void Finish()
    {
        // Two bits suffice to name a quarter that lies wholly inside the interval: 01 if m_low is
        // below the first quarter, otherwise 10. Nothing may be encoded afterwards.
        ++m_pending;
        Emit(m_low < kQuarter ? 0 : 1);
    }

private:
    void Emit(uint32_t bit)
    {
        m_bits->Put(bit);
        for (; m_pending != 0; --m_pending)
            m_bits->Put(bit ^ 1);
    }

    BitWriter* m_bits;
    uint32_t m_low = 0;
    uint32_t m_high = 0x7FFFFFFF;
    uint32_t m_pending = 0;
};

// Model points into Memory, whose 64-bit elements keep it aligned. Moving the struct keeps the
// pointer good, as when the vector of models grows; a copy would still point into the original.
struct ModelMemory
{
    std::vector<uint64_t> Memory;
    Quenzo0Model* Model;
    explicit ModelMemory(uint32_t symbolCount) : Memory(Quenzo0ModelSize(symbolCount) / 8 + 1)
    {
        Model = Quenzo0ModelInit(Memory.data(), symbolCount);
    }
};

void EncodeSymbol(ArithmeticEncoder* coder, Quenzo0Model* model, uint32_t value, uint32_t uniformCount)
{
    // Rescaling comes before the search, so that slot, cumulative and total are all taken from the
    // same state of the model.
    if (model->Total >= Quenzo0RescaleTotal)
        Quenzo0ModelRescale(model);
    uint32_t slot = 1;
    while (slot <= model->Used && model->SlotSymbols[slot] != value)
        ++slot;
    if (slot > model->Used)
        slot = 0;
    coder->Encode(Quenzo0ModelCumulative(model, slot), model->Frequencies[slot], model->Total);
    // Counted only after coding, since a decoder can update its model only once it knows the slot.
    Quenzo0ModelCount(model, slot, 1);
    if (slot != 0)
        return;
    // Slot 0 announced a value the model has not seen. It now gets a slot of its own and is coded
    // evenly among uniformCount, so it must be below that count, and must fit 16 bits to be found
    // again.
    uint32_t added = Quenzo0ModelAddSlot(model);
    model->SlotSymbols[added] = static_cast<uint16_t>(value);
    coder->Encode(value, 1, uniformCount);
}

struct Token
{
    uint32_t Symbol; // 0 literal
    uint32_t Literal;
    uint32_t Low, High;
};

// Rounds a match down to a length that has a symbol: 300 becomes 256 with symbol 63, 100 becomes
// 61 with symbol 60. The caller parses the rest anew. A length of 1 would give 0, the literal's
// symbol.
uint32_t SymbolForLength(uint32_t length, uint32_t* coded)
{
    static constexpr uint32_t kLong[4] = {512, 256, 192, 128};
    for (uint32_t k = 0; k < 4; ++k)
    {
        if (length >= kLong[k])
        {
            *coded = kLong[k];
            return 64 - k;
        }
    }
    *coded = std::min<uint32_t>(length, 61);
    return *coded - 1;
}

std::vector<Token> Parse(const uint8_t* data, uint32_t size, uint32_t window)
{
    std::vector<Token> tokens;
    // head holds the newest position for each hash of three bytes, previous the next older one
    // with the same hash; -1 ends a chain.
    std::vector<int32_t> head(1 << 16, -1), previous(size, -1);
    auto key = [&](uint32_t at) {
        return (data[at] | data[at + 1] << 8 | data[at + 2] << 16) * 2654435761u >> 16;
    };
    auto insert = [&](uint32_t at) {
        if (at + 3 > size)
            return;
        uint32_t k = key(at);
        previous[at] = head[k];
        head[k] = static_cast<int32_t>(at);
    };
    for (uint32_t at = 0; at < size;)
    {
        uint32_t bestLength = 0, bestOffset = 0;
        if (at + 3 <= size)
        {
            int32_t candidate = head[key(at)];
            for (uint32_t walked = 0; candidate >= 0 && walked < 64;
                 ++walked, candidate = previous[candidate])
            {
                uint32_t offset = at - static_cast<uint32_t>(candidate);
                // Chains run from near to far, so the first offset beyond the window ends the
                // walk. With a window of 0 every offset is too far and only literals come out.
                if (offset - 1 > window - 1 || offset > window)
                    break;
                uint32_t length = 0;
                // The match may run past at into the bytes it produces itself: offset 1 repeats a
                // single byte.
                while (length < 512 && at + length < size && data[candidate + length] == data[at + length])
                    ++length;
                if (length > bestLength)
                {
                    bestLength = length;
                    bestOffset = offset;
                }
            }
        }
        uint32_t coded = 0;
        if (bestLength >= 2)
        {
            uint32_t symbol = SymbolForLength(bestLength, &coded);
            uint32_t e = bestOffset - 1;
            uint32_t lowCount = std::min<uint32_t>(window, 4);
            if (lowCount == 4 || e % 4 < lowCount)
            {
                // The offset less one is split into its low two bits and the rest: offset 10 gives
                // 9, so Low 1 and High 2.
                tokens.push_back({symbol, 0, e & 3, e >> 2});
                for (uint32_t k = 0; k < coded; ++k)
                    insert(at + k);
                at += coded;
                continue;
            }
        }
        tokens.push_back({0, data[at], 0, 0});
        insert(at);
        ++at;
    }
    return tokens;
}

struct Counts
{
    uint32_t Literals = 256, Highs = 65535;
    uint32_t Groups[4] = {65, 65, 65, 65};
};

Counts TightCounts(const std::vector<Token>& tokens)
{
    std::set<uint32_t> literals, highs;
    std::set<uint32_t> lengths[65];
    uint32_t context = 0;
    for (auto& token : tokens)
    {
        lengths[context].insert(token.Symbol);
        context = token.Symbol;
        if (token.Symbol == 0)
            literals.insert(token.Literal);
        else
            highs.insert(token.High);
    }
    Counts counts;
    counts.Literals = static_cast<uint32_t>(literals.size());
    counts.Highs = static_cast<uint32_t>(highs.size());
    for (uint32_t group = 0; group < 4; ++group)
    {
        uint32_t largest = 0;
        // The 65 length models share four sizes, so each group takes the largest need among its
        // members. The last group has 17, with symbol 64 in it.
        for (uint32_t model = 16 * group; model < (group == 3 ? 65u : 16 * group + 16); ++model)
            largest = std::max<uint32_t>(largest, static_cast<uint32_t>(lengths[model].size()));
        counts.Groups[group] = largest;
    }
    return counts;
}

void EncodeStream(ArithmeticEncoder* coder, const std::vector<Token>& tokens, const Counts& counts,
                  uint32_t window)
{
    ModelMemory literal(counts.Literals), low(std::min<uint32_t>(window, 4)), high(counts.Highs);
    std::vector<ModelMemory> lengths;
    for (uint32_t k = 0; k < 65; ++k)
        lengths.emplace_back(counts.Groups[k < 64 ? k / 16 : 3]);
    uint32_t context = 0, decoded = 0;
    for (auto& token : tokens)
    {
        EncodeSymbol(coder, lengths[context].Model, token.Symbol, 65);
        context = token.Symbol;
        if (token.Symbol == 0)
        {
            EncodeSymbol(coder, literal.Model, token.Literal, 256);
            decoded += 1;
            continue;
        }
        // No offset reaches before the start of the range or beyond the window, which bounds High:
        // after 10 bytes the largest offset is 10, High is at most 2, and the count is 3.
        uint32_t reach = std::min(decoded, window);
        EncodeSymbol(coder, low.Model, token.Low, std::min<uint32_t>(window, 4));
        EncodeSymbol(coder, high.Model, token.High, (reach >> 2) + 1);
        decoded += LzLengthOfSymbol(token.Symbol);
    }
}

} // namespace

Bytes Quenzo0TestEncode(const Section& section, const Quenzo0Options& options)
{
    uint32_t ends[3] = {section.Split16, section.Split8, static_cast<uint32_t>(section.Bytes.size())};
    std::vector<uint32_t> header;
    BitWriter bits;
    ArithmeticEncoder coder(&bits);
    uint32_t start = 0;
    for (uint32_t end : ends)
    {
        std::vector<Token> tokens = Parse(section.Bytes.data() + start, end - start, options.Window);
        Counts counts = options.TightCounts ? TightCounts(tokens) : Counts{};
        header.push_back((options.Window << 9) + 256);
        // The low 9 bits hold the literal count, which is at most 256, and the high count sits
        // above it. The models in EncodeStream are sized from these same counts.
        header.push_back((counts.Highs << 9) + counts.Literals);
        header.push_back(counts.Groups[0] << 24 | counts.Groups[1] << 16 | counts.Groups[2] << 8 |
                         counts.Groups[3]);
        EncodeStream(&coder, tokens, counts, options.Window);
        start = end;
    }
    // Must come after the last range and before the words are read, or the final bits would be
    // missing.
    coder.Finish();
    std::vector<uint32_t> words = header;
    words.insert(words.end(), bits.Words().begin(), bits.Words().end());
    if (options.Reverse)
    {
        for (auto& word : words)
            word = ReverseBytes32(word);
    }
    Bytes stored(4 * words.size());
    std::memcpy(stored.data(), words.data(), stored.size());
    return stored;
}

} // namespace compression_test
