/*
 * Checks that sections written through the compression front end come back unchanged and that
 * wrong input is refused. Round trips go through CompressThroughFrontEnd, which feeds a section's
 * three streams from memory, a reader or a file and returns the stored bytes with the reported
 * size and kind; Unpack then decodes them. Some tests build or alter a Stored by hand to reach the
 * decoder with other bytes. A LogCapture has to be in place before the call whose messages a test
 * reads.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "compression_test_data.h"
#include "log_capture.h"
#include "quenzo0_test_encoder.h"
#include "rt/codec/tarvo_file_compressor.h"
#include "rt/io/tarvo_file_operations.h"
#include "rt/io/tarvo_memory_file_reader.h"
#include "rt/io/tarvo_memory_file_writer.h"

using namespace compression_test;

namespace {

// Size and Kind are what the front end reported, while Data is what reached the writer, so a test
// can hold one against the other.
struct Stored
{
    bool Done = false;
    uint32_t Size = 0;
    uint32_t Kind = 0xFF;
    Bytes Data;
};

enum class Source
{
    Memory,
    Reader,
    File
};

std::string TempPath(const char* name)
{
    return std::string(GetTempDirectoryPath()) + "tarvo_compressor_test_" + name;
}

// Compresses the section's three parts through the front end into a memory writer.
Stored CompressThroughFrontEnd(const Section& section, uint32_t kind, bool reverse, Source source)
{
    FileWriter* writer = NewMemoryFileWriter(4096);
    uint32_t total = static_cast<uint32_t>(section.Bytes.size());
    SectionCompressor* compressor = BeginSectionCompression(total, 3, kind, reverse, writer);
    // Cumulative ends, turned into sizes by subtraction: splits 8 and 12 of 16 bytes give parts of
    // 8, 4 and 4. Together the parts must make up the announced total.
    uint32_t ends[3] = {section.Split16, section.Split8, total};
    uint32_t start = 0;
    for (uint32_t end : ends)
    {
        const uint8_t* part = section.Bytes.data() + start;
        uint32_t size = end - start;
        if (source == Source::Memory)
            EXPECT_TRUE(CompressSectionFromMemory(compressor, size, part));
        else if (source == Source::Reader)
        {
            FileReader* reader = NewMemoryFileReader(size, size ? part : nullptr);
            EXPECT_TRUE(CompressSectionFromReader(compressor, size, reader));
            reader->Close(reader);
        }
        else
        {
            std::string path = TempPath("part");
            FILE* file = std::fopen(path.c_str(), "wb");
            std::fwrite(part, 1, size, file);
            std::fclose(file);
            // The file is already closed here, so its buffered bytes are flushed before the front
            // end opens it by path.
            EXPECT_TRUE(CompressSectionFromFile(compressor, size, path.c_str()));
            std::remove(path.c_str());
        }
        start = end;
    }
    Stored stored;
    stored.Done = EndSectionCompression(compressor, &stored.Size, &stored.Kind);
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    // A taken buffer is freed on its own, apart from the writer, so its bytes are copied out first
    // and the writer is still closed afterwards.
    if (TakeMemoryWriterBuffer(writer, &buffer, &size))
    {
        stored.Data.assign(buffer, buffer + size);
        FreeTakenWriterBuffer(buffer);
    }
    writer->Close(writer);
    return stored;
}

// Decodes with 4 bytes of read-ahead room after the stored bytes, as the section reader gives.
bool Unpack(const Stored& stored, const Section& shape, bool reverse, Bytes* out)
{
    // The padding depends on the stored kind and is not counted in the size passed on, which stays
    // stored.Size.
    Bytes room = stored.Data;
    room.resize(room.size() + CompressedReadPadding(stored.Kind), 0xEE);
    // One byte more than the section, filled with 0xAB: callers strip it before comparing, and a
    // decoder writing one byte too many would change it.
    out->assign(shape.Bytes.size() + 1, 0xAB);
    return DecompressSection(stored.Kind, reverse, stored.Size, room.data(), shape.Split16, shape.Split8,
                             static_cast<uint32_t>(shape.Bytes.size()), out->data());
}

Section SixteenBytes()
{
    Bytes bytes(16);
    // Gives 1, 8, 15 and so on up to 106, sixteen different values, so a swapped or shifted byte
    // shows in the comparison.
    for (uint32_t k = 0; k < 16; ++k)
        bytes[k] = static_cast<uint8_t>(k * 7 + 1);
    return Section{bytes, 8, 12};
}

} // namespace

TEST(FileCompressor, StoresKindNoneAsIsFromEverySource)
{
    Section section = SixteenBytes();
    for (Source source : {Source::Memory, Source::Reader, Source::File})
    {
        Stored stored = CompressThroughFrontEnd(section, SectionCompressionNone, false, source);
        EXPECT_TRUE(stored.Done);
        EXPECT_EQ(stored.Size, 16u);
        EXPECT_EQ(stored.Kind, uint32_t{SectionCompressionNone});
        EXPECT_EQ(stored.Data, section.Bytes);
        Bytes out;
        ASSERT_TRUE(Unpack(stored, section, false, &out));
        EXPECT_EQ(Bytes(out.begin(), out.end() - 1), section.Bytes);
        EXPECT_EQ(out.back(), 0xAB); // exactly the unpacked size
    }
}

// Only the 36 header bytes, nine 32-bit words, may differ between the two byte orders; the coded
// bytes after them must be identical.
TEST(FileCompressor, Quenzo1WritesTheStreamHeadersFirstInEitherByteOrder)
{
    Section section{StringsAndTypes(6000), 2000, 4000};
    for (Source source : {Source::Memory, Source::Reader, Source::File})
    {
        Stored plain = CompressThroughFrontEnd(section, SectionCompressionQuenzo1, false, source);
        Stored reversed = CompressThroughFrontEnd(section, SectionCompressionQuenzo1, true, source);
        ASSERT_TRUE(plain.Done && reversed.Done);
        EXPECT_EQ(plain.Kind, uint32_t{SectionCompressionQuenzo1});
        ASSERT_EQ(plain.Size, plain.Data.size());
        ASSERT_EQ(plain.Size, reversed.Size);
        uint32_t word0;
        std::memcpy(&word0, plain.Data.data(), 4);
        // The plain header is in the machine's own order, so the copied word compares directly:
        // 0x3FFFF above the low nine bits and 256 in them make 0x7FFFF00.
        EXPECT_EQ(word0, (0x3FFFFu << 9) + 256);
        // Mirrors k within its 4-byte word: 0 pairs with 3, and 5 with 4 + 3 - 1 = 6.
        for (uint32_t k = 0; k < 36; ++k)
            EXPECT_EQ(plain.Data[k], reversed.Data[k / 4 * 4 + 3 - k % 4]);
        EXPECT_TRUE(std::equal(plain.Data.begin() + 36, plain.Data.end(), reversed.Data.begin() + 36));
        for (bool reverse : {false, true})
        {
            Bytes out;
            ASSERT_TRUE(Unpack(reverse ? reversed : plain, section, reverse, &out));
            EXPECT_EQ(Bytes(out.begin(), out.end() - 1), section.Bytes);
        }
    }
}

// The request succeeds with another kind than asked for, so a caller has to keep the reported kind
// for decoding, as Unpack does with stored.Kind.
TEST(FileCompressor, AQuenzo0RequestWritesQuenzo1WithAWarning)
{
    Section section{FloatVertices(300), 4000, 6000};
    LogCapture log;
    Stored stored = CompressThroughFrontEnd(section, SectionCompressionQuenzo0, false, Source::Memory);
    ASSERT_TRUE(stored.Done);
    EXPECT_EQ(stored.Kind, uint32_t{SectionCompressionQuenzo1});
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0].Severity, LogSeverityWarning);
    EXPECT_EQ(log.Messages()[0].Category, LogCategoryCompression);
    EXPECT_EQ(log.Messages()[0].Text, "Substituting Quenzo1 compression for obsolete Quenzo0 compression\n");
    Bytes out;
    ASSERT_TRUE(Unpack(stored, section, false, &out));
    EXPECT_EQ(Bytes(out.begin(), out.end() - 1), section.Bytes);
}

TEST(FileCompressor, UnknownKindsAreRefusedWithTheirNumber)
{
    LogCapture log;
    EXPECT_EQ(BeginSectionCompression(16, 3, 3, false, nullptr), nullptr);
    uint8_t byte = 0;
    EXPECT_FALSE(DecompressSection(7, false, 1, &byte, 0, 0, 1, &byte));
    ASSERT_EQ(log.Messages().size(), 2u);
    EXPECT_EQ(log.Messages()[0].Text, "Unrecognized compression type 3");
    EXPECT_EQ(log.Messages()[1].Text, "Unrecognized compression type 7");
    EXPECT_EQ(log.Messages()[0].Category, LogCategoryCompression);
    // Starts at 99 so that the 0 afterwards shows the size being written even for a null
    // compressor, which is what a refused Begin returns.
    uint32_t size = 99;
    EXPECT_FALSE(EndSectionCompression(nullptr, &size));
    EXPECT_EQ(size, 0u);
}

TEST(FileCompressor, ASectionThatWouldNotFitIsStoredPlain)
{
    // Few bytes, nearly all of them new: the coded form outgrows its worst-case buffer.
    Section section{RandomBytes(600, 12), 200, 400};
    // Quenzo1 is asked for, yet the section ends up as kind none with its 600 bytes unchanged, and
    // this counts as success.
    Stored stored = CompressThroughFrontEnd(section, SectionCompressionQuenzo1, false, Source::Memory);
    ASSERT_TRUE(stored.Done);
    EXPECT_EQ(stored.Kind, uint32_t{SectionCompressionNone});
    EXPECT_EQ(stored.Size, 600u);
    EXPECT_EQ(stored.Data, section.Bytes);
}

TEST(FileCompressor, StreamsMustMatchWhatWasAnnounced)
{
    FileWriter* writer = NewMemoryFileWriter(256);
    Bytes data(64, 1);
    {
        LogCapture log;
        // Announces 32 bytes in two streams; the first 20 are accepted, which leaves 12.
        SectionCompressor* compressor = BeginSectionCompression(32, 2, SectionCompressionQuenzo1, false,
                                                                writer);
        EXPECT_TRUE(CompressSectionFromMemory(compressor, 20, data.data()));
        EXPECT_FALSE(CompressSectionFromMemory(compressor, 20, data.data())); // 40 > 32
        // A reader that delivers fewer bytes than asked.
        FileReader* reader = NewMemoryFileReader(4, data.data());
        // Asks for 12, exactly what the announcement still allows, so it is the 4-byte reader that
        // falls short.
        EXPECT_FALSE(CompressSectionFromReader(compressor, 12, reader));
        reader->Close(reader);
        EXPECT_FALSE(CompressSectionFromFile(compressor, 12, TempPath("missing").c_str()));
        uint32_t size = 0;
        EXPECT_FALSE(EndSectionCompression(compressor, &size)); // one stream short
        EXPECT_FALSE(log.Messages().empty());
    }
    writer->Close(writer);
}

TEST(FileCompressor, CorruptOrShortStoredSectionsFail)
{
    Section section{QuantisedCurves(5000), 1000, 3000};
    Stored stored = CompressThroughFrontEnd(section, SectionCompressionQuenzo1, false, Source::Memory);
    LogCapture log;
    // At 60 bytes the 36-byte header is still whole and 24 coded bytes follow it, so the coded
    // data is what runs out.
    Stored truncated = stored;
    truncated.Size = 60;
    truncated.Data.resize(60);
    Bytes out;
    EXPECT_FALSE(Unpack(truncated, section, false, &out));
    Stored plainTooShort{true, 10, SectionCompressionNone, Bytes(10, 0)};
    EXPECT_FALSE(Unpack(plainTooShort, section, false, &out));
    // One message for each of the two failures.
    EXPECT_EQ(log.Messages().size(), 2u);
}

// The front end turns Quenzo0 requests into Quenzo1, so a test encoder has to make these bytes.
// The first split of 0 leaves the first stream empty.
TEST(FileCompressor, UnpacksQuenzo0SectionsInEitherByteOrder)
{
    Section section{IndexList16(2000), 0, 6000};
    for (bool reverse : {false, true})
    {
        Quenzo0Options options;
        options.Reverse = reverse;
        Bytes coded = Quenzo0TestEncode(section, options);
        Stored stored{true, static_cast<uint32_t>(coded.size()), SectionCompressionQuenzo0, coded};
        Bytes out;
        ASSERT_TRUE(Unpack(stored, section, reverse, &out));
        EXPECT_EQ(Bytes(out.begin(), out.end() - 1), section.Bytes);
    }
}
