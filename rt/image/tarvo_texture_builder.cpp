/*
 * Collects source images, encodes their MIP levels as they arrive and finally packs everything
 * into one texture record. A constructor fixes the size, encoding and pixel layout;
 * TextureBuilderAddImage then reserves an upper bound for the levels, resamples where sizes
 * differ, encodes, and links the image to the builder. The totals PixelBytes and LevelRecordBytes
 * must agree with the linked images, because DeclareTexture sizes the final block from them.
 * TextureBuilderResultSize has to be asked before TextureBuilderFinishInPlace, which copies the
 * levels in list order and frees the builder.
 */
#include "rt/image/tarvo_texture_builder.h"

#include <cstddef>
#include <cstring>

#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_assert.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_operations.h"
#include "rt/image/tarvo_image_operations.h"
#include "rt/image/tarvo_ravlo.h"
#include "rt/image/tarvo_s3tc.h"

namespace {

// ByteCount starts as the reserved bound and ends as the number of bytes kept. Bytes points into
// the owning image's allocation, so a level is not freed by itself.
struct builder_level
{
    int32_t Stride; // as the texture's level record stores it
    uint64_t ByteCount;
    uint8_t* Bytes;
};

// One allocation: this header, the level records, then the level bytes.
struct builder_image
{
    int32_t LevelCount;
    builder_level* Levels;
    builder_image* Next;
};

constexpr const char kOutOfMemory[] = "Out of memory in texture image builder";

} // namespace

struct texture_builder
{
    uint32_t TextureType;
    uint32_t Encoding;
    uint32_t ImageCount;
    // Counts the texture_mip_level records of the finished block, not the builder_level records
    // held until then.
    uint64_t LevelRecordBytes;
    // While an image is being encoded this includes its whole reservation; afterwards it includes
    // only what the levels produced.
    uint64_t PixelBytes;
    builder_image* FirstImage;
    builder_image* LastImage;
    uint32_t ResampleFilter;
    int32_t Width, Height; // of each image's first level
    pixel_layout Layout;
    int32_t SubFormat; // S3TCFormatAutoAlpha until the first level has chosen
    int32_t RowAlignment;
    int32_t Ratio; // Ravlo: the compression ratio
    int32_t RavloFlags; // Ravlo: the codec flags
};

namespace {

// Shared by all the constructors. Zeroing leaves the image list empty and the totals at 0, and a
// row alignment of 1 means no padding; the raw and Ravlo constructors fill in their own fields
// afterwards.
texture_builder* NewTextureBuilder(int32_t width, int32_t height, uint32_t encoding,
                                   const pixel_layout& layout, int32_t subFormat)
{
    if (width < 1 || height < 1)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryTextures);
        return nullptr;
    }
    auto* builder = static_cast<texture_builder*>(
        TARVO_ALLOCATE(alignof(texture_builder), sizeof(texture_builder), MemoryUsageBuilder));
    if (!builder)
        return nullptr;
    std::memset(builder, 0, sizeof *builder);
    builder->TextureType = TextureTypeColorMap;
    builder->Encoding = encoding;
    builder->ResampleFilter = ResampleFilterCubic;
    builder->Width = width;
    builder->Height = height;
    builder->Layout = layout;
    builder->SubFormat = subFormat;
    builder->RowAlignment = 1;
    return builder;
}

// 3 bytes: Co, Cg, Y from the low byte up; the DXT5 block keeps Y in its alpha.
constexpr pixel_layout kYCoCgLayout = {3, {16, 8, 0, 0}, {8, 8, 8, 0}};

// Halves with truncation and stops at 1, so a side of 5 gives 5, 2, 1, 1 for levels 0 to 3. A
// level count longer than the chain therefore repeats 1x1 levels rather than reaching 0.
int32_t HalvedSide(int32_t side, int32_t level)
{
    for (int32_t i = 0; i < level && side > 1; ++i)
        side /= 2;
    return side;
}

