// A whole file root written for each platform and read back value by value. With
// TARVO_WRITTEN_FILES_DIR set, the written files are also left there for the independent
// check of tests/scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "built_file.h"
#include "pinned_bytes.h"
#include "tv2_loaded.h"
#include "tv2_test_types.h"
#include "rt/tv2/tarvo_basic_types.h"
#include "rt/tv2/tarvo_data_tree_writer.h"
#include "rt/tv2/tarvo_file_builder.h"
#include "rt/io/tarvo_file_operations.h"
#include "rt/tv2/tarvo_file_reencode.h"
#include "rt/tv2/tarvo_file_root.h"
#include "rt/io/tarvo_memory_file_reader.h"
#include "rt/io/tarvo_memory_file_writer.h"
#include "rt/base/tarvo_string_table.h"
#include "rt/tv2/tarvo_typed_conversion.h"
#include "rt/tv2/tarvo_variant_builder.h"

namespace {
#pragma pack(push, 4)
struct point
{
    float X;
    uint16_t Tag;
    uint8_t Kind[2];
    const char* Label;
};
#pragma pack(pop)

const TypeDefinition PointType[] = {Member(Real32Member, "X"), Member(UInt16Member, "Tag"),
                                    Member(UInt8Member, "Kind", nullptr, 2), Member(StringMember, "Label"),
                                    EndOfMembers()};

// Members of packed records are read as values, never bound as references.
template <typename T>
T Value(T value)
{
    return value;
}

// The graph of one export: art-tool and exporter information that share extended data, a
// variant with numbers, strings, an array of mixed records and a reference into it, and two
// variants whose definitions are equal but lie at different addresses.
struct Scene
{
    StringTable* Strings = StringTableCreate();
    point Points[3] = {
        {1.5f, 7, {2, 0}, "first"}, {-2.0f, 65535, {255, 0}, "second"}, {0.25f, 1, {0, 0}, "first"}};
    std::vector<uint8_t> TypeMemory[3];
    std::vector<uint8_t> ObjectMemory[3];
    VariantReference Variants[3] = {};
    art_tool_info ArtTool = {};
    exporter_info Exporter = {};
    file_root Root = {};

