/*
 * Converts loaded files to another pointer size and byte order and checks what the sections hold
 * afterwards. GraphFile or ChainFile builds a native file, a WholeFile loads it, and Convert
 * rewrites its sections, root references and fixup arrays. From then on the section bytes are in
 * the target's layout, so the tests read them at target offsets, follow pointers by way of the
 * fixups, and call ResolvePointerFixups only on files brought back to the host's platform. Some
 * tests use ReencodeBytes instead; the refusal tests prepare a bad file and compare the logged
 * messages.
 */
#include "rt/tv2/tarvo_platform_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rt/tv2/tarvo_basic_types.h"
#include "rt/base/tarvo_memory_operations.h"
#include "tests/rt/log_capture.h"
#include "tests/rt/tv2_loaded.h"
#include "tests/rt/tv2_test_graph.h"
#include "tests/rt/tv2_test_types.h"

namespace {

// Also settles the size of a member record in the native files built here: 44 bytes with 8-byte
// pointers, 32 with 4-byte ones.
constexpr uint32_t NativePlatform = sizeof(void*) == 8 ? 2 : 0;

TestFile GraphFile(const TypeDefinition* type, const void* object,
                   uint32_t compression = SectionCompressionNone, uint32_t objectAlignment = 4)
{
    TestFile file = TestGraphWriter(3, 1, 0).Write(type, object);
    for (TestSection& section : file.Sections)
        section.CompressionKind = compression;
    file.Sections[0].LoadAlignment = objectAlignment;
    return file;
}

uint32_t TotalPointerFixups(const WholeFile& file)
{
    uint32_t total = 0;
    for (int32_t i = 0; i < file.File->SectionCount; ++i)
        total += file.Section(i).PointerFixupsCount;
    return total;
}

bool Convert(WholeFile& file, uint32_t platform)
{
    uint32_t sourceBits = 0, targetBits = PlatformMagicTable[platform].PointerBits;
    bool sourceLittle = true;
    // The source layout comes from the file's signature and is not taken to be native, so Convert
    // also brings a re-encoded file back, as the chain test does.
    IdentifyFileSignature(&file.File->Signature, &sourceBits, &sourceLittle);
    return ConvertLoadedFilePlatform(sourceBits, sourceLittle, targetBits,
                                     PlatformMagicTable[platform].LittleEndian, false, file.File,
                                     file.PointerFixups.data(), file.SwapFixups.data());
}

uint32_t WordAt(const uint8_t* bytes)
{
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

size_t CountOccurrences(const WholeFile& file, const char* text)
{
    // The NUL is part of the match, so Name does not count inside Names; the tail of a longer text
    // that ends in Name still would.
    size_t count = 0, length = std::strlen(text) + 1;
    for (int32_t i = 0; i < file.File->SectionCount; ++i)
    {
        auto* bytes = static_cast<const uint8_t*>(file.File->Sections[i]);
        // Adding to k instead of subtracting from the size keeps a section shorter than the text
        // from wrapping around.
        for (uint32_t k = 0; bytes && k + length <= file.Section(i).UnpackedSize; ++k)
            count += std::memcmp(bytes + k, text, length) == 0;
    }
    return count;
}

} // namespace

TEST(PlatformConversion, EveryTargetRoundTripsToTheSameValues)
{
    TestGraph graph;
    for (uint32_t compression : {SectionCompressionNone, SectionCompressionQuenzo1})
    {
        std::vector<uint8_t> native = WriteTestFile(GraphFile(TestNodeType, graph.Root(), compression, 16));
        for (uint32_t platform = 0; platform < PlatformCount; ++platform)
        {
            SCOPED_TRACE(std::string(PlatformMagicTable[platform].Name) + " kind " +
                         std::to_string(compression));
            LogCapture log;
            std::vector<uint8_t> converted = ReencodeBytes(native, platform);
            ASSERT_FALSE(converted.empty());
            {
                WholeFile target(converted);
                ASSERT_NE(target.File, nullptr);
                uint32_t bits = 0;
                bool little = false;
                ASSERT_TRUE(IdentifyFileSignature(&target.File->Signature, &bits, &little));
                EXPECT_EQ(bits, PlatformMagicTable[platform].PointerBits);
                EXPECT_EQ(little, PlatformMagicTable[platform].LittleEndian);
                EXPECT_EQ(target.File->Header->FileSize, converted.size());
            }
            std::vector<uint8_t> back = ReencodeBytes(converted, NativePlatform);
            ASSERT_FALSE(back.empty());
            WholeFile source(native), result(back);
            ASSERT_NE(result.File, nullptr);
            for (int32_t i = 0; i < 3; ++i)
            {
                EXPECT_EQ(result.Section(i).PointerFixupsCount, source.Section(i).PointerFixupsCount) << i;
                EXPECT_EQ(result.Section(i).SwapFixupsCount, source.Section(i).SwapFixupsCount) << i;
            }
            // Needed before anything is read through the types or objects: until then the pointer
            // slots hold no usable addresses.
            ResolvePointerFixups(result.File, result.PointerFixups.data());
            auto* rootType = reinterpret_cast<const TypeDefinition*>(
                result.Bytes(result.File->Header->RootTypeRef));
            EXPECT_TRUE(TypesMatchByName(rootType, TestNodeType));
            EXPECT_TRUE(TestGraphComparer().Equal(TestNodeType, graph.Root(),
                                                  result.Bytes(result.File->Header->RootObjectRef)));
            // One changed float must make the comparison fail, which shows that it reaches into
            // the samples and that the match above means something.
            TestGraph changed;
            changed.Samples[1].V[2] = 7.0f;
            EXPECT_FALSE(TestGraphComparer().Equal(TestNodeType, changed.Root(),
                                                   result.Bytes(result.File->Header->RootObjectRef)));
            // An object reached twice and a text used as a name and a value are stored once.
            EXPECT_EQ(CountOccurrences(result, "Name"), 1u);
            EXPECT_EQ(CountOccurrences(result, "second"), 1u);
        }
    }
}

namespace {

#pragma pack(push, 4)
// Count lies at 4 and Items at 8 for both pointer sizes. The single ReferenceToArrayMember named
// Items describes the two together, so the count has to come right before the pointer.
struct counted_floats
{
    float F;
    uint32_t Count;
    uint32_t* Items;
};
// 32-bit, 16-bit and 8-bit values in one record, at 0, 4 and 6, with a pointer at 8. No single
// swap width fits it, so it has to be swapped member by member.
struct mixed_values
{
    float F;
    uint16_t H;
    uint8_t B[2];
    const char* Text;
};
struct variant_only
{
    VariantReference Curve;
};
#pragma pack(pop)

constexpr TypeDefinition CountedFloatsType[] = {
    Member(Real32Member, "F"), Member(ReferenceToArrayMember, "Items", UInt32Type), EndOfMembers()};
constexpr TypeDefinition MixedValuesType[] = {Member(Real32Member, "F"), Member(UInt16Member, "H"),
                                              Member(UInt8Member, "B", nullptr, 2),
                                              Member(StringMember, "Text"), EndOfMembers()};
constexpr TypeDefinition VariantOnlyType[] = {Member(VariantReferenceMember, "Curve"), EndOfMembers()};

} // namespace

TEST(PlatformConversion, ThirtyTwoBitTargetsShrinkPointersAndMemberRecords)
{
    uint32_t items[2] = {0x01020304, 5};
    counted_floats root = {1.25f, 2, items};
    WholeFile file(WriteTestFile(GraphFile(CountedFloatsType, &root)));
    ASSERT_NE(file.File, nullptr);
    uint32_t fixupsBefore = TotalPointerFixups(file);
    ASSERT_TRUE(Convert(file, 0));
    EXPECT_EQ(TotalPointerFixups(file), fixupsBefore);
    const uint8_t* object = file.Bytes(file.File->Header->RootObjectRef);
    float f;
    std::memcpy(&f, object, 4);
    EXPECT_EQ(f, 1.25f);
    EXPECT_EQ(WordAt(object + 4), 2u);
    EXPECT_EQ(WordAt(object + 8), 0u) << "a pointer slot holds zero";
    SectionReference rootObject = file.File->Header->RootObjectRef;
    const PointerFixup* slot = nullptr;
    for (uint32_t i = 0; i < file.Section(0).PointerFixupsCount; ++i)
    {
        if (file.PointerFixups[0][i].FromOffset == rootObject.Offset + 8)
            slot = &file.PointerFixups[0][i];
    }
    ASSERT_NE(slot, nullptr) << "the array pointer follows the 4-byte count";
    // The fixup is followed by hand, because a 4-byte slot cannot take a host address of 8 bytes.
    const uint8_t* array = file.Bytes(SectionReference{slot->ToSection, slot->ToOffset});
    EXPECT_EQ(WordAt(array), 0x01020304u);
    EXPECT_EQ(WordAt(array + 4), 5u);
    // The root type: two member records and the end record of 32 bytes each, ArrayLength at 12.
    const uint8_t* type = file.Bytes(file.File->Header->RootTypeRef);
    EXPECT_EQ(WordAt(type), uint32_t(Real32Member));
    EXPECT_EQ(WordAt(type + 32), uint32_t(ReferenceToArrayMember));
    EXPECT_EQ(WordAt(type + 64), uint32_t(EndMember));
    for (uint32_t i = 0; i < file.Section(1).PointerFixupsCount; ++i)
    {
        // The remainder gives the place within a record: a fixup 36 bytes after the root type is
        // at 4 of the second record. For a type stored before the root the subtraction wraps, but
        // 32 divides 2 to the 32nd, so the remainder still holds: 4 - 96 also gives 4.
        uint32_t at = (file.PointerFixups[1][i].FromOffset - file.File->Header->RootTypeRef.Offset) % 32;
        EXPECT_TRUE(at == 4 || at == 8) << "Name at 4, ElementType at 8";
    }
}

TEST(PlatformConversion, BigEndianTargetsReverseWordsAndPairsButNotBytes)
{
    mixed_values root = {1.25f, 0x0102, {0xA1, 0xB2}, "text"};
    WholeFile file(WriteTestFile(GraphFile(MixedValuesType, &root)));
    ASSERT_NE(file.File, nullptr);
    ASSERT_TRUE(Convert(file, 3));
    EXPECT_EQ(file.File->Swapped, 1u);
    SectionReference rootObject = file.File->Header->RootObjectRef;
    EXPECT_GE(rootObject.Offset, file.Section(0).Split8) << "a mixed record lies in the byte part";
    const uint8_t* object = file.Bytes(rootObject);
    uint32_t floatBits;
    // The bits of 1.25f are 0x3FA00000, so the stored bytes 3F A0 00 00 read as 0x0000A03F on a
    // little-endian host.
    std::memcpy(&floatBits, &root.F, 4);
    EXPECT_EQ(WordAt(object), ReverseBytes32(floatBits));
    // A 16-bit value turns within its own two bytes: 0x0102 is stored as 01 02, and the byte pair
    // after it keeps its order.
    EXPECT_EQ(object[4], 0x01);
    EXPECT_EQ(object[5], 0x02);
    EXPECT_EQ(object[6], 0xA1);
    EXPECT_EQ(object[7], 0xB2);
    EXPECT_EQ(CountOccurrences(file, "text"), 1u);
    ASSERT_EQ(file.Section(0).SwapFixupsCount, 1u);
    // One fixup for one record: it names the type to follow when swapping, since lying in the byte
    // part alone would mark these bytes as needing no swap.
    EXPECT_EQ(file.SwapFixups[0][0].Count, 1u);
    EXPECT_EQ(file.SwapFixups[0][0].ObjectOffset, rootObject.Offset);
    // Member records are in stream 0, so their kinds and lengths are stored big-endian.
    const uint8_t* type = file.Bytes(file.File->Header->RootTypeRef);
    EXPECT_EQ(WordAt(type), ReverseBytes32(uint32_t(Real32Member)));
    // Third record, member B, at 88; its array length comes after the 4-byte kind and two 8-byte
    // pointers, at 20, which makes 108.
    EXPECT_EQ(WordAt(type + 44 * 2 + 20), ReverseBytes32(2u));
}

TEST(PlatformConversion, ArraysStayContiguousAndOnlyTheFirstElementIsAligned)
{
    TestGraph graph;
    WholeFile file(WriteTestFile(GraphFile(TestNodeType, graph.Root(), SectionCompressionNone, 16)));
    ASSERT_NE(file.File, nullptr);
    ASSERT_TRUE(Convert(file, 1));
    const SwapFixup* leaves = nullptr;
    for (uint32_t i = 0; i < file.Section(0).SwapFixupsCount; ++i)
    {
        if (file.SwapFixups[0][i].Count == 3)
            leaves = &file.SwapFixups[0][i];
    }
    ASSERT_NE(leaves, nullptr);
    // The alignment counts from the start of the byte part, not from the start of the section.
    EXPECT_EQ((leaves->ObjectOffset - file.Section(0).Split8) % 16, 0u);
    // Leaf i begins with its 16-bit A, stored big-endian, 8 bytes after leaf i - 1.
    const uint8_t* first = file.Bytes(SectionReference{0, leaves->ObjectOffset});
    for (int i = 0; i < 3; ++i)
    {
        // The values of A are 0x0102, 0x0204 and 0x0306. If elements were aligned one by one, leaf
        // 1 would begin at 16 instead of 8 and these reads would fail.
        EXPECT_EQ(first[8 * i], 0x01 * (i + 1));
        EXPECT_EQ(first[8 * i + 1], 0x02 * (i + 1));
    }
}

TEST(PlatformConversion, VariantsAndTheirPlacement)
{
    float value = 3.0f;
    // A type without an object leaves the second pointer null, so this variant needs one fixup
    // fewer than the other.
    variant_only typeOnly = {{Real32Type, nullptr}};
    variant_only both = {{Real32Type, &value}};
    for (variant_only* root : {&typeOnly, &both})
    {
        WholeFile file(WriteTestFile(GraphFile(VariantOnlyType, root)));
        ASSERT_NE(file.File, nullptr);
        std::vector<uint32_t> before;
        for (int32_t i = 0; i < 3; ++i)
            before.push_back(file.Section(i).PointerFixupsCount);
        ASSERT_TRUE(Convert(file, 0));
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(file.Section(i).PointerFixupsCount, before[size_t(i)]);
        SectionReference rootObject = file.File->Header->RootObjectRef;
        EXPECT_GE(rootObject.Offset, file.Section(0).Split8) << "pointers-only records go to the byte part";
        // The 16 bytes read from here lie beyond UnpackedSize. The test can read them only because
        // the conversion allocates and clears room after the section.
        const uint8_t* end = static_cast<const uint8_t*>(file.File->Sections[0]) +
                             file.Section(0).UnpackedSize;
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(end[k], 0) << "zero bytes after the flattened section";
    }
}

TEST(PlatformConversion, RawFilesAreRefusedAndLeftAlone)
{
    uint32_t value = 7;
    TestFile raw = GraphFile(UInt32Type, &value);
    // A root type of nothing but the end record.
    raw.Sections[1].Bytes.resize(raw.Sections[1].Bytes.size() + sizeof(MemberDefinition), 0);
    // The splits move to the new end so that the added record is in the 32-bit part. The section's
    // texts now are too, which changes nothing in a native file, where no bytes are swapped.
    raw.Sections[1].Split16 = raw.Sections[1].Split8 = uint32_t(raw.Sections[1].Bytes.size());
    raw.RootType = {1, uint32_t(raw.Sections[1].Bytes.size() - sizeof(MemberDefinition))};
    WholeFile file(WriteTestFile(raw));
    ASSERT_NE(file.File, nullptr);
    // Remembered so that the same pointer afterwards shows the section was not replaced before the
    // refusal.
    void* section = file.File->Sections[0];
    LogCapture log;
    EXPECT_FALSE(Convert(file, 3));
    // One message only: the refusal comes before the traversal, whose failures add a closing
    // message of their own.
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0].Text,
              "PlatformConversion: Cannot convert Raw File types (empty type as root object type detected)");
    EXPECT_EQ(log.Messages()[0].Category, LogCategoryDataTypes);
    EXPECT_EQ(file.File->Sections[0], section);
    EXPECT_EQ(file.File->Swapped, 0u);
}

