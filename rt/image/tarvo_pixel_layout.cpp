/*
 * Defines the named pixel layouts, the type description of their record, and the check that
 * RepackPixels runs on both layouts before it derives any shift from them.
 */
#include "rt/image/tarvo_pixel_layout.h"

// Mirrors pixel_layout field by field, array lengths included, so a change to the struct has to be
// made here too.
constinit const TypeDefinition PixelLayoutType[] = {
    Member(Int32Member, "BytesPerPixel"),
    Member(Int32Member, "ShiftForComponent", nullptr, PixelComponentCount),
    Member(Int32Member, "BitsForComponent", nullptr, PixelComponentCount),
    EndOfMembers(),
};

// Shifts and widths in the order red, green, blue, alpha.
constinit const pixel_layout PixelLayoutRGB555 = {2, {0, 5, 10, 0}, {5, 5, 5, 0}};
constinit const pixel_layout PixelLayoutRGB565 = {2, {0, 5, 11, 0}, {5, 6, 5, 0}};
constinit const pixel_layout PixelLayoutRGBA5551 = {2, {0, 5, 10, 15}, {5, 5, 5, 1}};
constinit const pixel_layout PixelLayoutRGBA4444 = {2, {0, 4, 8, 12}, {4, 4, 4, 4}};
constinit const pixel_layout ByteOrderRGB = {3, {0, 8, 16, 0}, {8, 8, 8, 0}};
constinit const pixel_layout ByteOrderRGBA = {4, {0, 8, 16, 24}, {8, 8, 8, 8}};
// Red fills bits 11 to 15, so pure red reads as 0xF800 and lies in memory as the bytes 00 F8.
constinit const pixel_layout PixelLayoutBGR565 = {2, {11, 5, 0, 0}, {5, 6, 5, 0}};
constinit const pixel_layout PixelLayoutBGRA5551 = {2, {10, 5, 0, 15}, {5, 5, 5, 1}};
constinit const pixel_layout PixelLayoutBGRA4444 = {2, {8, 4, 0, 12}, {4, 4, 4, 4}};
constinit const pixel_layout ByteOrderBGR = {3, {16, 8, 0, 0}, {8, 8, 8, 0}};
constinit const pixel_layout ByteOrderBGRA = {4, {16, 8, 0, 24}, {8, 8, 8, 8}};

bool PixelLayoutIsValid(const pixel_layout* layout)
{
    if (!layout || layout->BytesPerPixel < 1 || layout->BytesPerPixel > 4)
        return false;
    for (int32_t k = 0; k < PixelComponentCount; ++k)
    {
        int32_t shift = layout->ShiftForComponent[k];
        int32_t width = layout->BitsForComponent[k];
        if (width < 0 || width > 32)
            return false;
        // Width is already known to be 0 to 32, so 32 - width cannot overflow, as shift + width
        // could for a huge shift. A width of 8 allows shifts 0 to 24; an absent component's shift
        // is ignored.
        if (width > 0 && (shift < 0 || shift > 32 - width))
            return false;
    }
    return true;
}
