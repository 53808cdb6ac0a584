/*
 * Builds files with the file builder and checks the result, either in the builder's own section
 * records or in the finished bytes once LoadBuiltFile has read them back. A builder takes section
 * formats, appended data, fixups and root references, then ends in a finish or an abort. The tests
 * share a fixture that names the builder's temporary files after a root unique to the test. Its
 * teardown counts files under that root, so a test has to finish or abort its builders before it
 * returns.
 */
#include "rt/tv2/tarvo_file_builder_internal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "built_file.h"
#include "log_capture.h"
#include "rt/io/tarvo_file_operations.h"
#include "rt/io/tarvo_memory_file_writer.h"
#include "rt/base/tarvo_system_clock.h"
#include "temp_file.h"

namespace {
// A temporary root of its own per test, so leftovers can be counted by name.
std::string UniqueRoot()
{
    // The counter keeps two roots apart when both are made within one tick of the clock; the clock
    // value keeps them apart from those of earlier runs.
    static int counter = 0;
    uint64_t now = 0;
    GetSystemClock(&now);
    return "builder_test_" + std::to_string(now) + "_" + std::to_string(++counter);
}

size_t FilesStartingWith(const std::string& folder, const std::string& prefix)
{
    size_t count = 0;
    // Searching backwards from position 0 can match only at the start of the name, so this is a
    // prefix test.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            ++count;
    return count;
}

struct BuilderFixture : ::testing::Test
{
    std::string folder = GetTempDirectoryPath();
    std::string root = UniqueRoot();

    FileBuilder* NewBuilder(int32_t sections, const FileSignature& target = NativeFileSignature)
    {
        return NewFileBuilder(sections, 0x80000037u, &target, folder.c_str(), root.c_str());
    }
    // Runs after the test body even when an ASSERT left it early, so a builder abandoned that way
    // also shows up here as leftover files.
    void TearDown() override
    {
        EXPECT_EQ(FilesStartingWith(folder, root), 0u) << "temporary files left behind";
    }
};

// Returns whatever was written, even when finishing failed; only ok tells the two apart. Callers
// don't touch the builder again, because a finish that got a writer has ended it.
std::vector<uint8_t> FinishToMemory(FileBuilder* builder, bool* ok = nullptr)
{
    FileWriter* writer = NewMemoryFileWriter(4096);
    bool finished = FileBuilderFinishToWriter(builder, writer);
    if (ok != nullptr)
        *ok = finished;
    return TakeWrittenBytes(writer);
}

bool HasError(const LogCapture& log)
{
    for (const CapturedMessage& message : log.Messages())
        if (message.Severity == LogSeverityError)
            return true;
    return false;
}
} // namespace

TEST_F(BuilderFixture, SectionCountsOutsideOneToThirtyOneAreRefused)
{
    // The cases straddle both limits: 0 and 32 are the nearest refused counts, 1 and 31 the
    // nearest accepted ones.
    struct Case
    {
        int32_t Sections;
        bool Made;
    } cases[] = {{0, false}, {32, false}, {-1, false}, {1, true}, {31, true}};
    for (const Case& c : cases)
    {
        LogCapture log;
        FileBuilder* builder = NewBuilder(c.Sections);
        EXPECT_EQ(builder != nullptr, c.Made) << c.Sections;
        EXPECT_EQ(HasError(log), !c.Made) << c.Sections;
        // For the refused counts builder is null here, so this also requires that aborting null is
        // harmless.
        FileBuilderAbort(builder);
    }
    LogCapture log;
    EXPECT_EQ(NewFileBuilder(8, 0, &NativeFileSignature, nullptr, root.c_str()), nullptr);
    EXPECT_EQ(NewFileBuilder(8, 0, &NativeFileSignature, folder.c_str(), nullptr), nullptr);
}

