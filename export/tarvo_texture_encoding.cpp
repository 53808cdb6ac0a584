/*
 * Builds a texture from a source image under the settings of one item. BuildTextureFromSource runs
 * the steps in order: it fits the size, counts MIP levels for that fitted size, picks the format
 * option with its combobox, creates the matching builder, and only then hands over the pixels,
 * flipped if asked. The constant tables tie format options to what each kind of builder needs. The
 * caller's source image is never changed, and a returned builder is the caller's to finish.
 */
#include "export/tarvo_texture_encoding.h"

#include "export/tarvo_settings_item.h"
#include "export/tarvo_settings_vocabulary.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/image/tarvo_pixel_layout.h"
#include "rt/image/tarvo_ravlo.h"
#include "rt/image/tarvo_s3tc.h"
#include "rt/image/tarvo_texture.h"
#include "rt/image/tarvo_texture_builder.h"

#include <cstring>

namespace {

enum : uint32_t
{
    ForceWidthPowerOfTwoSettingId = 12,
    MaximumWidthSettingId = 13,
    ForceHeightPowerOfTwoSettingId = 15,
    MaximumHeightSettingId = 16,
    GenerateMipMapsSettingId = 27,
    FullMipSeriesSettingId = 253,
    FlipVerticallySettingId = 233,
    FlipHorizontallySettingId = 234,
};

// Raw rows are stored in whole 4-byte words.
constexpr int32_t kRawRowAlignment = 4;

struct raw_format
{
    uint32_t Option;
    const pixel_layout* Layout;
};

// Two options share PixelLayoutRGB555, so a layout does not lead back to a single option.
const raw_format kRawFormats[] = {
    {RawRGB888OptionId, &ByteOrderRGB},          {RawRGBA8888OptionId, &ByteOrderRGBA},
    {RawRGB555OptionId, &PixelLayoutRGB555},     {RawRGB555AgainOptionId, &PixelLayoutRGB555},
    {RawRGB565OptionId, &PixelLayoutRGB565},     {RawRGBA5551OptionId, &PixelLayoutRGBA5551},
    {RawRGBA4444OptionId, &PixelLayoutRGBA4444}, {RawBGR565OptionId, &PixelLayoutBGR565},
    {RawBGRA5551OptionId, &PixelLayoutBGRA5551}, {RawBGRA4444OptionId, &PixelLayoutBGRA4444},
    {RawBGR888OptionId, &ByteOrderBGR},          {RawBGRA8888OptionId, &ByteOrderBGRA},
};

struct s3tc_format
{
    uint32_t Option;
    int32_t Format;
};

const s3tc_format kS3TCFormats[] = {
    {S3TCNoAlphaOptionId, S3TCFormatDXT1},
    {S3TCOneBitAlphaOptionId, S3TCFormatDXT1Alpha},
    {S3TCExplicitAlphaOptionId, S3TCFormatDXT3},
    {S3TCInterpolatedAlphaOptionId, S3TCFormatDXT5},
};

struct ravlo_format
{
    // Only the starting flags: NewRavloBuilder may add RavloNoColorTransform to them from the
    // item's settings.
    uint32_t Option;
    int32_t Flags;
};

// Every Ravlo texture carries the texture flag; the older options lack it in their stored
// form, and the builder would log its absence as a caller's fault.
const ravlo_format kRavloFormats[] = {
    {RavloOptionId, RavloTextureFlag},
    {RavloWithAlphaOptionId, RavloTextureFlag | RavloHasAlpha},
    {RavloOlderOptionId, RavloTextureFlag | RavloHasAlpha},
    {RavloWithAlphaOlderOptionId, RavloTextureFlag | RavloHasAlpha},
};

// Works for any table whose rows have an Option field; the array's length is deduced, so a new row
// needs no other change. The first match wins, and the pointer refers into the table itself, so
// nobody frees it.
template <typename Row, size_t N>
const Row* FindFormat(const Row (&rows)[N], uint32_t option)
{
    for (const Row& row : rows)
    {
        if (row.Option == option)
            return &row;
    }
    return nullptr;
}

texture_builder* NewRavloBuilder(const settings_item* item, uint32_t combobox, int32_t flags, int32_t width,
                                 int32_t height)
{
    // The YUV and compression settings are looked up through the combobox, so it has to be the one
    // that TextureFormatOption chose for this image.
    if (GetItemOptionSettingInt(item, combobox, RavloYuvSettingId) == 0)
        flags |= RavloNoColorTransform;
    const int32_t ratio = GetItemOptionSettingInt(item, combobox, RavloCompressionSettingId);
    return NewRavloTextureBuilder(width, height, ratio, flags);
}

void SwapPixels(uint8_t* a, uint8_t* b)
{
    // Copying through a buffer makes no demand on the alignment of either pixel. The two must be
    // different pixels, which the callers ensure by stopping at the middle.
    uint8_t held[4];
    std::memcpy(held, a, 4);
    std::memcpy(a, b, 4);
    std::memcpy(b, held, 4);
}

// A copy of the source's rows flipped as the item asks, or null when no flip is asked for.
// False when the copy cannot be had.
bool FlippedCopy(const settings_item* item, const texture_source* source, uint8_t** flipped)
{
    *flipped = nullptr;
    const bool vertical = GetItemSettingBool(item, FlipVerticallySettingId);
    const bool horizontal = GetItemSettingBool(item, FlipHorizontallySettingId);
    if (!vertical && !horizontal)
        return true;
    const size_t stride = size_t(source->Stride);
    // Both factors are widened before the product: a stride of 65536 with 32768 rows is 2147483648
    // bytes, one more than int32_t can hold.
    const size_t bytes = stride * size_t(source->Height);
    uint8_t* copy = static_cast<uint8_t*>(TARVO_ALLOCATE(4, bytes, MemoryUsageWorking));
    if (!copy)
        return false;
    std::memcpy(copy, source->Pixels, bytes);
    const int32_t width = source->Width, height = source->Height;
    // Row r trades places with row height - 1 - r, up to the middle only, since going further
    // would swap the rows back. With 5 rows, 0 pairs with 4 and 1 with 3, while row 2 stays.
    for (int32_t r = 0; vertical && r < height / 2; ++r)
    {
        uint8_t* top = copy + size_t(r) * stride;
        uint8_t* bottom = copy + size_t(height - 1 - r) * stride;
        for (int32_t c = 0; c < width; ++c)
            SwapPixels(top + 4 * size_t(c), bottom + 4 * size_t(c));
    }
    // Runs on the result of the vertical pass, so both flips together turn the image by 180
    // degrees. The last column comes from the width, not the stride, so padding bytes at a row's
    // end stay where they are.
    for (int32_t r = 0; horizontal && r < height; ++r)
    {
        uint8_t* row = copy + size_t(r) * stride;
        for (int32_t c = 0; c < width / 2; ++c)
            SwapPixels(row + 4 * size_t(c), row + 4 * size_t(width - 1 - c));
    }
    *flipped = copy;
    // The copy now belongs to the caller, who has to free it.
    return true;
}

} // namespace