// The width is widened to 64 bits before multiplying. With 3 bytes per pixel, a width of 5 and an
// alignment of 4, the 15 pixel bytes become a 16-byte row.
uint64_t RawRowBytes(const texture_builder* builder, int32_t width)
{
    return AlignUp(uint64_t(builder->Layout.BytesPerPixel) * uint64_t(width),
                   uint64_t(builder->RowAlignment));
}

// Sizes can be computed before the automatic choice is made: DXT3 and DXT5 both use 16 bytes per
// 4x4 block, so standing in DXT3 gives the right size whichever is chosen.
int32_t EncodedSubFormat(const texture_builder* builder)
{
    return builder->SubFormat == S3TCFormatAutoAlpha ? S3TCFormatDXT3 : builder->SubFormat;
}

enum bound_report
{
    ReportUnknownFormats,
    Quietly, // once reserved, a level's bound is not reported again
};

// Called twice per level with the same size: once to sum the reservation and once to set the
// level's capacity. Both calls must give the same bound, or a level could run past the image's
// allocation.
uint64_t LevelBound(const texture_builder* builder, int32_t width, int32_t height, bound_report report)
{
    int32_t format = EncodedSubFormat(builder);
    switch (builder->Encoding)
    {
    case TextureEncodingRaw:
        return RawImageBytes(RawRowBytes(builder, width), height);
    case TextureEncodingS3TC:
        // On the quiet pass an out-of-range format gets 0 here without reaching S3TCImageBytes, so
        // such a level holds no bytes.
        return report == Quietly && (format < S3TCFormatDXT1 || format > S3TCFormatDXT5)
                   ? 0
                   : S3TCImageBytes(format, width, height);
    case TextureEncodingYCoCg:
        return YCoCgImageBytes(width, height);
    case TextureEncodingRavlo:
        return RavloEncodedSizeBound(width, height, builder->RavloFlags, builder->Ratio);
    default:
        if (report == ReportUnknownFormats)
            TARVO_LOG_ERROR(LogCategoryTextures, "Unrecognized texture encoding %d.",
                            int32_t(builder->Encoding));
        return 0;
    }
}

// The level record's stride: raw, the stored row; blocks, a row of blocks' bytes over 4.
int32_t LevelStride(const texture_builder* builder, int32_t width)
{
    int64_t padded = S3TCPaddedSide(width);
    switch (builder->Encoding)
    {
    case TextureEncodingRaw:
        return int32_t(RawRowBytes(builder, width));
    case TextureEncodingS3TC:
        // A width of 10 pads to 12, or 3 blocks. At 8 bytes a block, DXT1 gives 24 / 4 = 6, which
        // is 12 / 2; at 16 bytes, DXT3 and DXT5 give 48 / 4 = 12, the padded width itself. The
        // comparison relies on both DXT1 formats being numbered below the others.
        return int32_t(EncodedSubFormat(builder) <= S3TCFormatDXT1Alpha ? padded / 2 : padded);
    case TextureEncodingYCoCg:
        return int32_t(padded);
    default:
        return 0;
    }
}

// The caller gets zeroed records and must point each level's Bytes into the area behind them. With
// a level count of 0 the image is just its header.
builder_image* NewBuilderImage(int32_t levelCount, uint64_t bytes)
{
    uint64_t recordBytes = uint64_t(levelCount) * sizeof(builder_level);
    auto* image = static_cast<builder_image*>(TARVO_ALLOCATE(
        alignof(builder_image), sizeof(builder_image) + recordBytes + bytes, MemoryUsageBuilder));
    if (!image)
        return nullptr;
    image->LevelCount = levelCount;
    image->Levels = reinterpret_cast<builder_level*>(image + 1);
    image->Next = nullptr;
    // Every byte a level leaves (raw row padding, levels never encoded) reaches the file as 0.
    std::memset(image->Levels, 0, recordBytes + bytes);
    return image;
}

// A level's pixels as the encoders read them.
struct level_source
{
    const uint8_t* Pixels;
    int32_t Stride;
    void* Owned; // a resampled copy to free, or null
};