    Scene()
    {
        for (int32_t i = 0; i < 3; ++i)
        {
            VariantBuilder* builder = VariantBuilderCreate(Strings);
            const float reals[3] = {0.5f, 1.0f, -8.0f};
            VariantBuilderAddInt32(builder, "Frame", 10 + i);
            VariantBuilderAddReal32Array(builder, "Scale", 3, reals);
            VariantBuilderAddString(builder, "Note", i == 0 ? "shared note" : "second note");
            if (i == 0)
            {
                VariantBuilderAddReferenceArray(builder, "Points", 3, PointType, Points);
                VariantBuilderAddReference(builder, "Favourite", PointType, &Points[0]);
            }
            TypeMemory[i].resize(VariantBuilderTypeSize(builder));
            ObjectMemory[i].resize(VariantBuilderObjectSize(builder));
            TypeDefinition* type = nullptr;
            VariantBuilderFinishInPlace(builder, TypeMemory[i].data(), &type, ObjectMemory[i].data(),
                                        &Variants[i].Object);
            Variants[i].Type = type;
        }
        ArtTool = {"Art tool", 15, 2, 64, 100.0f, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, Variants[0]};
        Exporter = {"Exporter", 2, 9, 0, 12, Variants[0]};
        Root.ArtToolInfo = &ArtTool;
        Root.ExporterInfo = &Exporter;
        Root.FromFileName = "scene.max";
        Root.ExtendedData = Variants[1];
        // Same definition as variant 1 at another address: stored once.
        Points[2].Label = "first";
    }
    ~Scene() { StringTableDestroy(Strings); }
};

// Sections whose bit is set are packed with the given kind, the others stored.
constexpr uint32_t OddSections = 0xAA, EverySection = 0xFF;

// The graph from root through the data tree writer into a builder of 8 sections; place puts
// records in sections.
template <typename Placement>
std::vector<uint8_t> WriteGraph(const TypeDefinition* type, void* root, const FileSignature& target,
                                uint32_t kind, uint32_t alignment, Placement place,
                                uint32_t packedSections = OddSections)
{
    FileBuilder* builder = NewFileBuilder(8, 0x80000037u, &target, GetTempDirectoryPath(),
                                          "written_files_test");
    EXPECT_NE(builder, nullptr);
    for (int32_t section = 0; section < 8; ++section)
        FileBuilderSetSectionFormat(builder, section,
                                    packedSections >> section & 1 ? kind : SectionCompressionNone, alignment);
    DataTreeWriter* writer = NewDataTreeWriter(type, root, 0, 0);
    place(writer);
    EXPECT_TRUE(DataTreeWriterWrite(writer, builder));
    FreeDataTreeWriter(writer);
    FileWriter* output = NewMemoryFileWriter(65536);
    EXPECT_TRUE(FileBuilderFinishToWriter(builder, output));
    return TakeWrittenBytes(output);
}

std::vector<uint8_t> WriteScene(Scene* scene, const FileSignature& target, uint32_t kind, uint32_t alignment,
                                uint32_t packedSections = OddSections)
{
    auto place = [scene](DataTreeWriter* writer) {
        // Some sections stay empty; the points go to one of their own.
        DataTreeWriterSetObjectSection(writer, scene->Points, 6);
        DataTreeWriterSetTypeSection(writer, ExporterInfoType, 1);
        DataTreeWriterSetTypeSection(writer, StringsType, 3);
    };
    return WriteGraph(FileRootType, &scene->Root, target, kind, alignment, place, packedSections);
}

void ExpectVariantFields(const VariantReference& variant, int32_t frame, const char* note)
{
    MemberLookup found;
    ASSERT_TRUE(FindMemberByName(variant.Type, variant.Object, "Frame", &found));
    EXPECT_EQ(MemberToInt32(found.Member, found.Data), frame);
    ASSERT_TRUE(FindMemberByName(variant.Type, variant.Object, "Scale", &found));
    EXPECT_EQ(static_cast<const float*>(found.Data)[2], -8.0f);
    ASSERT_TRUE(FindMemberByName(variant.Type, variant.Object, "Note", &found));
    const char* text = nullptr;
    std::memcpy(&text, found.Data, sizeof text);
    EXPECT_STREQ(text, note);
}

void ExpectScene(BuiltFile& file)
{
    auto* root = static_cast<file_root*>(file.Root());
    art_tool_info* art = Value(root->ArtToolInfo);
    exporter_info* exporter = Value(root->ExporterInfo);
    ASSERT_NE(art, nullptr);
    ASSERT_NE(exporter, nullptr);
    EXPECT_STREQ(Value(root->FromFileName), "scene.max");
    EXPECT_STREQ(Value(art->FromArtToolName), "Art tool");
    EXPECT_EQ(art->ArtToolMajorRevision, 15);
    EXPECT_EQ(art->UnitsPerMeter, 100.0f);
    EXPECT_EQ(art->BackVector[1], -1.0f);
    EXPECT_STREQ(Value(exporter->ExporterName), "Exporter");
    EXPECT_EQ(exporter->ExporterBuildNumber, 12);
    // Reached twice, stored once.
    EXPECT_EQ(Value(art->ExtendedData.Object), Value(exporter->ExtendedData.Object));
    EXPECT_EQ(Value(art->ExtendedData.Type), Value(exporter->ExtendedData.Type));
    ExpectVariantFields(Value(art->ExtendedData), 10, "shared note");
    ExpectVariantFields(Value(root->ExtendedData), 11, "second note");

    VariantReference shared = Value(art->ExtendedData);
    MemberLookup points, favourite;
    ASSERT_TRUE(FindMemberByName(shared.Type, shared.Object, "Points", &points));
    ASSERT_TRUE(FindMemberByName(shared.Type, shared.Object, "Favourite", &favourite));
    uint32_t count = 0;
    point* array = nullptr;
    std::memcpy(&count, points.Data, sizeof count);
    std::memcpy(&array, static_cast<uint8_t*>(points.Data) + 4, sizeof array);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(array[1].X, -2.0f);
    EXPECT_EQ(array[1].Tag, 65535);
    EXPECT_EQ(array[1].Kind[0], 255);
    EXPECT_STREQ(Value(array[0].Label), "first");
    EXPECT_EQ(Value(array[0].Label), Value(array[2].Label));
    point* favoured = nullptr;
    std::memcpy(&favoured, favourite.Data, sizeof favoured);
    EXPECT_EQ(favoured, array); // the array and the single object at its start are one
}
} // namespace

