#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "compression_test_data.h"
#include "corrupt_sections.h"
#include "log_capture.h"
#include "pinned_bytes.h"
#include "quenzo1_codec.h"
#include "rt/base/tarvo_crc32.h"
#include "rt/codec/tarvo_quenzo1.h"

using namespace compression_test;

namespace {

Section Split(Bytes bytes, uint32_t split16, uint32_t split8)
{
    return Section{std::move(bytes), split16, split8};
}

Section RandomSplit(Bytes bytes, uint32_t seed)
{
    std::mt19937 random(seed);
    uint32_t size = static_cast<uint32_t>(bytes.size());
    uint32_t a = size ? random() % (size + 1) : 0, b = size ? random() % (size + 1) : 0;
    if (a > b)
        std::swap(a, b);
    return Split(std::move(bytes), a, b);
}

// Small inputs of many distinct bytes can code to more than the worst-case buffer the layout
// makes room for (the front end then stores them plain); the engine itself is checked with room
// to spare.
void ExpectRoundTrip(const Section& section, const std::string& name)
{
    Bytes stored = Quenzo1Compress(section);
    if (stored.empty())
        stored = Quenzo1Compress(section, false, 2 * section.Bytes.size() + 200);
    ASSERT_FALSE(stored.empty()) << name;
    Bytes decoded;
    ASSERT_TRUE(Quenzo1Decode(stored, section, &decoded)) << name;
    EXPECT_TRUE(decoded == section.Bytes) << name;
}

uint32_t HeaderWord(const Bytes& stored, uint32_t index)
{
    uint32_t word;
    std::memcpy(&word, stored.data() + 4 * index, 4);
    return word;
}

} // namespace

TEST(Quenzo1, RoundTripsSectionLikeDataWithRandomSplits)
{
    uint32_t seed = 1;
    for (auto& set : SectionLikeSets(48 * 1024))
    {
        ExpectRoundTrip(RandomSplit(set.Data, seed++), set.Name);
    }
}

TEST(Quenzo1, RoundTripsEdgeInputs)
{
    struct Case
    {
        const char* Name;
        Bytes Data;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0x5A}},
        {"all zeros", Bytes(100000, 0)},
        {"random", RandomBytes(70000, 3)},
        {"short repeats", ShortRepeats(60000)},
        {"two values",
         [] {
             Bytes b(5000);
             for (size_t k = 0; k < b.size(); ++k)
                 b[k] = (k / 7) % 2 ? 0xFF : 0x00;
             return b;
         }()},
    };
    for (auto& c : cases)
    {
        for (uint32_t seed = 0; seed < 3; ++seed)
            ExpectRoundTrip(RandomSplit(c.Data, seed), c.Name);
    }
}

// Sizes around the match classes, the run handling and the window.
TEST(Quenzo1, RoundTripsAroundBufferBoundaries)
{
    Bytes pattern = QuantisedCurves(1 << 20);
    for (uint32_t size : {2u,   3u,   4u,   5u,   7u,   8u,   9u,   61u,  62u,   127u,  128u,
                          129u, 191u, 192u, 255u, 256u, 511u, 512u, 513u, 1023u, 1024u, 1025u})
    {
        Bytes run(size, 0x11);
        ExpectRoundTrip(Split(run, 0, 0), "run " + std::to_string(size));
        Bytes head(pattern.begin(), pattern.begin() + size);
        ExpectRoundTrip(Split(head, size / 3, size / 2), "pattern " + std::to_string(size));
    }
    // Past the window: matches must not reach further back than 0x40000 bytes.
    Bytes big = RandomBytes(0x3FFFF + 300, 9);
    Bytes twice = big;
    twice.insert(twice.end(), big.begin(), big.end());
    ExpectRoundTrip(Split(twice, 0, 0), "beyond the window");
}

// Streams that do not start at multiples of 4 (sections of alignment 1 or 2).
TEST(Quenzo1, DecodesStreamsAtAnyOffset)
{
    Bytes data = StringsAndTypes(9000);
    for (uint32_t split16 : {1u, 2u, 3u, 5u})
    {
        for (uint32_t split8 : {split16 + 1, split16 + 2, split16 + 4003})
        {
            ExpectRoundTrip(Split(data, split16, split8), "split " + std::to_string(split16));
        }
    }
}

