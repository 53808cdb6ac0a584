#pragma once
// How a texture's settings turn a source image into a texture builder: the flips, the fitted
// size, the MIP levels, and the encoding that the format option of the image's kind names.

#include <cstdint>

struct settings_item;
struct texture_builder;

// An image of 8:8:8:8 pixels, red first, top row first.
struct texture_source
{
    int32_t Width;
    int32_t Height;
    int32_t Stride;
    const uint8_t* Pixels;
    bool HasAlpha;
    bool Bump; // a normal or bump map
    uint32_t SourceFormat; // the format option that "Determine from Source" stands for
};

// The source's size fitted to the item's maximum sides and powers of two.
void FitTextureSize(const settings_item* item, int32_t* width, int32_t* height);
// 1 without MIP maps; else one level per halving of both sides until one reaches 0, or both
// with the full series.
int32_t TextureMipLevelCount(const settings_item* item, int32_t width, int32_t height);
// The format option for the source, with the combobox of its kind (whose selected option
// holds the format's own settings); "Determine from Source" is replaced by the source's.
uint32_t TextureFormatOption(const settings_item* item, const texture_source* source, uint32_t* combobox);
// A builder of the fitted size for the format; null for an option no format answers to
// (warned, with the texture's name) or when the builder cannot be allocated.
texture_builder* NewTextureBuilderForFormat(const settings_item* item, uint32_t combobox, uint32_t option,
                                            int32_t width, int32_t height, const char* name);
// Flipped as the item asks, fitted, with its MIP levels: a builder holding the image, or null
// as NewTextureBuilderForFormat.
texture_builder* BuildTextureFromSource(const settings_item* item, const texture_source* source,
                                        const char* name);