TEST_F(BuilderFixture, AppendsArePaddedToTheLoadAlignmentOfTheirStream)
{
    FileBuilder* builder = NewBuilder(2);
    ASSERT_NE(builder, nullptr);
    // With a load alignment of 8, the first 6 bytes occupy 8 in their stream; the next 4 bytes
    // start at offset 8 and occupy 8 more, which gives the 16 checked below.
    FileBuilderSetSectionFormat(builder, 0, SectionCompressionNone, 8);
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    StreamReference first, second, half, byte;
    FileBuilderAppend(builder, 0, Marshalling32Bit, 6, bytes, &first);
    FileBuilderAppend(builder, 0, MarshallingPointersOnly, 4, bytes, &second);
    FileBuilderAppend(builder, 0, Marshalling16Bit, 2, bytes, &half);
    // Flags may be combined, and the narrowest unit decides the stream: 8-bit with 32-bit goes to
    // stream 2, since reversing single bytes as 32-bit words would scramble them.
    FileBuilderAppend(builder, 0, Marshalling8Bit | Marshalling32Bit, 3, bytes, &byte);
    EXPECT_EQ(builder->Sections[0].StreamSize[0], 16u);
    EXPECT_EQ((std::vector<uint32_t>{first.Stream, first.Offset, second.Stream, second.Offset}),
              (std::vector<uint32_t>{0, 0, 0, 8}));
    EXPECT_EQ((std::vector<uint32_t>{half.Stream, half.Offset, byte.Stream, byte.Offset}),
              (std::vector<uint32_t>{1, 0, 2, 0}));
    FileBuilderAbort(builder);
}

TEST_F(BuilderFixture, SplitsAndPaddingOfAnUnalignedSection)
{
    FileBuilder* builder = NewBuilder(3);
    ASSERT_NE(builder, nullptr);
    // Alignment 1 adds no padding between appends, so the parts lie end to end: 5 bytes of 32-bit
    // data, no 16-bit data, 2 single bytes. Both splits are therefore 5, and the total of 7 is
    // padded with one zero byte to 8.
    FileBuilderSetSectionFormat(builder, 1, SectionCompressionNone, 1);
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    FileBuilderAppend(builder, 1, Marshalling32Bit, 5, bytes, nullptr);
    FileBuilderAppend(builder, 1, Marshalling8Bit, 2, bytes, nullptr);
    BuiltFile file;
    ASSERT_TRUE(LoadBuiltFile(FinishToMemory(builder), &file)) << file.Problem;
    const SectionHeader& section = file.Sections[1];
    EXPECT_EQ(
        (std::vector<uint32_t>{section.Split16, section.Split8, section.UnpackedSize, section.StoredSize}),
        (std::vector<uint32_t>{5, 5, 8, 8}));
    EXPECT_EQ(std::vector<uint8_t>(file.SectionBytes(1), file.SectionBytes(1) + 8),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 1, 2, 0}));
    for (uint32_t empty : {0u, 2u})
    {
        EXPECT_EQ(file.Sections[empty].UnpackedSize, 0u);
        EXPECT_EQ(file.Sections[empty].StoredSize, 0u);
        EXPECT_NE(file.Sections[empty].PointerFixupsOffset, 0u);
    }
    EXPECT_EQ(file.Header.ContentTag, 0x80000037u);
    EXPECT_EQ(file.Header.FormatRevision, 7u);
}

TEST_F(BuilderFixture, PointerSlotsAreZeroAndFixupsCountFromTheSectionStart)
{
    FileBuilder* builder = NewBuilder(2);
    ASSERT_NE(builder, nullptr);
    const uint32_t words[2] = {7, 9};
    StreamReference target, holder;
    FileBuilderAppend(builder, 1, Marshalling32Bit, sizeof words, words, &target);
    // The slot lies in the byte stream, behind 8 bytes of the 32-bit stream.
    uint8_t slot[4 + sizeof(void*)];
    // The filler is no usable address, so the link followed at the end can only come from the
    // fixup.
    std::memset(slot, 0xAB, sizeof slot);
    FileBuilderAppend(builder, 1, Marshalling8Bit | Marshalling32Bit, sizeof slot, slot, &holder);
    // The pointer lies 4 bytes into holder's data. Holder starts at 0 in its own stream but at 8
    // in the section, so the fixup in the file must say 12.
    FileBuilderAddPointerFixup(builder, &holder, 4, &target);
    FileBuilderSetRootReferences(builder, &target, &holder);
    BuiltFile file;
    ASSERT_TRUE(LoadBuiltFile(FinishToMemory(builder), &file)) << file.Problem;
    ASSERT_EQ(file.PointerFixups[1].size(), 1u);
    EXPECT_EQ(file.PointerFixups[1][0].FromOffset, 8u + 4u);
    EXPECT_EQ(file.Header.RootObjectRef.Offset, 8u);
    void* linked = nullptr;
    // LoadBuiltFile has resolved the fixups by now: the slot holds the address of the copied
    // words, whose second entry is 9.
    std::memcpy(&linked, file.SectionBytes(1) + 12, sizeof linked);
    EXPECT_EQ(static_cast<uint32_t*>(linked)[1], 9u);
}

