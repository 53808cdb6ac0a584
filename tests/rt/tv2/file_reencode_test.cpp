/*
 * Re-encodes complete files for another platform and checks the result, through ReencodeBytes or
 * by calling PlatformConvertReaderToWriter with a reader and a writer. The source is mostly the
 * test graph written as a native file; the bytes that come out are loaded again as a WholeFile,
 * whose File is null when the load fails. The checks then compare header words, fields of the
 * loaded sections, captured log messages, or the bytes of another re-encoding. The conversion
 * leaves reader and writer open, so the tests that pass their own also dispose of them.
 */
#include "rt/tv2/tarvo_file_reencode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rt/tv2/tarvo_basic_types.h"
#include "rt/base/tarvo_crc32.h"
#include "rt/base/tarvo_memory_operations.h"
#include "tests/rt/log_capture.h"
#include "tests/rt/quenzo0_test_encoder.h"
#include "tests/rt/tv2_loaded.h"
#include "tests/rt/tv2_test_graph.h"
#include "tests/rt/tv2_test_types.h"

namespace {

// A row of PlatformMagicTable chosen by pointer size: 2 for 8-byte pointers, 0 for 4-byte ones.
// Rows 1 and 3 serve below as the big-endian targets.
constexpr uint32_t NativePlatform = sizeof(void*) == 8 ? 2 : 0;

std::vector<uint8_t> GraphBytes()
{
    static TestGraph graph;
    return WriteTestFile(TestGraphWriter(3, 1, 0).Write(TestNodeType, graph.Root()));
}

uint32_t BigEndianWord(const std::vector<uint8_t>& bytes, size_t at)
{
    // The casts come before the shifts because a byte promotes to a signed int, and 0x80 shifted
    // left by 24 does not fit one. The bytes 80 00 00 37 give 0x80000037.
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
           bytes[at + 3];
}

// One section holding a root type of one unnamed UInt32 member and its object: a typed file
// without a single fixup.
TestFile FileWithoutFixups(uint32_t value)
{
    // The section is two member records and then the value: with 44-byte records the value starts
    // at 88 and the section is 92 bytes long. The second record stays zero and so ends the type,
    // and the name pointers stay null, which is why no fixup is needed.
    const uint32_t record = uint32_t(sizeof(MemberDefinition));
    TestSection section;
    section.Bytes.assign(2 * record + 4, 0);
    uint32_t kind = UInt32Member;
    std::memcpy(section.Bytes.data(), &kind, 4);
    std::memcpy(section.Bytes.data() + 2 * record, &value, 4);
    // Both splits at the end make the whole section 32-bit data, so a change of byte order needs
    // no swap fixup for the value.
    section.Split16 = section.Split8 = uint32_t(section.Bytes.size());
    TestFile file;
    file.Platform = NativePlatform;
    file.Sections.push_back(section);
    file.RootType = {0, 0};
    file.RootObject = {0, 2 * record};
    return file;
}

FileWriter* NewWriter() { return NewMemoryFileWriter(65536); }

// The test graph with one section packed and the others plain.
std::vector<uint8_t> PlainAndPackedBytes(int32_t packedSection)
{
    TestGraph graph;
    TestFile sample = TestGraphWriter(3, 1, 0).Write(TestNodeType, graph.Root());
    sample.Sections[size_t(packedSection)].CompressionKind = SectionCompressionQuenzo1;
    return WriteTestFile(sample);
}

} // namespace

TEST(Reencoding, BigEndianThirtyTwoBitHeaderReadsBackWordReversed)
{
    std::vector<uint8_t> bytes = ReencodeBytes(GraphBytes(), 1);
    ASSERT_FALSE(bytes.empty());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(BigEndianWord(bytes, 4 * i), PlatformMagicTable[1].Words[i]);
    // 104 bytes of signature and header plus three section entries of 44 bytes, 236 in all. The
    // table offset of 72 further down counts from the header, which starts at 32, and 32 + 72 is
    // the same 104.
    EXPECT_EQ(BigEndianWord(bytes, 16), 104u + 3 * 44) << "HeaderBytes";
    EXPECT_EQ(BigEndianWord(bytes, 32), 7u) << "FormatRevision";
    EXPECT_EQ(BigEndianWord(bytes, 36), bytes.size()) << "FileSize";
    // The checksum covers everything from the section table to the end of the file. It lies at 40,
    // outside that range, so storing it does not change it.
    EXPECT_EQ(BigEndianWord(bytes, 40), Crc32Of(uint32_t(bytes.size() - 104), bytes.data() + 104))
        << "Checksum";
    EXPECT_EQ(BigEndianWord(bytes, 44), 72u) << "SectionTableOffset";
    EXPECT_EQ(BigEndianWord(bytes, 48), 3u) << "SectionCount";
    EXPECT_EQ(BigEndianWord(bytes, 68), 0x80000037u) << "ContentTag";
    WholeFile file(bytes);
    ASSERT_NE(file.File, nullptr);
    EXPECT_EQ(file.File->Swapped, 1u);
    // Each section's pointer fixups come right before its swap fixups.
    for (int32_t i = 0; i < 3; ++i)
    {
        const SectionHeader& section = file.Section(i);
        // A pointer fixup takes 12 bytes: five of them from offset 300 end at 360, and the swap
        // fixups start there.
        EXPECT_EQ(section.SwapFixupsOffset,
                  AlignUp(section.PointerFixupsOffset + 12 * section.PointerFixupsCount, 4));
        EXPECT_TRUE(
            CheckSectionFixups(file.File, i, file.PointerFixups[size_t(i)], file.SwapFixups[size_t(i)]));
    }
}

