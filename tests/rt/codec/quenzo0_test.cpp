/*
 * Tests the Quenzo0 decoder and its symbol model. Sections are coded by a test encoder, decoded
 * through Decode and compared byte for byte, over several shapes of data and encoder options. The
 * model tests call the internal functions directly on memory they own. The last test cuts the
 * stored bytes short, patches single header words or passes bad stream ends, and requires each
 * attempt to fail.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "compression_test_data.h"
#include "corrupt_sections.h"
#include "log_capture.h"
#include "quenzo0_test_encoder.h"
#include "rt/codec/tarvo_quenzo0.h"
#include "rt/codec/tarvo_quenzo0_model_internal.h"

using namespace compression_test;

namespace {

// The output starts as 0xCD, so bytes the decoder leaves unwritten show up as a mismatch wherever
// the data differs from that.
bool Decode(const Bytes& stored, const Section& shape, Bytes* out, bool reverse = false)
{
    out->assign(shape.Bytes.size(), 0xCD);
    return Quenzo0Decompress(reverse, static_cast<uint32_t>(stored.size()), stored.data(), shape.Split16,
                             shape.Split8, static_cast<uint32_t>(shape.Bytes.size()), out->data());
}

void ExpectRoundTrip(const Section& section, const Quenzo0Options& options, const std::string& name)
{
    Bytes stored = Quenzo0TestEncode(section, options);
    Bytes decoded;
    LogCapture log;
    // A failed ASSERT leaves only this helper, so the calling test goes on with its next case.
    ASSERT_TRUE(Decode(stored, section, &decoded, options.Reverse)) << name;
    EXPECT_TRUE(decoded == section.Bytes) << name;
    EXPECT_TRUE(log.Messages().empty()) << name;
}

} // namespace

TEST(Quenzo0, DecodesSectionsOfEveryKindOfData)
{
    struct Case
    {
        const char* Name;
        Bytes Data;
    } cases[] = {
        {"empty", {}},
        {"one byte", {7}},
        {"zeros", Bytes(40000, 0)},
        {"random", RandomBytes(20000, 2)},
        {"vertices", FloatVertices(1500)},
        {"strings", StringsAndTypes(30000)},
        {"curves", QuantisedCurves(30000)},
    };
    for (auto& c : cases)
    {
        uint32_t size = static_cast<uint32_t>(c.Data.size());
        // 20000 bytes split at 6666 and 10000; a single byte gives 0 and 0, so its first two
        // streams are empty.
        Section section{c.Data, size / 3, size / 2};
        ExpectRoundTrip(section, {}, c.Name);
        // Exact symbol counts make the models drop their escapes when full.
        ExpectRoundTrip(section, {0x3FFFF, false, true}, std::string(c.Name) + ", tight counts");
        ExpectRoundTrip(section, {0x3FFFF, true, false}, std::string(c.Name) + ", reversed");
        ExpectRoundTrip(section, {3, false, false}, std::string(c.Name) + ", window 3");
    }
}

TEST(Quenzo0, GroupLayoutFollowsTheSlotCount)
{
    struct Case
    {
        uint32_t Slots, Shift;
    } cases[] = {{17, 0}, {40, 2}, {100, 3}, {257, 4}, {65536, 12}};
    for (auto& c : cases)
        EXPECT_EQ(Quenzo0GroupShift(c.Slots), c.Shift) << c.Slots;
    // Below 6 slots everything is in the last group and found by a plain scan.
    std::vector<uint64_t> memory(Quenzo0ModelSize(4) / 8 + 1);
    Quenzo0Model* model = Quenzo0ModelInit(memory.data(), 4);
    EXPECT_EQ(model->GroupShift, 15);
    EXPECT_EQ(model->GroupedSlots, 0);
    EXPECT_EQ(model->Total, 3);
}

TEST(Quenzo0, AFullModelDropsItsEscapeAndARescaleRestoresIt)
{
    // The 64-bit elements keep the model's memory aligned for them, and dividing by 8 and adding 1
    // covers a size that is not a multiple of 8.
    std::vector<uint64_t> memory(Quenzo0ModelSize(3) / 8 + 1);
    Quenzo0Model* model = Quenzo0ModelInit(memory.data(), 3);
    for (uint32_t k = 0; k < 3; ++k)
        model->SlotSymbols[Quenzo0ModelAddSlot(model)] = static_cast<uint16_t>(k);
    // With the escape at 0, the total of 6 comes from the three symbol slots alone.
    EXPECT_EQ(model->Frequencies[0], 0);
    EXPECT_EQ(model->Total, 6);
    // Slot 2 falls below 2 and is dropped by the rescale; the escape comes back at 2.
    model->Frequencies[2] = 1;
    Quenzo0ModelRescale(model);
    EXPECT_EQ(model->Used, 2);
    EXPECT_EQ(model->Frequencies[0], 2);
    // The escape's 2 plus 1 for each of the two slots kept.
    EXPECT_EQ(model->Total, 2 + 1 + 1);
}

TEST(Quenzo0, CorruptSectionsFailWithAMessage)
{
    Bytes data = StringsAndTypes(12000);
    Section section{data, 4000, 8000};
    Bytes good = Quenzo0TestEncode(section);
    // Words 0, 3 and 6 hold a window above their low nine bits: 256 alone leaves it 0, and 0x40000
    // is one more than the 0x3FFFF used in the round trips.
    ExpectEveryCaseFails(
        {
            {"truncated", Bytes(good.begin(), good.begin() + good.size() / 2)},
            {"headers only", Bytes(good.begin(), good.begin() + 20)},
            {"alphabet too large", WithWord(good, 0, (0x3FFFFu << 9) + 300)},
            {"window zero", WithWord(good, 3, 256)},
            {"window too large", WithWord(good, 6, (0x40000u << 9) + 256)},
            {"high symbols too many", WithWord(good, 1, (0x10000u << 9) + 256)},
            {"length group too large", WithWord(good, 5, 0x41414142)},
        },
        [&](const Bytes& stored) {
            Bytes decoded;
            return Decode(stored, section, &decoded);
        });
    // Stream ends that do not fit the output.
    Bytes decoded(data.size());
    LogCapture log;
    // The stored bytes are intact here; the first stream's end at 9000 lies past the second's at
    // 8000.
    EXPECT_FALSE(Quenzo0Decompress(false, static_cast<uint32_t>(good.size()), good.data(), 9000, 8000,
                                   static_cast<uint32_t>(data.size()), decoded.data()));
}