TEST_F(BuilderFixture, EverySectionPlainAndCompressedAtEveryAlignment)
{
    std::vector<uint8_t> pattern(3000);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<uint8_t>(i % 7 == 0 ? i : 0);
    for (uint32_t kind : {SectionCompressionNone, SectionCompressionQuenzo1})
    {
        for (uint32_t alignment : {1u, 2u, 4u, 32u, 128u})
        {
            FileBuilder* builder = NewBuilder(StandardSectionCount);
            ASSERT_NE(builder, nullptr);
            for (int32_t section = 0; section < 8; ++section)
            {
                FileBuilderSetSectionFormat(builder, section, kind, alignment);
                if (section % 3 == 1)
                    continue; // some sections stay empty
                for (uint32_t marshalling : {4u, 2u, 1u})
                    FileBuilderAppend(builder, section, marshalling, 37 * (section + 1), pattern.data(),
                                      nullptr);
            }
            BuiltFile file;
            ASSERT_TRUE(LoadBuiltFile(FinishToMemory(builder), &file))
                << file.Problem << kind << " " << alignment;
            for (uint32_t section = 0; section < 8; ++section)
            {
                const SectionHeader& header = file.Sections[section];
                EXPECT_EQ(header.LoadAlignment, alignment);
                if (section % 3 == 1)
                {
                    EXPECT_EQ(header.UnpackedSize, 0u);
                    continue;
                }
                uint32_t part = 37 * (section + 1);
                // Rounds up to the alignment: 37 bytes at alignment 32 give (37 + 31) / 32 * 32 =
                // 64, so the 16-bit part starts at 64 and the byte part at 128.
                uint32_t padded = (part + alignment - 1) / alignment * alignment;
                EXPECT_EQ(header.Split16, padded);
                EXPECT_EQ(header.Split8, 2 * padded);
                EXPECT_EQ(0, std::memcmp(file.SectionBytes(section) + header.Split8, pattern.data(), part));
            }
        }
    }
}

TEST_F(BuilderFixture, ObsoleteCompressionIsReplacedWithAWarning)
{
    FileBuilder* builder = NewBuilder(1);
    ASSERT_NE(builder, nullptr);
    // Capturing starts after creation, so the single message counted below comes from the format
    // call.
    LogCapture log;
    FileBuilderSetSectionFormat(builder, 0, SectionCompressionQuenzo0, 4);
    EXPECT_EQ(builder->Sections[0].Header.CompressionKind, uint32_t{SectionCompressionQuenzo1});
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0].Text, "Substituting Quenzo1 compression for obsolete Quenzo0 compression\n");
    FileBuilderAbort(builder);
}