TEST(WrittenFiles, AFileRootForEveryPlatformReadsBackValueByValue)
{
    for (uint32_t platform = 0; platform < PlatformCount; ++platform)
    {
        SCOPED_TRACE(PlatformMagicTable[platform].Name);
        Scene scene;
        FileSignature target = PlatformFileSignature(platform);
        std::vector<uint8_t> bytes = WriteScene(&scene, target, SectionCompressionQuenzo1, 4);
        ASSERT_FALSE(bytes.empty());
        SaveForTheScript("platform_" + std::to_string(platform) + ".tv2", bytes);
        bool native = FileSignatureMatches(&target, &NativeFileSignature);
        BuiltFile file;
        ASSERT_TRUE(LoadBuiltFile(native ? bytes : BackToNative(bytes), &file)) << file.Problem;
        ExpectScene(file);
    }
}

TEST(WrittenFiles, EqualVariantDefinitionsAreStoredOnce)
{
    Scene scene;
    std::vector<uint8_t> bytes = WriteScene(&scene, NativeFileSignature, SectionCompressionNone, 4);
    // Variant 2's definition equals variant 1's but lies elsewhere: the file grows by
    // variant 2's object alone.
    scene.Exporter.ExtendedData = scene.Variants[2];
    std::vector<uint8_t> withCopy = WriteScene(&scene, NativeFileSignature, SectionCompressionNone, 4);
    BuiltFile first, second;
    ASSERT_TRUE(LoadBuiltFile(bytes, &first) && LoadBuiltFile(withCopy, &second));
    EXPECT_EQ(second.Sections[0].UnpackedSize - first.Sections[0].UnpackedSize, scene.ObjectMemory[2].size());
    auto* root = static_cast<file_root*>(second.Root());
    EXPECT_EQ(Value(Value(root->ExporterInfo)->ExtendedData.Type), Value(root->ExtendedData.Type));
}

TEST(WrittenFiles, EveryCompressionAndAlignmentForTheScript)
{
    for (uint32_t kind : {SectionCompressionNone, SectionCompressionQuenzo1})
    {
        for (uint32_t alignment : {1u, 2u, 4u, 32u, 128u})
        {
            Scene scene;
            std::vector<uint8_t> bytes = WriteScene(&scene, NativeFileSignature, kind, alignment);
            BuiltFile file;
            ASSERT_TRUE(LoadBuiltFile(bytes, &file)) << file.Problem;
            // Below 4 the records lie where this host may not read them in place.
            if (alignment >= 4)
                ExpectScene(file);
            SaveForTheScript("kind_" + std::to_string(kind) + "_align_" + std::to_string(alignment) + ".tv2",
                             bytes);
        }
    }
}

// Each platform's file as the writer wrote it when the format was pinned, stored and with every
// section packed: the writer must still write those bytes, and the loader still read them. The
// build's own platform is written in the builder's layout, every other one re-encoded from it,
// which lays objects out anew; so the little-endian files of 64-bit and of 32-bit builds differ
// by design, and each build compares with the files of its own way of writing.
TEST(WrittenFiles, EveryPlatformStillWritesAndLoadsThePinnedFiles)
{
    for (uint32_t platform = 0; platform < PlatformCount; ++platform)
    {
        for (uint32_t kind : {SectionCompressionNone, SectionCompressionQuenzo1})
        {
            const PlatformMagic& magic = PlatformMagicTable[platform];
            FileSignature target = PlatformFileSignature(platform);
            bool native = FileSignatureMatches(&target, &NativeFileSignature);
            std::string name = (native ? "native_" : "reencoded_") + std::to_string(magic.PointerBits) +
                               (magic.LittleEndian ? "_little" : "_big") +
                               (kind == SectionCompressionNone ? "" : "_quenzo1") + ".tv2";
            SCOPED_TRACE(name);
            Scene scene;
            std::vector<uint8_t> pinned = ExpectPinned(name,
                                                       WriteScene(&scene, target, kind, 4, EverySection));
            BuiltFile file;
            ASSERT_TRUE(LoadBuiltFile(native ? pinned : BackToNative(pinned), &file)) << file.Problem;
            ExpectScene(file);
        }
    }
}

