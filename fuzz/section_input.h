#pragma once
// A fuzz input for a section decoder: a flags byte (bit 0: the other byte order), three
// 16-bit stream lengths, then the stored bytes. Outputs stay below 192 KiB so that every input
// decodes quickly.
#include <cstddef>
#include <cstdint>
#include <vector>

struct FuzzSection
{
    bool Reverse;
    uint32_t Ends[3];
    const uint8_t* Stored;
    uint32_t StoredSize;
};

inline bool ParseFuzzSection(const uint8_t* data, size_t size, FuzzSection* section)
{
    if (size < 7)
        return false;
    section->Reverse = (data[0] & 1) != 0;
    uint32_t end = 0;
    for (uint32_t k = 0; k < 3; ++k)
    {
        end += data[1 + 2 * k] | uint32_t{data[2 + 2 * k]} << 8;
        section->Ends[k] = end;
    }
    section->Stored = data + 7;
    section->StoredSize = static_cast<uint32_t>(size - 7);
    return true;
}

// Runs decode over a copy of the stored bytes in a buffer of exactly their size, so that any
// read past them is caught.
template <typename Decode>
void RunFuzzSection(const uint8_t* data, size_t size, Decode decode)
{
    FuzzSection section;
    if (!ParseFuzzSection(data, size, &section))
        return;
    std::vector<uint8_t> stored(section.Stored, section.Stored + section.StoredSize);
    std::vector<uint8_t> output(section.Ends[2]);
    decode(section.Reverse, section.StoredSize, stored.data(), section.Ends[0], section.Ends[1],
           section.Ends[2], output.data());
}