TEST(Reencoding, TheFilesOwnPlatformIsWarnedAboutAndStillWritten)
{
    LogCapture log;
    std::vector<uint8_t> bytes = ReencodeBytes(GraphBytes(), NativePlatform);
    ASSERT_FALSE(bytes.empty());
    ASSERT_FALSE(log.Messages().empty());
    EXPECT_EQ(log.Messages()[0].Text,
              "PlatformConvertReaderToWriter called when Source and Dest Magic values match.");
    EXPECT_EQ(log.Messages()[0].Severity, LogSeverityWarning);
    WholeFile file(bytes);
    ASSERT_NE(file.File, nullptr);
    EXPECT_EQ(file.File->Header->FileSize, bytes.size());
}

TEST(Reencoding, BadArgumentsAreRefused)
{
    std::vector<uint8_t> bytes = GraphBytes();
    FileReader* reader = NewMemoryFileReader(uint32_t(bytes.size()), bytes.data());
    FileWriter* writer = NewWriter();
    FileSignature target = PlatformFileSignature(1);
    // Zero, a power of two below 4, and a multiple of 4 that is no power of two.
    for (uint32_t alignment : {0u, 2u, 12u})
    {
        LogCapture log;
        EXPECT_FALSE(PlatformConvertReaderToWriter(reader, writer, &target, false, alignment));
        ASSERT_EQ(log.Messages().size(), 1u);
        EXPECT_EQ(log.Messages()[0].Text, TARVO_PARAMETER_CHECK_TEXT);
    }
    LogCapture log;
    EXPECT_FALSE(PlatformConvertReaderToWriter(nullptr, writer, &target, false, 4));
    EXPECT_FALSE(PlatformConvertReaderToWriter(reader, nullptr, &target, false, 4));
    FileSignature unknown = {};
    EXPECT_FALSE(PlatformConvertReaderToWriter(reader, writer, &unknown, false, 4));
    EXPECT_EQ(log.Messages().back().Text,
              "PlatformConvertReaderToWriter: failed to obtain good platform information");
    std::vector<uint8_t> junk(200, 0);
    FileReader* junkReader = NewMemoryFileReader(uint32_t(junk.size()), junk.data());
    EXPECT_FALSE(PlatformConvertReaderToWriter(junkReader, writer, &target, false, 4));
    EXPECT_EQ(log.Messages().back().Text, "PlatformConvertReaderToWriter: ReadPartialFileFromReader failed");
    junkReader->Close(junkReader);
    reader->Close(reader);
    writer->Close(writer);
}

TEST(Reencoding, WiderAlignmentsRaiseSizesAndPadEveryPart)
{
    std::vector<uint8_t> bytes = ReencodeBytes(GraphBytes(), 3, 64);
    ASSERT_FALSE(bytes.empty());
    WholeFile file(bytes);
    ASSERT_NE(file.File, nullptr);
    for (int32_t i = 0; i < 3; ++i)
    {
        const SectionHeader& section = file.Section(i);
        EXPECT_EQ(section.StoredOffset % 64, 0u);
        EXPECT_EQ(section.StoredSize % 64, 0u);
        // Sizes grow too: a section of 100 bytes would be recorded as 128, not merely placed on a
        // 64-byte boundary.
        EXPECT_EQ(section.UnpackedSize % 64, 0u);
        EXPECT_EQ(section.PointerFixupsOffset % 64, 0u);
        EXPECT_EQ(section.SwapFixupsOffset % 64, 0u);
    }
    // The section raised to the alignment ends in zeros.
    const SectionHeader& types = file.Section(1);
    auto* loaded = static_cast<const uint8_t*>(file.File->Sections[1]);
    EXPECT_EQ(loaded[types.UnpackedSize - 1], 0);
}

