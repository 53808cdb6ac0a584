// The costs every other component pays: one formatted log line (the
// run-time's formatter against the C library's snprintf on the same text),
// a message with no destination, and one tracked allocation pair against
// malloc and free.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_timer.h"
#include "rt/base/tarvo_format.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"

// Times three basic operations one after another and prints a line for each, in nanoseconds per
// operation. Each figure is a whole loop's time divided by its operation count, so loop overhead
// is included. Formatting and allocation are measured beside their C library counterparts on
// identical inputs.
static const int Repeats = 1000000;

static void BenchFormatter()
{
    char buffer[1024];
    uint32_t ours = 0;
    // An int is wide enough: the longest line has 83 characters, so even five passes of a million
    // add up to at most 415 million.
    int theirs = 0;
    const double oursSeconds = BestSeconds(5, [&] {
        for (int i = 0; i < Repeats; ++i)
            ours += FormatString(sizeof buffer, buffer, "%s(%d): Unable to allocate %d bytes (%x at %s).",
                                 "rt/tarvo_memory.cpp", i, i * 7, i, "bench.cpp");
        KeepResult(ours);
    });
    const double libcSeconds = BestSeconds(5, [&] {
        for (int i = 0; i < Repeats; ++i)
            theirs += std::snprintf(buffer, sizeof buffer, "%s(%d): Unable to allocate %d bytes (%x at %s).",
                                    "rt/tarvo_memory.cpp", i, i * 7, i, "bench.cpp");
        KeepResult(theirs);
    });
    std::printf("%-34s %10.1f ns   snprintf %10.1f ns\n", "formatted log line", oursSeconds * 1e9 / Repeats,
                libcSeconds * 1e9 / Repeats);
}

static void BenchSilentLog()
{
    const double seconds = BestSeconds(5, [&] {
        // Relies on nothing in this program having set a log destination; with one, formatting and
        // output would be timed too.
        for (int i = 0; i < Repeats; ++i)
            EmitLogMessage(LogSeverityWarning, LogCategoryGeneral, __FILE__, i, "%s %d", "never formatted",
                           i);
    });
    std::printf("%-34s %10.1f ns\n", "message with no destination", seconds * 1e9 / Repeats);
}

static void BenchAllocation()
{
    std::vector<void*> blocks(1024);
    const double oursSeconds = BestSeconds(5, [&] {
        for (int i = 0; i < Repeats / 1024; ++i)
        {
            // All 1024 blocks, of 64 to 319 bytes, are live before the first is freed, so a block
            // is not simply reused by the next request.
            for (size_t b = 0; b < blocks.size(); ++b)
                blocks[b] = AllocateMemory(__FILE__, __LINE__, 16, 64 + b % 256, MemoryUsageGeneral);
            for (void* block : blocks)
                DeallocateMemory(__FILE__, __LINE__, block);
        }
    });
    const double libcSeconds = BestSeconds(5, [&] {
        for (int i = 0; i < Repeats / 1024; ++i)
        {
            for (size_t b = 0; b < blocks.size(); ++b)
                blocks[b] = std::malloc(64 + b % 256);
            for (void* block : blocks)
                std::free(block);
            KeepResult(blocks);
        }
    });
    // Integer division comes first, matching the loops: 1000000 / 1024 gives 976 rounds, hence
    // 999424 pairs rather than Repeats.
    const double pairs = static_cast<double>(Repeats / 1024 * 1024);
    std::printf("%-34s %10.1f ns   malloc   %10.1f ns\n", "tracked allocate and free",
                oursSeconds * 1e9 / pairs, libcSeconds * 1e9 / pairs);
}

int main()
{
    BenchFormatter();
    BenchSilentLog();
    BenchAllocation();
    return 0;
}
