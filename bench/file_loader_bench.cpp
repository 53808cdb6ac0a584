// Loading and re-encoding files of 1 MiB to 256 MiB made of many small records with several
// pointer fixups each, against a plain memcpy of the same bytes. Time should grow linearly:
// the MB/s columns stay level as the size grows. The goal for the conversion is at least
// 300 MB/s at every size, printed last with the spread of its time per byte, for the whole
// re-encoding and for the conversion step alone, to 32-bit little endian (the default target
// of a 64-bit host) and to 32-bit big endian.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_timer.h"
#include "rt/base/tarvo_memory.h"
#include "rt/tv2/tarvo_platform_convert.h"
#include "rt/tv2/tarvo_type_system.h"
#include "tests/rt/tv2_loaded.h"
#include "tests/rt/tv2_test_file.h"

namespace {

constexpr uint32_t P = uint32_t(sizeof(void*));
constexpr uint32_t NameCount = 16;

// An item: three floats, an id, a name and a reference to the item before it.
constexpr uint32_t ItemBytes = 16 + 2 * P;
constexpr uint32_t ItemNameOffset = 16;
constexpr uint32_t ItemNextOffset = 16 + P;
constexpr uint32_t RecordBytes = uint32_t(sizeof(MemberDefinition));

void PutWord(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

struct TypeSection
{
    TestSection Section;
    uint32_t RootType;
    uint32_t ItemType;
    uint32_t ItemNames[NameCount];
};

// Member records of the root type {Items: pointer table of items} and of the item type,
// then every name, with the fixups of the records.
TypeSection BuildTypes()
{
    struct Record
    {
        MemberKind Kind;
        const char* Name;
        uint32_t Length;
        bool ToItem;
    };
    const Record records[] = {{ArrayOfReferencesMember, "Items", 0, true},
                              {EndMember, nullptr, 0, false},
                              {Real32Member, "P", 3, false},
                              {Int32Member, "Id", 0, false},
                              {StringMember, "Name", 0, false},
                              {ReferenceMember, "Next", 0, true},
                              {EndMember, nullptr, 0, false}};
    const uint32_t count = sizeof records / sizeof records[0];
    TypeSection types;
    types.RootType = 0;
    types.ItemType = 2 * RecordBytes;
    std::vector<uint8_t>& bytes = types.Section.Bytes;
    bytes.assign(count * RecordBytes, 0);
    std::vector<uint8_t> strings;
    for (uint32_t i = 0; i < count; ++i)
    {
        PutWord(bytes, i * RecordBytes, uint32_t(records[i].Kind));
        PutWord(bytes, i * RecordBytes + (P == 8 ? 20 : 12), records[i].Length);
    }
    types.Section.Split16 = types.Section.Split8 = uint32_t(bytes.size());
    auto addString = [&](const std::string& text) {
        uint32_t at = uint32_t(bytes.size());
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return at;
    };
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!records[i].Name)
            continue;
        types.Section.PointerFixups.push_back({i * RecordBytes + 4, 1, addString(records[i].Name)});
        if (records[i].ToItem)
            types.Section.PointerFixups.push_back({i * RecordBytes + 4 + P, 1, types.ItemType});
    }
    for (uint32_t i = 0; i < NameCount; ++i)
        types.ItemNames[i] = addString("item" + std::to_string(i));
    bytes.resize(AlignUp(bytes.size(), 4), 0);
    return types;
}

// A native file of about megabytes MiB.
std::vector<uint8_t> BuildFile(uint32_t megabytes)
{
    const uint32_t perItem = P + ItemBytes + 3 * PointerFixupBytes;
    const uint32_t items = uint32_t((uint64_t(megabytes) << 20) / perItem);
    TypeSection types = BuildTypes();
    TestSection objects;
    const uint32_t root = 0, table = uint32_t(AlignUp(4 + P, 4)), first = table + items * P;
    objects.Bytes.assign(first + uint64_t(items) * ItemBytes, 0);
    objects.Split16 = objects.Split8 = uint32_t(objects.Bytes.size());
    PutWord(objects.Bytes, root, items);
    objects.PointerFixups.reserve(size_t(items) * 3 + 1);
    objects.PointerFixups.push_back({root + 4, 0, table});
    for (uint32_t i = 0; i < items; ++i)
    {
        uint32_t item = first + i * ItemBytes;
        float position[3] = {float(i), 0.5f, -1.0f};
        std::memcpy(objects.Bytes.data() + item, position, 12);
        PutWord(objects.Bytes, item + 12, i);
        objects.PointerFixups.push_back({table + i * P, 0, item});
        objects.PointerFixups.push_back({item + ItemNameOffset, 1, types.ItemNames[i % NameCount]});
        if (i != 0)
            objects.PointerFixups.push_back({item + ItemNextOffset, 0, item - ItemBytes});
    }
    TestFile file;
    file.Platform = FindPlatform(P * 8, true);
    file.Sections.push_back(std::move(objects));
    file.Sections.push_back(std::move(types.Section));
    file.RootType = {1, types.RootType};
    file.RootObject = {0, root};
    return WriteTestFile(file);
}

double MegabytesPerSecond(size_t bytes, double seconds) { return double(bytes) / double(1 << 20) / seconds; }

