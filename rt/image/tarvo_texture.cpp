/*
 * Describes a texture's nested records to the type system and works out storage sizes and fitted
 * sides. The three type tables build on each other: a texture holds images, an image holds MIP
 * levels, and a level holds bytes. The size functions work from their arguments alone, with YCoCg
 * going through the S3TC rule. Fitting rounds in 64 bits first and clamps back to 32 bits last.
 */
#include "rt/image/tarvo_texture.h"

#include "rt/base/tarvo_log.h"
#include "rt/image/tarvo_s3tc.h"
#include "rt/tv2/tarvo_basic_types.h"

// Entries follow the field order of texture_mip_level; the one array entry covers both
// PixelByteCount and PixelBytes.
constinit const TypeDefinition TextureMIPLevelType[] = {
    Member(Int32Member, "Stride"),
    Member(ReferenceToArrayMember, "PixelBytes", UInt8Type),
    EndOfMembers(),
};

constinit const TypeDefinition TextureImageType[] = {
    Member(ReferenceToArrayMember, "MIPLevels", TextureMIPLevelType),
    EndOfMembers(),
};

constinit const TypeDefinition TextureType[] = {
    Member(StringMember, "FromFileName"),
    Member(Int32Member, "TextureType"),
    Member(Int32Member, "Width"),
    Member(Int32Member, "Height"),
    Member(Int32Member, "Encoding"),
    Member(Int32Member, "SubFormat"),
    Member(InlineMember, "Layout", PixelLayoutType),
    Member(ReferenceToArrayMember, "Images", TextureImageType),
    Member(VariantReferenceMember, "ExtendedData"),
    EndOfMembers(),
};

const char* TextureTypeLabel(int32_t textureType)
{
    if (textureType == TextureTypeColorMap)
        return "Color map";
    if (textureType == TextureTypeCubeMap)
        return "Cube map";
    return nullptr;
}

const char* TextureEncodingLabel(int32_t encoding)
{
    switch (encoding)
    {
    case TextureEncodingUserDefined:
        return "User-defined texture format";
    case TextureEncodingRaw:
        return "Raw texture format";
    case TextureEncodingS3TC:
        return "S3TC format";
    case TextureEncodingRavlo:
        return "Ravlo texture format";
    default:
        return nullptr;
    }
}

uint64_t RawImageBytes(uint64_t rowBytes, int32_t height)
{
    // Without the test, a negative height would convert to a huge unsigned count.
    return height > 0 ? rowBytes * uint64_t(height) : 0;
}

uint64_t S3TCImageBytes(int32_t format, int32_t width, int32_t height)
{
    // A 5 x 3 image pads to 8 x 4, so 32 pixels: 16 bytes as DXT1, 32 as DXT5.
    uint64_t pixels = uint64_t(S3TCPaddedSide(width)) * uint64_t(S3TCPaddedSide(height));
    if (format == S3TCFormatDXT1 || format == S3TCFormatDXT1Alpha)
        return pixels / 2;
    if (format == S3TCFormatDXT3 || format == S3TCFormatDXT5)
        return pixels;
    // S3TCFormatAutoAlpha also ends here, so pass the format the encoder kept.
    TARVO_LOG_ERROR(LogCategoryTextures, "Unrecognized S3TC texture format (%d)", format);
    return 0;
}

uint64_t YCoCgImageBytes(int32_t width, int32_t height)
{
    return S3TCImageBytes(S3TCFormatDXT5, width, height);
}

namespace {

int64_t NearerPowerOfTwo(int64_t side)
{
    // p becomes the largest power not above side, or 1 for sides below 1. Side 5 gives 4; side 6
    // is a tie and gives 8.
    int64_t p = 1;
    while (p * 2 <= side)
        p *= 2;
    return side - p < 2 * p - side ? p : 2 * p;
}

int32_t Clamped(int64_t side, int32_t minimum, int32_t maximum)
{
    if (side < minimum)
        side = minimum;
    if (side > maximum)
        side = maximum;
    return int32_t(side);
}

} // namespace

void FitTextureDimensions(int32_t minimumWidth, int32_t minimumHeight, int32_t maximumWidth,
                          int32_t maximumHeight, uint32_t flags, int32_t* width, int32_t* height)
{
    // Rounding 2147483647 up gives 2147483648, which only the wider type holds.
    int64_t w = *width, h = *height;
    if (flags & FitWidthToPowerOfTwo)
        w = NearerPowerOfTwo(w);
    // Clamping comes after rounding, so a limit can undo the power of two: 120 becomes 128, then
    // 100 under a maximum of 100.
    if (flags & FitHeightToPowerOfTwo)
        h = NearerPowerOfTwo(h);
    *width = Clamped(w, minimumWidth, maximumWidth);
    *height = Clamped(h, minimumHeight, maximumHeight);
}
