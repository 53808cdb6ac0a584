#pragma once
// A decoder of Ravlo streams for tests and benchmarks only (the product has none): it mirrors
// the encoder's stream with the range decoder, its models and the raw bit words, checks that
// every plane's range-coded bytes and raw words are used up exactly, and rebuilds the image
// with the wavelet synthesis in double precision.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ravlo_decoded_band
{
    int32_t Width = 0, Height = 0, Step = 1;
    bool Flat = false; // coded as one value
    std::vector<int32_t> Samples; // as coded: detail bands divided by Step
};

struct ravlo_decoded_plane
{
    ravlo_decoded_band Bands[13];
    uint32_t RangeBytes = 0, BitBytes = 0;
    uint64_t RangeBytesRead = 0; // by the range decoder, after the plane's last symbol
    uint64_t BitWordsRead = 0;
    std::vector<uint8_t> ZeroRows; // per plane row, of the right half
};

struct ravlo_decoded
{
    std::string Problem; // empty when the stream decoded
    bool Raw = false;
    std::vector<uint8_t> RawPixels; // ByteOrderRGBA, for images stored as plain pixels
    int32_t W = 0, H = 0;
    uint32_t MemoryBytes = 0;
    uint64_t StreamBytes = 0; // the length the plane blocks give
    uint64_t LargestModelBytes = 0; // of the models this decoder made for any band
    // The same as the stream counts it: encoding-form models, 8 bytes more per magnitude model.
    uint64_t LargestCountedModelBytes = 0;
    std::vector<ravlo_decoded_plane> Planes;
};

ravlo_decoded RavloTestDecode(const uint8_t* stream, size_t size, int32_t width, int32_t height,
                              int32_t flags);

enum class ravlo_reconstruction
{
    TimesStep, // a detail sample x becomes x q
    BinCentre, // (|x| + 1/2) q with x's sign, 0 for 0
};

// ByteOrderRGBA pixels, width x height; alpha 255 without an alpha plane.
std::vector<uint8_t> RavloTestPixels(const ravlo_decoded& decoded, int32_t width, int32_t height,
                                     int32_t flags,
                                     ravlo_reconstruction reconstruction = ravlo_reconstruction::TimesStep);

// Over red, green and blue of two ByteOrderRGBA images; 99 for equal images.
double RavloPsnrRGB(const uint8_t* a, const uint8_t* b, size_t pixelCount);