// The packed files as the earlier encoder wrote them, before its match finder and parse were
// replaced (tests/rt/codec/old_encoder_streams): the loader must still read them to the scene.
TEST(WrittenFiles, PackedFilesOfTheEarlierEncoderStillLoad)
{
    for (uint32_t platform = 0; platform < PlatformCount; ++platform)
    {
        const PlatformMagic& magic = PlatformMagicTable[platform];
        FileSignature target = PlatformFileSignature(platform);
        bool native = FileSignatureMatches(&target, &NativeFileSignature);
        std::string name = std::string("pinned_") + (native ? "native_" : "reencoded_") +
                           std::to_string(magic.PointerBits) + (magic.LittleEndian ? "_little" : "_big") +
                           "_quenzo1.tv2";
        SCOPED_TRACE(name);
        std::ifstream stored(std::string(TARVO_SOURCE_DIR) + "/tests/rt/codec/old_encoder_streams/" + name,
                             std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stored)),
                                   std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        BuiltFile file;
        ASSERT_TRUE(LoadBuiltFile(native ? bytes : BackToNative(bytes), &file)) << file.Problem;
        ExpectScene(file);
    }
}

namespace {
#pragma pack(push, 4)
struct leaf
{
    float Value;
    uint32_t Tag;
    const char* Name;
};
// A single reference to the first leaf met before the array that starts with it.
struct leaf_first
{
    leaf* Next;
    uint32_t LeafCount;
    leaf* Leaves;
};
// The array met first.
struct leaves_first
{
    uint32_t LeafCount;
    leaf* Leaves;
    leaf* Next;
};
// Nodes that hold leaves, the first met alone.
struct branch
{
    leaf_first* First;
    uint32_t NodeCount;
    leaf_first* Nodes;
};
#pragma pack(pop)

const TypeDefinition LeafType[] = {Member(Real32Member, "Value"), Member(UInt32Member, "Tag"),
                                   Member(StringMember, "Name"), EndOfMembers()};
// The same leaves with 16-bit halves: mixed, so the array carries a swap fixup.
const TypeDefinition MixedLeafType[] = {Member(Real32Member, "Value"),
                                        Member(UInt16Member, "Tag", nullptr, 2), Member(StringMember, "Name"),
                                        EndOfMembers()};
const TypeDefinition MixedLeafFirstType[] = {Member(ReferenceMember, "Next", MixedLeafType),
                                             Member(ReferenceToArrayMember, "Leaves", MixedLeafType),
                                             EndOfMembers()};
const TypeDefinition LeafFirstType[] = {Member(ReferenceMember, "Next", LeafType),
                                        Member(ReferenceToArrayMember, "Leaves", LeafType), EndOfMembers()};
const TypeDefinition LeavesFirstType[] = {Member(ReferenceToArrayMember, "Leaves", LeafType),
                                          Member(ReferenceMember, "Next", LeafType), EndOfMembers()};
const TypeDefinition BranchType[] = {Member(ReferenceMember, "First", LeafFirstType),
                                     Member(ReferenceToArrayMember, "Nodes", LeafFirstType), EndOfMembers()};

// Pointer and swap fixups of the whole file, in either byte order.
std::pair<uint32_t, uint32_t> FixupCounts(const std::vector<uint8_t>& bytes)
{
    WholeFile file(bytes);
    std::pair<uint32_t, uint32_t> counts = {};
    for (int32_t i = 0; file.File && i < file.File->SectionCount; ++i)
    {
        counts.first += file.Section(i).PointerFixupsCount;
        counts.second += file.Section(i).SwapFixupsCount;
    }
    return counts;
}

const leaf Leaves[5] = {{0.5f, 0x1000A, "leaf 0"},
                        {1.5f, 0x20014, "leaf 1"},
                        {2.5f, 0x3001E, "leaf 2"},
                        {3.5f, 0x40028, "leaf 3"},
                        {4.5f, 0x50032, "leaf 4"}};

template <typename Record>
void ExpectLeaves(const Record* record)
{
    ASSERT_EQ(record->LeafCount, 5u);
    leaf* stored = Value(record->Leaves);
    EXPECT_EQ(Value(record->Next), stored); // the single reference points into the array
    for (uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(stored[i].Value, Leaves[i].Value) << i;
        EXPECT_EQ(stored[i].Tag, Leaves[i].Tag) << i;
        EXPECT_STREQ(Value(stored[i].Name), Leaves[i].Name) << i;
    }
}

// The graph written natively and for every platform and compression, and each foreign file
// converted back: the same fixups everywhere, and check passes on every reading. With a name,
// the files are left for the script.
template <typename Check>
void ExpectKeptOnEveryPlatform(const TypeDefinition* type, void* root, const char* name, Check check,
                               uint32_t packedSections = OddSections)
{
    auto noPlacement = [](DataTreeWriter*) {};
    std::vector<uint8_t> nativeBytes = WriteGraph(type, root, NativeFileSignature, SectionCompressionNone, 4,
                                                  noPlacement);
    BuiltFile native;
    ASSERT_TRUE(LoadBuiltFile(nativeBytes, &native)) << native.Problem;
    check(native);
    const std::pair<uint32_t, uint32_t> nativeFixups = FixupCounts(nativeBytes);
    for (uint32_t platform = 0; platform < PlatformCount; ++platform)
    {
        for (uint32_t kind : {SectionCompressionNone, SectionCompressionQuenzo1})
        {
            SCOPED_TRACE(testing::Message() << Value(type[0].Name) << ", "
                                            << PlatformMagicTable[platform].Name << " kind " << kind);
            FileSignature target = PlatformFileSignature(platform);
            std::vector<uint8_t> bytes = WriteGraph(type, root, target, kind, 4, noPlacement, packedSections);
            ASSERT_FALSE(bytes.empty());
            if (name != nullptr)
                SaveForTheScript(std::string(name) + "_" + std::to_string(platform) + "_kind_" +
                                     std::to_string(kind) + ".tv2",
                                 bytes);
            ASSERT_EQ(FixupCounts(bytes), nativeFixups);
            std::vector<uint8_t> backBytes = BackToNative(bytes);
            ASSERT_EQ(FixupCounts(backBytes), nativeFixups);
            BuiltFile back;
            ASSERT_TRUE(LoadBuiltFile(backBytes, &back)) << back.Problem;
            check(back);
        }
    }
}

template <typename Record>
void ExpectEveryLeafKept(const TypeDefinition* type, const char* name, uint32_t swappedLeaves = 0)
{
    leaf leaves[5];
    std::copy(std::begin(Leaves), std::end(Leaves), leaves);
    Record record = {};
    record.Next = &leaves[0];
    record.LeafCount = 5;
    record.Leaves = leaves;
    ExpectKeptOnEveryPlatform(type, &record, name, [swappedLeaves](BuiltFile& file) {
        ExpectLeaves(static_cast<const Record*>(file.Root()));
        uint32_t swaps = 0;
        for (const auto& section : file.SwapFixups)
            for (const SwapFixup& fixup : section)
                swaps += fixup.Count;
        EXPECT_EQ(swaps, swappedLeaves);
    });
}
} // namespace

