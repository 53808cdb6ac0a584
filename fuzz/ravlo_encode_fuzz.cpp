// The Ravlo encoder on any image up to 80 x 80, any flags and ratios 1 to 64: the stream fits
// the bound the texture builder reserves, and the tests' decoder reads it back exactly (every
// plane's range-coded bytes and raw words used up, enough memory told for its models).
//
// Input: width - 1 and height - 1 (each modulo 80), the flags, the ratio - 1 (modulo 64), then
// RGBA pixels, repeated to fill the image.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "rt/image/tarvo_ravlo.h"
#include "tests/rt/image/ravlo_test_decoder.h"

namespace {

void Check(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "ravlo_encode_fuzz: %s\n", what);
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    int32_t width = data[0] % 80 + 1, height = data[1] % 80 + 1, flags = data[2] & 7,
            ratio = data[3] % 64 + 1;
    data += 4;
    size -= 4;
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = data[i % size];
    uint64_t bound = RavloEncodedSizeBound(width, height, flags, ratio);
    std::vector<uint8_t> stream(bound);
    ravlo_failure failure = RavloSucceeded;
    uint64_t bytes = RavloEncodeRGBA(width, height, width * 4, pixels.data(), flags, ratio, stream.data(),
                                     bound, &failure);
    Check(failure == RavloSucceeded && bytes != 0 && bytes <= bound, "the stream does not fit its bound");
    ravlo_decoded decoded = RavloTestDecode(stream.data(), size_t(bytes), width, height, flags);
    if (!decoded.Problem.empty())
        std::fprintf(stderr, "ravlo_encode_fuzz: %s\n", decoded.Problem.c_str());
    Check(decoded.Problem.empty(), "the stream does not decode");
    if (decoded.Raw)
        return 0;
    for (const ravlo_decoded_plane& plane : decoded.Planes)
    {
        Check(plane.RangeBytesRead <= plane.RangeBytes, "the range decoder read past its bytes");
        Check(plane.RangeBytes <= ((plane.RangeBytesRead + 2 + 3) & ~uint64_t{3}),
              "range-coded bytes left over");
        Check(plane.BitWordsRead * 4 == plane.BitBytes, "raw words left over");
    }
    uint64_t planeBytes = 2 * uint64_t(decoded.W) * uint64_t(decoded.H);
    uint64_t models = decoded.LargestCountedModelBytes;
    Check(decoded.MemoryBytes >= (planeBytes > models ? planeBytes : models) + uint64_t(decoded.H),
          "MemoryBytes does not cover the models");
    return 0;
}