void FitTextureSize(const settings_item* item, int32_t* width, int32_t* height)
{
    // Each side has its own flag, so one can be forced to a power of two while the other is not.
    uint32_t flags = 0;
    if (GetItemSettingBool(item, ForceWidthPowerOfTwoSettingId))
        flags |= FitWidthToPowerOfTwo;
    if (GetItemSettingBool(item, ForceHeightPowerOfTwoSettingId))
        flags |= FitHeightToPowerOfTwo;
    FitTextureDimensions(1, 1, GetItemSettingInt(item, MaximumWidthSettingId),
                         GetItemSettingInt(item, MaximumHeightSettingId), flags, width, height);
}

int32_t TextureMipLevelCount(const settings_item* item, int32_t width, int32_t height)
{
    if (!GetItemSettingBool(item, GenerateMipMapsSettingId))
        return 1;
    const bool full = GetItemSettingBool(item, FullMipSeriesSettingId);
    int32_t levels = 0;
    // For 256 by 64 the short series ends after 4 by 1, giving 7 levels; the full series goes on
    // while the width lasts, through 2 and 1, giving 9. A size with both sides at 0 gives 0
    // levels.
    while (full ? (width > 0 || height > 0) : (width > 0 && height > 0))
    {
        ++levels;
        width >>= 1;
        height >>= 1;
    }
    return levels;
}

