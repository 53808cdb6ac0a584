// Files from the file builder and the data tree writer as fixtures: loaded back, re-encoded
// for every platform and back, and a builder's foreign target compared with the re-encoding
// of its native file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rt/tv2/tarvo_data_tree_writer.h"
#include "rt/tv2/tarvo_file_builder.h"
#include "rt/io/tarvo_file_operations.h"
#include "tests/rt/tv2_loaded.h"
#include "tests/rt/tv2_test_graph.h"
#include "tests/rt/tv2_test_types.h"

namespace {

constexpr uint32_t NativePlatform = sizeof(void*) == 8 ? 2 : 0;

std::vector<uint8_t> BuildGraphFile(TestGraph& graph, uint32_t platform, uint32_t compression)
{
    FileSignature target = PlatformFileSignature(platform);
    FileBuilder* builder = NewFileBuilder(3, 0x80000037u, &target, GetTempDirectoryPath(), "loader_fixture");
    if (!builder)
        return {};
    for (int32_t i = 0; i < 3; ++i)
        FileBuilderSetSectionFormat(builder, i, compression, i == 0 ? 16 : 4);
    DataTreeWriter* writer = NewDataTreeWriter(TestNodeType, graph.Nodes, 1, 0);
    DataTreeWriterWrite(writer, builder);
    FreeDataTreeWriter(writer);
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