// The conversion step alone, on a file loaded beforehand for every run: the re-encoding adds
// loading, packing and writing to it. Negative when the conversion fails.
double ConversionSeconds(const std::vector<uint8_t>& bytes, uint32_t platform, int runs)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i)
    {
        WholeFile file(bytes);
        bool ok = false;
        double seconds = BestSeconds(1, [&] {
            ok = file.File &&
                 ConvertLoadedFilePlatform(P * 8, true, PlatformMagicTable[platform].PointerBits,
                                           PlatformMagicTable[platform].LittleEndian, false, file.File,
                                           file.PointerFixups.data(), file.SwapFixups.data());
        });
        if (!ok)
            return -1;
        best = std::min(best, seconds);
    }
    return best;
}

// The whole re-encoding into memory, as the builder's atomic writing makes it: the written
// buffer is taken and freed, without the tests' copy of it. Negative when it fails.
double ReencodingSeconds(const std::vector<uint8_t>& bytes, uint32_t platform, int runs)
{
    bool ok = true;
    FileSignature target = PlatformFileSignature(platform);
    double seconds = BestSeconds(runs, [&] {
        FileReader* reader = NewMemoryFileReader(uint32_t(bytes.size()), bytes.data());
        FileWriter* writer = NewMemoryFileWriter(65536);
        ok = PlatformConvertReaderToWriter(reader, writer, &target, false, 4) && ok;
        reader->Close(reader);
        uint8_t* buffer = nullptr;
        uint32_t size = 0;
        ok = TakeMemoryWriterBuffer(writer, &buffer, &size) && size != 0 && ok;
        FreeTakenWriterBuffer(buffer);
        writer->Close(writer);
    });
    return ok ? seconds : -1;
}

// The targets timed: the default platform of a 64-bit host's exports, and the one that also
// reverses every word.
constexpr uint32_t Targets[] = {0, 1};
constexpr uint32_t TargetCount = sizeof Targets / sizeof Targets[0];

struct Slowest
{
    double Rate = 1e30; // MB/s
    double MostPerByte = 0, LeastPerByte = 1e30; // seconds
    void Add(size_t bytes, double seconds)
    {
        Rate = std::min(Rate, MegabytesPerSecond(bytes, seconds));
        MostPerByte = std::max(MostPerByte, seconds / double(bytes));
        LeastPerByte = std::min(LeastPerByte, seconds / double(bytes));
    }
};

} // namespace

// An argument gives the largest size to run, in MiB.
int main(int argc, char** argv)
{
    uint32_t largest = argc > 1 ? uint32_t(std::stoul(argv[1])) : 256;
    std::printf("Re-encoding (loading, conversion, packing, writing) and the conversion step alone, MB/s,\n"
                "for each target platform; memcpy and loading of the same bytes beside them.\n");
    std::printf("%6s %10s %10s %8s", "MiB", "fixups", "memcpy", "load");
    for (uint32_t platform : Targets)
        std::printf(" | %s: %8s %8s", PlatformMagicTable[platform].Name, "re-enc", "step");
    std::printf("\n");
    Slowest reencoding[TargetCount], step[TargetCount];
    for (uint32_t megabytes : {1u, 4u, 16u, 64u, 256u})
    {
        if (megabytes > largest)
            break;
        std::vector<uint8_t> bytes = BuildFile(megabytes);
        std::vector<uint8_t> copy(bytes.size());
        double copySeconds = BestSeconds(3, [&] {
            std::memcpy(copy.data(), bytes.data(), bytes.size());
            KeepResult(copy[bytes.size() / 2]);
        });
        uint32_t fixups = 0;
        int runs = megabytes >= 64 ? 1 : 3;
        double loadSeconds = BestSeconds(runs, [&] {
            WholeFile file(bytes);
            fixups = file.File ? file.Section(0).PointerFixupsCount + file.Section(1).PointerFixupsCount : 0;
        });
        std::printf("%6u %10u %10.0f %8.0f", megabytes, fixups, MegabytesPerSecond(bytes.size(), copySeconds),
                    MegabytesPerSecond(bytes.size(), loadSeconds));
        for (uint32_t t = 0; t < TargetCount; ++t)
        {
            double whole = ReencodingSeconds(bytes, Targets[t], runs);
            double alone = ConversionSeconds(bytes, Targets[t], runs);
            if (fixups == 0 || whole < 0 || alone < 0)
            {
                std::printf(" failed\n");
                return 1;
            }
            reencoding[t].Add(bytes.size(), whole);
            step[t].Add(bytes.size(), alone);
            std::printf(" | %*s %8.1f %8.1f", int(std::strlen(PlatformMagicTable[Targets[t]].Name)) - 6, "",
                        MegabytesPerSecond(bytes.size(), whole), MegabytesPerSecond(bytes.size(), alone));
        }
        std::printf("\n");
    }
    for (uint32_t t = 0; t < TargetCount; ++t)
    {
        const char* name = PlatformMagicTable[Targets[t]].Name;
        std::printf("%s: re-encoding slowest %.1f MB/s (%.2f of the 300 MB/s goal), slowest / fastest time "
                    "per byte %.2f\n",
                    name, reencoding[t].Rate, reencoding[t].Rate / 300.0,
                    reencoding[t].MostPerByte / reencoding[t].LeastPerByte);
        std::printf(
            "%s: conversion step alone slowest %.1f MB/s (%.2f of the goal), slowest / fastest %.2f\n", name,
            step[t].Rate, step[t].Rate / 300.0, step[t].MostPerByte / step[t].LeastPerByte);
    }
    return 0;
}
