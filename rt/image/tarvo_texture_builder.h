#pragma once
// Builds a texture record from 8:8:8:8 source images: each MIP level is resampled from the
// source with the cubic filter, encoded (raw pixels, S3TC blocks, a Ravlo wavelet stream, or
// YCoCg in DXT5 blocks) and at the end the record, its images, level records and bytes are
// laid out as one block in the caller's memory. The same images always give the same bytes.

#include <cstdint>

#include "rt/image/tarvo_pixel_layout.h"
#include "rt/image/tarvo_texture.h"

struct texture_builder;

// Each gives null when the builder cannot be allocated, and for a side below 1 (logged).
// Raw: stored rows are padded with zeros to a multiple of rowAlignment bytes.
texture_builder* NewRawTextureBuilder(int32_t width, int32_t height, const pixel_layout* layout,
                                      int32_t rowAlignment);
texture_builder* NewS3TCTextureBuilder(int32_t width, int32_t height, int32_t format);
// DXT3 or DXT5, chosen on the first level added and kept for every later level and image.
texture_builder* NewAutoAlphaS3TCTextureBuilder(int32_t width, int32_t height);
texture_builder* NewYCoCgTextureBuilder(int32_t width, int32_t height);
// A Ravlo stream per level at 1 to ratio (RavloEncodeRGBA). Flags without RavloTextureFlag are
// reported (the parameter check) and given it.
texture_builder* NewRavloTextureBuilder(int32_t width, int32_t height, int32_t ratio, int32_t flags);

// Adds one image of levelCount levels from ByteOrderRGBA pixels of any size (stride negative
// for bottom-up rows). False when the image could not be allocated ("Out of memory in texture
// image builder"; nothing added), a level's resampled source or a Ravlo stream's memory could
// not be made (the same message), or a Ravlo stream did not fit its bound (an error of its
// own); that level and the later ones are then left empty.
bool TextureBuilderAddImage(texture_builder* builder, int32_t width, int32_t height, int32_t stride,
                            int32_t levelCount, const void* pixels);

// The bytes the finished texture needs; 0, with the parameter check, when that passes 2^31 - 1.
uint32_t TextureBuilderResultSize(const texture_builder* builder);
// Writes the texture into memory of at least TextureBuilderResultSize bytes, 4-aligned, and
// frees the builder. With null memory nothing is written, the builder is still freed, and the
// result is null.
texture* TextureBuilderFinishInPlace(texture_builder* builder, void* memory);
