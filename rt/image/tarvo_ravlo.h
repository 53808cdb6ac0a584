#pragma once
// The wavelet image encoder of Ravlo textures: a reversible colour transform (or plain
// scaling) into 16-bit planes, four levels of the CDF 9/7 wavelet per plane, per-band steps
// that a rate controller chooses against a byte target, and range-coded bands beside a stream
// of raw bits. Images of 256 pixels or fewer are stored as plain pixels. The stream carries
// neither size nor flags: the texture record holds them.
//
// Stream: u32 MemoryBytes (what a decoder needs for its models or one plane of 16-bit
// samples, plus one byte per row), then per plane u32 RangeBytes, u32 BitBytes, the
// range-coded bytes (zero-padded to RangeBytes) and the raw bit words (little-endian, filled
// from the lowest bit up). Every field is little-endian.

#include <cstdint>

#include "rt/image/tarvo_pixel_layout.h"

enum : int32_t
{
    RavloHasAlpha = 1, // four planes instead of three
    RavloNoColorTransform = 2, // planes are the channels times 4
    RavloTextureFlag = 4, // carried by every texture's codec flags; the stream ignores it
};

// Why an encoding wrote nothing.
enum ravlo_failure : int32_t
{
    RavloSucceeded = 0,
    RavloOutOfMemory = 1, // work or plane memory could not be allocated
    RavloOutputFull = 2, // the stream did not fit the output's capacity
    RavloBadArguments = 3, // a side below 1 or no pixels (the parameter check is logged)
};

// Encodes ByteOrderRGBA pixels (stride negative for bottom-up rows: pass the last row) into at
// most capacity bytes of output. The bytes written, or 0 with *failure (may be null) telling
// why; a stream is never cut short. The same pixels always give the same bytes.
uint64_t RavloEncodeRGBA(int32_t width, int32_t height, int32_t stride, const void* pixels, int32_t flags,
                         int32_t ratio, void* output, uint64_t capacity, ravlo_failure* failure);
// The bytes RavloEncodeRGBA may need: plain pixels for 256 pixels or fewer, else
// RavloCompressBound of the padded sides.
uint64_t RavloEncodedSizeBound(int32_t width, int32_t height, int32_t flags, int32_t ratio);

// Codes planeCount planes of W x H samples (multiples of 16), which it transforms in place,
// aiming at targetBytes. Work memory of RavloWorkSize bytes (8-aligned) is used when given;
// otherwise the call allocates its own. The bytes written, or 0 with *failure.
uint64_t RavloCompress(void* output, uint64_t capacity, uint64_t targetBytes, int16_t* const* planes,
                       const double* weights, int32_t planeCount, int32_t W, int32_t H, void* work,
                       uint64_t workSize, ravlo_failure* failure);
uint64_t RavloCompressBound(int32_t W, int32_t H, int32_t planeCount, uint64_t targetBytes);
uint64_t RavloWorkSize(int32_t W, int32_t H);
// Rounds each side up to a multiple of 16.
void RavloPadDimensions(int32_t* width, int32_t* height);
// ByteOrderRGBA with alpha, ByteOrderRGB without.
const pixel_layout* RavloDecodedLayout(bool hasAlpha);