TEST_F(BuilderFixture, NoTemporaryFileOutlivesFinishingOrAborting)
{
    const uint8_t bytes[4] = {1, 2, 3, 4};
    enum Ending
    {
        FinishToWriter,
        FinishToPath,
        FinishToUnwritablePath,
        Abort
    };
    TempFile target("builder_target");
    for (Ending ending : {FinishToWriter, FinishToPath, FinishToUnwritablePath, Abort})
    {
        LogCapture quiet;
        FileBuilder* builder = NewBuilder(4);
        ASSERT_NE(builder, nullptr);
        FileBuilderAppend(builder, 2, Marshalling32Bit, 4, bytes, nullptr);
        // Each of the 4 sections has a file for each of its 3 streams, and the builder keeps one
        // more: 13 in all.
        EXPECT_EQ(FilesStartingWith(folder, root), 1u + 4u * 3u);
        switch (ending)
        {
        case FinishToWriter:
            EXPECT_FALSE(FinishToMemory(builder).empty());
            break;
        case FinishToPath:
            EXPECT_TRUE(FileBuilderFinishToFile(builder, target.Path()));
            break;
        case FinishToUnwritablePath:
            // The folder in this path doesn't exist, so the output can't be opened; a failed
            // finish still has to remove the temporary files.
            EXPECT_FALSE(FileBuilderFinishToFile(builder, (folder + root + "_missing/x.tv2").c_str()));
            break;
        case Abort:
            FileBuilderAbort(builder);
            break;
        }
        EXPECT_EQ(FilesStartingWith(folder, root), 0u) << ending;
    }
}

TEST_F(BuilderFixture, FailedCreationLeavesNothingBehind)
{
    LogCapture quiet;
    std::string missing = folder + root + "_no_such_folder";
    EXPECT_EQ(NewFileBuilder(8, 0, &NativeFileSignature, missing.c_str(), root.c_str()), nullptr);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(BuilderFixture, FinishingWithoutAWriterChangesNothing)
{
    FileBuilder* builder = NewBuilder(2);
    ASSERT_NE(builder, nullptr);
    LogCapture log;
    // A null writer is refused before the builder is ended: its 1 + 2 * 3 files remain, and the
    // caller still has to abort it.
    EXPECT_FALSE(FileBuilderFinishToWriter(builder, nullptr));
    EXPECT_TRUE(HasError(log));
    EXPECT_EQ(FilesStartingWith(folder, root), 1u + 2u * 3u);
    FileBuilderAbort(builder);
}

TEST_F(BuilderFixture, AStreamPastTwoGibibytesFailsTheBuild)
{
    FileBuilder* builder = NewBuilder(1);
    ASSERT_NE(builder, nullptr);
    const uint8_t bytes[4] = {};
    LogCapture log;
    // The size alone refuses it: nothing of the (short) buffer is read.
    StreamReference reference;
    // 0x80000000 is exactly 2 GiB, one more than the largest signed 32-bit value.
    FileBuilderAppend(builder, 0, Marshalling8Bit, 0x80000000u, bytes, &reference);
    EXPECT_TRUE(HasError(log));
    EXPECT_EQ(reference.Offset, 0u);
    // A good append afterwards doesn't clear the failure: the finish must still report it.
    FileBuilderAppend(builder, 0, Marshalling8Bit, 4, bytes, nullptr);
    bool ok = true;
    FinishToMemory(builder, &ok);
    EXPECT_FALSE(ok);
}

TEST_F(BuilderFixture, FixupsWithSectionsOutOfRangeAreRefused)
{
    FileBuilder* builder = NewBuilder(2);
    ASSERT_NE(builder, nullptr);
    // The builder has sections 0 and 1, so 2 is the first index out of range. The calls below put
    // it in turn on the pointer's target, the pointer's holder, the swapped object and an append.
    StreamReference inside = {1, 0, 0}, outside = {2, 0, 0};
    LogCapture log;
    FileBuilderAddPointerFixup(builder, &inside, 0, &outside);
    FileBuilderAddPointerFixup(builder, &outside, 0, &inside);
    FileBuilderAddSwapFixup(builder, &outside, &inside, 1);
    FileBuilderAppend(builder, 2, Marshalling8Bit, 0, nullptr, nullptr);
    // One message for each refused call, and neither kind of fixup may be counted for section 1,
    // the valid end of those calls.
    EXPECT_EQ(log.Messages().size(), 4u);
    EXPECT_EQ(builder->Sections[1].Header.PointerFixupsCount + builder->Sections[1].Header.SwapFixupsCount,
              0u);
    FileBuilderAbort(builder);
}