// Source is filled in before anything can fail, so the caller may free Owned whatever the result.
// False means the copy could not be allocated or resampled.
bool MakeLevelSource(const texture_builder* builder, int32_t width, int32_t height, int32_t sourceWidth,
                     int32_t sourceHeight, int32_t sourceStride, const void* pixels, level_source* source)
{
    *source = {static_cast<const uint8_t*>(pixels), sourceStride, nullptr};
    // At equal size the level reads the caller's pixels directly, with their own stride, which may
    // be negative. Otherwise the copy is tightly packed at 4 bytes per pixel.
    if (width == sourceWidth && height == sourceHeight)
        return true;
    // Every level comes from the caller's image, never from the previous level.
    source->Owned = TARVO_ALLOCATE(4, uint64_t(width) * uint64_t(height) * 4, MemoryUsageWorking);
    source->Pixels = static_cast<const uint8_t*>(source->Owned);
    source->Stride = width * 4;
    return source->Owned && ResampleImage(int32_t(builder->ResampleFilter), sourceWidth, sourceHeight,
                                          sourceStride, pixels, width, height, width * 4, source->Owned);
}

// Writes tightly packed pixels with Co, Cg, 0 and Y in bytes 0 to 3, which places Y in the alpha
// channel for the DXT5 encoder. The source alpha is not read.
void ToYCoCg(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height, uint8_t* out)
{
    for (int32_t y = 0; y < height; ++y)
    {
        // The row offset is computed in 64 bits with the signed stride, so bottom-up images walk
        // backwards from their first row.
        const uint8_t* p = pixels + int64_t(y) * stride;
        for (int32_t x = 0; x < width; ++x, p += 4, out += 4)
        {
            int32_t r = p[0], g = p[1], b = p[2];
            // The offset of 127 fits the signed differences into a byte: r - b = 255 gives 512 / 4
            // + 127 = 255, and r - b = -255 gives -508 / 4 + 127 = 0. Equal channels give 127.
            // Pure red becomes Co 255, Cg 63, Y 64.
            out[0] = uint8_t(((2 * r - 2 * b + 2) >> 2) + 127);
            out[1] = uint8_t(((2 * g - r - b + 2) >> 2) + 127);
            out[2] = 0;
            out[3] = uint8_t((r + 2 * g + b + 2) >> 2);
        }
    }
}

// On a private copy: the caller's pixels stay as they are, for the levels still to come.
bool EncodeYCoCgLevel(const level_source& source, int32_t width, int32_t height, uint8_t* out)
{
    void* copy = TARVO_ALLOCATE(4, uint64_t(width) * uint64_t(height) * 4, MemoryUsageWorking);
    if (!copy)
        return false;
    ToYCoCg(source.Pixels, source.Stride, width, height, static_cast<uint8_t*>(copy));
    EncodeDXT5Image(out, copy, width * 4, width, height);
    TARVO_DEALLOCATE(copy);
    return true;
}

// The builder is not const because the automatic case stores its choice in SubFormat. The next
// level then enters the DXT3 or DXT5 case directly, so levels must be encoded in order, starting
// with the first.
void EncodeS3TCLevel(texture_builder* builder, const level_source& source, int32_t width, int32_t height,
                     uint8_t* out)
{
    switch (builder->SubFormat)
    {
    case S3TCFormatDXT1:
        EncodeDXT1Image(out, source.Pixels, source.Stride, width, height);
        break;
    case S3TCFormatDXT1Alpha:
        EncodeDXT1AlphaImage(out, source.Pixels, source.Stride, width, height);
        break;
    case S3TCFormatDXT3:
        EncodeDXT3Image(out, source.Pixels, source.Stride, width, height);
        break;
    case S3TCFormatDXT5:
        EncodeDXT5Image(out, source.Pixels, source.Stride, width, height);
        break;
    case S3TCFormatAutoAlpha:
        // The choice of the first level holds for the whole texture.
        EncodeS3TCAutoAlphaImage(out, source.Pixels, source.Stride, width, height, &builder->SubFormat);
        break;
    default:
        // Nothing is written here, and the quiet bound has already given the level 0 bytes, so it
        // ends up empty while the image still counts as complete.
        TARVO_LOG_ERROR(LogCategoryTextures, "Unrecognized S3TC texture type (%d)", builder->SubFormat);
        break;
    }
}

