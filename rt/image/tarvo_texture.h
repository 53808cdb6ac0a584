#pragma once
// A texture in a file: its size, its encoding, the layout of its decoded pixels and its
// images, each a chain of MIP levels of encoded bytes, largest first. Also the size rules:
// the bytes of one image per encoding and the fitting of sides to powers of two.

#include <cstdint>

#include "rt/image/tarvo_pixel_layout.h"
#include "rt/tv2/tarvo_type_system.h"

enum : int32_t
{
    TextureTypeColorMap = 0, // the only type the texture builder makes
    TextureTypeCubeMap = 1,
};

enum : int32_t
{
    TextureEncodingUserDefined = 0,
    TextureEncodingRaw = 1,
    TextureEncodingS3TC = 2,
    TextureEncodingRavlo = 3,
    TextureEncodingYCoCg = 4, // luma in a DXT5 block's alpha, chroma in its colours
};

#pragma pack(push, 4)
// Stride: raw: the stored row's bytes; S3TC and YCoCg: a row of blocks' bytes divided by 4;
// Ravlo: 0.
struct texture_mip_level
{
    int32_t Stride;
    uint32_t PixelByteCount;
    uint8_t* PixelBytes;
};

struct texture_image
{
    uint32_t MIPLevelCount;
    texture_mip_level* MIPLevels;
};

struct texture
{
    const char* FromFileName; // set by whoever made the texture from a file
    int32_t TextureType;
    int32_t Width; // of image 0's first level
    int32_t Height;
    int32_t Encoding;
    int32_t SubFormat; // S3TC: the S3TC format; Ravlo: the codec flags; else 0
    pixel_layout Layout; // raw: the stored pixels; S3TC, Ravlo: the decoded ones
    uint32_t ImageCount;
    texture_image* Images;
    VariantReference ExtendedData;
};
#pragma pack(pop)

extern const TypeDefinition TextureMIPLevelType[];
extern const TypeDefinition TextureImageType[];
extern const TypeDefinition TextureType[];

// "Color map", "Cube map"; null for other values.
const char* TextureTypeLabel(int32_t textureType);
// "User-defined texture format" and the others; null for YCoCg and values that are no encoding.
const char* TextureEncodingLabel(int32_t encoding);

uint64_t RawImageBytes(uint64_t rowBytes, int32_t height);
// Whole blocks: 8 bytes per 4 x 4 pixels for formats 0 and 1, 16 for formats 2 and 3. Any
// other format logs "Unrecognized S3TC texture format (%d)" and gives 0.
uint64_t S3TCImageBytes(int32_t format, int32_t width, int32_t height);
uint64_t YCoCgImageBytes(int32_t width, int32_t height);

enum : uint32_t
{
    FitWidthToPowerOfTwo = 1,
    FitHeightToPowerOfTwo = 2,
};
// Flagged sides go to the nearer power of two (a tie to the larger); then each is clamped to
// at least the minimum and at most the maximum, the maximum winning.
void FitTextureDimensions(int32_t minimumWidth, int32_t minimumHeight, int32_t maximumWidth,
                          int32_t maximumHeight, uint32_t flags, int32_t* width, int32_t* height);