TEST(Reencoding, AFileWithoutFixupsKeepsItsClosingPadding)
{
    std::vector<uint8_t> source = WriteTestFile(FileWithoutFixups(0xC0FFEE));
    for (uint32_t platform = 0; platform < PlatformCount; ++platform)
    {
        SCOPED_TRACE(PlatformMagicTable[platform].Name);
        // The section's 92 bytes, or 68 with 4-byte pointers, are no multiple of 16, so padding
        // has to follow. With no fixups behind it, the section is the last thing in the file and
        // must carry that padding in its own size.
        std::vector<uint8_t> bytes = ReencodeBytes(source, platform, 16);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes.size() % 16, 0u);
        WholeFile file(bytes);
        ASSERT_NE(file.File, nullptr);
        EXPECT_EQ(file.Section(0).StoredOffset + file.Section(0).StoredSize, bytes.size());
        EXPECT_EQ(file.File->Header->FileSize, bytes.size());
        uint32_t value;
        std::memcpy(&value, file.Bytes(file.File->Header->RootObjectRef), 4);
        EXPECT_EQ(value, 0xC0FFEEu) << "32-bit data is in host order once loaded";
    }
}

TEST(Reencoding, QuenzoZeroSectionsAreWrittenAsQuenzoOne)
{
    TestGraph graph;
    TestFile sample = TestGraphWriter(3, 1, 0).Write(TestNodeType, graph.Root());
    TestSection& types = sample.Sections[1];
    types.Stored = compression_test::Quenzo0TestEncode(
        compression_test::Section{types.Bytes, types.Split16, types.Split8});
    types.CompressionKind = SectionCompressionQuenzo0;
    std::vector<uint8_t> source = WriteTestFile(sample);
    LogCapture log;
    std::vector<uint8_t> bytes = ReencodeBytes(source, 1);
    ASSERT_FALSE(bytes.empty());
    WholeFile file(bytes);
    ASSERT_NE(file.File, nullptr);
    // Only the absence of Quenzo0 is required, so a section stored plain would pass as well; the
    // message looked for below is what names Quenzo1.
    EXPECT_NE(file.Section(1).CompressionKind, uint32_t(SectionCompressionQuenzo0));
    bool warned = false;
    for (const CapturedMessage& message : log.Messages())
        warned |= message.Text == "Substituting Quenzo1 compression for obsolete Quenzo0 compression\n";
    EXPECT_TRUE(warned);
}

namespace {

// Reads that come back short from a given position on.
struct TruncatingReader
{
    // Has to stay the first member: the callbacks receive a FileReader pointer and cast it back to
    // the whole struct.
    FileReader Reader;
    const std::vector<uint8_t>* Bytes;
    uint32_t Limit;

    static uint32_t ReadAt(FileReader* reader, uint32_t position, uint32_t count, void* buffer)
    {
        auto* self = reinterpret_cast<TruncatingReader*>(reader);
        uint32_t end = position + count < self->Limit ? position + count : self->Limit;
        // Without this test a position beyond the limit would make end - position wrap to a huge
        // count. With a limit of 100, a read of 8 bytes at 96 returns 4 and one at 100 returns 0.
        if (position >= end)
            return 0;
        std::memcpy(buffer, self->Bytes->data() + position, end - position);
        return end - position;
    }
    // Reports the full size, so that the shortage shows only when a read comes back short.
    static bool GetSize(FileReader* reader, uint32_t* size)
    {
        *size = uint32_t(reinterpret_cast<TruncatingReader*>(reader)->Bytes->size());
        return true;
    }
    // Nothing to release: the bytes belong to the test and the struct lives on its stack.
    static void Close(FileReader*) {}
};

} // namespace

TEST(Reencoding, EveryFailureFreesWhatWasLoaded)
{
    std::vector<uint8_t> bytes = GraphBytes();
    WholeFile whole(bytes);
    ASSERT_NE(whole.File, nullptr);
    // Fail while reading the objects' pointer fixups, the types' data, and the last swap
    // fixup of the file.
    uint32_t limits[] = {whole.Section(0).PointerFixupsOffset + 4, whole.Section(1).StoredOffset + 4,
                         uint32_t(bytes.size()) - 1};
    // The limits fall inside a part, 4 bytes in or one byte before the end, so that a read can
    // start and then come back short instead of returning nothing.
    for (uint32_t limit : limits)
    {
        SCOPED_TRACE(limit);
        TruncatingReader truncating{{}, &bytes, limit};
        FileReaderInit(TruncatingReader::Close, TruncatingReader::ReadAt, TruncatingReader::GetSize,
                       &truncating.Reader);
        FileWriter* writer = NewWriter();
        FileSignature target = PlatformFileSignature(1);
        LogCapture log;
        // Set after the writer and the capture exist, so that only what is allocated from here on
        // counts as a leak.
        void* mark = PlaceLeakMark();
        EXPECT_FALSE(PlatformConvertReaderToWriter(&truncating.Reader, writer, &target, false, 4));
        // The writer may have taken memory after the mark, so it is closed before the leaks are
        // counted.
        writer->Close(writer);
        EXPECT_TRUE(ReportLeaksSinceMark(mark));
    }
}