enum level_result
{
    LevelEncoded,
    LevelOutOfMemory,
    LevelFailed, // reported where it failed
};

// The level keeps the bytes the codec produced, which fit the bound reserved for it; a stream
// that does not fit fails the level, never a cut stream.
level_result EncodeRavloLevel(const texture_builder* builder, const level_source& source, int32_t width,
                              int32_t height, builder_level* level)
{
    ravlo_failure failure = RavloSucceeded;
    // On entry ByteCount is the capacity the codec may fill; it is replaced by the stream's real
    // length only after success, so the error message below can still show the capacity.
    uint64_t bytes = RavloEncodeRGBA(width, height, source.Stride, source.Pixels, builder->RavloFlags,
                                     builder->Ratio, level->Bytes, level->ByteCount, &failure);
    if (failure == RavloOutOfMemory)
        return LevelOutOfMemory;
    if (failure == RavloOutputFull)
        TARVO_LOG_ERROR(LogCategoryTextures, "Ravlo stream of a %dx%d level does not fit its %I64u bytes",
                        width, height, level->ByteCount);
    if (failure != RavloSucceeded)
        return LevelFailed;
    level->ByteCount = bytes;
    return LevelEncoded;
}

// Fills the level's bytes, which hold its reserved bound.
level_result EncodeLevel(texture_builder* builder, const level_source& source, int32_t width, int32_t height,
                         builder_level* level)
{
    switch (builder->Encoding)
    {
    case TextureEncodingRaw:
        // Rows are written level->Stride bytes apart, the same padded size the bound was computed
        // from. The padding bytes are left at the zeros set on allocation.
        RepackPixels(width, height, &ByteOrderRGBA, source.Stride, source.Pixels, &builder->Layout,
                     level->Stride, level->Bytes);
        return LevelEncoded;
    case TextureEncodingS3TC:
        EncodeS3TCLevel(builder, source, width, height, level->Bytes);
        return LevelEncoded;
    case TextureEncodingYCoCg:
        return EncodeYCoCgLevel(source, width, height, level->Bytes) ? LevelEncoded : LevelOutOfMemory;
    case TextureEncodingRavlo:
        return EncodeRavloLevel(builder, source, width, height, level);
    default:
        TARVO_LOG_ERROR(LogCategoryTextures, "Unrecognized texture encoding %d.", int32_t(builder->Encoding));
        return LevelEncoded;
    }
}

// Adds at the tail, so images reach the finished texture in the order they were added. From here
// on the builder owns the image and frees it, even if encoding fails later.
void AppendImage(texture_builder* builder, builder_image* image, uint64_t bytes)
{
    if (builder->LastImage)
        builder->LastImage->Next = image;
    else
        builder->FirstImage = image;
    builder->LastImage = image;
    builder->ImageCount += 1;
    builder->LevelRecordBytes += uint64_t(image->LevelCount) * sizeof(texture_mip_level);
    builder->PixelBytes += bytes;
}

// Levels that were never encoded keep no bytes.
void EmptyLevelsFrom(builder_image* image, int32_t first)
{
    for (int32_t i = first; i < image->LevelCount; ++i)
        image->Levels[i] = {0, 0, nullptr};
}

// Both the size query and the final placement use this one declaration, so the size reported is
// the size later written. The three output pointers are only usable once the block has been placed
// in memory.
void DeclareTexture(const texture_builder* builder, AggrBlockBuilder* block, texture** record,
                    texture_mip_level** levels, uint8_t** bytes)
{
    AggrBlockInit(block, __FILE__, __LINE__);
    uint64_t owner = AggrBlockAddArray(block, record, sizeof(texture));
    // The finishing code sets neither ImageCount nor Images itself; this declaration ties the
    // count and the array to the record.
    AggrBlockAddCountedArray(block, owner, offsetof(texture, ImageCount), offsetof(texture, Images),
                             int32_t(builder->ImageCount), sizeof(texture_image));
    AggrBlockAddArray(block, levels, builder->LevelRecordBytes);
    AggrBlockAddArray(block, bytes, builder->PixelBytes);
}