uint32_t TextureFormatOption(const settings_item* item, const texture_source* source, uint32_t* combobox)
{
    if (source->Bump)
        *combobox = source->HasAlpha ? BumpWithAlphaFormatSettingId : BumpFormatSettingId;
    else
        *combobox = source->HasAlpha ? AlphaFormatSettingId : NoAlphaFormatSettingId;
    // The combobox is filled in on every path, also when the source's own format replaces the
    // selection.
    const uint32_t option = GetItemComboboxSelection(item, *combobox);
    return option == FormatFromSourceOptionId ? source->SourceFormat : option;
}

texture_builder* NewTextureBuilderForFormat(const settings_item* item, uint32_t combobox, uint32_t option,
                                            int32_t width, int32_t height, const char* name)
{
    if (const raw_format* raw = FindFormat(kRawFormats, option))
        return NewRawTextureBuilder(width, height, raw->Layout, kRawRowAlignment);
    if (const s3tc_format* s3tc = FindFormat(kS3TCFormats, option))
        return NewS3TCTextureBuilder(width, height, s3tc->Format);
    if (const ravlo_format* ravlo = FindFormat(kRavloFormats, option))
        return NewRavloBuilder(item, combobox, ravlo->Flags, width, height);
    // This option names no fixed S3TC format, so it has no row in the table and gets a builder of
    // its own.
    if (option == S3TCAutoAlphaOptionId)
        return NewAutoAlphaS3TCTextureBuilder(width, height);
    if (option == YCoCgOptionId)
        return NewYCoCgTextureBuilder(width, height);
    // Reached only when no format matched; a null from one of the builder functions above is
    // returned without this warning.
    TARVO_LOG_WARNING(LogCategoryExporter, "Unrecognized image format identifier for texture %s", name);
    return nullptr;
}

texture_builder* BuildTextureFromSource(const settings_item* item, const texture_source* source,
                                        const char* name)
{
    // Local copies, because the fitted size must not replace the source's own, which is still
    // needed to describe the pixels below.
    int32_t width = source->Width, height = source->Height;
    FitTextureSize(item, &width, &height);
    // Counted from the fitted size: a 1024 by 1024 source fitted to 256 by 256 gets 9 levels, not
    // 11.
    const int32_t levels = TextureMipLevelCount(item, width, height);
    uint32_t combobox = 0;
    const uint32_t option = TextureFormatOption(item, source, &combobox);
    texture_builder* builder = NewTextureBuilderForFormat(item, combobox, option, width, height, name);
    if (!builder)
        return nullptr;
    uint8_t* flipped = nullptr;
    if (!FlippedCopy(item, source, &flipped))
    {
        // Unflipped pixels would be a wrong texture: none is better.
        TARVO_LOG_WARNING(LogCategoryExporter, "Texture %s stored by reference only", name);
        // The builder already exists at this point, so it is finished without memory for a result
        // instead of simply being dropped.
        TextureBuilderFinishInPlace(builder, nullptr);
        return nullptr;
    }
    // The pixels are described by the source's size and stride, while the builder was created with
    // the fitted size.
    TextureBuilderAddImage(builder, source->Width, source->Height, source->Stride, levels,
                           flipped ? flipped : source->Pixels);
    // The flipped copy goes away while the builder lives on, so the builder must not need these
    // pixels after the call above.
    TARVO_DEALLOCATE(flipped);
    return builder;
}
