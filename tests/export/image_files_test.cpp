/*
 * Checks the BMP, TGA, TIFF and DDS writers and the DDS reader by the bytes they leave and the
 * pixels they return. SourceImage makes a small padded RGBA picture and passes it to a writer; the
 * tests read the file back and look up header fields and pixels at fixed offsets. Refused sizes,
 * failed opens, allocations and writes are provoked on purpose, with the log captured to count the
 * messages. For reading, DXT files are built in memory and served through a replaced file opener,
 * or taken from sample files. The last test only writes files for other programs to check.
 */
#include "export/shared/tarvo_bmp.h"
#include "export/shared/tarvo_dds.h"
#include "export/shared/tarvo_tga.h"
#include "export/shared/tarvo_tif.h"
#include "export/tarvo_hdr_texture.h"
#include "rt/base/tarvo_memory.h"
#include "rt/io/tarvo_file_reader.h"
#include "rt/io/tarvo_memory_file_reader.h"
#include "tests/rt/log_capture.h"
#include "tests/rt/temp_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// The signature the four writers share, so that tables and loops can run them alike. The stride is
// in bytes and belongs to the source; the destination layout decides the order and size of the
// pixels in the file.
typedef bool ImageWriter(const char* fileName, int32_t width, int32_t height,
                         const pixel_layout* sourceLayout, int32_t sourceStride, const void* sourcePixels,
                         const pixel_layout* destLayout);

