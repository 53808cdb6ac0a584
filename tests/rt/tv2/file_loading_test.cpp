/*
 * Checks loading from a reader: the signature and header are read and validated first, then
 * sections one at a time, then a section's fixups. SampleFile describes a three-section file for a
 * chosen platform and compression, WriteTestFile turns it into bytes, and several tests damage
 * those bytes before reading them back. ReaderOver closes its reader at the end of scope, while
 * loaded files and fixup arrays are freed by hand. Captured log messages are compared with exact
 * texts, so rewording a message in the loader breaks these tests.
 */
#include "rt/tv2/tarvo_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rt/io/tarvo_memory_file_reader.h"
#include "tests/rt/log_capture.h"
#include "tests/rt/memory_failure.h"
#include "tests/rt/tv2_test_file.h"

namespace {

// Host-order contents: two 32-bit words, two 16-bit units and four bytes.
TestSection MixedSection()
{
    TestSection section;
    // Little-endian units: the words 0x11223344 and 0x55667788 up to offset 8, the 16-bit units
    // 0x0102 and 0x0304 up to 12, then single bytes that are the same in either byte order.
    section.Bytes = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0x02, 0x01, 0x04, 0x03, 1, 2, 3, 4};
    section.Split16 = 8;
    section.Split8 = 12;
    // The pointer at offset 0 leads to section 1, offset 4; the swap fixup concerns an object at
    // offset 12 of this section.
    section.PointerFixups = {{0, 1, 4}};
    section.SwapFixups = {{1, 12, 1, 0}};
    return section;
}

TestFile SampleFile(uint32_t platform, uint32_t compression)
{
    TestFile file;
    file.Platform = platform;
    file.Sections.push_back(MixedSection());
    // The added zeros lie behind Split8, so they belong to the byte part and the splits stay
    // valid.
    if (compression != SectionCompressionNone) // long enough to shrink
        file.Sections[0].Bytes.resize(256, 0);
    TestSection second;
    second.Bytes = {9, 9, 9, 9, 0, 0, 0, 0};
    second.Split16 = 8;
    second.Split8 = 8;
    second.LoadAlignment = 16;
    second.PointerFixups = {{4, 0, 8}};
    file.Sections.push_back(second);
    file.Sections.push_back(TestSection{}); // empty
    for (TestSection& section : file.Sections)
    {
        section.CompressionKind = compression;
        // The contents above are in little-endian order, so a big-endian file needs them reversed
        // by part, just as the loader will reverse them back.
        if (!PlatformMagicTable[platform].LittleEndian)
            ReverseSectionWords(section.Split16, section.Split8, section.Bytes.data());
    }
    file.RootType = {1, 0};
    file.RootObject = {0, 4};
    return file;
}

// Closes the reader when the scope ends, also when an ASSERT returns from the test early.
struct ReaderOver
{
    explicit ReaderOver(const std::vector<uint8_t>& bytes)
        : Reader(NewMemoryFileReader(uint32_t(bytes.size()), bytes.data()))
    {}
    ~ReaderOver() { Reader->Close(Reader); }
    FileReader* Reader;
};

// Takes messages of any severity, warnings included, in the order logged.
std::vector<std::string> ErrorTexts(const LogCapture& log)
{
    std::vector<std::string> texts;
    for (const CapturedMessage& message : log.Messages())
        texts.push_back(message.Text);
    return texts;
}

// Writes in host order, so it suits only files whose byte order matches the host's; the tests
// patch platform 0 files. Using memcpy allows offsets that aren't aligned.
void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}
uint32_t GetWord(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// The field is a byte offset within the 44-byte row: SectionField(1, 8) is the stored size of
// section 1.
constexpr size_t SectionField(uint32_t section, uint32_t field)
{
    return SectionTableFileOffset + 44 * section + field;
}

} // namespace