TEST(Reencoding, NativeFilesOfTheBuilderSideRoundTripThroughEveryPlatform)
{
    // A file re-encoded twice for other platforms and back is the same file again.
    std::vector<uint8_t> native = GraphBytes();
    // The comparison starts from this first round trip and not from native, because the test
    // writer's layout need not be the converter's.
    std::vector<uint8_t> once = ReencodeBytes(ReencodeBytes(native, 1), NativePlatform);
    std::vector<uint8_t> twice = ReencodeBytes(ReencodeBytes(once, 3), NativePlatform);
    ASSERT_FALSE(once.empty());
    EXPECT_EQ(once, twice);
}

TEST(Reencoding, AFileWrittenAfterOtherBytesIsTheFileWrittenAlone)
{
    // Plain and packed sections alike; the writer already holds a few bytes, so the file starts
    // off the alignment, and its padding counts from its own start as its offsets do.
    std::vector<uint8_t> source = PlainAndPackedBytes(1);
    for (uint32_t platform = 0; platform < PlatformCount; ++platform)
    {
        SCOPED_TRACE(PlatformMagicTable[platform].Name);
        FileWriter* writer = NewMemoryFileWriter(16);
        // Five bytes, the NUL included, put the file's start at an offset that is no multiple of
        // 16: what the file calls offset 160 lies at 165 in the writer.
        ASSERT_TRUE(writer->Write(writer, 5, "head"));
        FileReader* reader = NewMemoryFileReader(uint32_t(source.size()), source.data());
        FileSignature target = PlatformFileSignature(platform);
        EXPECT_TRUE(PlatformConvertReaderToWriter(reader, writer, &target, false, 16));
        reader->Close(reader);
        std::vector<uint8_t> bytes = TakeWrittenBytes(writer, true);
        ASSERT_GT(bytes.size(), 5u);
        EXPECT_EQ(std::memcmp(bytes.data(), "head", 5), 0);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 5, bytes.end()), ReencodeBytes(source, platform, 16));
    }
}

TEST(Reencoding, ReadersAndWritersThatLendTheirBytesOrNotWriteTheSameFile)
{
    // A memory reader's plain sections are converted where they lie, and a memory writer has the
    // plain sections converted straight into its bytes, even over bytes written before; a
    // reader that shows none has them loaded, and a writer that lends none gets them flattened.
    std::vector<uint8_t> source = PlainAndPackedBytes(2);
    for (uint32_t platform = 0; platform < PlatformCount; ++platform)
    {
        std::vector<uint8_t> expected = ReencodeBytes(source, platform, 16);
        ASSERT_FALSE(expected.empty());
        for (bool lends : {true, false})
        {
            for (bool overOldBytes : {false, true})
            {
                SCOPED_TRACE(std::string(PlatformMagicTable[platform].Name) + (lends ? " lending" : "") +
                             (overOldBytes ? " over old bytes" : ""));
                FileWriter* writer = NewMemoryFileWriter(16);
                if (!lends)
                    writer->Reserve = nullptr;
                if (overOldBytes)
                {
                    // Eight bytes shorter than the result, so the conversion first writes over old
                    // bytes and then past their end. The fill is not zero, so padding that was
                    // skipped instead of written would show in the comparison.
                    std::vector<uint8_t> old(expected.size() - 8, 0xA5);
                    ASSERT_TRUE(writer->Write(writer, uint32_t(old.size()), old.data()));
                    ASSERT_EQ(writer->Seek(writer, 0, SeekFromStart), 0u);
                }
                FileReader* reader = NewMemoryFileReader(uint32_t(source.size()), source.data());
                if (!lends)
                    reader->View = nullptr;
                FileSignature target = PlatformFileSignature(platform);
                EXPECT_TRUE(PlatformConvertReaderToWriter(reader, writer, &target, false, 16));
                reader->Close(reader);
                EXPECT_EQ(TakeWrittenBytes(writer, true), expected);
            }
        }
    }
}