// A file that cannot be opened reads as empty, which the size checks then catch.
std::vector<uint8_t> ReadFile(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool FileExists(const char* path) { return std::ifstream(path).good(); }

// Little-endian, as the four formats are written here. at() throws on a file that is too short, so
// the test fails instead of reading past the end.
uint32_t U16(const std::vector<uint8_t>& bytes, size_t at) { return bytes.at(at) | (bytes.at(at + 1) << 8); }
uint32_t U32(const std::vector<uint8_t>& bytes, size_t at)
{
    return U16(bytes, at) | (U16(bytes, at + 2) << 16);
}

// The smooth gradients the DXT samples were made from (tests/scripts/make_dds_samples.py).
void SamplePixel(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* rgba)
{
    // At least 1, so that a picture one pixel wide or high does not divide by zero.
    int32_t across = std::max(width - 1, 1), down = std::max(height - 1, 1);
    // The division rounds down: column 225 of 451 gives 225 * 255 / 450 = 127.
    rgba[0] = static_cast<uint8_t>(x * 255 / across);
    rgba[1] = static_cast<uint8_t>(y * 255 / down);
    rgba[2] = static_cast<uint8_t>((x + y) * 255 / (across + down));
    // Alpha runs the other way, from 255 at the top left to 0 at the bottom right, with rows
    // counting double.
    rgba[3] = static_cast<uint8_t>(255 - (x + 2 * y) * 255 / (across + 2 * down));
}

// RGBA rows with 8 bytes of stride to spare, each pixel telling its place.
struct SourceImage
{
    // Stride is in bytes and larger than the row: 20 for a width of 3.
    int32_t Width, Height, Stride;
    std::vector<uint8_t> Bytes;

    SourceImage(int32_t width, int32_t height) : Width(width), Height(height), Stride(width * 4 + 8)
    {
        // The spare bytes keep 0xEE, so a writer that took rows as unpadded would carry them into
        // the file.
        Bytes.assign(static_cast<size_t>(Stride) * height, 0xEE);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
            {
                uint8_t* p = Pixel(x, y);
                // Pixel (2, 1) is 21, 22, 5, 197. The casts wrap on larger pictures: red at x = 26
                // is 261 and so 5.
                p[0] = static_cast<uint8_t>(10 * x + 1), p[1] = static_cast<uint8_t>(20 * y + 2);
                p[2] = static_cast<uint8_t>(x * y + 3), p[3] = static_cast<uint8_t>(200 - x - y);
            }
    }
    uint8_t* Pixel(int32_t x, int32_t y) { return &Bytes[static_cast<size_t>(y) * Stride + 4 * x]; }
    // The source is RGBA in each case, so blue-first files show that the writer reorders the
    // channels.
    bool Write(ImageWriter* writer, const char* path, const pixel_layout* destination)
    {
        return writer(path, Width, Height, &ByteOrderRGBA, Stride, Bytes.data(), destination);
    }
};

// ---- Layouts of the four formats ----

// The source's last row is stored first, each row padded to 4 bytes with zeros.
TEST(ImageFileLayout, BmpRowsRunBottomUpPaddedToFourBytes)
{
    SourceImage image(3, 2);
    TempFile file("bmp");
    ASSERT_TRUE(image.Write(WriteBMPFile, file.Path(), &ByteOrderBGR));
    std::vector<uint8_t> bytes = ReadFile(file.Path());
    // A row of 3 * 3 = 9 bytes is padded to 12, and two rows after the 58 bytes in front make 82.
    ASSERT_EQ(82u, bytes.size());
    EXPECT_EQ('B', bytes[0]);
    EXPECT_EQ('M', bytes[1]);
    EXPECT_EQ(82u, U32(bytes, 2));
    // Pixels start four bytes after the 14 + 40 bytes of the two headers, so a reader has to go by
    // this offset.
    EXPECT_EQ(58u, U32(bytes, 10));
    EXPECT_EQ(40u, U32(bytes, 14));
    EXPECT_EQ(3u, U32(bytes, 18));
    EXPECT_EQ(2u, U32(bytes, 22));
    EXPECT_EQ(1u, U16(bytes, 26));
    EXPECT_EQ(24u, U16(bytes, 28));
    EXPECT_EQ(0u, U32(bytes, 30));
    EXPECT_EQ(24u, U32(bytes, 34));
    for (int32_t row = 0; row < 2; ++row)
        for (int32_t x = 0; x < 3; ++x)
        {
            // Row 0 of the file is row 1 of the source.
            const uint8_t* source = image.Pixel(x, 1 - row);
            size_t at = 58 + 12 * row + 3 * x;
            EXPECT_EQ(source[2], bytes[at]);
            EXPECT_EQ(source[1], bytes[at + 1]);
            EXPECT_EQ(source[0], bytes[at + 2]);
        }
    // The last three bytes of each 12-byte row: 58 + 9 = 67 onwards, and 70 + 9 = 79 onwards.
    for (size_t pad : {67, 68, 69, 79, 80, 81})
        EXPECT_EQ(0, bytes[pad]);
}

TEST(ImageFileLayout, TgaHeaderNamesTheAlphaBitsAndRowsRunBottomUp)
{
    SourceImage image(5, 3);
    for (const pixel_layout* layout : {&ByteOrderBGR, &ByteOrderBGRA})
    {
        TempFile file("tga");
        ASSERT_TRUE(image.Write(WriteTGAFile, file.Path(), layout));
        std::vector<uint8_t> bytes = ReadFile(file.Path());
        uint32_t b = static_cast<uint32_t>(layout->BytesPerPixel);
        // An 18-byte header and 15 pixels without row padding: 63 bytes for BGR, 78 for BGRA.
        ASSERT_EQ(18u + 15 * b, bytes.size());
        // The 2 in the third byte is the type for uncompressed true colour; there is no colour
        // map, and the origin is zero.
        const uint8_t header[12] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(0, std::memcmp(header, bytes.data(), 12));
        EXPECT_EQ(5u, U16(bytes, 12));
        EXPECT_EQ(3u, U16(bytes, 14));
        EXPECT_EQ(8 * b, bytes[16]);
        // The low four bits count the alpha bits. Bit 5 stays clear, which tells readers that the
        // bottom row comes first.
        EXPECT_EQ(b == 4 ? 8 : 0, bytes[17]);
        const uint8_t* lastRowFirstPixel = image.Pixel(0, 2);
        EXPECT_EQ(lastRowFirstPixel[2], bytes[18]);
        EXPECT_EQ(lastRowFirstPixel[0], bytes[20]);
        if (b == 4)
        {
            EXPECT_EQ(lastRowFirstPixel[3], bytes[21]);
        }
    }
}

struct TiffEntry
{
    // Value is the value itself if it fits in four bytes, otherwise the offset in the file where
    // the values lie.
    uint32_t Tag, Type, Count, Value;
};

// Follows the offset at byte 4 to the directory: a two-byte count, then entries of 12 bytes. The
// entries keep their file order, so the test can check it.
std::vector<TiffEntry> TiffDirectory(const std::vector<uint8_t>& bytes)
{
    std::vector<TiffEntry> entries;
    uint32_t at = U32(bytes, 4);
    for (uint32_t i = 0, count = U16(bytes, at); i < count; ++i)
    {
        size_t entry = at + 2 + 12 * i;
        // Value is read as 32 bits whatever the type, so a single SHORT compares right only if the
        // two bytes after it are zero.
        entries.push_back(
            {U16(bytes, entry), U16(bytes, entry + 2), U32(bytes, entry + 4), U32(bytes, entry + 8)});
    }
    return entries;
}

// Bits per sample and ExtraSamples are there, samples a pixel is a SHORT, and the samples run
// red, green, blue (and alpha) whatever order the caller's layout has.
TEST(ImageFileLayout, TiffDirectoryDescribesRedFirstEightBitSamples)
{
    SourceImage image(3, 2);
    for (const pixel_layout* layout : {&ByteOrderBGR, &ByteOrderBGRA})
    {
        TempFile file("tif");
        ASSERT_TRUE(image.Write(WriteTIFFFile, file.Path(), layout));
        std::vector<uint8_t> bytes = ReadFile(file.Path());
        uint32_t samples = static_cast<uint32_t>(layout->BytesPerPixel);
        EXPECT_EQ('I', bytes[0]);
        EXPECT_EQ(42u, U16(bytes, 2));
        std::vector<TiffEntry> entries = TiffDirectory(bytes);
        std::map<uint32_t, TiffEntry> byTag;
        for (size_t i = 0; i < entries.size(); ++i)
        {
            byTag[entries[i].Tag] = entries[i];
            // TIFF requires the entries in ascending order of tag; the strict comparison also
            // rules out duplicates.
            if (i)
            {
                EXPECT_LT(entries[i - 1].Tag, entries[i].Tag);
            }
        }
        EXPECT_EQ(samples == 4 ? 10u : 9u, entries.size());
        EXPECT_EQ(3u, byTag[256].Value);
        EXPECT_EQ(2u, byTag[257].Value);
        // Three or four SHORTs take 6 or 8 bytes, too many for the entry itself, so Value is an
        // offset here and is followed below.
        EXPECT_EQ(samples, byTag[258].Count);
        for (uint32_t s = 0; s < samples; ++s)
            EXPECT_EQ(8u, U16(bytes, byTag[258].Value + 2 * s));
        EXPECT_EQ(1u, byTag[259].Value);
        EXPECT_EQ(2u, byTag[262].Value);
        EXPECT_EQ(3u, byTag[277].Type);
        EXPECT_EQ(samples, byTag[277].Value);
        // Both rows are in one strip, whose size and offset are therefore single values.
        EXPECT_EQ(2u, byTag[278].Value);
        EXPECT_EQ(6 * samples, byTag[279].Value);
        // The count must be taken before byTag[338] is used, because looking up a missing tag adds
        // an empty entry.
        EXPECT_EQ(samples == 4 ? 1u : 0u, byTag.count(338));
        if (samples == 4)
        {
            // 2 marks the extra sample as alpha that the colours have not been multiplied by.
            EXPECT_EQ(2u, byTag[338].Value);
        }
        uint32_t strip = byTag[273].Value;
        // The strip is the last thing in the file.
        ASSERT_EQ(strip + 6 * samples, bytes.size());
        for (uint32_t s = 0; s < samples; ++s)
            EXPECT_EQ(image.Pixel(0, 0)[s], bytes[strip + s]);
        EXPECT_EQ(image.Pixel(2, 1)[0], bytes[strip + 5 * samples]);
    }
}

// Rows are B × width bytes, unpadded, as the pitch says.
TEST(ImageFileLayout, DdsHeaderAndUnpaddedRows)
{
    SourceImage image(5, 3);
    for (const pixel_layout* layout : {&ByteOrderBGR, &ByteOrderBGRA})
    {
        TempFile file("dds");
        ASSERT_TRUE(image.Write(WriteDDSFile, file.Path(), layout));
        std::vector<uint8_t> bytes = ReadFile(file.Path());
        bool alpha = layout->BytesPerPixel == 4;
        uint32_t b = static_cast<uint32_t>(layout->BytesPerPixel);
        // Four bytes of signature, a header of 124 and 15 pixels.
        ASSERT_EQ(128u + 15 * b, bytes.size());
        EXPECT_EQ(0, std::memcmp("DDS ", bytes.data(), 4));
        EXPECT_EQ(124u, U32(bytes, 4));
        EXPECT_EQ(0x108Fu, U32(bytes, 8));
        EXPECT_EQ(3u, U32(bytes, 12));
        EXPECT_EQ(5u, U32(bytes, 16));
        // 15 or 20 bytes. The 15 shows that rows are not rounded up to four.
        EXPECT_EQ(5 * b, U32(bytes, 20));
        EXPECT_EQ(alpha ? 8u : 0u, U32(bytes, 32));
        EXPECT_EQ(32u, U32(bytes, 76));
        // 0x40 says the pixels are plain RGB; 0x41 adds that they carry alpha.
        EXPECT_EQ(alpha ? 0x41u : 0x40u, U32(bytes, 80));
        EXPECT_EQ(0u, U32(bytes, 84));
        EXPECT_EQ(alpha ? 32u : 24u, U32(bytes, 88));
        // The masks apply to a little-endian pixel, so red in bits 16 to 23 is the third byte in
        // the file and blue the first.
        EXPECT_EQ(0x00FF0000u, U32(bytes, 92));
        EXPECT_EQ(0x0000FF00u, U32(bytes, 96));
        EXPECT_EQ(0x000000FFu, U32(bytes, 100));
        EXPECT_EQ(alpha ? 0xFF000000u : 0u, U32(bytes, 104));
        EXPECT_EQ(0x1000u, U32(bytes, 108));
        // The top row comes first here, so the second follows at 128 + 15 = 143 for BGR; padded
        // rows would put it at 144.
        const uint8_t* secondRow = image.Pixel(0, 1);
        EXPECT_EQ(secondRow[2], bytes[128 + 5 * b]);
        EXPECT_EQ(secondRow[0], bytes[128 + 5 * b + 2]);
    }
}

// ---- Refusals and failures ----

struct Refusal
{
    const char* Name;
    ImageWriter* Writer;
    int32_t Width, Height;
    const pixel_layout* Source;
    // May be null, which is one of the cases.
    const pixel_layout* Destination;
};

// The four channels fit in four bytes, so the pixel size is the only thing to refuse.
const pixel_layout kFiveBytes = {5, {0, 8, 16, 24}, {8, 8, 8, 8}};

TEST(ImageFileFailures, WritersRefuseSizesAndLayoutsTheFileCannotHold)
{
    // TGA stores its sides in 16 bits, so 65536 is the first that does not fit. The big pictures
    // have sides the headers could hold but too many bytes: 40000 * 20000 * 4 is 3.2e9, and 46341²
    // exceeds 2^31 before it is multiplied by the pixel size.
    const Refusal refusals[] = {
        {"BMP width 0", WriteBMPFile, 0, 2, &ByteOrderRGBA, &ByteOrderBGR},
        {"TGA height -1", WriteTGAFile, 2, -1, &ByteOrderRGBA, &ByteOrderBGR},
        {"TIFF width 0", WriteTIFFFile, 0, 2, &ByteOrderRGBA, &ByteOrderBGR},
        {"DDS height 0", WriteDDSFile, 2, 0, &ByteOrderRGBA, &ByteOrderBGRA},
        {"TGA width 65536", WriteTGAFile, 65536, 1, &ByteOrderRGBA, &ByteOrderBGR},
        {"TGA height 70000", WriteTGAFile, 1, 70000, &ByteOrderRGBA, &ByteOrderBGR},
        {"BMP past 2^31 bytes", WriteBMPFile, 40000, 20000, &ByteOrderRGBA, &ByteOrderBGRA},
        {"TIFF past 2^31 bytes", WriteTIFFFile, 46341, 46341, &ByteOrderRGBA, &ByteOrderBGR},
        {"DDS past 2^31 bytes", WriteDDSFile, 1 << 30, 2, &ByteOrderRGBA, &ByteOrderBGR},
        {"TIFF of 2-byte pixels", WriteTIFFFile, 2, 2, &ByteOrderRGBA, &PixelLayoutRGB565},
        {"DDS of red-first pixels", WriteDDSFile, 2, 2, &ByteOrderRGBA, &ByteOrderRGBA},
        {"BMP of a 5-byte source", WriteBMPFile, 2, 2, &kFiveBytes, &ByteOrderBGR},
        {"TGA of no destination", WriteTGAFile, 2, 2, &ByteOrderRGBA, nullptr},
    };
    // Enough for 2 x 2 pixels of four bytes. The larger cases depend on being refused before a
    // pixel is read.
    uint8_t pixels[16] = {};
    for (const Refusal& r : refusals)
    {
        TempFile file("refused");
        LogCapture log;
        EXPECT_FALSE(r.Writer(file.Path(), r.Width, r.Height, r.Source, 8, pixels, r.Destination)) << r.Name;
        // The refusal has to come before the file is opened, so not even an empty one is left.
        EXPECT_FALSE(FileExists(file.Path())) << r.Name;
        ASSERT_EQ(1u, log.Messages().size()) << r.Name;
        EXPECT_EQ("Parameter check failed. (Verbose logging disabled)", log.Messages()[0].Text) << r.Name;
        EXPECT_EQ(LogCategoryImageFiles, log.Messages()[0].Category);
    }
}

// The file writer warns of the failed open; the image writer adds its error.
TEST(ImageFileFailures, AFileThatCannotBeCreatedIsAnError)
{
    SourceImage image(2, 2);
    // The folder is missing, so creating the file fails whatever the format.
    std::string path = std::string(GetTempDirectoryPath()) + "tarvo_no_such_folder/x.tga";
    for (ImageWriter* writer : {WriteBMPFile, WriteTGAFile, WriteTIFFFile, WriteDDSFile})
    {
        LogCapture log;
        EXPECT_FALSE(image.Write(writer, path.c_str(), &ByteOrderBGR));
        // Only the image writer's messages are kept; the file writer's warning would otherwise
        // spoil the count.
        std::vector<CapturedMessage> errors;
        for (const CapturedMessage& message : log.Messages())
            if (message.Category == LogCategoryImageFiles)
                errors.push_back(message);
        ASSERT_EQ(1u, errors.size());
        EXPECT_EQ(LogSeverityError, errors[0].Severity);
        EXPECT_EQ("Unable to write bitmap to \"" + path + "\"", errors[0].Text);
    }
}

// Refuses blocks of the pixels' size, so the file writer is still had.
class FailingLargeAllocations
{
public:
    explicit FailingLargeAllocations(uint64_t limit)
    {
        // The previous hooks must be in s_previous before the new ones are set, because Allocate
        // passes smaller requests on to them.
        GetMemoryHooks(&m_previous);
        s_limit = limit;
        s_previous = m_previous;
        // Freeing stays with the previous hook, so blocks can be freed whether they were allocated
        // before, during or after the object's life.
        MemoryHooks hooks = {Allocate, m_previous.Deallocate};
        SetMemoryHooks(&hooks);
    }
    ~FailingLargeAllocations() { SetMemoryHooks(&m_previous); }

private:
    static void* Allocate(const char* file, int32_t line, uint64_t alignment, uint64_t size, uint32_t usage)
    {
        // A size equal to the limit is refused too.
        return size >= s_limit ? nullptr : s_previous.Allocate(file, line, alignment, size, usage);
    }
    // Allocate has no parameter for an object, so its state is static and only one object may be
    // in use at a time.
    static inline uint64_t s_limit = 0;
    static inline MemoryHooks s_previous = {};
    MemoryHooks m_previous;
};

TEST(ImageFileFailures, PixelsThatCannotBeAllocatedAreAnErrorWithTheirSize)
{
    SourceImage image(100, 50);
    TempFile file("unallocated");
    LogCapture log;
    {
        // The inner scope puts the hooks back before the messages are examined. 50 rows of 300
        // bytes are 15000, above the limit; the source picture is a std::vector made beforehand.
        FailingLargeAllocations failing(10000);
        EXPECT_FALSE(image.Write(WriteBMPFile, file.Path(), &ByteOrderBGR));
    }
    ASSERT_EQ(1u, log.Messages().size());
    EXPECT_EQ("Unable to allocate 15000 bytes for bitmap conversion", log.Messages()[0].Text);
    EXPECT_EQ(LogSeverityError, log.Messages()[0].Severity);
}

#ifndef _WIN32
TEST(ImageFileFailures, AFailedWriteIsFalse)
{
    SourceImage image(64, 64);
    // This device can be opened but reports no space when written to, so the failure comes after a
    // successful open. Windows has no such device.
    EXPECT_FALSE(image.Write(WriteTGAFile, "/dev/full", &ByteOrderBGRA));
}
#endif

// The extension after the last '.' picks the format, ignoring case; any other is TGA.
TEST(ImageFileKinds, TheExtensionChoosesTheWriter)
{
    struct KindCase
    {
        const char* Suffix;
        // The first bytes of the file. A TGA starts with two zeros and type 2, a TIFF with "II"
        // and 42, which is '*'.
        const char* Signature;
    };
    // The match is on the whole extension: ".tiff" is not ".tif" and becomes a TGA, and ".bmp.tga"
    // goes by its last part.
    const KindCase cases[] = {
        {".TGA", "\0\0\2"}, {".bmp.tga", "\0\0\2"}, {"_no_dot", "\0\0\2"},
        {".r32", "\0\0\2"}, {".png", "\0\0\2"},     {".Tif", "II*"},
        {".BMP", "BM"},     {".dds", "DDS"},        {".tiff", "\0\0\2"},
    };
    SourceImage image(4, 2);
    for (const KindCase& c : cases)
    {
        std::string path = std::string(GetTempDirectoryPath()) + "tarvo_image_kind" + c.Suffix;
        EXPECT_TRUE(WriteImageFile(path.c_str(), image.Width, image.Height, &ByteOrderRGBA, image.Stride,
                                   image.Bytes.data(), &ByteOrderBGR))
            << c.Suffix;
        std::vector<uint8_t> bytes = ReadFile(path.c_str());
        // strlen would stop at the leading zero of the TGA signature and compare nothing, so its
        // length is given as 3.
        size_t length = (c.Signature[0] == 0) ? 3 : std::strlen(c.Signature);
        ASSERT_GE(bytes.size(), length);
        EXPECT_EQ(0, std::memcmp(c.Signature, bytes.data(), length)) << c.Suffix;
        // The name is put together here instead of by TempFile, so the file is removed by hand.
        std::remove(path.c_str());
    }
}

// ---- Reading DDS files ----

// DDS sources held in memory, opened by name through the reader slot.
class MemoryFiles
{
public:
    MemoryFiles()
    {
        // The opener in use is kept for the destructor, and the map is published before Open can
        // be called.
        m_previous = GetFileReaderOpener();
        s_files = &m_files;
        SetFileReaderOpener(Open);
    }
    ~MemoryFiles()
    {
        // The old opener goes back first, so Open is not reachable once the map pointer is null.
        SetFileReaderOpener(m_previous);
        s_files = nullptr;
    }
    // Adding a name again replaces its bytes, so this must not happen while a reader is open on
    // them.
    void Add(const std::string& name, std::vector<uint8_t> bytes) { m_files[name] = std::move(bytes); }

private:
    static FileReader* Open(const char* path)
    {
        auto found = s_files->find(path);
        // An unknown name behaves like a file that cannot be opened.
        if (found == s_files->end())
            return nullptr;
        // The reader gets a pointer into the map. Adding other names does not move these bytes, so
        // it holds while this object lives.
        return NewMemoryFileReader(static_cast<uint32_t>(found->second.size()), found->second.data());
    }
    // The opener is a plain function and finds the files through this pointer, so only one object
    // can serve at a time.
    static inline std::map<std::string, std::vector<uint8_t>>* s_files = nullptr;
    std::map<std::string, std::vector<uint8_t>> m_files;
    FileReaderOpener* m_previous;
};

// Overwrites four bytes in little-endian order; the vector must already reach past them.
void PutU32(std::vector<uint8_t>* bytes, size_t at, uint32_t value)
{
    for (int32_t i = 0; i < 4; ++i)
        (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A DXT header without the linear-size flag, and blockBytes of blocks after it.
std::vector<uint8_t> DxtFile(const char* fourCC, uint32_t width, uint32_t height, size_t blockBytes,
                             uint32_t flags = 0x1007)
{
    std::vector<uint8_t> bytes(128 + blockBytes, 0);
    std::memcpy(bytes.data(), "DDS ", 4);
    PutU32(&bytes, 4, 124);
    // 0x1007 declares caps, height, width and pixel format. The tests drop one bit at a time:
    // 0x1003 lacks the width, 0x1005 the height.
    PutU32(&bytes, 8, flags);
    PutU32(&bytes, 12, height);
    PutU32(&bytes, 16, width);
    std::memcpy(&bytes[84], fourCC, 4);
    // In a colour block this makes the first colour white and the second black, and the zero
    // indices pick the first. In the alpha half of a 16-byte block it makes at least the first
    // pixel opaque. Two bytes are set at a time, so blockBytes must not be one more than a
    // multiple of eight.
    for (size_t i = 128; i < bytes.size(); i += 8)
        bytes[i] = bytes[i + 1] = 0xFF; // white blocks
    return bytes;
}

struct ReadCase
{
    // Also the name the file is opened by, so it must differ from case to case.
    const char* Name;
    std::vector<uint8_t> Bytes;
    bool Readable;
};

// Whole blocks are read, no more; every false hands out no block and leaks none.
TEST(DdsReading, HeadersAreCheckedAgainstTheFile)
{
    std::vector<uint8_t> noWidth = DxtFile("DXT5", 8, 8, 64, 0x1003);
    std::vector<uint8_t> dxt1NoWidth = DxtFile("DXT1", 8, 8, 32, 0x1003);
    // Sides are rounded up to blocks of 4 x 4, of 8 bytes in DXT1 and 16 in the others: 8 x 8 DXT1
    // needs 4 * 8 = 32 bytes, 5 x 3 needs 2 * 8 = 16. The case past 2^31 would need 2^28 * 2^6 * 8
    // = 2^37 bytes, which wraps to 0 in 32 bits and would then seem to fit the file.
    std::vector<ReadCase> cases = {
        {"8x8 DXT1 in 32 bytes", DxtFile("DXT1", 8, 8, 32), true},
        {"8x8 DXT1 short by one", DxtFile("DXT1", 8, 8, 31), false},
        {"5x3 DXT1 in two whole blocks", DxtFile("DXT1", 5, 3, 16), true},
        {"5x3 DXT1 in its old size of 7 bytes", DxtFile("DXT1", 5, 3, 7), false},
        {"1x1 DXT3", DxtFile("DXT3", 1, 1, 16), true},
        {"1x1 DXT2", DxtFile("DXT2", 1, 1, 16), true},
        {"4x4 DXT4", DxtFile("DXT4", 4, 4, 16), true},
        {"4x4 DXT5 short", DxtFile("DXT5", 4, 4, 15), false},
        {"DXT5 without the width flag", noWidth, false},
        {"DXT1 without the width flag", dxt1NoWidth, false},
        {"no height flag", DxtFile("DXT1", 4, 4, 8, 0x1005), false},
        {"FourCC DXT6", DxtFile("DXT6", 4, 4, 16), false},
        {"FourCC ATI2", DxtFile("ATI2", 4, 4, 16), false},
        {"width 0", DxtFile("DXT1", 0, 4, 8), false},
        {"height 0", DxtFile("DXT1", 4, 0, 8), false},
        {"negative width", DxtFile("DXT1", 0x80000000u, 4, 8), false},
        {"huge sides", DxtFile("DXT5", 0x7FFFFFFFu, 0x7FFFFFFFu, 16), false},
        {"blocks past 2^31", DxtFile("DXT1", 0x40000000u, 0x100u, 8), false},
        {"header only", DxtFile("DXT1", 4, 4, 0), false},
        {"short header", std::vector<uint8_t>(100, 0), false},
        {"empty", {}, false},
    };
    MemoryFiles files;
    for (ReadCase& c : cases)
        files.Add(c.Name, c.Bytes);
    for (const ReadCase& c : cases)
    {
        // Placed before the read, so that whatever the reader allocates falls after it.
        void* mark = PlaceLeakMark();
        // Neither null nor usable, like the sides of -1: a failed read has to reset the three of
        // them itself.
        void* pixels = reinterpret_cast<void*>(1);
        int32_t width = -1, height = -1;
        bool read = ReadDDSFile(c.Name, &pixels, &width, &height);
        EXPECT_EQ(c.Readable, read) << c.Name;
        EXPECT_EQ(c.Readable, pixels != nullptr) << c.Name;
        if (read)
        {
            // The sides are taken from the header bytes, so the table does not repeat them.
            EXPECT_EQ(static_cast<int32_t>(U32(c.Bytes, 16)), width);
            EXPECT_EQ(static_cast<int32_t>(U32(c.Bytes, 12)), height);
            EXPECT_EQ(255, static_cast<uint8_t*>(pixels)[3]); // opaque white
        }
        else
        {
            EXPECT_EQ(0, width + height) << c.Name;
        }
        // The pixels belong to the caller, who frees them here before the leak check. After a
        // failed read the pointer is null.
        DeallocateMemory(__FILE__, __LINE__, pixels);
        EXPECT_TRUE(ReportLeaksSinceMark(mark)) << c.Name;
    }
}

TEST(DdsReading, AFileThatCannotBeOpenedIsAnError)
{
    LogCapture log;
    void* pixels = nullptr;
    int32_t width, height;
    // No memory files are set up here, so this goes through the ordinary opener.
    std::string path = std::string(GetTempDirectoryPath()) + "tarvo_no_such_file.dds";
    EXPECT_FALSE(ReadDDSFile(path.c_str(), &pixels, &width, &height));
    EXPECT_FALSE(pixels);
    ASSERT_EQ(1u, log.Messages().size());
    EXPECT_EQ("Unable to open file \"" + path + "\"", log.Messages()[0].Text);
    EXPECT_EQ(LogSeverityError, log.Messages()[0].Severity);
    EXPECT_EQ(LogCategoryImageFiles, log.Messages()[0].Category);
}

// ImageMagick's DXT samples decode at their sides; its large ones, of smooth gradients, close
// to the gradients, red first: DXT5 everywhere, DXT1 where it kept a pixel opaque (it turns
// pixels transparent where the source is mostly so). tests/scripts/check_image_files.py holds
// every decode against ImageMagick's own.
TEST(DdsReading, ImageMagicksFilesDecodeCloseToTheirSource)
{
    const int32_t sides[][2] = {{451, 300}, {5, 3}, {4, 4}, {1, 1}};
    for (const char* compression : {"dxt1", "dxt5"})
        for (const auto& side : sides)
        {
            std::string name = std::string(compression) + "_" + std::to_string(side[0]) + "x" +
                               std::to_string(side[1]);
            std::string path = std::string(TARVO_SOURCE_DIR) + "/tests/export/dds_samples/" + name + ".dds";
            void* pixels = nullptr;
            int32_t width = 0, height = 0;
            ASSERT_TRUE(ReadDDSFile(path.c_str(), &pixels, &width, &height)) << name;
            ASSERT_EQ(side[0], width);
            ASSERT_EQ(side[1], height);
            const uint8_t* rgba = static_cast<const uint8_t*>(pixels);
            int32_t worst = 0, opaque = 0;
            // Only the 451 x 300 samples are compared pixel by pixel. The small ones skip the
            // loop, leave both counters at 0 and are checked for their sides alone.
            for (int32_t y = 0; y < height && width > 100; ++y)
                for (int32_t x = 0; x < width; ++x)
                {
                    uint8_t expected[4];
                    SamplePixel(x, y, width, height, expected);
                    // Decoded rows are packed, four bytes a pixel, top row first.
                    const uint8_t* decoded = rgba + 4 * (y * width + x);
                    bool dxt5 = compression[3] == '5';
                    // A transparent DXT1 pixel has lost its colour, so there is nothing to
                    // compare.
                    if (!dxt5 && decoded[3] != 255)
                        continue;
                    opaque += 1;
                    // Alpha is compared for DXT5 only; the DXT1 pixels that get here have 255, not
                    // the gradient's value.
                    for (int32_t c = 0; c < (dxt5 ? 4 : 3); ++c)
                        worst = std::max(worst, std::abs(expected[c] - decoded[c]));
                }
            EXPECT_LE(worst, 12) << name;
            // Without this a decode that came out nearly all transparent would pass with hardly a
            // pixel compared. More than 135300 / 3 = 45100 must be opaque.
            EXPECT_TRUE(width < 100 || opaque > width * height / 3) << name;
            DeallocateMemory(__FILE__, __LINE__, pixels);
        }
}

// ---- Files for other tools ----

// Writes every format at several sizes, from both casting layouts, with the source beside
// them, for tests/scripts/check_image_files.py to read back with other programs; and the
// decodes of ImageMagick's DXT samples for it to compare with ImageMagick's own.
TEST(ImageFilesForOtherTools, Write)
{
    // Runs only on request; an ordinary test run skips it and writes nothing.
    const char* folder = std::getenv("TARVO_IMAGE_FILES_DIR");
    if (!folder)
        GTEST_SKIP() << "TARVO_IMAGE_FILES_DIR names no folder";
    // Widths of 1, 3, 5 and 257 need padding in a three-byte BMP row, 64 does not, and 257 does
    // not fit in one byte of a header.
    const int32_t sides[][2] = {{1, 1}, {3, 2}, {5, 3}, {64, 32}, {257, 3}};
    const char* extensions[] = {"bmp", "tga", "tif", "dds"};
    for (const auto& side : sides)
    {
        SourceImage image(side[0], side[1]);
        std::string stem = std::string(folder) + "/" + std::to_string(side[0]) + "x" +
                           std::to_string(side[1]);
        std::ofstream source(stem + ".source.rgba", std::ios::binary);
        // Row by row, to leave out the spare bytes at the end of each stride.
        for (int32_t y = 0; y < side[1]; ++y)
            source.write(reinterpret_cast<const char*>(image.Pixel(0, y)), 4 * side[0]);
        source.close();
        for (const char* extension : extensions)
            for (const pixel_layout* layout : {&ByteOrderBGR, &ByteOrderBGRA})
            {
                // The layout is part of the name, as in 3x2.bgr.bmp and 3x2.bgra.bmp, so the two
                // do not overwrite each other. The extension at the end picks the writer.
                std::string path = stem + (layout == &ByteOrderBGR ? ".bgr." : ".bgra.") + extension;
                ASSERT_TRUE(WriteImageFile(path.c_str(), image.Width, image.Height, &ByteOrderRGBA,
                                           image.Stride, image.Bytes.data(), layout))
                    << path;
            }
    }
    for (const char* sample : {"dxt1_451x300", "dxt5_451x300", "dxt1_5x3", "dxt5_5x3", "dxt5_1x1"})
    {
        std::string path = std::string(TARVO_SOURCE_DIR) + "/tests/export/dds_samples/" + sample + ".dds";
        void* pixels = nullptr;
        int32_t width = 0, height = 0;
        ASSERT_TRUE(ReadDDSFile(path.c_str(), &pixels, &width, &height));
        // Raw RGBA without a header; the sides can be told only from the file's name.
        std::ofstream decoded(std::string(folder) + "/" + sample + ".decoded.rgba", std::ios::binary);
        // Widened before multiplying; a 451 x 300 sample gives 541200 bytes.
        decoded.write(static_cast<const char*>(pixels), 4 * static_cast<std::streamsize>(width) * height);
        DeallocateMemory(__FILE__, __LINE__, pixels);
    }
}

} // namespace