// An object reached through a reference before the array that starts at it: the array is
// stored whole on every platform, in both orders, and the reference points at its first
// element.
TEST(WrittenFiles, AnArrayKeepsEveryElementWhenItsFirstWasReachedAlone)
{
    ExpectEveryLeafKept<leaf_first>(LeafFirstType, "leaf_first");
    ExpectEveryLeafKept<leaves_first>(LeavesFirstType, "leaves_first");
    // Mixed leaves: one swap fixup of 5 at the array covers the leaf met alone too. Not left for
    // the reference reader, which asks a swap fixup of 1 for the object a single reference
    // reaches first, where the loader would then reverse that leaf twice.
    ExpectEveryLeafKept<leaf_first>(MixedLeafFirstType, nullptr, 5);
    // One level down: the leaves' array is met only once the array of nodes is whole.
    leaf leaves[5];
    std::copy(std::begin(Leaves), std::end(Leaves), leaves);
    leaf_first nodes[2] = {{nullptr, 0, nullptr}, {&leaves[0], 5, leaves}};
    branch root = {&nodes[0], 2, nodes};
    ExpectKeptOnEveryPlatform(BranchType, &root, "branch", [](BuiltFile& file) {
        auto* stored = static_cast<const branch*>(file.Root());
        ASSERT_EQ(stored->NodeCount, 2u);
        EXPECT_EQ(Value(stored->First), Value(stored->Nodes));
        ExpectLeaves(&Value(stored->Nodes)[1]);
    });
}