TEST(FileLoading, EveryPlatformLoadsInHostOrder)
{
    for (uint32_t platform = 0; platform < PlatformCount; ++platform)
    {
        for (uint32_t compression : {SectionCompressionNone, SectionCompressionQuenzo1})
        {
            SCOPED_TRACE(std::string(PlatformMagicTable[platform].Name) + " kind " +
                         std::to_string(compression));
            std::vector<uint8_t> bytes = WriteTestFile(SampleFile(platform, compression));
            ReaderOver reader(bytes);
            LogCapture log;
            LoadedFile* file = ReadPartialFileFromReader(reader.Reader);
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(file->Swapped, PlatformMagicTable[platform].LittleEndian ? 0u : 1u);
            EXPECT_EQ(0, std::memcmp(file->Signature.Signature, PlatformMagicTable[platform].Words, 16));
            EXPECT_EQ(file->SectionCount, 3);
            EXPECT_EQ(file->Header->FileSize, bytes.size());
            EXPECT_EQ(file->Header->RootObjectRef.Offset, 4u);
            EXPECT_EQ(file->Header->ContentTag, 0x80000037u);
            EXPECT_EQ(LoadedSectionHeader(file, 1)->LoadAlignment, 16u);
            EXPECT_EQ(LoadedSectionHeader(file, 0)->CompressionKind, compression);
            for (int32_t i = 0; i < 3; ++i)
                ASSERT_TRUE(LoadFileSection(reader.Reader, file, i));
            // Holds for big-endian files as well, since loading reverses each part by its unit
            // size.
            EXPECT_EQ(0, std::memcmp(file->Sections[0], MixedSection().Bytes.data(), 12))
                << "32- and 16-bit parts";
            const uint8_t* byteVector = static_cast<const uint8_t*>(file->Sections[0]) + 12;
            EXPECT_EQ(byteVector[0], 1);
            EXPECT_EQ(byteVector[3], 4);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(file->Sections[1]) % 16, 0u);
            EXPECT_EQ(file->Sections[2], nullptr);

            PointerFixup* pointers = nullptr;
            SwapFixup* swaps = nullptr;
            const SectionHeader* section = LoadedSectionHeader(file, 0);
            // The loaded file doesn't keep the fixups: each call gives back an array of its own,
            // already in host order, which the caller has to free.
            ASSERT_TRUE(ReadFilePointerFixups(reader.Reader, section, file->Swapped != 0, &pointers));
            ASSERT_TRUE(ReadFileSwapFixups(reader.Reader, section, file->Swapped != 0, &swaps));
            EXPECT_EQ(pointers[0].ToSection, 1u);
            EXPECT_EQ(pointers[0].ToOffset, 4u);
            EXPECT_EQ(swaps[0].ObjectOffset, 12u);
            EXPECT_TRUE(CheckSectionFixups(file, 0, pointers, swaps));
            TARVO_DEALLOCATE(pointers);
            TARVO_DEALLOCATE(swaps);
            // Section 1 has 8 bytes, so offset 7 is its last address and offset 8 belongs to no
            // section.
            EXPECT_EQ(FindSectionOfAddress(file, static_cast<uint8_t*>(file->Sections[1]) + 7), 1u);
            EXPECT_EQ(FindSectionOfAddress(file, static_cast<uint8_t*>(file->Sections[1]) + 8), 0xFFFFFFFFu);
            FreeLoadedFile(file);
            EXPECT_TRUE(log.Messages().empty());
        }
    }
}

