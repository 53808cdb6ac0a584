/*
 * Exercises file, memory and catenating readers, and file and memory writers, by comparing what
 * they return and store with byte patterns built in the tests. Readers and writers are records of
 * function pointers, so a call passes the object again as its first argument, and some tests cast
 * that pointer to the concrete record to check its inner fields. Helpers at the top make the
 * patterns, read into vectors and imitate a reader that runs dry. Log expectations count the
 * messages since a LogCapture was constructed, so its place among the calls matters. Objects are
 * closed by hand, and a buffer taken from a memory writer is freed separately by the test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "log_capture.h"
#include "memory_failure.h"
#include "rt/io/tarvo_catenating_reader_internal.h"
#include "rt/io/tarvo_file_operations.h"
#include "rt/io/tarvo_memory_file_reader.h"
#include "rt/io/tarvo_memory_file_writer_internal.h"
#include "temp_file.h"

namespace {

// The step of 7 is odd, so the values repeat only after 256 bytes and data shifted by a smaller
// offset shows up as a mismatch. Seed 0 gives 0, 7, 14 and so on.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// Returns void because ASSERT_NE leaves the function with a bare return. A failed assertion ends
// this helper only, and the calling test runs on.
void WriteFileBytes(const char* path, const std::vector<uint8_t>& bytes)
{
    // The true argument empties an existing file, so the file ends up holding exactly these bytes.
    FileWriter* writer = NewFileWriter(path, true);
    ASSERT_NE(writer, nullptr);
    EXPECT_TRUE(writer->Write(writer, static_cast<uint32_t>(bytes.size()), bytes.data()));
    writer->Close(writer);
}

// Returns just the bytes the reader claims to have read, so one comparison checks both the count
// and the content.
std::vector<uint8_t> ReadAll(FileReader* reader, uint32_t position, uint32_t count)
{
    // The spare byte keeps the buffer pointer non-null when count is 0. It also exposes a count
    // that is one too high, as a trailing 0xEE in the result.
    std::vector<uint8_t> out(count + 1, 0xEE);
    uint32_t got = reader->ReadAt(reader, position, count, out.data());
    out.resize(got);
    return out;
}

// A reader whose reads stop short after the first `good` bytes, like a failing disk.
struct FailingReader
{
    // Must stay the first member: the callbacks receive a FileReader pointer and cast it back to
    // the whole record.
    FileReader Reader;
    // The size reported to callers. It may exceed Good, and that difference is what makes a read
    // come up short.
    uint32_t Size;
    uint32_t Good;
};

// With Good at 40, a read of 100 bytes at 0 yields 40, and a read at 40 yields 0. The position
// test comes first because the subtraction below it is unsigned and would wrap for a position
// beyond Good.
uint32_t FailingReadAt(FileReader* reader, uint32_t position, uint32_t count, void* buffer)
{
    auto* failing = reinterpret_cast<FailingReader*>(reader);
    if (position >= failing->Good)
        return 0;
    uint32_t got = std::min(count, failing->Good - position);
    std::memset(buffer, 1, got);
    return got;
}

bool FailingGetSize(FileReader* reader, uint32_t* size)
{
    *size = reinterpret_cast<FailingReader*>(reader)->Size;
    return true;
}

// The failing readers live on the test's stack, so closing one has nothing to release.
void NoClose(FileReader*) {}

} // namespace

TEST(ByteStreams, FileMemoryAndCatenatingReadersAgree)
{
    // The sizes cover an empty source, a single byte, and a length that does not fit in 16 bits.
    for (size_t size : {size_t{0}, size_t{1}, size_t{4096}, size_t{70000}})
    {
        std::vector<uint8_t> bytes = Pattern(size, 3);
        TempFile file("agree");
        WriteFileBytes(file.Path(), bytes);
        FileReader* fromFile = OpenFileReader(file.Path());
        ASSERT_NE(fromFile, nullptr);
        // An empty source may come with a null pointer; with a non-zero size, null is refused, as
        // MemoryReaderBounds checks.
        FileReader* fromMemory = NewMemoryFileReader(static_cast<uint32_t>(size),
                                                     size ? bytes.data() : nullptr);
        FileReader* one[] = {fromMemory};
        // With one part and an alignment of 1 there is no padding, so the catenated data must
        // equal the part itself.
        FileReader* catenated = NewCatenatingReader(1, one, 1);
        ASSERT_NE(catenated, nullptr);
        for (FileReader* reader : {fromFile, fromMemory, catenated})
        {
            // Starts at a value none of the sizes has, so a GetSize that leaves it untouched is
            // noticed.
            uint32_t reportedSize = 12345;
            EXPECT_TRUE(reader->GetSize(reader, &reportedSize));
            EXPECT_EQ(reportedSize, size);
            struct Read
            {
                uint32_t position, count;
            };
            const uint32_t s = static_cast<uint32_t>(size);
            // Reads the exact whole, past the end, from the middle, and at the end. For size 1 the
            // middle read starts at 0 and asks for 100 bytes, so 1 is expected; for size 0 every
            // read is expected to be empty.
            for (Read r : {Read{0, s}, Read{0, s + 10}, Read{s / 2, 100}, Read{s, 1}})
            {
                std::vector<uint8_t> expected;
                if (r.position < s)
                    expected.assign(bytes.begin() + r.position,
                                    bytes.begin() + std::min(s, r.position + r.count));
                EXPECT_EQ(ReadAll(reader, r.position, r.count), expected)
                    << "size " << size << " at " << r.position;
            }
        }
        // Closing the catenating reader leaves its parts open, so the memory reader still needs
        // its own Close, after the reader that refers to it.
        catenated->Close(catenated);
        fromMemory->Close(fromMemory);
        fromFile->Close(fromFile);
    }
}

TEST(ByteStreams, MemoryReaderBounds)
{
    std::vector<uint8_t> bytes = Pattern(10, 0);
    FileReader* reader = NewMemoryFileReader(10, bytes.data());
    LogCapture capture;
    // Only 2 of the 5 bytes asked for lie before the end at 10. Being cut short, or starting
    // exactly at the end, is normal and logs nothing; starting at 11 logs one message.
    EXPECT_EQ(ReadAll(reader, 8, 5).size(), 2u);
    EXPECT_EQ(ReadAll(reader, 10, 1).size(), 0u);
    EXPECT_TRUE(capture.Messages().empty());
    EXPECT_EQ(ReadAll(reader, 11, 1).size(), 0u);
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].Category, LogCategoryFileReading);
    // Its bytes are shown where they lie, only as many as there are.
    ASSERT_NE(reader->View, nullptr);
    // 3 + 7 ends exactly at 10 and is allowed, as is an empty view at the end. One byte more gives
    // null, not a shortened view.
    EXPECT_EQ(reader->View(reader, 3, 7), bytes.data() + 3);
    EXPECT_EQ(reader->View(reader, 10, 0), bytes.data() + 10);
    EXPECT_EQ(reader->View(reader, 3, 8), nullptr);
    EXPECT_EQ(reader->View(reader, 11, 0), nullptr);
    // In 32 bits 1 + 0xFFFFFFFF wraps to 0, so a bounds test that simply added the two would
    // accept this.
    EXPECT_EQ(reader->View(reader, 1, 0xFFFFFFFFu), nullptr);
    // Still the one message from the read at 11: a refused view is silent.
    EXPECT_EQ(capture.Messages().size(), 1u);
    reader->Close(reader);
    EXPECT_EQ(NewMemoryFileReader(4, nullptr), nullptr);
}

TEST(ByteStreams, CatenatingReaderFillsGapsWithZeros)
{
    const uint8_t a[5] = {1, 2, 3, 4, 5};
    const uint8_t b[3] = {6, 7, 8};
    FileReader* readers[] = {NewMemoryFileReader(5, a), NewMemoryFileReader(3, b)};
    // Alignment 4 pads the 5 bytes of the first part to 8, where the second part begins, and its 3
    // bytes bring the total to 12. The last part is padded too.
    FileReader* catenated = NewCatenatingReader(2, readers, 4);
    auto* record = reinterpret_cast<CatenatingReader*>(catenated);
    EXPECT_EQ(record->Offsets[0], 0u);
    EXPECT_EQ(record->Offsets[1], 8u);
    EXPECT_EQ(record->TotalSize, 12u);
    EXPECT_EQ(ReadAll(catenated, 0, 12), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0, 6, 7, 8, 0}));
    // Every window of the combined data reads as the same slice.
    std::vector<uint8_t> whole = ReadAll(catenated, 0, 12);
    // Windows run up to two bytes past the end, so they begin, end and cross at each boundary
    // between data and padding, and are cut at 12.
    for (uint32_t at = 0; at < 12; ++at)
        for (uint32_t count = 1; at + count <= 14; ++count)
        {
            std::vector<uint8_t> expected(whole.begin() + at, whole.begin() + std::min(12u, at + count));
            EXPECT_EQ(ReadAll(catenated, at, count), expected) << at << "+" << count;
        }

    LogCapture capture;
    // A bad buffer answers 0 bytes, never 0xFFFFFFFF; positions past 2 GiB are just past the end.
    EXPECT_EQ(catenated->ReadAt(catenated, 0, 4, nullptr), 0u);
    uint8_t buffer[4];
    EXPECT_EQ(catenated->ReadAt(catenated, 0x80000000u, 4, buffer), 0u);
    EXPECT_EQ(catenated->ReadAt(catenated, 0xFFFFFFFFu, 0xFFFFFFFFu, buffer), 0u);
    // The one message comes from the null buffer; the two reads past the end are quiet.
    EXPECT_EQ(capture.Messages().size(), 1u);
    catenated->Close(catenated);
    for (FileReader* r : readers)
        r->Close(r);
}

// An empty list, a null entry and a negative alignment are each refused with one message, while an
// alignment of 0 is accepted.
TEST(ByteStreams, CatenatingReaderRejectsBadArgumentsAndShortSubReads)
{
    LogCapture capture;
    FileReader* none[] = {nullptr};
    EXPECT_EQ(NewCatenatingReader(0, none, 4), nullptr);
    EXPECT_EQ(NewCatenatingReader(1, none, 4), nullptr);
    FailingReader failing{{NoClose, FailingReadAt, FailingGetSize, nullptr}, 100, 40};
    FileReader* readers[] = {&failing.Reader};
    EXPECT_EQ(NewCatenatingReader(1, readers, -1), nullptr);
    EXPECT_EQ(capture.Messages().size(), 3u);
    FileReader* catenated = NewCatenatingReader(1, readers, 0);
    ASSERT_NE(catenated, nullptr);
    uint8_t buffer[100];
    // The part reports 100 bytes but delivers 40. The whole read then answers 0, not the 40 bytes
    // already obtained.
    EXPECT_EQ(catenated->ReadAt(catenated, 0, 100, buffer), 0u);
    EXPECT_EQ(capture.Messages().back().Text, "Unable to read expected number of bytes from a sub-Reader");
    catenated->Close(catenated);
}

TEST(ByteStreams, MemoryWriterGrowsSeeksAndHandsOutItsBufferOnce)
{
    // The argument is the step in which capacity grows: with 10, a write of 25 bytes needs a
    // capacity of at least 30 that is a multiple of 10.
    FileWriter* writer = NewMemoryFileWriter(10);
    auto* memory = reinterpret_cast<MemoryFileWriter*>(writer);
    std::vector<uint8_t> bytes = Pattern(25, 1);
    ASSERT_TRUE(writer->Write(writer, 25, bytes.data()));
    EXPECT_EQ(memory->Size, 25u);
    EXPECT_GE(memory->Capacity, 30u);
    EXPECT_EQ(memory->Capacity % 10, 0u);
    // Seeking past the end extends the data at once, without a write, and the bytes from 25 to 39
    // must read as zero.
    EXPECT_EQ(writer->Seek(writer, 40, SeekFromStart), 40u);
    EXPECT_EQ(memory->Size, 40u);
    {
        LogCapture capture;
        // A refused seek answers 0, which is also a valid position, so the test checks the cursor
        // to show that it did not move.
        EXPECT_EQ(writer->Seek(writer, -1, SeekFromStart), 0u);
        ASSERT_EQ(capture.Messages().size(), 1u);
        EXPECT_EQ(capture.Messages()[0].Text,
                  "Attempting to seek before beginning of a memory stream [r: -1]");
        EXPECT_EQ(memory->Cursor, 40u);
        EXPECT_EQ(writer->Seek(writer, 0, static_cast<SeekOrigin>(3)), 0u);
    }
    EXPECT_EQ(writer->Seek(writer, 0, SeekFromEnd), 40u);
    // 40 - 30 puts the cursor at 10. The two bytes written there overwrite old ones, so the size
    // stays 40.
    EXPECT_EQ(writer->Seek(writer, -30, SeekFromCurrent), 10u);
    ASSERT_TRUE(writer->Write(writer, 2, "ab"));

    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(TakeMemoryWriterBuffer(writer, &buffer, &size));
    ASSERT_EQ(size, 40u);
    EXPECT_EQ(std::memcmp(buffer, bytes.data(), 10), 0);
    EXPECT_EQ(std::memcmp(buffer + 10, "ab", 2), 0);
    EXPECT_EQ(std::memcmp(buffer + 12, bytes.data() + 12, 13), 0);
    for (uint32_t i = 25; i < 40; ++i)
        EXPECT_EQ(buffer[i], 0) << i;
    // Set to a non-null pointer first, so that the failed second take is seen to clear both
    // outputs.
    uint8_t* again = buffer;
    EXPECT_FALSE(TakeMemoryWriterBuffer(writer, &again, &size));
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(size, 0u);
    // After a successful take the buffer belongs to the caller, and closing the writer does not
    // replace this call.
    FreeTakenWriterBuffer(buffer);
    // Writes after the take belong to the writer and go with it.
    EXPECT_TRUE(writer->Write(writer, 3, "xyz"));
    writer->Close(writer);
}

TEST(ByteStreams, MemoryWriterLendsClearedBytesThatTheCallerFoldsIntoTheCrc)
{
    FileWriter* writer = NewMemoryFileWriter(16);
    ASSERT_NE(writer->Reserve, nullptr);
    std::vector<uint8_t> old = Pattern(30, 7);
    ASSERT_TRUE(writer->Write(writer, 30, old.data()));
    EXPECT_EQ(writer->Seek(writer, 50, SeekFromStart), 50u);
    // Room over written bytes, over the zeros the seek left and beyond the end: zero throughout.
    EXPECT_EQ(writer->Seek(writer, 20, SeekFromStart), 20u);
    writer->CrcBegin(writer);
    // The 40 bytes cover 20 to 59: old data up to 29, zeros from the seek up to 49, and new room
    // after that. Reserve also moves the cursor to the end of the room, 60.
    uint8_t* room = writer->Reserve(writer, 40);
    ASSERT_NE(room, nullptr);
    for (uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(room[i], 0) << i;
    EXPECT_EQ(writer->Seek(writer, 0, SeekFromCurrent), 60u);
    std::memcpy(room, "123456789", 9);
    // Reserve adds nothing to the running CRC, since the bytes are not known until the caller
    // fills them. The result is the standard CRC-32 check value for "123456789", which the cleared
    // bytes would have altered.
    FileWriterFoldCrc(writer, 9, room);
    EXPECT_EQ(writer->CrcEnd(writer), 0xCBF43926u);
    // Bytes lent and filled are written ones: lent again, they are cleared.
    EXPECT_EQ(writer->Seek(writer, 20, SeekFromStart), 20u);
    room = writer->Reserve(writer, 9);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(room, room + 9), std::vector<uint8_t>(9, 0));
    // Overwrites only the first 4 of the 9 cleared bytes, so bytes 24 to 28, which held "56789",
    // must now be zero in the taken buffer.
    std::memcpy(room, "lent", 4);
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(TakeMemoryWriterBuffer(writer, &buffer, &size));
    ASSERT_EQ(size, 60u);
    EXPECT_EQ(std::memcmp(buffer, old.data(), 20), 0);
    EXPECT_EQ(std::memcmp(buffer + 20, "lent", 4), 0);
    for (uint32_t i = 24; i < 60; ++i)
        EXPECT_EQ(buffer[i], 0) << i;
    FreeTakenWriterBuffer(buffer);
    writer->Close(writer);
}

TEST(ByteStreams, MemoryWriterRefusesToWrapPast4GiB)
{
    FileWriter* writer = NewMemoryFileWriter(64);
    auto* memory = reinterpret_cast<MemoryFileWriter*>(writer);
    LogCapture capture;
    // A cursor near the 32-bit end, as a corrupt seek would leave it: the room test must
    // not wrap into "fits" and write before the buffer.
    memory->Cursor = 0xFFFFFFF0u;
    // 0xFFFFFFF0 + 32 wraps to 16 in 32 bits, which would seem to fit the capacity of 64.
    EXPECT_FALSE(writer->Write(writer, 32, Pattern(32, 0).data()));
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].Text.rfind("Unable to grow memory stream to requested size", 0), 0u);
    writer->Close(writer);
}

// Two writes must give the same CRC as "123456789" in one piece. After CrcEnd the result stays in
// the record, and later writes leave it alone.
TEST(ByteStreams, WriterCrcCoversEveryByteGiven)
{
    FileWriter* writer = NewMemoryFileWriter(65536);
    writer->CrcBegin(writer);
    writer->Write(writer, 4, "1234");
    writer->Write(writer, 5, "56789");
    EXPECT_EQ(writer->CrcEnd(writer), 0xCBF43926u);
    EXPECT_EQ(writer->CrcActive, 0u);
    writer->Write(writer, 1, "x");
    EXPECT_EQ(writer->Crc, 0xCBF43926u);
    writer->Close(writer);
}

TEST(ByteStreams, Padding)
{
    struct Case
    {
        uint32_t position, alignment, expected;
    };
    // The amount is the distance to the next multiple: 13 needs 3 to reach 16, and 16 needs none.
    for (Case c : {Case{13, 8, 3}, Case{16, 8, 0}, Case{0, 1, 0}, Case{5, 4096, 4091}})
        EXPECT_EQ(PadAmount(c.position, c.alignment), c.expected);
    LogCapture capture;
    // Neither 12 nor 0 is a power of two. Such an alignment gives a padding of 0 and one message
    // per call.
    EXPECT_EQ(PadAmount(13, 12), 0u);
    EXPECT_EQ(PadAmount(13, 0), 0u);
    EXPECT_EQ(capture.Messages().size(), 2u);

    FileWriter* writer = NewMemoryFileWriter(64);
    writer->Write(writer, 13, "0123456789abc");
    // Three bytes of 0xCC take the 13 bytes to 16. The next call finds the position aligned, and
    // the alignment of 6 is refused, so the size remains 16.
    EXPECT_EQ(PadWriterToAlignmentWith(writer, 8, 0xCC), 3u);
    EXPECT_EQ(PadWriterToAlignment(writer, 8), 0u);
    EXPECT_EQ(PadWriterToAlignment(writer, 6), 0u);
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    TakeMemoryWriterBuffer(writer, &buffer, &size);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(buffer[15], 0xCC);
    FreeTakenWriterBuffer(buffer);
    writer->Close(writer);
}

// The copied count is meaningful on failure too: it tells how many bytes arrived before the reader
// stopped. The second copy reads from the start again and counts afresh, giving 200000 and not
// 270000.
TEST(ByteStreams, CopyFailsWhenTheReaderStopsShort)
{
    FailingReader failing{{NoClose, FailingReadAt, FailingGetSize, nullptr}, 200000, 70000};
    FileWriter* writer = NewMemoryFileWriter(65536);
    uint32_t copied = 0;
    EXPECT_FALSE(CopyReaderToWriter(writer, &failing.Reader, &copied));
    EXPECT_EQ(copied, 70000u);

    failing.Good = failing.Size;
    EXPECT_TRUE(CopyReaderToWriter(writer, &failing.Reader, &copied));
    EXPECT_EQ(copied, 200000u);
    writer->Close(writer);
}

TEST(ByteStreams, FileWriterModesAndAppends)
{
    TempFile file("modes");
    WriteFileBytes(file.Path(), Pattern(10, 0));
    // With false the contents are kept and the position starts at 0, so "zz" replaces the first
    // two bytes and the size stays 10.
    FileWriter* keep = NewFileWriter(file.Path(), false);
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(keep->Seek(keep, 0, SeekFromCurrent), 0u);
    keep->Write(keep, 2, "zz");
    EXPECT_EQ(keep->Seek(keep, 0, SeekFromEnd), 10u);
    keep->Close(keep);
    EXPECT_EQ(GetFileSizeByName(file.Path()), 10u);

    FileWriter* target = NewMemoryFileWriter(16);
    uint32_t copied = 0;
    EXPECT_TRUE(AppendFileToWriter(target, file.Path(), &copied));
    EXPECT_EQ(copied, 10u);
    EXPECT_EQ(reinterpret_cast<MemoryFileWriter*>(target)->Buffer[1], 'z');
    TempFile missing("missing");
    EXPECT_FALSE(AppendFileToWriter(target, missing.Path(), &copied));
    target->Close(target);

    // Opening with true empties the file even if nothing is written.
    FileWriter* erase = NewFileWriter(file.Path(), true);
    erase->Close(erase);
    EXPECT_EQ(GetFileSizeByName(file.Path()), 0u);
}

TEST(ByteStreams, LinesAreAppendedWholeAndLostWhileTheFileIsHeld)
{
    TempFile file("lines");
    EXPECT_TRUE(AppendLineToFile(file.Path(), "first"));
    EXPECT_TRUE(AppendLineToFile(file.Path(), "second"));
    // Each line gets one newline: 6 bytes for "first" and 7 for "second".
    EXPECT_EQ(GetFileSizeByName(file.Path()), 13u);

    // While this writer is open, both appending to the file and opening it for reading fail. The
    // two attempts leave a single warning between them.
    FileWriter* holder = NewFileWriter(file.Path(), false);
    ASSERT_NE(holder, nullptr);
    {
        LogCapture capture;
        EXPECT_FALSE(AppendLineToFile(file.Path(), "lost"));
        EXPECT_EQ(OpenFileReader(file.Path()), nullptr);
        ASSERT_EQ(capture.Messages().size(), 1u);
        EXPECT_EQ(capture.Messages()[0].Text.rfind("CreateFile failed with error \"", 0), 0u);
        EXPECT_EQ(capture.Messages()[0].Severity, LogSeverityWarning);
    }
    // Releases the file, so the reader below can open it and show that "lost" was not added later.
    holder->Close(holder);

    FileReader* reader = OpenFileReader(file.Path());
    ASSERT_NE(reader, nullptr);
    std::vector<uint8_t> text = ReadAll(reader, 0, 100);
    EXPECT_EQ(std::string(text.begin(), text.end()), "first\nsecond\n");
    reader->Close(reader);
}

TEST(ByteStreams, SizeByNameOfAMissingFile)
{
    TempFile missing("nosuch");
    LogCapture capture;
    // A missing file is reported as size 0, and the message is what tells it from an empty one.
    EXPECT_EQ(GetFileSizeByName(missing.Path()), 0u);
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].Text, std::string("Unable to get file size for ") + missing.Path());
    std::string folder = GetTempDirectoryPath();
    // Must be an ASSERT, because calling back() on an empty string is undefined.
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(folder.find('\\'), std::string::npos);
}

TEST(ByteStreams, MemoryWriterWithoutMemory)
{
    // Created and filled before allocations start to fail, so there is existing data that the
    // failures must leave intact.
    FileWriter* writer = NewMemoryFileWriter(16);
    ASSERT_TRUE(writer->Write(writer, 4, "abcd"));
    LogCapture capture;
    {
        FailingAllocations failing;
        EXPECT_EQ(NewMemoryFileWriter(16), nullptr);
        // The cursor is at 4, so 40 more bytes need 44, beyond the capacity of 16; that is the 44
        // in the expected message. The seek asks for 100 in the same way and answers 0, though the
        // cursor stays at 4.
        EXPECT_FALSE(writer->Write(writer, 40, Pattern(40, 0).data()));
        EXPECT_EQ(writer->Seek(writer, 100, SeekFromStart), 0u);
    }
    ASSERT_EQ(capture.Messages().size(), 3u);
    EXPECT_EQ(capture.Messages()[0].Text, "Unable to allocate a memory writer...");
    EXPECT_EQ(capture.Messages()[1].Text, "Unable to grow memory stream to requested size [r: 44 curr: 16]");
    EXPECT_EQ(capture.Messages()[2].Text, "Unable to grow memory stream to requested size [r: 100 curr: 16]");
    // Nothing changed: the data and the position are as before.
    auto* memory = reinterpret_cast<MemoryFileWriter*>(writer);
    EXPECT_EQ(memory->Size, 4u);
    EXPECT_EQ(memory->Cursor, 4u);
    EXPECT_EQ(std::memcmp(memory->Buffer, "abcd", 4), 0);
    writer->Close(writer);
}