// Records linked one to the next, each through a reference inside an inline member, in a chain
// longer than the conversion once followed (and as long as the data tree writer's recursion
// allows under the sanitizers): every platform, stored and packed, keeps the whole chain.
TEST(WrittenFiles, ALongChainOfReferencesIsKeptOnEveryPlatform)
{
    static constexpr uint32_t count = 2000;
    const char* const labels[3] = {"one", "two", "three"};
    std::vector<test_chain_record> records(count);
    for (uint32_t i = 0; i < count; ++i)
        records[i] = {
            i, {labels[i % 3], i + 1 < count ? &records[i + 1] : nullptr}, {uint16_t(i), uint16_t(i >> 16)}};
    auto check = [&labels](BuiltFile& file) {
        const auto* record = static_cast<const test_chain_record*>(file.Root());
        uint32_t seen = 0;
        for (; record != nullptr && seen < count; record = Value(record->Link.Next), ++seen)
        {
            if (Value(record->Id) != seen || Value(record->Tail[0]) != uint16_t(seen) ||
                Value(record->Tail[1]) != uint16_t(seen >> 16) ||
                std::strcmp(Value(record->Link.Label), labels[seen % 3]) != 0)
                break;
        }
        EXPECT_EQ(seen, count) << "the chain breaks off or differs at this record";
        EXPECT_EQ(record, nullptr);
    };
    ExpectKeptOnEveryPlatform(TestChainRecordType, records.data(), nullptr, check, EverySection);
}

namespace {
#pragma pack(push, 4)
struct sample
{
    float X;
    uint16_t Step[2];
    uint8_t Code[4];
};
struct samples
{
    uint32_t SampleCount;
    sample* Samples;
    uint32_t ValueCount;
    uint32_t* Values;
};
#pragma pack(pop)

const TypeDefinition SampleType[] = {Member(Real32Member, "X"), Member(UInt16Member, "Step", nullptr, 2),
                                     Member(UInt8Member, "Code", nullptr, 4), EndOfMembers()};
const TypeDefinition ValueType[] = {Member(UInt32Member, "Value"), EndOfMembers()};
const TypeDefinition SamplesType[] = {Member(ReferenceToArrayMember, "Samples", SampleType),
                                      Member(ReferenceToArrayMember, "Values", ValueType), EndOfMembers()};
} // namespace

