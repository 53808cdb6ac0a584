#pragma once
// Data sets for the compression tests, benchmarks and fuzz seeds: data shaped like the
// sections the exporter writes, and edge inputs. All deterministic.
#include <cstdint>
#include <string>
#include <vector>

namespace compression_test {

using Bytes = std::vector<uint8_t>;

// An unpacked section: its 32-bit part ends at Split16, its 16-bit part at Split8.
struct Section
{
    std::vector<uint8_t> Bytes;
    uint32_t Split16;
    uint32_t Split8;
};

struct DataSet
{
    std::string Name;
    Bytes Data;
};

Bytes RandomBytes(uint32_t size, uint32_t seed);
Bytes FloatVertices(uint32_t vertexCount); // positions, normals, uvs of a smooth surface
Bytes IndexList16(uint32_t triangleCount);
Bytes IndexList32(uint32_t triangleCount);
Bytes QuantisedCurves(uint32_t size); // 8-bit curve controls of slow motion
Bytes S3tcBlocks(uint32_t blockCount);
Bytes StringsAndTypes(uint32_t size); // names and type-definition records
Bytes ShortRepeats(uint32_t size); // a 4-byte value recurring often, matches short
// The TV2-like sets above at about size bytes each.
std::vector<DataSet> SectionLikeSets(uint32_t size);

} // namespace compression_test