TEST(FileLoading, FailuresAreReportedAsTheFormatSays)
{
    std::vector<uint8_t> good = WriteTestFile(SampleFile(0, SectionCompressionNone));
    // The signature takes 32 bytes; one byte less must be reported before the magic is examined.
    std::vector<uint8_t> shortFile(good.begin(), good.begin() + 31);
    std::vector<uint8_t> unknownMagic = good;
    unknownMagic[0] ^= 0xFF;
    std::vector<uint8_t> variant = good;
    PutWord(variant, 20, 1);
    // 120 bytes hold the 32-byte signature and the 72-byte header but only 16 bytes of the first
    // section row.
    std::vector<uint8_t> truncatedHeader(good.begin(), good.begin() + 120);
    struct Case
    {
        const char* Name;
        const std::vector<uint8_t>* Bytes;
        std::vector<std::string> Messages;
    } cases[] = {
        {"short", &shortFile, {"Unable to read magic value"}},
        {"magic",
         &unknownMagic,
         {"Magic value (0xc06cded6, 0x2b53a4ba, 0xa5b7f525, 0xeee266f6) doesn't match any known file format",
          "File is not a Tarvo file"}},
        {"variant", &variant, {"File has an unrecognized header format (1)"}},
        {"truncated", &truncatedHeader, {"Unable to read file header"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        ReaderOver reader(*c.Bytes);
        LogCapture log;
        EXPECT_EQ(ReadPartialFileFromReader(reader.Reader), nullptr);
        EXPECT_EQ(ErrorTexts(log), c.Messages);
        EXPECT_EQ(log.Messages().back().Severity, LogSeverityError);
        EXPECT_EQ(log.Messages().back().Category, LogCategoryFileReading);
    }
}

TEST(FileLoading, OtherRevisionsLoadWithAWarning)
{
    TestFile sample = SampleFile(1, SectionCompressionNone);
    sample.FormatRevision = 6;
    std::vector<uint8_t> bytes = WriteTestFile(sample);
    ReaderOver reader(bytes);
    LogCapture log;
    LoadedFile* file = ReadPartialFileFromReader(reader.Reader);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ErrorTexts(log),
              std::vector<std::string>{"File is file format revision 6 (current version is 7)"});
    EXPECT_EQ(log.Messages()[0].Severity, LogSeverityWarning);
    FreeLoadedFile(file);
}

// A header of an older revision: its section table starts 56 bytes into the header.
std::vector<uint8_t> OlderHeaderFile(uint32_t tableBytes)
{
    std::vector<uint8_t> bytes = WriteTestFile(SampleFile(0, SectionCompressionNone));
    // Keeps the signature and the first 56 of the 72 header bytes, dropping the last 16.
    std::vector<uint8_t> older(bytes.begin(), bytes.begin() + 32 + 56);
    // The header size counts signature, header and table: 32 + 56 + 88 = 176 for two whole rows.
    PutWord(older, 16, 32 + 56 + tableBytes);
    PutWord(older, 32 + 12, 56);
    PutWord(older, 32 + 16, 2);
    // Two rows of 44 bytes. With tableBytes 80 the resize cuts the second one short.
    std::vector<uint8_t> table(bytes.begin() + SectionTableFileOffset,
                               bytes.begin() + SectionTableFileOffset + 88);
    table.resize(tableBytes);
    older.insert(older.end(), table.begin(), table.end());
    // The sections stay where they were: pad to the same place.
    older.resize(SectionTableFileOffset + 3 * 44, 0);
    // Section offsets in the copied rows count from the start of the file, so the data must begin
    // at 104 + 132 = 236 as before.
    older.insert(older.end(), bytes.begin() + SectionTableFileOffset + 3 * 44, bytes.end());
    return older;
}

TEST(FileLoading, OlderHeadersAreUpgraded)
{
    std::vector<uint8_t> bytes = OlderHeaderFile(88);
    ReaderOver reader(bytes);
    LoadedFile* file = ReadPartialFileFromReader(reader.Reader);
    ASSERT_NE(file, nullptr);
    // The loaded header has the current layout whatever the file had, so the table moves from
    // offset 56 to 72.
    EXPECT_EQ(file->Header->SectionTableOffset, 72u);
    EXPECT_EQ(file->SectionCount, 2);
    EXPECT_EQ(file->Header->ContentTag, 0x80000037u) << "a field the older header has";
    EXPECT_EQ(file->Header->SpareWord, 0u) << "a field it lacks reads as zero";
    EXPECT_EQ(LoadedSectionHeader(file, 1)->LoadAlignment, 16u);
    EXPECT_TRUE(LoadFileSection(reader.Reader, file, 0));
    EXPECT_EQ(0, std::memcmp(file->Sections[0], MixedSection().Bytes.data(), 16));
    FreeLoadedFile(file);

    // 80 bytes can't hold two rows of 44, so the header is refused.
    std::vector<uint8_t> ragged = OlderHeaderFile(80);
    ReaderOver raggedReader(ragged);
    LogCapture log;
    EXPECT_EQ(ReadPartialFileFromReader(raggedReader.Reader), nullptr);
    EXPECT_EQ(ErrorTexts(log),
              (std::vector<std::string>{TARVO_PARAMETER_CHECK_TEXT, "Unable to read file header"}));
}

TEST(FileLoading, DamagedTablesAreRefusedBeforeAnythingIsRead)
{
    const std::vector<uint8_t> good = WriteTestFile(SampleFile(0, SectionCompressionNone));
    // Each case overwrites one 32-bit word of an otherwise good file, so the message can be traced
    // to that field alone.
    struct Case
    {
        const char* Name;
        // Header fields count from offset 32, behind the signature; 16 is the header size inside
        // the signature, and SectionField reaches into the table.
        size_t At;
        // Some values wrap in 32-bit arithmetic: 0x40000000 sections of 44 bytes are 11 * 2^32,
        // which leaves 0, so a check on the wrapped product would pass. Others miss by little,
        // such as a split of 17 in a section of 16 bytes, or a plain stored size of 12 or 20 for
        // 16 unpacked bytes.
        uint32_t Value;
        const char* Message;
    } cases[] = {
        {"header bytes past the file", 16, 0x10000, "Unable to read file header"},
        {"header bytes too few", 16, 40, "Unable to read file header"},
        {"section count", 32 + 16, 0x40000000, "Unable to read file header"},
        {"table offset unaligned", 32 + 12, 74, "Unable to read file header"},
        {"stored offset past the file", SectionField(0, 4), 0xFFFFFFF0u,
         "File section 0 has a damaged header (stored bytes)"},
        {"stored size wraps", SectionField(1, 8), 0xFFFFFF00u,
         "File section 1 has a damaged header (stored bytes)"},
        {"plain bytes beyond the section", SectionField(0, 8), 20,
         "File section 0 has a damaged header (plain stored size)"},
        {"plain bytes short of the section", SectionField(0, 8), 12,
         "File section 0 has a damaged header (plain stored size)"},
        {"unpacked size", SectionField(0, 12), 0xFFFFFFF0u,
         "File section 0 has a damaged header (unpacked size)"},
        {"alignment not a power of two", SectionField(1, 16), 12,
         "File section 1 has a damaged header (load alignment)"},
        {"alignment too large", SectionField(1, 16), 1u << 20,
         "File section 1 has a damaged header (load alignment)"},
        {"alignment zero", SectionField(2, 16), 0, "File section 2 has a damaged header (load alignment)"},
        {"splits crossed", SectionField(0, 20), 13, "File section 0 has a damaged header (part splits)"},
        {"split past the section", SectionField(0, 24), 17,
         "File section 0 has a damaged header (part splits)"},
        {"compression kind", SectionField(0, 0), 3, "File section 0 has a damaged header (compression kind)"},
        {"pointer fixups past the file", SectionField(0, 28), uint32_t(good.size()) - 8,
         "File section 0 has a damaged header (pointer fixups)"},
        {"pointer fixup count wraps", SectionField(0, 32), 0x40000000,
         "File section 0 has a damaged header (pointer fixups)"},
        {"swap fixups past the file", SectionField(0, 40), 0x15555556,
         "File section 0 has a damaged header (swap fixups)"},
        {"root type section", 32 + 20, 3, "File root references lie outside its sections"},
        {"root type offset", 32 + 24, 8, "File root references lie outside its sections"},
        {"root object offset", 32 + 32, 17, "File root references lie outside its sections"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> bytes = good;
        PutWord(bytes, c.At, c.Value);
        ReaderOver reader(bytes);
        LogCapture log;
        EXPECT_EQ(ReadPartialFileFromReader(reader.Reader), nullptr);
        ASSERT_FALSE(log.Messages().empty());
        EXPECT_EQ(log.Messages().back().Text, c.Message);
    }
}

TEST(FileLoading, SectionsLoadOnceAndEmptyOnesGiveNoBlock)
{
    std::vector<uint8_t> bytes = WriteTestFile(SampleFile(2, SectionCompressionNone));
    ReaderOver reader(bytes);
    LoadedFile* file = ReadPartialFileFromReader(reader.Reader);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(LoadFileSection(reader.Reader, file, 0));
    void* first = file->Sections[0];
    LogCapture log;
    // A second load of section 0 succeeds, keeps the block and only logs; loading it anew would
    // leak the block or leave old pointers dangling.
    EXPECT_TRUE(LoadFileSection(reader.Reader, file, 0));
    EXPECT_EQ(file->Sections[0], first);
    EXPECT_TRUE(LoadFileSection(reader.Reader, file, 2));
    EXPECT_EQ(file->Sections[2], nullptr);
    // Sections are numbered 0 to 2, so 3 is refused. Loading the empty section before it logs
    // nothing.
    EXPECT_FALSE(LoadFileSection(reader.Reader, file, 3));
    EXPECT_FALSE(LoadFileSection(nullptr, file, 0));
    EXPECT_EQ(ErrorTexts(log),
              (std::vector<std::string>{"Ignored request to read already populated file section 0",
                                        TARVO_PARAMETER_CHECK_TEXT, TARVO_PARAMETER_CHECK_TEXT}));
    // Clears the block pointers as well, so freeing the file afterwards finds nothing to free
    // twice.
    FreeFileSections(file);
    EXPECT_EQ(file->Sections[0], nullptr);
    FreeLoadedFile(file);
    FreeLoadedFile(nullptr);
}

// A reader that claims more bytes than it has, so that reads come back short.
struct LyingReader
{
    // Must stay the first member: the callbacks get a FileReader pointer and cast it back to
    // LyingReader.
    FileReader Reader;
    std::vector<uint8_t> Bytes;
    // Reported as the size, so checks against the file size pass and the shortage shows only when
    // data is read.
    uint32_t ClaimedSize;

    static uint32_t ReadAt(FileReader* reader, uint32_t position, uint32_t count, void* buffer)
    {
        auto* self = reinterpret_cast<LyingReader*>(reader);
        // Comes before the subtraction, which would wrap for a position past the end.
        if (position >= self->Bytes.size())
            return 0;
        uint32_t available = uint32_t(self->Bytes.size()) - position;
        uint32_t n = count < available ? count : available;
        std::memcpy(buffer, self->Bytes.data() + position, n);
        return n;
    }
    static bool GetSize(FileReader* reader, uint32_t* size)
    {
        *size = reinterpret_cast<LyingReader*>(reader)->ClaimedSize;
        return true;
    }
    static void Close(FileReader*) {}
};

TEST(FileLoading, ShortReadsFailTheSection)
{
    for (uint32_t compression : {SectionCompressionNone, SectionCompressionQuenzo1})
    {
        std::vector<uint8_t> bytes = WriteTestFile(SampleFile(0, compression));
        LyingReader lying;
        FileReaderInit(LyingReader::Close, LyingReader::ReadAt, LyingReader::GetSize, &lying.Reader);
        lying.ClaimedSize = uint32_t(bytes.size());
        // Platform 0 matches the host's byte order, so the stored offset of section 1 can be read
        // directly.
        uint32_t secondStart = GetWord(bytes, SectionField(1, 4));
        // Leaves section 0 whole, gives section 1 just 4 of its stored bytes, and cuts off the
        // fixups of section 0, which lie further on.
        lying.Bytes.assign(bytes.begin(), bytes.begin() + secondStart + 4);
        LogCapture log;
        LoadedFile* file = ReadPartialFileFromReader(&lying.Reader);
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(LoadFileSection(&lying.Reader, file, 0));
        EXPECT_FALSE(LoadFileSection(&lying.Reader, file, 1));
        EXPECT_EQ(file->Sections[1], nullptr);
        PointerFixup* pointers = nullptr;
        EXPECT_FALSE(ReadFilePointerFixups(&lying.Reader, LoadedSectionHeader(file, 0), false, &pointers));
        EXPECT_EQ(pointers, nullptr);
        FreeLoadedFile(file);
    }
}

TEST(FileLoading, AMissingClosingPaddingReadsAsZeros)
{
    // One plain section of 16 bytes at offset 148 and no fixups: the file may end up to three
    // bytes early.
    TestFile sample;
    TestSection section;
    section.Bytes.assign(16, 0x5A);
    section.Split16 = section.Split8 = 16;
    sample.Sections.push_back(section);
    std::vector<uint8_t> full = WriteTestFile(sample);
    // The section ends at 148 + 16 = 164. Files of 163 and 161 bytes reach 164 when rounded up to
    // a multiple of 4, and load; 160 is already a multiple and falls short.
    for (uint32_t missing : {1u, 3u, 4u})
    {
        SCOPED_TRACE(missing);
        std::vector<uint8_t> bytes(full.begin(), full.end() - missing);
        ReaderOver reader(bytes);
        LogCapture log;
        LoadedFile* file = ReadPartialFileFromReader(reader.Reader);
        if (missing == 4)
        {
            EXPECT_EQ(file, nullptr);
            EXPECT_EQ(log.Messages().back().Text, "File section 0 has a damaged header (stored bytes)");
            continue;
        }
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(LoadFileSection(reader.Reader, file, 0));
        const uint8_t* loaded = static_cast<const uint8_t*>(file->Sections[0]);
        // With 3 bytes missing, index 12 is the last real byte and 13 to 15 read as zero.
        EXPECT_EQ(loaded[15 - missing], 0x5A);
        for (uint32_t i = 16 - missing; i < 16; ++i)
            EXPECT_EQ(loaded[i], 0) << i;
        FreeLoadedFile(file);
    }
}

TEST(FileLoading, FixupsOutsideTheirSectionsAreRefused)
{
    // Platform 2 has 64-bit pointers: in the 16 bytes of section 0 a pointer may start at 8 but
    // not at 9, where it would end at 17.
    std::vector<uint8_t> bytes = WriteTestFile(SampleFile(2, SectionCompressionNone));
    ReaderOver reader(bytes);
    LoadedFile* file = ReadPartialFileFromReader(reader.Reader);
    ASSERT_NE(file, nullptr);
    struct Case
    {
        PointerFixup Pointer;
        SwapFixup Swap;
        // Null means that the fixups are accepted. A pointer's target may lie at the very end of
        // its section, offset 8 in section 1, while a swapped object at the end, offset 16 in
        // section 0, may not.
        const char* Message;
    } cases[] = {
        {{8, 1, 4}, {1, 12, 1, 0}, nullptr},
        {{9, 1, 4}, {1, 12, 1, 0}, "Pointer fixup 0 of file section 0 lies outside the file"},
        {{0, 3, 4}, {1, 12, 1, 0}, "Pointer fixup 0 of file section 0 lies outside the file"},
        {{0, 1, 9}, {1, 12, 1, 0}, "Pointer fixup 0 of file section 0 lies outside the file"},
        {{0, 1, 8}, {1, 12, 1, 0}, nullptr}, // a record of no bytes at the end of a section
        {{0, 2, 1}, {1, 12, 1, 0}, "Pointer fixup 0 of file section 0 lies outside the file"},
        {{0, 1, 4}, {1, 16, 1, 0}, "Swap fixup 0 of file section 0 lies outside the file"},
        {{0, 1, 4}, {1, 12, 7, 0}, "Swap fixup 0 of file section 0 lies outside the file"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Pointer.FromOffset * 100 + c.Pointer.ToSection * 10 + c.Pointer.ToOffset);
        LogCapture log;
        // No section has been loaded, so the check works from the headers alone.
        EXPECT_EQ(CheckSectionFixups(file, 0, &c.Pointer, &c.Swap), c.Message == nullptr);
        if (c.Message)
        {
            ASSERT_FALSE(log.Messages().empty());
            EXPECT_EQ(log.Messages().back().Text, c.Message);
        }
    }
    FreeLoadedFile(file);
}

TEST(FileLoading, AllocationFailuresGiveNothing)
{
    std::vector<uint8_t> bytes = WriteTestFile(SampleFile(0, SectionCompressionQuenzo1));
    ReaderOver reader(bytes);
    {
        // Allocations fail only inside these braces; the reader exists already, and the failed
        // attempt must leave it usable for the read that follows.
        FailingAllocations failing;
        EXPECT_EQ(ReadPartialFileFromReader(reader.Reader), nullptr);
    }
    LoadedFile* file = ReadPartialFileFromReader(reader.Reader);
    ASSERT_NE(file, nullptr);
    {
        FailingAllocations failing;
        EXPECT_FALSE(LoadFileSection(reader.Reader, file, 0));
        SwapFixup* swaps = nullptr;
        EXPECT_FALSE(ReadFileSwapFixups(reader.Reader, LoadedSectionHeader(file, 0), false, &swaps));
    }
    // A failed load leaves the block null, so the file can still be freed as usual.
    EXPECT_EQ(file->Sections[0], nullptr);
    FreeLoadedFile(file);
}