// Sections long enough that every model of the compressed streams rescales many times: a
// stream whose models rebuilt elsewhere than the format says would not decode.
TEST(WrittenFiles, LongCompressedSectionsReadBackOnEveryPlatform)
{
    std::vector<sample> list(6000);
    std::vector<uint32_t> values(6000);
    for (uint32_t i = 0; i < list.size(); ++i)
    {
        list[i] = {float(i % 37) * 0.25f,
                   {uint16_t(i % 7), uint16_t(i / 50)},
                   {uint8_t(i % 3), uint8_t(i % 5), 0, 1}};
        values[i] = (i * i) % 1000;
    }
    samples root = {uint32_t(list.size()), list.data(), uint32_t(values.size()), values.data()};
    for (uint32_t platform = 0; platform < PlatformCount; ++platform)
    {
        SCOPED_TRACE(PlatformMagicTable[platform].Name);
        FileSignature target = PlatformFileSignature(platform);
        std::vector<uint8_t> bytes = WriteGraph(
            SamplesType, &root, target, SectionCompressionQuenzo1, 4, [&](DataTreeWriter* writer) {
                DataTreeWriterSetObjectSection(writer, list.data(), 1); // a compressed section
                DataTreeWriterSetObjectSection(writer, values.data(), 1);
            });
        SaveForTheScript("long_" + std::to_string(platform) + ".tv2", bytes);
        BuiltFile file;
        bool native = FileSignatureMatches(&target, &NativeFileSignature);
        ASSERT_TRUE(LoadBuiltFile(native ? bytes : BackToNative(bytes), &file)) << file.Problem;
        auto* stored = static_cast<samples*>(file.Root());
        ASSERT_EQ(stored->SampleCount, list.size());
        ASSERT_EQ(stored->ValueCount, values.size());
        sample* storedList = Value(stored->Samples);
        uint32_t* storedValues = Value(stored->Values);
        for (uint32_t i = 0; i < list.size(); ++i)
        {
            ASSERT_EQ(std::memcmp(&storedList[i], &list[i], sizeof(sample)), 0) << i;
            ASSERT_EQ(storedValues[i], values[i]) << i;
        }
    }
}

namespace {
#pragma pack(push, 4)
struct step
{
    uint16_t Turns[3];
};
struct steps
{
    uint32_t StepCount;
    step* Steps;
    const char* Title;
    uint32_t CodeCount;
    uint8_t* Codes;
};
#pragma pack(pop)

const TypeDefinition StepType[] = {Member(UInt16Member, "Turns", nullptr, 3), EndOfMembers()};
const TypeDefinition CodeType[] = {Member(UInt8Member, "Code"), EndOfMembers()};
const TypeDefinition StepsType[] = {Member(ReferenceToArrayMember, "Steps", StepType),
                                    Member(StringMember, "Title"),
                                    Member(ReferenceToArrayMember, "Codes", CodeType), EndOfMembers()};
} // namespace

// At load alignments 1 and 2 the builder packs the streams of a section without padding, so
// the byte part of a compressed section starts off a multiple of 4.
TEST(WrittenFiles, CompressedStreamsOffFourByteBoundariesReadBack)
{
    step list[3] = {{{1, 2, 3}}, {{4, 5, 6}}, {{7, 8, 9}}};
    uint8_t codes[5] = {'a', 'b', 'a', 'b', 'c'};
    steps root = {3, list, "steps off the boundary", 5, codes};
    for (uint32_t alignment : {1u, 2u})
    {
        SCOPED_TRACE(alignment);
        std::vector<uint8_t> bytes = WriteGraph(
            StepsType, &root, NativeFileSignature, SectionCompressionQuenzo1, alignment,
            [&](DataTreeWriter* writer) {
                for (const void* object : {static_cast<const void*>(&root), static_cast<const void*>(list),
                                           static_cast<const void*>(codes)})
                    DataTreeWriterSetObjectSection(writer, object, 1);
                DataTreeWriterSetTypeSection(writer, StringsType, 1);
            });
        SaveForTheScript("streams_off_four_align_" + std::to_string(alignment) + ".tv2", bytes);
        BuiltFile file;
        ASSERT_TRUE(LoadBuiltFile(bytes, &file)) << file.Problem;
        ASSERT_EQ(file.Sections[1].CompressionKind, uint32_t{SectionCompressionQuenzo1});
        EXPECT_EQ(file.Sections[1].Split8 % 4, 2u);
        auto* stored = static_cast<steps*>(file.Root());
        ASSERT_EQ(stored->StepCount, 3u);
        EXPECT_EQ(Value(stored->Steps)[2].Turns[1], 8);
        EXPECT_STREQ(Value(stored->Title), "steps off the boundary");
        ASSERT_EQ(stored->CodeCount, 5u);
        EXPECT_EQ(std::memcmp(Value(stored->Codes), codes, 5), 0);
    }
}
