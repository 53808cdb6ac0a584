#pragma once
// How the bits of one pixel hold its components: the layout of a raw texture's stored pixels,
// of the pixels an S3TC or wavelet texture decodes to, and of the images the exporter reads and
// writes. It is also a file record (a texture's Layout).

#include <cstdint>

#include "rt/tv2/tarvo_type_system.h"

// Components, in the order of the arrays below.
enum : int32_t
{
    PixelComponentRed = 0,
    PixelComponentGreen = 1,
    PixelComponentBlue = 2,
    PixelComponentAlpha = 3,
    PixelComponentCount = 4,
};

#pragma pack(push, 4)
// A pixel's BytesPerPixel bytes (1 to 4) are read as one little-endian number; component k
// occupies BitsForComponent[k] bits from bit ShiftForComponent[k] up. Width 0: no component.
struct pixel_layout
{
    int32_t BytesPerPixel;
    int32_t ShiftForComponent[PixelComponentCount];
    int32_t BitsForComponent[PixelComponentCount];
};
#pragma pack(pop)

extern const TypeDefinition PixelLayoutType[];

// The named layouts list their components from the lowest bits up. ByteOrderRGBA is the form
// of every image the tool interface hands out and the texture builder and image writers take.
extern const pixel_layout PixelLayoutRGB555;
extern const pixel_layout PixelLayoutRGB565;
extern const pixel_layout PixelLayoutRGBA5551;
extern const pixel_layout PixelLayoutRGBA4444;
extern const pixel_layout ByteOrderRGB;
extern const pixel_layout ByteOrderRGBA;
extern const pixel_layout PixelLayoutBGR565;
extern const pixel_layout PixelLayoutBGRA5551;
extern const pixel_layout PixelLayoutBGRA4444;
extern const pixel_layout ByteOrderBGR;
extern const pixel_layout ByteOrderBGRA;

// Whether every field can be read and written without shifting past a 32-bit word: 1 to 4
// bytes, and each present component inside 32 bits.
bool PixelLayoutIsValid(const pixel_layout* layout);
