#pragma once
// Lays out TV2 files byte by byte for tests, benchmarks and fuzz seeds: sections given as
// their unpacked bytes with their fixups, written for any of the four platforms. The section
// bytes are taken as they are (the caller puts them in the platform's order); everything else
// is stored in the platform's byte order. A file can be damaged afterwards through its bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "rt/base/tarvo_crc32.h"
#include "rt/codec/tarvo_file_compressor.h"
#include "rt/tv2/tarvo_file_format.h"
#include "rt/io/tarvo_memory_file_writer.h"
#include "rt/base/tarvo_memory_operations.h"

struct TestSection
{
    std::vector<uint8_t> Bytes; // the unpacked section, a multiple of 4 bytes long
    uint32_t Split16 = 0;
    uint32_t Split8 = 0;
    uint32_t LoadAlignment = 4;
    uint32_t CompressionKind = SectionCompressionNone;
    std::vector<PointerFixup> PointerFixups;
    std::vector<SwapFixup> SwapFixups;
    // Stored bytes made elsewhere (a Quenzo0 stream, say), stored as they are with
    // CompressionKind; empty: the bytes are stored as CompressionKind says.
    std::vector<uint8_t> Stored;
};

struct TestFile
{
    uint32_t Platform = 0; // row of PlatformMagicTable
    uint32_t FormatRevision = FileFormatRevision;
    SectionReference RootType = {0, 0};
    SectionReference RootObject = {0, 0};
    uint32_t ContentTag = 0x80000037u;
    std::vector<TestSection> Sections;
};

class TestFileBytes
{
public:
    explicit TestFileBytes(bool bigEndian) : m_bigEndian(bigEndian) {}

    void Word(uint32_t value)
    {
        if (m_bigEndian)
            value = ReverseBytes32(value);
        for (int shift = 0; shift < 32; shift += 8)
            Bytes.push_back(uint8_t(value >> shift));
    }
    void Words(const void* words, uint32_t bytes)
    {
        for (uint32_t i = 0; i < bytes; i += 4)
        {
            uint32_t value;
            std::memcpy(&value, static_cast<const uint8_t*>(words) + i, 4);
            Word(value);
        }
    }
    void Raw(const std::vector<uint8_t>& bytes) { Bytes.insert(Bytes.end(), bytes.begin(), bytes.end()); }
    void PadTo(uint32_t alignment)
    {
        while (Bytes.size() % alignment != 0)
            Bytes.push_back(0);
    }
    void PutWord(size_t at, uint32_t value)
    {
        if (m_bigEndian)
            value = ReverseBytes32(value);
        std::memcpy(Bytes.data() + at, &value, 4);
    }

    std::vector<uint8_t> Bytes;

private:
    bool m_bigEndian;
};

// The stored form of one section: plain, or Quenzo1 with its stream headers in the file's
// byte order. *kind becomes the kind it was stored with (a section that does not shrink is
// stored plain).
inline std::vector<uint8_t> StoreTestSection(const TestSection& section, bool bigEndian, uint32_t* kind)
{
    *kind = SectionCompressionNone;
    if (!section.Stored.empty())
    {
        *kind = section.CompressionKind;
        std::vector<uint8_t> stored = section.Stored;
        stored.resize(AlignUp(stored.size(), 4), 0);
        return stored;
    }
    if (section.CompressionKind == SectionCompressionNone || section.Bytes.empty())
        return section.Bytes;
    FileWriter* writer = NewMemoryFileWriter(65536);
    SectionCompressor* compressor = BeginSectionCompression(uint32_t(section.Bytes.size()), 3,
                                                            section.CompressionKind, bigEndian, writer);
    const uint8_t* bytes = section.Bytes.data();
    uint32_t size = uint32_t(section.Bytes.size());
    CompressSectionFromMemory(compressor, section.Split16, bytes);
    CompressSectionFromMemory(compressor, section.Split8 - section.Split16, bytes + section.Split16);
    CompressSectionFromMemory(compressor, size - section.Split8, bytes + section.Split8);
    uint32_t storedSize = 0;
    EndSectionCompression(compressor, &storedSize, kind);
    uint8_t* buffer = nullptr;
    uint32_t taken = 0;
    TakeMemoryWriterBuffer(writer, &buffer, &taken);
    writer->Close(writer);
    std::vector<uint8_t> stored(buffer, buffer + taken);
    FreeTakenWriterBuffer(buffer);
    while (stored.size() % 4 != 0)
        stored.push_back(0);
    return stored;
}

inline std::vector<uint8_t> WriteTestFile(const TestFile& file)
{
    bool bigEndian = !PlatformMagicTable[file.Platform].LittleEndian;
    uint32_t count = uint32_t(file.Sections.size());
    std::vector<std::vector<uint8_t>> stored;
    std::vector<uint32_t> kinds(count);
    for (uint32_t i = 0; i < count; ++i)
        stored.push_back(StoreTestSection(file.Sections[i], bigEndian, &kinds[i]));

    std::vector<SectionHeader> table(count);
    uint64_t pos = AlignUp(SectionTableFileOffset + SectionHeaderBytes * count, 4);
    for (uint32_t i = 0; i < count; ++i)
    {
        const TestSection& section = file.Sections[i];
        SectionHeader& header = table[i];
        header = SectionHeader{};
        header.CompressionKind = kinds[i];
        header.StoredOffset = uint32_t(pos);
        header.StoredSize = uint32_t(stored[i].size());
        header.UnpackedSize = uint32_t(section.Bytes.size());
        header.LoadAlignment = section.LoadAlignment;
        header.Split16 = section.Split16;
        header.Split8 = section.Split8;
        pos = AlignUp(pos + header.StoredSize, 4);
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        table[i].PointerFixupsOffset = uint32_t(pos);
        table[i].PointerFixupsCount = uint32_t(file.Sections[i].PointerFixups.size());
        pos += PointerFixupBytes * table[i].PointerFixupsCount;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        table[i].SwapFixupsOffset = uint32_t(pos);
        table[i].SwapFixupsCount = uint32_t(file.Sections[i].SwapFixups.size());
        pos += SwapFixupBytes * table[i].SwapFixupsCount;
    }

    TestFileBytes out(bigEndian);
    out.Words(PlatformMagicTable[file.Platform].Words, 16);
    out.Word(SectionTableFileOffset + SectionHeaderBytes * count);
    out.Words(std::vector<uint32_t>(3, 0).data(), 12);
    FileHeader header = {};
    header.FormatRevision = file.FormatRevision;
    header.FileSize = uint32_t(pos);
    header.SectionTableOffset = FileHeaderBytes;
    header.SectionCount = count;
    header.RootTypeRef = file.RootType;
    header.RootObjectRef = file.RootObject;
    header.ContentTag = file.ContentTag;
    out.Words(&header, FileHeaderBytes);
    for (const SectionHeader& section : table)
        out.Words(&section, SectionHeaderBytes);
    for (uint32_t i = 0; i < count; ++i)
    {
        out.PadTo(4);
        out.Raw(stored[i]);
    }
    out.PadTo(4);
    for (const TestSection& section : file.Sections)
        out.Words(section.PointerFixups.data(), uint32_t(section.PointerFixups.size() * PointerFixupBytes));
    for (const TestSection& section : file.Sections)
        out.Words(section.SwapFixups.data(), uint32_t(section.SwapFixups.size() * SwapFixupBytes));
    uint32_t checksum = Crc32Of(uint32_t(out.Bytes.size() - SectionTableFileOffset),
                                out.Bytes.data() + SectionTableFileOffset);
    out.PutWord(FileSignatureBytes + 8, checksum);
    return out.Bytes;
}