TEST(Quenzo1, EmptyStreamsStillWriteTheirHeaders)
{
    Bytes stored = Quenzo1Compress(Split({}, 0, 0));
    ASSERT_EQ(stored.size(), 36u + 4u);
    for (uint32_t stream = 0; stream < 3; ++stream)
    {
        EXPECT_EQ(HeaderWord(stored, 3 * stream + 0), (0x3FFFFu << 9) + 256);
        EXPECT_EQ(HeaderWord(stored, 3 * stream + 1), (1024u << 9) + 1);
        EXPECT_EQ(HeaderWord(stored, 3 * stream + 2), 0x01010101u);
    }
}

TEST(Quenzo1, ARunCodesOneLiteralThenShortOffsets)
{
    Bytes run(4096, 0x42);
    Bytes stored = Quenzo1Compress(Split(run, 0, 0));
    // One literal and a few long matches: a handful of bytes after the headers.
    EXPECT_LT(stored.size(), 36u + 24u);
    // The byte stream's literal model saw one symbol.
    EXPECT_EQ(HeaderWord(stored, 7) & 0x1FF, 2u);
}

TEST(Quenzo1, ReverseFlagChangesOnlyTheHeaders)
{
    Section section = RandomSplit(FloatVertices(2000), 5);
    Bytes plain = Quenzo1Compress(section, false);
    Bytes reversed = Quenzo1Compress(section, true);
    ASSERT_EQ(plain.size(), reversed.size());
    for (uint32_t k = 0; k < 36; ++k)
        EXPECT_EQ(plain[k], reversed[k / 4 * 4 + 3 - k % 4]);
    EXPECT_TRUE(std::equal(plain.begin() + 36, plain.end(), reversed.begin() + 36));
    Bytes decoded;
    ASSERT_TRUE(Quenzo1Decode(reversed, section, &decoded, true));
    EXPECT_TRUE(decoded == section.Bytes);
}

TEST(Quenzo1, OutputThatWouldNotFitIsReportedNotWritten)
{
    Section section = Split(RandomBytes(5000, 4), 1000, 2000);
    EXPECT_TRUE(Quenzo1Compress(section, false, 1000).empty());
    EXPECT_FALSE(Quenzo1Compress(section).empty());
}

TEST(Quenzo1, CompressorSizesItsBlockIn64Bits)
{
    uint64_t huge = 0xF0000000u;
    EXPECT_EQ(Quenzo1OutputBound(huge, 3), ((9 * huge + 7) >> 3) + 36 + 36);
    if (sizeof(size_t) == 4)
    {
        EXPECT_EQ(Quenzo1CompressorSize(huge, 3), 0u);
    }
    EXPECT_EQ(Quenzo1CompressorSize(uint64_t{1} << 33, 3), 0u);
}

TEST(Quenzo1, CorruptSectionsFailWithAMessage)
{
    Section section = Split(StringsAndTypes(20000), 4000, 8000);
    Bytes good = Quenzo1Compress(section);
    ExpectEveryCaseFails(
        {
            {"truncated", Bytes(good.begin(), good.begin() + good.size() / 2)},
            {"headers only", Bytes(good.begin(), good.begin() + 30)},
            {"window too large", WithWord(good, 0, (0x40000u << 9) + 256)},
            {"window zero", WithWord(good, 3, 256)},
            {"literal alphabet too large", WithWord(good, 0, (0x3FFFFu << 9) + 257)},
            {"literal symbols too many", WithWord(good, 1, (1024u << 9) + 300)},
            {"high reach beyond window", WithWord(good, 4, (0x40000u << 9) + 5)},
            {"length group too large", WithWord(good, 2, 0x42010101)},
        },
        [&](const Bytes& stored) {
            Bytes decoded;
            return Quenzo1Decode(stored, section, &decoded);
        });
    // Flipped coded bytes may decode to other bytes but never out of bounds (the fuzz harness
    // covers this broadly); a few fixed ones here.
    for (uint32_t at : {36u, 40u, 100u, 1000u})
    {
        Bytes flipped = good;
        flipped[at] ^= 0x5A;
        Bytes decoded;
        LogCapture log;
        Quenzo1Decode(flipped, section, &decoded);
    }
}