void FreeTextureBuilder(texture_builder* builder)
{
    for (builder_image* image = builder->FirstImage; image;)
    {
        // The link lives inside the allocation about to be freed, so it is read first. Records and
        // level bytes go with the header in the same free.
        builder_image* next = image->Next;
        TARVO_DEALLOCATE(image);
        image = next;
    }
    TARVO_DEALLOCATE(builder);
}

} // namespace

texture_builder* NewRawTextureBuilder(int32_t width, int32_t height, const pixel_layout* layout,
                                      int32_t rowAlignment)
{
    // The layout is checked before it is dereferenced below, and an alignment below 1 is refused
    // because the row size is rounded up to it.
    if (!PixelLayoutIsValid(layout) || rowAlignment < 1)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryTextures);
        return nullptr;
    }
    texture_builder* builder = NewTextureBuilder(width, height, TextureEncodingRaw, *layout, 0);
    if (builder)
        builder->RowAlignment = rowAlignment;
    return builder;
}

texture_builder* NewS3TCTextureBuilder(int32_t width, int32_t height, int32_t format)
{
    return NewTextureBuilder(width, height, TextureEncodingS3TC, *S3TCFormatPixelLayout(format), format);
}

texture_builder* NewAutoAlphaS3TCTextureBuilder(int32_t width, int32_t height)
{
    // The pixel layout has to be given before the alpha choice is known, so DXT3's is used and
    // stays in place even if DXT5 is chosen.
    return NewTextureBuilder(width, height, TextureEncodingS3TC, *S3TCFormatPixelLayout(S3TCFormatDXT3),
                             S3TCFormatAutoAlpha);
}

texture_builder* NewYCoCgTextureBuilder(int32_t width, int32_t height)
{
    return NewTextureBuilder(width, height, TextureEncodingYCoCg, kYCoCgLayout, 0);
}

texture_builder* NewRavloTextureBuilder(int32_t width, int32_t height, int32_t ratio, int32_t flags)
{
    // The flag is added before flags is used below, so the layout choice, SubFormat and RavloFlags
    // all see the corrected value.
    if ((flags & RavloTextureFlag) == 0)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryTextures);
        flags |= RavloTextureFlag;
    }
    texture_builder* builder = NewTextureBuilder(width, height, TextureEncodingRavlo,
                                                 *RavloDecodedLayout((flags & RavloHasAlpha) != 0), flags);
    if (builder)
    {
        builder->Ratio = ratio;
        builder->RavloFlags = flags;
    }
    return builder;
}

// The image's own size may differ from the builder's; levels are sized from the builder. A 256x128
// image added to a 64x64 builder is resampled even for level 0. A level count of 0 adds an image
// without levels.
bool TextureBuilderAddImage(texture_builder* builder, int32_t width, int32_t height, int32_t stride,
                            int32_t levelCount, const void* pixels)
{
    if (!builder || width < 1 || height < 1 || levelCount < 0 || !pixels)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryTextures);
        return false;
    }
    uint64_t reserved = 0;
    // Sums the bounds up front so the whole image fits in one allocation.
    for (int32_t i = 0; i < levelCount; ++i)
        reserved += LevelBound(builder, HalvedSide(builder->Width, i), HalvedSide(builder->Height, i),
                               ReportUnknownFormats);
    builder_image* image = NewBuilderImage(levelCount, reserved);
    if (!image)
    {
        TARVO_LOG_ERROR(LogCategoryTextures, kOutOfMemory);
        return false;
    }
    AppendImage(builder, image, reserved);
    uint8_t* position = reinterpret_cast<uint8_t*>(image->Levels + levelCount);
    bool complete = true;
    for (int32_t i = 0; i < levelCount; ++i)
    {
        int32_t w = HalvedSide(builder->Width, i), h = HalvedSide(builder->Height, i);
        builder_level* level = &image->Levels[i];
        *level = {LevelStride(builder, w), LevelBound(builder, w, h, Quietly), position};
        level_source source;
        level_result result = MakeLevelSource(builder, w, h, width, height, stride, pixels, &source)
                                  ? EncodeLevel(builder, source, w, h, level)
                                  : LevelOutOfMemory;
        // Freed before the result is examined, so success and failure both release the resampled
        // copy. It is null when the caller's pixels were used directly.
        TARVO_DEALLOCATE(source.Owned);
        if (result != LevelEncoded)
        {
            if (result == LevelOutOfMemory)
                TARVO_LOG_ERROR(LogCategoryTextures, kOutOfMemory);
            // The failed level and those after it are cleared, but earlier levels and the image
            // itself stay, so the texture can still be finished.
            EmptyLevelsFrom(image, i);
            complete = false;
            break;
        }
        // Advances by the bytes kept, not by the bound, so levels are packed without gaps. With
        // bounds of 1000 and 300 and streams of 700 and 200, the second level starts at 700.
        position += level->ByteCount;
    }
    // The finished block holds exactly the bytes produced, which may be fewer than reserved.
    uint64_t produced = uint64_t(position - reinterpret_cast<uint8_t*>(image->Levels + levelCount));
    TARVO_ASSERT(produced <= reserved);
    // Gives back the unused reservation; in that example 1300 - 900 = 400 bytes. Skipping this
    // would make the final block larger than the bytes copied and trip the assertion at the end of
    // finishing.
    builder->PixelBytes -= reserved - produced;
    return complete;
}