namespace {

// Damage to a loaded native graph file that every loader check lets through.
void BreakRecord(WholeFile& file, SectionReference at, uint32_t value)
{
    // Written into the loaded section, after the loader has finished its checks. The caller picks
    // a place with four bytes left in the section.
    std::memcpy(static_cast<uint8_t*>(file.File->Sections[at.Section]) + at.Offset, &value, 4);
}

} // namespace

TEST(PlatformConversion, DamageInsideSectionsFailsCleanly)
{
    TestGraph graph;
    const std::vector<uint8_t> bytes = WriteTestFile(GraphFile(TestNodeType, graph.Root()));
    const uint32_t record = uint32_t(sizeof(MemberDefinition));
    struct Case
    {
        const char* Name;
        void (*Damage)(WholeFile&, uint32_t record);
        // The first message comes from the step that met the damage; the outer steps report after
        // it, down to the closing message that the cases share.
        const char* FirstMessage;
    } cases[] = {
        {"unknown member kind",
         [](WholeFile& f, uint32_t) { BreakRecord(f, f.File->Header->RootTypeRef, 99); },
         "PlatformConversion::TraverseTree: Failed to copy type"},
        {"type without end record",
         [](WholeFile& f, uint32_t r) {
             // Every record of the section claims to be a 32-bit value.
             for (uint32_t at = 0; at + r <= f.Section(1).Split16; at += r)
                 BreakRecord(f, SectionReference{1, at}, Real32Member);
         },
         "PlatformConversion::TraverseTree: Failed to copy type"},
        {"huge array length",
         [](WholeFile& f, uint32_t r) {
             SectionReference length = f.File->Header->RootTypeRef;
             // Ninth member record of the root type, at its array length: 8 * 44 + 20 = 372, or 8
             // * 32 + 12 = 268 with 4-byte pointers.
             length.Offset += r * 8 + (r == 44 ? 20 : 12); // Small
             BreakRecord(f, length, 0x7FFFFFFF);
         },
         "PlatformConversion::TraverseTree: Failed to ObjectData"},
        {"array count past the section",
         [](WholeFile& f, uint32_t r) {
             SectionReference count = f.File->Header->RootObjectRef;
             // 84 bytes into the root object with 8-byte pointers, 76 with 4-byte ones; the middle
             // 68 does not depend on the pointer size. A count of 0x10000000 leaves of 8 bytes
             // asks for 0x80000000 bytes, which still fits 32 bits but is far past the section.
             count.Offset += (r == 44 ? 8 + 68 + 8 : 4 + 68 + 4); // LeafCount
             BreakRecord(f, count, 0x10000000);
         },
         "PlatformConversion::CopySubObjects: Failed to copy ReferenceToArrayMember object data"},
        {"string without its NUL",
         [](WholeFile& f, uint32_t) {
             // The texts lie from Split8 on. With no NUL left between there and the section's end,
             // a search for one has to stop at the end.
             const SectionHeader& types = f.Section(1);
             auto* bytes = static_cast<uint8_t*>(f.File->Sections[1]);
             for (uint32_t at = types.Split8; at < types.UnpackedSize; ++at)
                 bytes[at] = 'x';
         },
         "PlatformConversion::TraverseTree: Failed to copy type"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        WholeFile file(bytes);
        ASSERT_NE(file.File, nullptr);
        c.Damage(file, record);
        LogCapture log;
        EXPECT_FALSE(Convert(file, 1));
        ASSERT_FALSE(log.Messages().empty());
        EXPECT_EQ(log.Messages()[0].Text, c.FirstMessage);
        EXPECT_EQ(log.Messages().back().Text, "PlatformConversion: Initial tree traversal failed");
    }
}

namespace {

const char* const ChainLabels[3] = {"one", "two", "three"};

// A native file of count chained records, each leading to the next: the records of one written
// alone, repeated with their fixups, which no writer could store by recursion.
TestFile ChainFile(uint32_t count, uint32_t compression)
{
    test_chain_record one = {0, {ChainLabels[0], nullptr}, {0, 0}};
    TestFile file = GraphFile(TestChainRecordType, &one, compression);
    TestSection& records = file.Sections[0];
    const uint32_t size = uint32_t(sizeof(test_chain_record));
    const uint32_t label = offsetof(test_chain_record, Link) + offsetof(test_chain_link, Label);
    const uint32_t next = offsetof(test_chain_record, Link) + offsetof(test_chain_link, Next);
    // The copying below relies on this pattern: one record, one pointer fixup for its label, none
    // for the null Next, and one swap fixup.
    EXPECT_EQ(records.Bytes.size(), size);
    EXPECT_EQ(records.PointerFixups.size(), 1u);
    EXPECT_EQ(records.SwapFixups.size(), 1u);
    // Every label in the type section, after the member names.
    TestSection& types = file.Sections[1];
    uint32_t labels[3];
    for (int k = 0; k < 3; ++k)
    {
        // Noted before the text is added, so it is the offset of the first character. The splits
        // are not moved, so the labels count as byte data and are not swapped.
        labels[k] = uint32_t(types.Bytes.size());
        types.Bytes.insert(types.Bytes.end(), ChainLabels[k],
                           ChainLabels[k] + std::strlen(ChainLabels[k]) + 1);
    }
    types.Bytes.resize(AlignUp(types.Bytes.size(), 4), 0);
    const std::vector<uint8_t> first = records.Bytes;
    const SwapFixup swap = records.SwapFixups[0];
    records.Bytes.clear();
    records.PointerFixups.clear();
    records.SwapFixups.clear();
    for (uint32_t i = 0; i < count; ++i)
    {
        test_chain_record record;
        std::memcpy(&record, first.data(), size);
        record.Id = i;
        // The index once more, as two 16-bit halves: 65537 gives 1 and 1. Id is swapped by four
        // bytes and Tail by two, so a wrong swap width spoils one of them.
        record.Tail[0] = uint16_t(i);
        record.Tail[1] = uint16_t(i >> 16);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
        records.Bytes.insert(records.Bytes.end(), bytes, bytes + size);
        records.PointerFixups.push_back({i * size + label, 1, labels[i % 3]});
        // The last record gets no fixup for Next; its slot stays null and ends the chain.
        if (i + 1 < count)
            records.PointerFixups.push_back({i * size + next, 0, (i + 1) * size});
        records.SwapFixups.push_back({1, i * size, swap.TypeSection, swap.TypeOffset});
    }
    return file;
}

// Follows the chain of a native file; the number of records that hold what ChainFile wrote.
uint32_t ChainRecordsKept(WholeFile& file)
{
    // Changes the file: the slots become host pointers, so the file has to be native by now.
    ResolvePointerFixups(file.File, file.PointerFixups.data());
    const auto* record = reinterpret_cast<const test_chain_record*>(
        file.Bytes(file.File->Header->RootObjectRef));
    // Both the count and the index expected next. The first mismatch ends the walk, so the result
    // tells where the chain broke, and a chain leading back into itself stops too, as its Id no
    // longer fits.
    uint32_t kept = 0;
    for (; record; record = record->Link.Next, ++kept)
    {
        if (record->Id != kept || record->Tail[0] != uint16_t(kept) ||
            record->Tail[1] != uint16_t(kept >> 16) ||
            std::strcmp(record->Link.Label, ChainLabels[kept % 3]) != 0)
            break;
    }
    return kept;
}

} // namespace

// A chain of references as long as the file, far beyond any nesting the conversion allows the
// type tree: converted for every platform, stored and packed, and back.
TEST(PlatformConversion, AChainOfReferencesAsLongAsTheFileConverts)
{
    // Makes 39999 pointer fixups in section 0: 20000 labels and 19999 links.
    constexpr uint32_t count = 20000;
    for (uint32_t compression : {SectionCompressionNone, SectionCompressionQuenzo1})
    {
        std::vector<uint8_t> native = WriteTestFile(ChainFile(count, compression));
        WholeFile source(native);
        ASSERT_NE(source.File, nullptr);
        for (uint32_t platform = 0; platform < PlatformCount; ++platform)
        {
            SCOPED_TRACE(std::string(PlatformMagicTable[platform].Name) + " kind " +
                         std::to_string(compression));
            std::vector<uint8_t> converted = ReencodeBytes(native, platform);
            ASSERT_FALSE(converted.empty());
            WholeFile result(converted);
            ASSERT_NE(result.File, nullptr);
            ASSERT_TRUE(Convert(result, NativePlatform));
            for (int32_t i = 0; i < 2; ++i)
            {
                EXPECT_EQ(result.Section(i).PointerFixupsCount, source.Section(i).PointerFixupsCount) << i;
                EXPECT_EQ(result.Section(i).SwapFixupsCount, source.Section(i).SwapFixupsCount) << i;
            }
            EXPECT_EQ(ChainRecordsKept(result), count);
        }
    }
}

// The order a file lists its fixups in is its own: listed backwards or shuffled, a file
// converts to the same bytes on every platform.
TEST(PlatformConversion, FixupsListedInAnyOrderConvertTheSame)
{
    TestGraph graph;
    for (const TestFile& source :
         {GraphFile(TestNodeType, graph.Root()), ChainFile(300, SectionCompressionNone)})
    {
        std::vector<uint8_t> listed = WriteTestFile(source);
        TestFile reversed = source, shuffled = source;
        std::mt19937 random(7);
        for (TestSection& section : reversed.Sections)
            std::reverse(section.PointerFixups.begin(), section.PointerFixups.end());
        for (TestSection& section : shuffled.Sections)
            std::shuffle(section.PointerFixups.begin(), section.PointerFixups.end(), random);
        std::vector<uint8_t> backwards = WriteTestFile(reversed), mixed = WriteTestFile(shuffled);
        // If the test writer sorted its fixups, the files would be equal and the comparisons below
        // would prove nothing.
        ASSERT_NE(listed, backwards);
        ASSERT_NE(listed, mixed);
        for (uint32_t platform = 0; platform < PlatformCount; ++platform)
        {
            SCOPED_TRACE(PlatformMagicTable[platform].Name);
            std::vector<uint8_t> expected = ReencodeBytes(listed, platform);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(ReencodeBytes(backwards, platform), expected);
            EXPECT_EQ(ReencodeBytes(mixed, platform), expected);
        }
    }
}

// A type tree deeper than the conversion follows by recursion, through element types of
// references and through inline members: refused, however valid each record is.
TEST(PlatformConversion, TypeTreesNestedTooDeeplyAreRefused)
{
    for (MemberKind kind : {ReferenceMember, InlineMember})
    {
        SCOPED_TRACE(kind == ReferenceMember ? "references" : "inline members");
        // Sized at once and never grown, because the records point at one another; a reallocation
        // would leave those pointers dangling.
        std::vector<std::array<MemberDefinition, 2>> types(1100);
        for (size_t i = 0; i < types.size(); ++i)
        {
            // The last type holds a plain float, so the tree does end and its depth is left as the
            // reason for the refusal.
            types[i][0] = i + 1 < types.size() ? Member(kind, "Deeper", types[i + 1].data())
                                               : Member(Real32Member, "Value");
            types[i][1] = EndOfMembers();
        }
        // Zeros, so with references the root's pointer is null and the depth lies in the types
        // alone; with inline members the 1100 levels wrap a single 4-byte float. 64 bytes are
        // enough for both.
        std::vector<uint8_t> object(64, 0);
        WholeFile file(WriteTestFile(GraphFile(types[0].data(), object.data())));
        ASSERT_NE(file.File, nullptr);
        LogCapture log;
        EXPECT_FALSE(Convert(file, 1));
        ASSERT_FALSE(log.Messages().empty());
        EXPECT_EQ(log.Messages()[0].Text, "PlatformConversion: the file nests its records too deeply");
        EXPECT_EQ(log.Messages().back().Text, "PlatformConversion: Initial tree traversal failed");
    }
}