TEST(Quenzo1, MatchesNeverReachBeforeTheirStream)
{
    // A stream whose first bytes repeat the previous stream's tail: the encoder must code them
    // as literals, and the decoder rejects an offset reaching into the previous stream.
    Bytes data = RandomBytes(64, 8);
    data.insert(data.end(), data.begin(), data.end());
    ExpectRoundTrip(Split(data, 64, 128), "second stream repeats the first");
}

TEST(Quenzo1, PinnedSectionsStillCodeAndDecodeAsWhenPinned)
{
    // Inputs of different shapes, pinned with their coded bytes: the compressor must still
    // write those bytes and the decoder still read them back. The inputs are pinned too, since
    // the float data would not come out alike from every build's maths.
    //
    // Sections of load alignment 1 or 2 start their streams anywhere (the last case: at 5 and
    // 7). A literal's model is chosen by its position in the whole section modulo 4, on both
    // sides; since the four models of a stream start alike, what counts is that both sides
    // count from the same point of each stream.
    const std::string text = "tv2\x01\x02"
                             "\x10\x20"
                             "streams start where the one before them ends; aaaa bbbb abab";
    Bytes zeroRuns(3072, 0);
    for (uint32_t at = 100; at < zeroRuns.size(); at += 517)
        zeroRuns[at] = static_cast<uint8_t>(at);
    struct Case
    {
        const char* Name;
        Bytes Input;
        uint32_t Split16, Split8;
    };
    const Case cases[] = {
        {"strings", StringsAndTypes(2048), 0, 0},
        {"vertices", FloatVertices(64), 2048, 2048},
        {"indices", IndexList16(300), 0, 1800},
        {"zero_runs", zeroRuns, 1024, 2048},
        {"streams_off_four", Bytes(text.begin(), text.end()), 5, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        std::string name = std::string("quenzo1_") + c.Name;
        if (PinningFormat())
            WritePinned(name + ".input", c.Input);
        Section section{ReadPinned(name + ".input"), c.Split16, c.Split8};
        ASSERT_EQ(section.Bytes.size(), c.Input.size());
        Bytes pinned = ExpectPinned(name + ".quenzo1", Quenzo1Compress(section));
        Bytes decoded;
        ASSERT_TRUE(Quenzo1Decode(pinned, section, &decoded));
        EXPECT_TRUE(decoded == section.Bytes);
    }
}

// Streams the encoder wrote before its match finder and parse were replaced, kept as they were
// (tests/rt/codec/old_encoder_streams, one line of streams.txt each: name, the two splits, the
// unpacked size, whether the header words are reversed, and the CRC-32 of the bytes they were
// made from). Any change of the decoder must still read them to the same bytes.
TEST(Quenzo1, DecodesTheStreamsOfTheEarlierEncoder)
{
    const std::string folder = std::string(TARVO_SOURCE_DIR) + "/tests/rt/codec/old_encoder_streams/";
    std::ifstream manifest(folder + "streams.txt");
    ASSERT_TRUE(manifest.good());
    std::string name;
    uint32_t split16 = 0, split8 = 0, size = 0, reverse = 0;
    std::string crc;
    uint32_t streams = 0;
    while (manifest >> name >> split16 >> split8 >> size >> reverse >> crc)
    {
        SCOPED_TRACE(name);
        std::ifstream file(folder + name + ".quenzo1", std::ios::binary);
        Bytes stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(stored.empty());
        Section shape{Bytes(size), split16, split8};
        Bytes decoded;
        ASSERT_TRUE(Quenzo1Decode(stored, shape, &decoded, reverse != 0));
        EXPECT_EQ(Crc32Of(size, decoded.data()), std::stoul(crc, nullptr, 16));
        ++streams;
    }
    EXPECT_EQ(streams, 23u);
}
