/*
 * Takes the texture builder from source pixels to a finished texture, and on to a file that is
 * read back. A builder is made for one encoding, takes images through TextureBuilderAddImage,
 * which makes their mip levels, and is used up by Finish, which places the texture in memory the
 * test owns. Level and LevelBytes then fetch the results, to be compared with bytes written out by
 * hand, made by an encoder directly or built a second time. The memory tests swap the global
 * allocation hooks for ones that fill or run out, and have to put the former hooks back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "built_file.h"
#include "log_capture.h"
#include "tv2_loaded.h"
#include "rt/base/tarvo_memory.h"
#include "rt/image/tarvo_image_operations.h"
#include "rt/image/tarvo_s3tc.h"
#include "rt/image/tarvo_texture.h"
#include "rt/image/tarvo_texture_builder.h"
#include "rt/io/tarvo_file_operations.h"
#include "rt/io/tarvo_memory_file_reader.h"
#include "rt/io/tarvo_memory_file_writer.h"
#include "rt/tv2/tarvo_data_tree_writer.h"
#include "rt/tv2/tarvo_file_builder.h"
#include "rt/tv2/tarvo_file_reencode.h"
#include "rt/tv2/tarvo_file_root.h"

namespace {

// Members of packed records are read as values, never bound as references.
template <typename T>
T Value(T value)
{
    return value;
}

std::vector<uint8_t> PhotoPixels(int32_t w, int32_t h, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
            // The ramps stay below 255: in a 4 wide image red is 0, 63, 127 and 191.
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t(128 + int(random() % 32));
            // Every fifth diagonal is partly transparent and the rest opaque, so blocks mix 255
            // with lower alphas. In the 256 wide image 40 + x passes 255 at x = 216 and wraps to
            // 0.
            p[3] = uint8_t((x + y) % 5 ? 255 : 40 + x);
        }
    return pixels;
}

// The finished texture, owned by the test.
struct finished
{
    // Texture points into Memory, whose 64-bit elements give it 8-byte alignment. Moving a
    // finished keeps the vector's buffer and so the pointer, while a copy would still point into
    // the first one's buffer.
    std::vector<uint64_t> Memory;
    texture* Texture = nullptr;
};

finished Finish(texture_builder* builder, uint8_t fill = 0)
{
    finished out;
    // The size has to be asked for before finishing, which frees the builder.
    uint32_t size = TextureBuilderResultSize(builder);
    // Rounds up to 64-bit words: 20 bytes take 20 / 8 + 1 = 3 words, and an exact 16 gets one word
    // to spare.
    out.Memory.assign(size / 8 + 1, 0);
    // fill stands for whatever the memory held before, so a field or padding byte the builder
    // leaves unwritten keeps that value and can be noticed.
    std::memset(out.Memory.data(), fill, out.Memory.size() * 8);
    out.Texture = TextureBuilderFinishInPlace(builder, out.Memory.data());
    return out;
}

// image has to be below ImageCount and level below that image's MIPLevelCount. The reference
// points into f.Memory and ends with it.
const texture_mip_level& Level(const finished& f, uint32_t image, uint32_t level)
{
    return f.Texture->Images[image].MIPLevels[level];
}

// Copies the padding at row ends along with the pixels, so a comparison covers both. A level with
// a count of 0 gives an empty vector.
std::vector<uint8_t> LevelBytes(const texture_mip_level& level)
{
    return std::vector<uint8_t>(level.PixelBytes, level.PixelBytes + level.PixelByteCount);
}

TEST(TextureSizes, FitToPowersOfTwoThenClamp)
{
    struct Case
    {
        int32_t Minimum, Maximum;
        uint32_t Flags;
        int32_t Width, Height, FitWidth, FitHeight;
    };
    // 600 lies 88 from 512 and 424 from 1024, so it drops to 512, while its height, without the
    // flag, stays 600. 768 lies 256 from both neighbours and 3 lies 1 from both, hence 1024 and 4.
    const Case cases[] = {
        {1, 8192, FitWidthToPowerOfTwo, 600, 600, 512, 600},
        {1, 8192, FitWidthToPowerOfTwo | FitHeightToPowerOfTwo, 768, 3, 1024, 4}, // a tie takes the larger
        {1, 8192, FitHeightToPowerOfTwo, 1, 1, 1, 1},
        {4, 2048, 0, 1, 4000, 4, 2048},
        {4, 2, 0, 3, 3, 2, 2}, // the maximum wins
    };
    for (const Case& c : cases)
    {
        // The function changes the sides in place, so it gets copies and the table keeps the
        // originals for the messages.
        int32_t w = c.Width, h = c.Height;
        FitTextureDimensions(c.Minimum, c.Minimum, c.Maximum, c.Maximum, c.Flags, &w, &h);
        EXPECT_EQ(w, c.FitWidth) << c.Width;
        EXPECT_EQ(h, c.FitHeight) << c.Height;
    }
}

TEST(TextureSizes, BytesPerEncoding)
{
    EXPECT_EQ(RawImageBytes(12, 5), 60u);
    // One pixel still takes a whole block. Below, 256 x 64 is 64 * 16 = 1024 blocks of 8 bytes,
    // and 2 x 9 is 1 * 3 blocks of 16 bytes.
    EXPECT_EQ(S3TCImageBytes(S3TCFormatDXT1, 1, 1), 8u);
    EXPECT_EQ(S3TCImageBytes(S3TCFormatDXT1Alpha, 256, 64), 8192u);
    EXPECT_EQ(S3TCImageBytes(S3TCFormatDXT3, 2, 9), 48u);
    // Whole blocks for sides that are no multiple of 4: 6 x 6 is four blocks.
    EXPECT_EQ(S3TCImageBytes(S3TCFormatDXT1, 6, 6), 32u);
    // 5 x 7 rounds up to 2 x 2 blocks of 16 bytes, the block size of DXT5, which codes these
    // pixels.
    EXPECT_EQ(YCoCgImageBytes(5, 7), 64u);
    // Sizes in 64 bits.
    EXPECT_EQ(S3TCImageBytes(S3TCFormatDXT5, 65536, 131072), uint64_t{1} << 33);
    // Capturing starts after the valid sizes, so the single message belongs to the unknown format
    // 4, whose size comes out as 0.
    LogCapture log;
    EXPECT_EQ(S3TCImageBytes(4, 4, 4), 0u);
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0].Text, "Unrecognized S3TC texture format (4)");
    EXPECT_EQ(log.Messages()[0].Category, 35);
}

TEST(TextureBuilder, LevelsHalveDownToOnePixel)
{
    std::vector<uint8_t> pixels = PhotoPixels(4, 4, 1);
    texture_builder* builder = NewS3TCTextureBuilder(4, 4, S3TCFormatDXT1);
    ASSERT_TRUE(TextureBuilderAddImage(builder, 4, 4, 16, 3, pixels.data()));
    finished f = Finish(builder);
    ASSERT_NE(f.Texture, nullptr);
    ASSERT_EQ(f.Texture->Images[0].MIPLevelCount, 3u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Level(f, 0, i).PixelByteCount, 8u);
        // The stride is the bytes of a block row over its 4 pixel rows. The levels of 4, 2 and 1
        // pixels are one 8-byte block wide, so each has 8 / 4 = 2.
        EXPECT_EQ(Level(f, 0, i).Stride, 2);
    }
    EXPECT_EQ(f.Texture->Encoding, TextureEncodingS3TC);
    EXPECT_EQ(f.Texture->SubFormat, S3TCFormatDXT1);
    EXPECT_TRUE(0 == std::memcmp(&f.Texture->Layout, &PixelLayoutBGR565, sizeof(pixel_layout)));

    // A width of 256 needs nine levels to halve down to 1. The height gets to 1 at level 6 and
    // stays there while the width goes on to 2 and 1.
    std::vector<uint8_t> wide = PhotoPixels(256, 64, 2);
    builder = NewRawTextureBuilder(256, 64, &ByteOrderRGBA, 1);
    ASSERT_TRUE(TextureBuilderAddImage(builder, 256, 64, 256 * 4, 9, wide.data()));
    f = Finish(builder);
    EXPECT_EQ(Level(f, 0, 0).Stride, 1024);
    EXPECT_EQ(Level(f, 0, 0).PixelByteCount, 65536u);
    EXPECT_EQ(LevelBytes(Level(f, 0, 0)), wide); // the source itself at its own size
    EXPECT_EQ(Level(f, 0, 7).Stride, 8); // 2 x 1
    EXPECT_EQ(Level(f, 0, 7).PixelByteCount, 8u);
    EXPECT_EQ(Level(f, 0, 8).Stride, 4); // 1 x 1
    EXPECT_EQ(Level(f, 0, 8).PixelByteCount, 4u);
}

TEST(TextureBuilder, RawRowsArePaddedWithZeros)
{
    const uint8_t pixels[3 * 2 * 4] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                       13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    // Three pixels of 3 bytes make 9, which the row alignment of 4 rounds up to a stride of 12.
    texture_builder* builder = NewRawTextureBuilder(3, 2, &ByteOrderRGB, 4);
    ASSERT_TRUE(TextureBuilderAddImage(builder, 3, 2, 12, 1, pixels));
    // With memory full of 0xEE, the zeros after each row and the null pointers checked below must
    // have been written by the builder and cannot be left over.
    finished f = Finish(builder, 0xEE);
    EXPECT_EQ(Level(f, 0, 0).Stride, 12);
    // The fourth byte of each source pixel, 4, 8, 12 and so on, is dropped because the RGB layout
    // has no alpha.
    const std::vector<uint8_t> expected = {1,  2,  3,  5,  6,  7,  9,  10, 11, 0, 0, 0,
                                           13, 14, 15, 17, 18, 19, 21, 22, 23, 0, 0, 0};
    EXPECT_EQ(LevelBytes(Level(f, 0, 0)), expected);
    EXPECT_EQ(f.Texture->Encoding, TextureEncodingRaw);
    EXPECT_EQ(Value(f.Texture->FromFileName), nullptr);
    EXPECT_EQ(Value(f.Texture->ExtendedData.Object), nullptr);
}

TEST(TextureBuilder, AutoAlphaChoosesOnTheFirstLevelForTheWholeTexture)
{
    // Alphas that interpolated alpha holds better than 4-bit steps.
    std::vector<uint8_t> pixels = PhotoPixels(16, 16, 3);
    // The alphas cycle through 100, 101 and 102. Of these, explicit alpha holds 102 = 6 * 17
    // exactly and no other, while interpolated alpha can put its endpoints right around them.
    for (size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = uint8_t(100 + i / 4 % 3);
    std::vector<uint8_t> other = PhotoPixels(16, 16, 4);
    texture_builder* automatic = NewAutoAlphaS3TCTextureBuilder(16, 16);
    texture_builder* dxt5 = NewS3TCTextureBuilder(16, 16, S3TCFormatDXT5);
    // Both builders get the same images in the same order. The second image has other alphas, yet
    // its levels must also match those of the fixed DXT5 builder, since the format settled on the
    // first level holds for the whole texture.
    for (texture_builder* builder : {automatic, dxt5})
    {
        ASSERT_TRUE(TextureBuilderAddImage(builder, 16, 16, 64, 5, pixels.data()));
        ASSERT_TRUE(TextureBuilderAddImage(builder, 16, 16, 64, 5, other.data()));
    }
    finished a = Finish(automatic), b = Finish(dxt5);
    EXPECT_EQ(a.Texture->SubFormat, S3TCFormatDXT5);
    for (uint32_t image = 0; image < 2; ++image)
        for (uint32_t level = 0; level < 5; ++level)
        {
            EXPECT_EQ(LevelBytes(Level(a, image, level)), LevelBytes(Level(b, image, level)));
            // 16 bytes a block over 4 rows make the stride equal to the width, but not less than
            // one block: widths 16, 8, 4, 2 and 1 give 16, 8, 4, 4 and 4.
            EXPECT_EQ(Level(a, image, level).Stride, 16 >> level < 4 ? 4 : 16 >> level);
        }
}

TEST(TextureBuilder, YCoCgLeavesTheSourceAloneAndDerivesEveryLevelFromIt)
{
    std::vector<uint8_t> pixels = PhotoPixels(8, 8, 5);
    // The builder gets a pointer to writable pixels, so a conversion done in place would show
    // against this copy.
    const std::vector<uint8_t> original = pixels;
    texture_builder* builder = NewYCoCgTextureBuilder(8, 8);
    ASSERT_TRUE(TextureBuilderAddImage(builder, 8, 8, 32, 2, pixels.data()));
    finished f = Finish(builder);
    EXPECT_EQ(pixels, original);
    EXPECT_EQ(f.Texture->Encoding, TextureEncodingYCoCg);
    EXPECT_EQ(f.Texture->Layout.BytesPerPixel, 3);

    std::vector<uint8_t> half(4 * 4 * 4);
    // Level 1 is expected to be the original RGB pixels resampled first and converted after.
    // Deriving it from the converted first level would add that level's rounding.
    ASSERT_TRUE(ResampleImage(ResampleFilterCubic, 8, 8, 32, original.data(), 4, 4, 16, half.data()));
    for (size_t i = 0; i < half.size(); i += 4)
    {
        // The channels are read before the pixel is overwritten. The offset 127 makes both
        // differences fill a byte: red 255 with blue 0 gives (512 >> 2) + 127 = 255, the reverse
        // gives -127 + 127 = 0, and grey gives 127 in both.
        int r = half[i], g = half[i + 1], b = half[i + 2];
        half[i] = uint8_t(((2 * r - 2 * b + 2) >> 2) + 127);
        half[i + 1] = uint8_t(((2 * g - r - b + 2) >> 2) + 127);
        half[i + 2] = 0;
        // Brightness goes to alpha, which DXT5 codes apart from the colour half. White gives (1020
        // + 2) >> 2 = 255.
        half[i + 3] = uint8_t((r + 2 * g + b + 2) >> 2);
    }
    std::vector<uint8_t> expected(16);
    EncodeDXT5Image(expected.data(), half.data(), 16, 4, 4);
    EXPECT_EQ(LevelBytes(Level(f, 0, 1)), expected);
    EXPECT_EQ(Level(f, 0, 1).Stride, 4);
}

// ---- identical bytes whatever fresh memory holds ---------------------------------------------

uint8_t g_freshFill = 0;

// Allocates through TrackedAllocate, so that TrackedDeallocate can free the block, then fills all
// of it with g_freshFill. A failed allocation is passed on as null.
void* FillingAllocate(const char* file, int32_t line, uint64_t alignment, uint64_t size, uint32_t usage)
{
    void* block = TrackedAllocate(file, line, alignment, size, usage);
    if (block)
        std::memset(block, g_freshFill, size);
    return block;
}

// Holds values and no pointers, since two builds keep their pixels at different addresses. The
// comparison goes field by field down to the level bytes.
struct built
{
    int32_t Encoding, SubFormat;
    std::vector<int32_t> Strides;
    std::vector<std::vector<uint8_t>> Levels;
    bool operator==(const built&) const = default;
};

built BuildWithFill(uint8_t fill, texture_builder* (*make)(int32_t, int32_t), int32_t w, int32_t h)
{
    MemoryHooks previous, filling = {FillingAllocate, TrackedDeallocate};
    // The hooks are global, so the former ones are saved before the filling ones go in. They
    // return after Finish has freed the builder, so its blocks are allocated and freed under the
    // same pair.
    GetMemoryHooks(&previous);
    g_freshFill = fill;
    SetMemoryHooks(&filling);
    // The seed depends on the size alone, so runs with different fills start from identical
    // pixels.
    std::vector<uint8_t> pixels = PhotoPixels(w, h, uint32_t(w * h));
    texture_builder* builder = make(w, h);
    EXPECT_TRUE(TextureBuilderAddImage(builder, w, h, w * 4, 4, pixels.data()));
    finished f = Finish(builder, fill);
    SetMemoryHooks(&previous);
    built out = {f.Texture->Encoding, f.Texture->SubFormat, {}, {}};
    // f and its memory end with this function, so strides and bytes are copied out.
    for (uint32_t i = 0; i < f.Texture->Images[0].MIPLevelCount; ++i)
    {
        out.Strides.push_back(Level(f, 0, i).Stride);
        out.Levels.push_back(LevelBytes(Level(f, 0, i)));
    }
    return out;
}

TEST(TextureBuilder, SidesThatAreNoMultipleOfFourGiveTheSameBytesWhateverMemoryHeld)
{
    // Lambdas without captures convert to plain function pointers, which lets makers that need a
    // format or layout stand beside the two that take just the sides.
    texture_builder* (*makers[])(int32_t, int32_t) = {
        [](int32_t w, int32_t h) { return NewS3TCTextureBuilder(w, h, S3TCFormatDXT1); },
        [](int32_t w, int32_t h) { return NewS3TCTextureBuilder(w, h, S3TCFormatDXT1Alpha); },
        [](int32_t w, int32_t h) { return NewS3TCTextureBuilder(w, h, S3TCFormatDXT5); },
        NewAutoAlphaS3TCTextureBuilder,
        NewYCoCgTextureBuilder,
        [](int32_t w, int32_t h) { return NewRawTextureBuilder(w, h, &ByteOrderRGB, 8); },
    };
    for (auto [w, h] : {std::pair{5, 7}, std::pair{6, 6}, std::pair{12, 12}})
        for (auto make : makers)
        {
            // A byte left unwritten comes out as 00 in one run and FF in the other, and so does
            // not compare equal.
            built zeros = BuildWithFill(0x00, make, w, h), ones = BuildWithFill(0xFF, make, w, h);
            EXPECT_TRUE(zeros == ones) << w << "x" << h << " encoding " << zeros.Encoding;
            // Raw levels consist of pixel rows and not blocks, so for them the comparison between
            // the two fills is the whole check.
            if (zeros.Encoding == TextureEncodingS3TC || zeros.Encoding == TextureEncodingYCoCg)
            {
                // 12 -> 6 -> 3 -> 1: whole blocks for every level.
                int32_t blockBytes = zeros.Encoding == TextureEncodingS3TC && zeros.SubFormat <= 1 ? 8 : 16;
                // Sides halve with truncation and stop at 1. 5 x 7 goes on as 2 x 3, 1 x 1 and 1 x
                // 1, which take 4, 1, 1 and 1 blocks; in DXT1 the first stride is 2 * 8 / 4 = 4
                // and the others are 2.
                int32_t lw = w, lh = h;
                for (size_t i = 0; i < zeros.Levels.size();
                     ++i, lw = std::max(lw / 2, 1), lh = std::max(lh / 2, 1))
                {
                    EXPECT_EQ(zeros.Levels[i].size(), size_t((lw + 3) / 4) * ((lh + 3) / 4) * blockBytes);
                    EXPECT_EQ(zeros.Strides[i], ((lw + 3) / 4) * blockBytes / 4); // a block row over 4
                }
            }
        }
}

// ---- failures ---------------------------------------------------------------------------------

int32_t g_allocationsLeft = 0;

// The count drops with every call, also after it has run out: a start of 2 lets two allocations
// through and refuses the third and those after it, until the test sets a new count.
void* CountdownAllocate(const char* file, int32_t line, uint64_t alignment, uint64_t size, uint32_t usage)
{
    if (g_allocationsLeft-- <= 0)
        return nullptr;
    return TrackedAllocate(file, line, alignment, size, usage);
}

TEST(TextureBuilder, OutOfMemoryIsReportedAndLeavesNoUnwrittenLevel)
{
    std::vector<uint8_t> pixels = PhotoPixels(16, 16, 6);
    // Set before the first builder, so the leak check at the end covers both builders and the two
    // failed calls.
    void* mark = PlaceLeakMark();
    texture_builder* builder = NewS3TCTextureBuilder(16, 16, S3TCFormatDXT1);
    // The builder already exists at this point, so making it does not use up the count.
    MemoryHooks previous, countdown = {CountdownAllocate, TrackedDeallocate};
    GetMemoryHooks(&previous);
    {
        LogCapture log;
        SetMemoryHooks(&countdown);
        g_allocationsLeft = 0; // the image itself
        EXPECT_FALSE(TextureBuilderAddImage(builder, 16, 16, 64, 3, pixels.data()));
        g_allocationsLeft = 2; // the image, then the second level's resampled source fails
        EXPECT_FALSE(TextureBuilderAddImage(builder, 16, 16, 64, 3, pixels.data()));
        // The former hooks return before the first ASSERT, which leaves the function when it fails
        // and would otherwise leave the countdown in place for later tests.
        SetMemoryHooks(&previous);
        ASSERT_EQ(log.Messages().size(), 2u);
        for (const CapturedMessage& m : log.Messages())
        {
            EXPECT_EQ(m.Text, "Out of memory in texture image builder");
            EXPECT_EQ(m.Severity, LogSeverityError);
            EXPECT_EQ(m.Category, 35);
        }
    }
    // The builder stays usable after a failed add. The second attempt's image is kept with its
    // first level complete, 4 * 4 blocks of 8 = 128 bytes, while its other two levels read as
    // empty: a count of 0 and a null pointer.
    finished f = Finish(builder);
    ASSERT_EQ(f.Texture->ImageCount, 1u); // the first image was never added
    EXPECT_EQ(Level(f, 0, 0).PixelByteCount, 128u);
    for (uint32_t i = 1; i < 3; ++i)
    {
        EXPECT_EQ(Level(f, 0, i).PixelByteCount, 0u);
        EXPECT_EQ(Value(Level(f, 0, i).PixelBytes), nullptr);
    }
    // Finishing without memory frees the builder all the same.
    builder = NewRawTextureBuilder(4, 4, &ByteOrderRGBA, 4);
    ASSERT_TRUE(TextureBuilderAddImage(builder, 16, 16, 64, 2, pixels.data()));
    EXPECT_EQ(TextureBuilderFinishInPlace(builder, nullptr), nullptr);
    EXPECT_TRUE(ReportLeaksSinceMark(mark));
}

TEST(TextureBuilder, BadArgumentsAndUnknownFormats)
{
    LogCapture log;
    // A side of 0 and a row alignment of 0 give no builder and one message each.
    EXPECT_EQ(NewS3TCTextureBuilder(0, 4, S3TCFormatDXT1), nullptr);
    EXPECT_EQ(NewRawTextureBuilder(4, 4, &ByteOrderRGBA, 0), nullptr);
    EXPECT_EQ(log.Messages().size(), 2u);
    // Drops those two messages, so the indices below count from the unknown format's first one.
    log.Clear();
    std::vector<uint8_t> pixels = PhotoPixels(4, 4, 7);
    // An unknown format still gives a builder, and adding an image still succeeds. It shows in the
    // log, in a level without bytes and in SubFormat, which keeps the number 9.
    texture_builder* builder = NewS3TCTextureBuilder(4, 4, 9);
    EXPECT_TRUE(TextureBuilderAddImage(builder, 4, 4, 16, 1, pixels.data()));
    finished f = Finish(builder);
    ASSERT_GE(log.Messages().size(), 2u);
    EXPECT_EQ(log.Messages()[0].Text, "Unrecognized S3TC texture format (9)");
    EXPECT_EQ(log.Messages()[1].Text, "Unrecognized S3TC texture type (9)");
    EXPECT_EQ(Level(f, 0, 0).PixelByteCount, 0u);
    EXPECT_EQ(f.Texture->SubFormat, 9);
}

// ---- a texture in a file ----------------------------------------------------------------------

std::vector<uint8_t> WriteTextureFile(file_root* root, const FileSignature& target)
{
    FileBuilder* builder = NewFileBuilder(8, 0x80000037u, &target, GetTempDirectoryPath(),
                                          "texture_builder_test");
    EXPECT_NE(builder, nullptr);
    // The order matters: the writer hands the tree under root to the builder and is then freed,
    // the builder finishes into the output, and the bytes are taken last, when the output is
    // complete.
    DataTreeWriter* writer = NewDataTreeWriter(FileRootType, root, 0, 0);
    DataTreeWriterSetTypeSection(writer, TextureType, 5);
    EXPECT_TRUE(DataTreeWriterWrite(writer, builder));
    FreeDataTreeWriter(writer);
    FileWriter* output = NewMemoryFileWriter(65536);
    EXPECT_TRUE(FileBuilderFinishToWriter(builder, output));
    return TakeWrittenBytes(output);
}

// With TARVO_WRITTEN_FILES_DIR set, the files are left there for the independent reader.
void SaveForTheReader(uint32_t platform, const std::vector<uint8_t>& bytes)
{
    // Without the variable nothing is written, so an ordinary run leaves no files behind.
    const char* folder = std::getenv("TARVO_WRITTEN_FILES_DIR");
    if (!folder)
        return;
    std::filesystem::create_directories(folder);
    // Binary mode keeps newline translation away from the bytes, and the platform number in the
    // name keeps the files apart.
    std::ofstream(std::string(folder) + "/texture_" + std::to_string(platform) + ".tv2", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(TextureBuilder, AFinishedTextureReadsBackFromAFileOfEveryPlatform)
{
    std::vector<uint8_t> pixels = PhotoPixels(12, 10, 8);
    texture_builder* builder = NewS3TCTextureBuilder(12, 10, S3TCFormatDXT5);
    ASSERT_TRUE(TextureBuilderAddImage(builder, 12, 10, 48, 4, pixels.data()));
    // Asks for zero levels, to see that an image with an empty level array comes through writing
    // and reading.
    ASSERT_TRUE(TextureBuilderAddImage(builder, 12, 10, 48, 0, pixels.data()));
    finished f = Finish(builder);
    f.Texture->FromFileName = "bricks.tga";
    // The pointer array and the root live outside the loop, so the file for each platform is
    // written from the same tree.
    texture* textures[1] = {f.Texture};
    file_root root = {};
    root.TextureCount = 1;
    root.Textures = textures;
    for (uint32_t platform = 0; platform < PlatformCount; ++platform)
    {
        SCOPED_TRACE(PlatformMagicTable[platform].Name);
        FileSignature target = PlatformFileSignature(platform);
        std::vector<uint8_t> bytes = WriteTextureFile(&root, target);
        SaveForTheReader(platform, bytes);
        BuiltFile file;
        // A file in the native layout is loaded as written; the others are first re-encoded to the
        // native pointer width, because the loaded structures are used in place. The comparisons
        // below thus cover the re-encoding as well as the writer.
        bool native = FileSignatureMatches(&target, &NativeFileSignature);
        ASSERT_TRUE(LoadBuiltFile(
            native ? bytes : ReencodeBytes(bytes, FindPlatform(NativePointerBits, true)), &file))
            << file.Problem;
        // The root and what is reached from it belong to file, so these pointers hold for this
        // pass of the loop only.
        auto* read = static_cast<file_root*>(file.Root());
        ASSERT_EQ(read->TextureCount, 1u);
        texture* t = nullptr; // the array of pointers is only 4-aligned
        std::memcpy(&t, Value(read->Textures), sizeof t);
        EXPECT_STREQ(Value(t->FromFileName), "bricks.tga");
        EXPECT_EQ(t->Width, 12);
        EXPECT_EQ(t->Height, 10);
        EXPECT_EQ(t->Encoding, TextureEncodingS3TC);
        EXPECT_EQ(t->SubFormat, S3TCFormatDXT5);
        EXPECT_EQ(0, std::memcmp(&t->Layout, &ByteOrderBGRA, sizeof(pixel_layout)));
        ASSERT_EQ(t->ImageCount, 2u);
        EXPECT_EQ(t->Images[1].MIPLevelCount, 0u);
        // The levels are 12 x 10, 6 x 5, 3 x 2 and 1 x 1, which at 16 bytes a block take 144, 64,
        // 16 and 16 bytes.
        ASSERT_EQ(t->Images[0].MIPLevelCount, 4u);
        for (uint32_t i = 0; i < 4; ++i)
        {
            const texture_mip_level& level = t->Images[0].MIPLevels[i];
            // Compared with the texture still in memory, so a difference here comes from writing,
            // re-encoding or loading and not from the encoder.
            EXPECT_EQ(level.Stride, Level(f, 0, i).Stride);
            EXPECT_EQ(LevelBytes(level), LevelBytes(Level(f, 0, i)));
        }
    }
}

} // namespace
