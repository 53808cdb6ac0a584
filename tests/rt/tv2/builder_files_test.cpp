// Files from the file builder and the data tree writer as fixtures: loaded back, re-encoded
// for every platform and back, and a builder's foreign target compared with the re-encoding
// of its native file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rt/tv2/tarvo_data_tree_writer.h"
#include "rt/tv2/tarvo_file_builder.h"
#include "rt/io/tarvo_file_operations.h"
#include "tests/rt/failing_writes.h"
#include "tests/rt/log_capture.h"
#include "tests/rt/temp_file.h"
#include "tests/rt/tv2_loaded.h"
#include "tests/rt/tv2_test_graph.h"
#include "tests/rt/tv2_test_types.h"

namespace {

constexpr uint32_t NativePlatform = sizeof(void*) == 8 ? 2 : 0;

// A builder holding the graph, ready to finish; null when it cannot be made.
FileBuilder* NewGraphBuilder(TestGraph& graph, uint32_t platform, uint32_t compression)
{
    FileSignature target = PlatformFileSignature(platform);
    FileBuilder* builder = NewFileBuilder(3, 0x80000037u, &target, GetTempDirectoryPath(), "loader_fixture");
    if (!builder)
        return nullptr;
    for (int32_t i = 0; i < 3; ++i)
        FileBuilderSetSectionFormat(builder, i, compression, i == 0 ? 16 : 4);
    DataTreeWriter* writer = NewDataTreeWriter(TestNodeType, graph.Nodes, 1, 0);
    DataTreeWriterWrite(writer, builder);
    FreeDataTreeWriter(writer);
    return builder;
}

std::vector<uint8_t> BuildGraphFile(TestGraph& graph, uint32_t platform, uint32_t compression)
{
    FileBuilder* builder = NewGraphBuilder(graph, platform, compression);
    if (!builder)
        return {};
    FileWriter* output = NewMemoryFileWriter(65536);
    bool ok = FileBuilderFinishToWriter(builder, output);
    return TakeWrittenBytes(output, ok);
}

// Loads a native file and compares its graph with the original, value by value.
void ExpectSameGraph(const std::vector<uint8_t>& bytes, const TestGraph& graph,
                     const WholeFile* counts = nullptr)
{
    WholeFile file(bytes);
    ASSERT_NE(file.File, nullptr);
    if (counts)
    {
        for (int32_t i = 0; i < file.File->SectionCount; ++i)
        {
            EXPECT_EQ(file.Section(i).PointerFixupsCount, counts->Section(i).PointerFixupsCount) << i;
            EXPECT_EQ(file.Section(i).SwapFixupsCount, counts->Section(i).SwapFixupsCount) << i;
        }
    }
    ResolvePointerFixups(file.File, file.PointerFixups.data());
    EXPECT_TRUE(
        TestGraphComparer().Equal(TestNodeType, graph.Root(), file.Bytes(file.File->Header->RootObjectRef)));
}

void WriteBytes(const char* path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

TEST(BuilderFiles, LoadAndRoundTripThroughEveryPlatform)
{
    TestGraph graph;
    for (uint32_t compression : {SectionCompressionNone, SectionCompressionQuenzo1})
    {
        std::vector<uint8_t> native = BuildGraphFile(graph, NativePlatform, compression);
        ASSERT_FALSE(native.empty());
        WholeFile source(native);
        ASSERT_NE(source.File, nullptr);
        ExpectSameGraph(native, graph);
        for (uint32_t platform = 0; platform < PlatformCount; ++platform)
        {
            SCOPED_TRACE(std::string(PlatformMagicTable[platform].Name) + " kind " +
                         std::to_string(compression));
            std::vector<uint8_t> foreign = ReencodeBytes(native, platform);
            ASSERT_FALSE(foreign.empty());
            ExpectSameGraph(ReencodeBytes(foreign, NativePlatform), graph, &source);
        }
    }
}

TEST(BuilderFiles, AForeignTargetIsTheReencodingOfTheNativeFile)
{
    TestGraph graph;
    std::vector<uint8_t> native = BuildGraphFile(graph, NativePlatform, SectionCompressionQuenzo1);
    ASSERT_FALSE(native.empty());
    for (uint32_t platform = 0; platform < PlatformCount; ++platform)
    {
        if (platform == NativePlatform)
            continue;
        SCOPED_TRACE(PlatformMagicTable[platform].Name);
        std::vector<uint8_t> built = BuildGraphFile(graph, platform, SectionCompressionQuenzo1);
        EXPECT_FALSE(built.empty());
        EXPECT_EQ(built, ReencodeBytes(native, platform));
    }
}

// A target that holds a good file, then finishes whose writing breaks off after a number of
// bytes (in the header, the data, the fixups), natively and for a foreign platform: the old
// file stays as it was and nothing is left beside it. A whole write then replaces it.
TEST(BuilderFiles, AWriteThatBreaksOffKeepsThePreviousFile)
{
    TestGraph graph;
    TempFile target("previous_file");
    const std::string saving = std::string(target.Path()) + ".saving";
    const std::vector<uint8_t> previous = BuildGraphFile(graph, NativePlatform, SectionCompressionNone);
    ASSERT_FALSE(previous.empty());
    WriteBytes(target.Path(), previous);
    graph.Samples[1].V[2] = 7.0f; // the next file differs
    const uint32_t foreign = NativePlatform ^ 1;
    for (uint32_t platform : {NativePlatform, foreign})
    {
        const uint32_t whole = uint32_t(BuildGraphFile(graph, platform, SectionCompressionQuenzo1).size());
        for (uint32_t limit : {0u, 1u, 103u, whole / 2, whole - 5})
        {
            SCOPED_TRACE(testing::Message()
                         << PlatformMagicTable[platform].Name << ", fails after " << limit);
            FileBuilder* builder = NewGraphBuilder(graph, platform, SectionCompressionQuenzo1);
            ASSERT_NE(builder, nullptr);
            LogCapture quiet;
            failing_writes failing(limit);
            EXPECT_FALSE(FileBuilderFinishToFile(builder, target.Path()));
            EXPECT_TRUE(failing_writes::Refused);
            EXPECT_EQ(ReadBytes(target.Path()), previous);
            EXPECT_FALSE(std::filesystem::exists(saving));
        }
    }
    FileBuilder* builder = NewGraphBuilder(graph, NativePlatform, SectionCompressionNone);
    ASSERT_NE(builder, nullptr);
    EXPECT_TRUE(FileBuilderFinishToFile(builder, target.Path()));
    EXPECT_FALSE(std::filesystem::exists(saving));
    ExpectSameGraph(ReadBytes(target.Path()), graph);
}
