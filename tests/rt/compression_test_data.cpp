/*
 * Builds deterministic byte buffers that imitate different kinds of binary data, for use as
 * compression input. Pseudo-random choices come from a small generator created afresh inside the
 * function that needs it, so no state is shared and calls can come in any order. Multi-byte values
 * go through one append helper, and a final function gathers six of the sets at roughly equal
 * size.
 */
#include "compression_test_data.h"

#include <cmath>
#include <cstring>

namespace compression_test {

namespace {

struct Random
{
    uint64_t State;
    uint32_t Next()
    {
        State = State * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of a power-of-two modulus generator repeat quickly, so only the top 31 bits
        // are returned.
        return static_cast<uint32_t>(State >> 33);
    }
};

// Copies the value's bytes in host order; T fixes the width written, hence the explicit casts at
// the integer calls.
template <typename T>
void Append(Bytes& bytes, T value)
{
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

} // namespace

Bytes RandomBytes(uint32_t size, uint32_t seed)
{
    Random random{seed * 2654435761ull + 1};
    Bytes bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<uint8_t>(random.Next() >> 7);
    return bytes;
}

Bytes FloatVertices(uint32_t vertexCount)
{
    Bytes bytes;
    // Rounding down and adding one makes side * side exceed vertexCount, keeping u and v below 1:
    // 100 vertices give side 11, and the last lands in row 9, column 0.
    uint32_t side = static_cast<uint32_t>(std::sqrt(static_cast<double>(vertexCount))) + 1;
    for (uint32_t k = 0; k < vertexCount; ++k)
    {
        float u = static_cast<float>(k % side) / side, v = static_cast<float>(k / side) / side;
        float x = std::cos(u * 6.2831853f) * (2 + std::cos(v * 6.2831853f));
        float y = std::sin(u * 6.2831853f) * (2 + std::cos(v * 6.2831853f));
        float z = std::sin(v * 6.2831853f);
        for (float value : {x, y, z, x * 0.3f, y * 0.3f, z, u, v})
            Append(bytes, value);
    }
    return bytes;
}

namespace {

template <typename Index>
Bytes GridIndices(uint32_t triangleCount)
{
    Bytes bytes;
    uint32_t width = 64;
    for (uint32_t t = 0; t < triangleCount / 2; ++t)
    {
        // A row of 64 vertices has 63 cells, so t = 63 starts row 1 with a = 64, b = 65, c = 128,
        // d = 129.
        uint32_t row = t / (width - 1), column = t % (width - 1);
        uint32_t a = row * width + column, b = a + 1, c = a + width, d = c + 1;
        for (uint32_t index : {a, c, b, b, c, d})
            Append(bytes, static_cast<Index>(index));
    }
    return bytes;
}

} // namespace

Bytes IndexList16(uint32_t triangleCount) { return GridIndices<uint16_t>(triangleCount); }
Bytes IndexList32(uint32_t triangleCount) { return GridIndices<uint32_t>(triangleCount); }

Bytes QuantisedCurves(uint32_t size)
{
    Random random{7};
    Bytes bytes;
    double phase = 0;
    while (bytes.size() < size)
    {
        phase += 0.05 + (random.Next() % 100) * 1e-4;
        for (uint32_t channel = 0; channel < 4 && bytes.size() < size; ++channel)
        {
            // The result stays within 8 to 248, so the cast to a byte cannot overflow.
            double value = std::sin(phase * (channel + 1)) * 120 + 128;
            bytes.push_back(static_cast<uint8_t>(value));
        }
    }
    return bytes;
}

Bytes S3tcBlocks(uint32_t blockCount)
{
    Random random{11};
    Bytes bytes;
    for (uint32_t k = 0; k < blockCount; ++k)
    {
        uint16_t base = static_cast<uint16_t>((k * 37) & 0xFFFF);
        // The two masks are complements, so the first colour is always the larger, which selects
        // S3TC's four-colour mode: k = 1 gives 0x8435 and 0x0025.
        Append(bytes, static_cast<uint16_t>(base | 0x8410));
        Append(bytes, static_cast<uint16_t>(base & 0x7BEF));
        // The mask leaves every 2-bit index at 0 or 1; every third block instead uses index 2
        // throughout.
        uint32_t indices = random.Next() & 0x55555555u;
        if (k % 3 == 0)
            indices = 0xAAAAAAAAu;
        Append(bytes, indices);
    }
    return bytes;
}

Bytes StringsAndTypes(uint32_t size)
{
    static const char* kWords[] = {
        "Position",   "Orientation",      "ScaleShear", "Bone",        "Mesh",
        "VertexData", "TriangleTopology", "Material",   "Texture",     "Skeleton",
        "Curve",      "TrackGroup",       "Name",       "ParentIndex", "Transform"};
    Random random{13};
    Bytes bytes;
    while (bytes.size() < size)
    {
        const char* word = kWords[random.Next() % 15];
        bytes.insert(bytes.end(), word, word + std::strlen(word));
        bytes.push_back(static_cast<uint8_t>('0' + random.Next() % 10));
        bytes.push_back(0);
        Append(bytes, static_cast<uint32_t>(random.Next() % 12)); // member kind
        Append(bytes, static_cast<uint32_t>(0)); // pointer slot
        Append(bytes, static_cast<uint32_t>(random.Next() % 4)); // array width
    }
    // The last record may overshoot, so it is cut to the exact size.
    bytes.resize(size);
    return bytes;
}

Bytes ShortRepeats(uint32_t size)
{
    Random random{17};
    Bytes bytes;
    while (bytes.size() < size)
    {
        Append(bytes, static_cast<uint32_t>(0x3F800000u)); // 1.0f, everywhere
        bytes.push_back(static_cast<uint8_t>(random.Next()));
    }
    bytes.resize(size);
    return bytes;
}

std::vector<DataSet> SectionLikeSets(uint32_t size)
{
    // Divisors are bytes per element, and rounding down can leave a set short: size 1000 gives 31
    // vertices, or 992 bytes.
    return {
        {"float vertices", FloatVertices(size / 32)}, {"16-bit indices", IndexList16(size / 6)},
        {"32-bit indices", IndexList32(size / 12)},   {"quantised curves", QuantisedCurves(size)},
        {"S3TC blocks", S3tcBlocks(size / 8)},        {"strings and types", StringsAndTypes(size)},
    };
}

} // namespace compression_test