// Leaves the builder unchanged, so it may be asked again after more images are added.
uint32_t TextureBuilderResultSize(const texture_builder* builder)
{
    if (!builder)
        return 0;
    AggrBlockBuilder block;
    texture* record = nullptr;
    texture_mip_level* levels = nullptr;
    uint8_t* bytes = nullptr;
    DeclareTexture(builder, &block, &record, &levels, &bytes);
    uint64_t size = AggrBlockSize(&block, __FILE__, __LINE__);
    if (size > uint64_t(INT32_MAX))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryTextures);
        return 0;
    }
    return uint32_t(size);
}

// Takes over the builder: apart from a null builder, every path frees it, so the caller must not
// use it afterwards.
texture* TextureBuilderFinishInPlace(texture_builder* builder, void* memory)
{
    if (!builder)
        return nullptr;
    AggrBlockBuilder block;
    texture* record = nullptr;
    texture_mip_level* levels = nullptr;
    uint8_t* bytes = nullptr;
    DeclareTexture(builder, &block, &record, &levels, &bytes);
    if (!memory || !AggrBlockPlace(&block, __FILE__, __LINE__, memory))
    {
        FreeTextureBuilder(builder);
        return nullptr;
    }
    record->FromFileName = nullptr;
    record->TextureType = int32_t(builder->TextureType);
    record->Width = builder->Width;
    record->Height = builder->Height;
    record->Encoding = int32_t(builder->Encoding);
    record->SubFormat = builder->SubFormat;
    record->Layout = builder->Layout;
    record->ExtendedData = {nullptr, nullptr};
    // Taken now because bytes moves forward during the copy; the closing assertion compares the
    // two.
    const uint8_t* byteAreaEnd = bytes + builder->PixelBytes;
    uint32_t index = 0;
    for (const builder_image* image = builder->FirstImage; image; image = image->Next, ++index)
    {
        texture_image& out = record->Images[index];
        out.MIPLevelCount = uint32_t(image->LevelCount);
        // The images share one array of level records. If the first image has 3 levels, its
        // records start at 0 and the second image's at 3.
        out.MIPLevels = image->LevelCount ? levels : nullptr;
        for (int32_t i = 0; i < image->LevelCount; ++i, ++levels)
        {
            const builder_level& level = image->Levels[i];
            *levels = {level.Stride, uint32_t(level.ByteCount), level.ByteCount ? bytes : nullptr};
            // Empty levels skip the copy, as their Bytes may be null after a failure, and their
            // record gets a null pointer too.
            if (level.ByteCount)
                std::memcpy(bytes, level.Bytes, level.ByteCount);
            bytes += level.ByteCount;
        }
    }
    TARVO_ASSERT(index == builder->ImageCount && bytes == byteAreaEnd);
    FreeTextureBuilder(builder);
    return record;
}
