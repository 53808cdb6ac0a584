// Writing graphs of 10^4 to 10^7 small records, each pointing at another, through the data
// tree writer and the file builder into a file: time per object and peak memory must stay
// flat as the graph grows. Each size runs in a child process of its own, so that its peak
// resident size is its own. The compression share is the extra time a Quenzo1 build takes
// over a plain one, in the builder's finishing step.
//
//   file_builder_bench [largest object count]
//   file_builder_bench split [object count, default about a 64 MiB file]
//
// The second form splits one export of a graph that size into its parts: the walk of the data
// tree writer into the builder (walk and build), the compression (a Quenzo1 finish over a
// plain one), the conversion to the default platform (a 32-bit little-endian finish over a
// native one) and the layout and write (the plain native finish).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rt/tv2/tarvo_data_tree_writer.h"
#include "rt/tv2/tarvo_file_builder.h"
#include "rt/codec/tarvo_file_compressor.h"
#include "rt/io/tarvo_file_operations.h"
#include "rt/tv2/tarvo_file_format.h"

namespace {
#pragma pack(push, 4)
struct item
{
    float Weight;
    int32_t Index;
    item* Next;
};
struct graph
{
    uint32_t Count;
    item** Items;
};
#pragma pack(pop)

const TypeDefinition ItemType[] = {Member(Real32Member, "Weight"), Member(Int32Member, "Index"),
                                   Member(ReferenceMember, "Next", ItemType), EndOfMembers()};
const TypeDefinition GraphType[] = {Member(ArrayOfReferencesMember, "Items", ItemType), EndOfMembers()};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Timing
{
    double Walk; // data tree writer into the builder's streams
    double Finish; // packing, layout and writing
};

Timing WriteGraph(uint32_t count, uint32_t kind, const std::string& path,
                  const FileSignature* target = &NativeFileSignature)
{
    std::vector<item> items(count);
    std::vector<item*> pointers(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        // Neighbours a few thousand records away, so pointers do not simply follow the order.
        items[i] = item{float(i) * 0.5f, int32_t(i), &items[(i * 2654435761u) % count]};
        pointers[i] = &items[i];
    }
    graph root = {count, pointers.data()};
    FileBuilder* builder = NewFileBuilder(8, 0x80000037u, target, GetTempDirectoryPath(), "builder_bench");
    for (int32_t section = 0; section < 8; ++section)
        FileBuilderSetSectionFormat(builder, section, kind, 4);
    auto start = std::chrono::steady_clock::now();
    DataTreeWriter* writer = NewDataTreeWriter(GraphType, &root, 0, 0);
    DataTreeWriterWrite(writer, builder);
    FreeDataTreeWriter(writer);
    Timing timing = {Seconds(start), 0.0};
    start = std::chrono::steady_clock::now();
    if (!FileBuilderFinishToFile(builder, path.c_str()))
        std::fprintf(stderr, "the build of %u objects failed\n", count);
    timing.Finish = Seconds(start);
    return timing;
}

// Runs one size in a child; prints its line there and returns the child's peak in MiB.
double RunInChild(uint32_t count, const std::string& path)
{
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0)
    {
        Timing plain = WriteGraph(count, SectionCompressionNone, path);
        Timing packed = WriteGraph(count, SectionCompressionQuenzo1, path);
        uint32_t bytes = GetFileSizeByName(path.c_str());
        DeleteFileByName(path.c_str());
        double total = packed.Walk + packed.Finish;
        double share = (packed.Finish - plain.Finish) / total;
        std::printf("%10u %10.3f %10.3f %12.1f %12.1f %9.0f%% %10u", count, plain.Walk + plain.Finish, total,
                    (plain.Walk + plain.Finish) * 1e9 / count, total * 1e9 / count, share * 100.0, bytes);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    struct rusage usage = {};
    wait4(child, &status, 0, &usage);
    return usage.ru_maxrss / 1024.0;
}
// One export of count objects, split into its parts.
void SplitExport(uint32_t count, const std::string& path)
{
    FileSignature default32 = PlatformFileSignature(FindPlatform(32, true));
    Timing plain = WriteGraph(count, SectionCompressionNone, path);
    uint32_t bytes = GetFileSizeByName(path.c_str());
    Timing packed = WriteGraph(count, SectionCompressionQuenzo1, path);
    Timing converted = WriteGraph(count, SectionCompressionNone, path, &default32);
    Timing whole = WriteGraph(count, SectionCompressionQuenzo1, path, &default32);
    DeleteFileByName(path.c_str());
    double walk = (plain.Walk + packed.Walk + converted.Walk + whole.Walk) / 4;
    double compression = packed.Finish - plain.Finish;
    double conversion = converted.Finish - plain.Finish;
    std::printf("export of %u objects, %.1f MiB stored plain\n", count, bytes / 1048576.0);
    std::printf("  walk and build %8.3f s\n  compression    %8.3f s\n  conversion     %8.3f s\n"
                "  layout, write  %8.3f s\n  whole export   %8.3f s (Quenzo1, 32-bit little endian)\n",
                walk, compression, conversion, plain.Finish, whole.Walk + whole.Finish);
}
} // namespace

int main(int argc, char** argv)
{
    std::string path = std::string(GetTempDirectoryPath()) + "builder_bench_output.tv2";
    if (argc > 1 && std::string(argv[1]) == "split")
    {
        SplitExport(argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 1700000u, path);
        return 0;
    }
    uint32_t largest = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 10000000u;
    std::printf("%10s %10s %10s %12s %12s %10s %10s %10s %12s\n", "objects", "plain s", "quenzo1 s",
                "plain ns/obj", "q1 ns/obj", "compress", "file bytes", "peak MiB", "bytes/obj");
    for (uint32_t count = 10000; count <= largest; count *= 10)
    {
        double peak = RunInChild(count, path);
        std::printf(" %10.1f %12.1f\n", peak, peak * 1048576.0 / count);
    }
    return 0;
}
