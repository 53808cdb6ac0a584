/*
 * Exercises the tracking allocator from allocation to leak report, including its failure paths. A
 * test places a mark, allocates, and asks for the blocks still live since that mark; the report
 * arrives as log messages, newest block first, and frees the mark as well. Failed allocations are
 * watched through a replaced message box function, and the calls themselves through replaced
 * memory hooks. Log sink, box function and hooks are shared by the whole process, so each test
 * that swaps one must restore it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "file_text.h"
#include "log_capture.h"
#include "temp_file.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_message_box.h"
#include "rt/base/tarvo_string.h"

// Builds the exact text expected for one leak. The address is cut to its low 32 bits, as in the
// report, so on a 64-bit build it is not the full pointer.
static std::string LeakText(const char* file, int32_t line, uint32_t size, const void* block, uint32_t number)
{
    char text[256];
    std::snprintf(text, sizeof text, "Unfreed block\n%s(%d): (%u bytes at 0x%x, allocnum: %u)", file, line,
                  size, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block)), number);
    return text;
}

// Allocation numbers depend on what ran earlier in the process, so tests read the number from a
// message and check the others relative to it. The 10 skips the label "allocnum: "; text without
// that label gives 0.
static uint32_t AllocationNumberIn(const std::string& leakText)
{
    const size_t at = leakText.rfind("allocnum: ");
    return at == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(leakText.substr(at + 10)));
}

TEST(Memory, BlocksTakeAnyAlignment)
{
    void* mark = PlaceLeakMark();
    std::vector<void*> blocks;
    // The values 3, 12 and 100 are there because an alignment need not be a power of two.
    for (const uint64_t alignment : {1ull, 2ull, 3ull, 4ull, 12ull, 16ull, 64ull, 100ull, 4096ull})
    {
        for (const uint64_t size : {0ull, 1ull, 13ull, 1000ull})
        {
            void* block = AllocateMemory("align.cpp", 1, alignment, size, MemoryUsageGeneral);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << "alignment " << alignment;
            std::memset(block, 0xAB, static_cast<size_t>(size)); // the whole block is usable
            // The earlier blocks are all still live, so each address must be new, even for blocks
            // of zero bytes.
            for (void* other : blocks)
                EXPECT_NE(other, block);
            blocks.push_back(block);
        }
    }
    for (void* block : blocks)
        DeallocateMemory("align.cpp", 2, block);
    // The report also frees the mark, so a mark serves for one report and must not be used again.
    EXPECT_TRUE(ReportLeaksSinceMark(mark));
}

TEST(Memory, LeakMarkReportsLiveBlocksNewestFirst)
{
    void* mark = PlaceLeakMark();
    void* oldest = AllocateMemory("leaky.cpp", 11, 4, 10, MemoryUsageWorking);
    void* middle = AllocateMemory("leaky.cpp", 12, 8, 20, MemoryUsageBuilder);
    void* newest = AllocateMemory("leaky.cpp", 13, 16, 0, MemoryUsageGeneral);
    // Freeing the middle block takes it out of the list but leaves its number used. If the newest
    // block is number N, the oldest is therefore N - 2.
    DeallocateMemory("leaky.cpp", 14, middle);

    LogCapture capture;
    EXPECT_FALSE(ReportLeaksSinceMark(mark));
    ASSERT_EQ(capture.Messages().size(), 2u);
    const uint32_t newestNumber = AllocationNumberIn(capture.Messages()[0].Text);
    EXPECT_EQ(capture.Messages()[0].Text, LeakText("leaky.cpp", 13, 0, newest, newestNumber));
    EXPECT_EQ(capture.Messages()[1].Text, LeakText("leaky.cpp", 11, 10, oldest, newestNumber - 2));
    for (const CapturedMessage& message : capture.Messages())
    {
        EXPECT_EQ(message.Severity, LogSeverityWarning);
        EXPECT_EQ(message.Category, 55);
    }

    capture.Clear();
    DeallocateMemory("leaky.cpp", 15, oldest);
    DeallocateMemory("leaky.cpp", 16, newest);
    // A fresh mark is newer than everything else, so nothing lies after it and the report is
    // empty.
    EXPECT_TRUE(ReportLeaksSinceMark(PlaceLeakMark()));
    EXPECT_TRUE(capture.Messages().empty());
}

// Appending a line to the log file allocates; the report must have let go
// of the allocator's lock by then, or it would wait for itself.
TEST(Memory, LeakReportWritesToTheLogFile)
{
    TempFile file("leaks");
    LogFileSelection selection(file.Path());
    ASSERT_TRUE(selection.Selected);
    void* mark = PlaceLeakMark();
    void* block = AllocateMemory("filed.cpp", 21, 4, 3, MemoryUsageGeneral);
    LogCapture capture;
    EXPECT_FALSE(ReportLeaksSinceMark(mark));
    SelectLogFile(nullptr, false);
    ASSERT_EQ(capture.Messages().size(), 1u);
    const std::string& text = capture.Messages()[0].Text;
    EXPECT_EQ(text, LeakText("filed.cpp", 21, 3, block, AllocationNumberIn(text)));
    const CapturedMessage& message = capture.Messages()[0];
    // The file line carries the prefix built from the source file and line of the report itself,
    // not those of the leaked block, which are inside the text.
    EXPECT_EQ(WholeFileText(file.Path()),
              message.SourceFile + "(" + std::to_string(message.SourceLine) + "): " + text + "\n");
    DeallocateMemory("filed.cpp", 22, block);
}

TEST(Memory, NestedMarksReportOnlyTheirOwnBlocks)
{
    void* outer = PlaceLeakMark();
    void* before = AllocateMemory("nest.cpp", 1, 4, 1, MemoryUsageGeneral);
    void* inner = PlaceLeakMark();
    void* within = AllocateMemory("nest.cpp", 2, 4, 2, MemoryUsageGeneral);

    LogCapture capture;
    EXPECT_FALSE(ReportLeaksSinceMark(inner));
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_NE(capture.Messages()[0].Text.find("nest.cpp(2)"), std::string::npos);

    capture.Clear();
    // The outer report still lists the inner block, since reporting a leak does not free it. The
    // inner mark is gone by now, which leaves two messages and not three.
    EXPECT_FALSE(ReportLeaksSinceMark(outer));
    ASSERT_EQ(capture.Messages().size(), 2u);
    EXPECT_NE(capture.Messages()[0].Text.find("nest.cpp(2)"), std::string::npos);
    EXPECT_NE(capture.Messages()[1].Text.find("nest.cpp(1)"), std::string::npos);
    DeallocateMemory("nest.cpp", 3, within);
    DeallocateMemory("nest.cpp", 4, before);
}

// The report gathers leaks in batches without allocating; every one of many
// leaks must come out once, in order.
TEST(Memory, ManyLeaksAreEachReportedOnce)
{
    void* mark = PlaceLeakMark();
    std::vector<void*> blocks;
    for (int32_t i = 0; i < 150; ++i)
        blocks.push_back(AllocateMemory("many.cpp", i, 4, 1, MemoryUsageGeneral));

    LogCapture capture;
    EXPECT_FALSE(ReportLeaksSinceMark(mark));
    ASSERT_EQ(capture.Messages().size(), blocks.size());
    const uint32_t newestNumber = AllocationNumberIn(capture.Messages()[0].Text);
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        // Message 0 belongs to block 149 and message 149 to block 0, with the allocation number
        // falling by one each time. A leak skipped or repeated between batches would shift every
        // later row.
        const size_t index = blocks.size() - 1 - i;
        EXPECT_EQ(capture.Messages()[i].Text, LeakText("many.cpp", static_cast<int32_t>(index), 1,
                                                       blocks[index], newestNumber - uint32_t(i)));
    }
    for (void* block : blocks)
        DeallocateMemory("many.cpp", 0, block);
}

TEST(Memory, NullMarkReportsNothing)
{
    void* live = AllocateMemory("live.cpp", 1, 4, 8, MemoryUsageGeneral);
    LogCapture capture;
    // The result is true although a block is live: without a mark there is no range to report.
    EXPECT_TRUE(ReportLeaksSinceMark(nullptr));
    EXPECT_TRUE(capture.Messages().empty());
    DeallocateMemory("live.cpp", 2, live);
}

// Memory that looks like no block of ours, or like a block already freed:
// logged, and nothing is touched.
TEST(Memory, BadFreeIsLoggedAndIgnored)
{
    struct Case
    {
        uint32_t Magic;
        uint64_t Size;
    };
    const Case cases[] = {{0, 16}, {0xD1CED1CE, ~0ull}, {0xD1CED1CF, 16}};
    for (const Case& row : cases)
    {
        // The 64 bytes before the block play the part of its header, with the magic at offset 0
        // and the size at offset 4. The size is copied with memcpy because offset 4 is not aligned
        // for a 64-bit value. Keeping it all in one local array means that reading back from the
        // block stays inside memory the test owns.
        alignas(8) unsigned char storage[128] = {};
        std::memcpy(storage, &row.Magic, sizeof row.Magic);
        std::memcpy(storage + 4, &row.Size, sizeof row.Size);
        void* block = storage + 64;
        LogCapture capture;
        DeallocateMemory("bad.cpp", 77, block);
        ASSERT_EQ(capture.Messages().size(), 1u);
        char expected[160];
        std::snprintf(expected, sizeof expected,
                      "bad.cpp:77 Attempted to free 0x%x, which was not allocated by this allocator.",
                      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block)));
        EXPECT_EQ(capture.Messages()[0].Text, expected);
        EXPECT_EQ(capture.Messages()[0].Severity, LogSeverityError);
        EXPECT_EQ(capture.Messages()[0].Category, 55);
    }
    DeallocateMemory("bad.cpp", 78, nullptr); // silently ignored
}

namespace {
// Stands in for the out-of-memory box: records what it was asked to show and
// what had been logged by then.
struct BoxRecord
{
    int32_t Calls = 0;
    std::string Text;
    std::string Caption;
    uint32_t Style = 0;
    size_t MessagesBefore = 0;
    std::thread::id Thread;
};
// The box function is a plain function pointer without user data, so its record has to live in
// globals.
BoxRecord g_box;
const LogCapture* g_boxCapture = nullptr;

// Runs on the thread that shows the box, not on the test's thread. The tests read the record only
// after the call that raised the box has returned.
int32_t RecordBox(const char* text, const char* caption, uint32_t style)
{
    ++g_box.Calls;
    g_box.Text = text;
    g_box.Caption = caption;
    g_box.Style = style;
    g_box.Thread = std::this_thread::get_id();
    // Counting the messages at this moment is what lets a test prove that the box came before the
    // error was logged.
    g_box.MessagesBefore = g_boxCapture ? g_boxCapture->Messages().size() : 0;
    return style == MessageBoxStyleAbortRetryIgnore ? MessageBoxButtonRetry : MessageBoxButtonOk;
}

class OutOfMemory : public testing::Test
{
protected:
    void SetUp() override
    {
        // Starts each test from an empty record, because the global keeps what the previous test
        // left in it.
        g_box = BoxRecord();
        g_boxCapture = &m_capture;
        m_previousBox = GetMessageBoxFunction();
        SetMessageBoxFunction(RecordBox);
    }
    void TearDown() override
    {
        SetMessageBoxFunction(m_previousBox);
        // The capture is a member and dies after TearDown, so the pointer to it must be cleared
        // here or it would dangle.
        g_boxCapture = nullptr;
    }
    LogCapture m_capture;
    MessageBoxFunction* m_previousBox = nullptr;
};
} // namespace

TEST_F(OutOfMemory, BoxFirstThenErrorThenNull)
{
    EXPECT_EQ(AllocateMemory("huge.cpp", 5, 8, uint64_t(1) << 62, MemoryUsageGeneral), nullptr);
    EXPECT_EQ(g_box.Calls, 1);
    EXPECT_EQ(g_box.MessagesBefore, 0u);
    // The box must not run on the thread that asked for the memory.
    EXPECT_NE(g_box.Thread, std::this_thread::get_id());
    EXPECT_EQ(g_box.Caption, "Memory exhaustion");
    EXPECT_EQ(g_box.Style, 0x2000u);
    EXPECT_EQ(g_box.Text.rfind("Tarvo was unable to allocate memory from the operating system.\r\n"
                               "If this has occurred in the exporter, this typically indicates\r\n"
                               "that you're exporting a scene that is extremely large, or has\r\n"
                               "otherwise fragmented virtual memory to the point that few large\r\n"
                               "continuous regions exist in the address space.  Write to us at\r\n",
                               0),
              0u);
    // The phrase is 16 characters long, so a search starting 16 from the end matches only if the
    // text ends with it.
    EXPECT_NE(g_box.Text.find(" for assistance.", g_box.Text.size() - 16), std::string::npos);

    ASSERT_EQ(m_capture.Messages().size(), 1u);
    // The total asked of the heap is size + alignment + 63: its low 32 bits are 71.
    EXPECT_EQ(m_capture.Messages()[0].Text, "Unable to allocate 71 bytes (0 requested by huge.cpp:5).");
    EXPECT_EQ(m_capture.Messages()[0].Severity, LogSeverityError);
    EXPECT_EQ(m_capture.Messages()[0].Category, 55);
}

// A total that wraps past 64 bits would otherwise ask the heap for a few
// bytes and hand them out as a huge block.
TEST_F(OutOfMemory, RequestsThatWouldOverflowFailCleanly)
{
    struct Case
    {
        uint64_t Alignment;
        uint64_t Size;
    };
    // Size + alignment + 63 passes 64 bits in each row. The first would wrap to 63 bytes, the
    // second to 15 and the third to exactly 0; the last two do the same through a huge alignment,
    // giving 63 and 0.
    const Case cases[] = {
        {1, ~0ull}, {16, ~0ull - 63}, {64, ~0ull - 64 - 62}, {~0ull, 1}, {~0ull - 62, 0},
    };
    for (const Case& row : cases)
    {
        // Both records are cleared for each row, so the counts below show one box and one message
        // per failed request.
        g_box.Calls = 0;
        m_capture.Clear();
        EXPECT_EQ(AllocateMemory("wrap.cpp", 9, row.Alignment, row.Size, MemoryUsageGeneral), nullptr)
            << "alignment " << row.Alignment << " size " << row.Size;
        EXPECT_EQ(g_box.Calls, 1);
        ASSERT_EQ(m_capture.Messages().size(), 1u);
        EXPECT_NE(m_capture.Messages()[0].Text.find("requested by wrap.cpp:9)."), std::string::npos);
    }
}

TEST_F(OutOfMemory, BoxRunsOnItsOwnThreadAndReturnsTheButton)
{
    EXPECT_EQ(ShowMessageBoxOnThread("Question?", "Caption", true), MessageBoxButtonRetry);
    EXPECT_EQ(g_box.Style, 0x2002u);
    EXPECT_EQ(g_box.Text, "Question?");
    EXPECT_NE(g_box.Thread, std::this_thread::get_id());
    EXPECT_EQ(ShowMessageBoxOnThread("Note", "Caption", false), MessageBoxButtonOk);
    EXPECT_EQ(g_box.Style, 0x2000u);
}

TEST(Memory, ZeroAlignmentIsRefused)
{
    LogCapture capture;
    EXPECT_EQ(AllocateMemory("zero.cpp", 1, 0, 16, MemoryUsageGeneral), nullptr);
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].Text, "Parameter check failed. (Verbose logging disabled)");
}

namespace {
struct HookCall
{
    std::string File;
    uint64_t Alignment;
    uint64_t Size;
    uint32_t Usage;
    void* Block;
};
// Filled by both recording hooks in call order and not locked, so the hooks may be installed only
// while a single thread allocates.
std::vector<HookCall> g_hookCalls;

void* RecordingAllocate(const char* file, int32_t line, uint64_t alignment, uint64_t size, uint32_t usage)
{
    // The real allocation comes first because the record needs the address it returns.
    void* block = TrackedAllocate(file, line, alignment, size, usage);
    g_hookCalls.push_back(HookCall{file, alignment, size, usage, block});
    return block;
}

void RecordingDeallocate(const char* file, int32_t line, void* block)
{
    // A free has no alignment, size or usage, so it is stored with zeros and a usage of ~0u.
    g_hookCalls.push_back(HookCall{file, 0, 0, ~0u, block});
    TrackedDeallocate(file, line, block);
}
} // namespace

TEST(Memory, EveryAllocationGoesThroughTheHooks)
{
    MemoryHooks previous;
    GetMemoryHooks(&previous);
    // Also checks that the tracking functions are the hooks in place at this point, so an earlier
    // test that failed to restore them shows up here.
    EXPECT_EQ(previous.Allocate, &TrackedAllocate);
    EXPECT_EQ(previous.Deallocate, &TrackedDeallocate);
    const MemoryHooks recording = {RecordingAllocate, RecordingDeallocate};
    SetMemoryHooks(&recording);
    g_hookCalls.clear();

    void* mark = PlaceLeakMark();
    void* block = AllocateMemory("hooked.cpp", 3, 32, 100, MemoryUsageStack);
    char* clone = CloneString("abcd");
    FreeResultMemory(block);
    DeallocateMemory("hooked.cpp", 4, clone);
    const bool clean = ReportLeaksSinceMark(mark);
    // The old hooks go back before the checks, because a failing ASSERT leaves the test at once
    // and would keep the recorders installed.
    SetMemoryHooks(&previous);

    EXPECT_TRUE(clean);
    // Three allocations (mark, block, clone) are followed by three frees in the order block,
    // clone, mark. The last comes from the report, and FreeResultMemory shows up like any other
    // free.
    ASSERT_EQ(g_hookCalls.size(), 6u);
    EXPECT_EQ(g_hookCalls[0].Alignment, 4u); // the mark: a zero-byte block
    EXPECT_EQ(g_hookCalls[0].Size, 0u);
    EXPECT_EQ(g_hookCalls[0].Usage, 0u);
    EXPECT_EQ(g_hookCalls[1].File, "hooked.cpp");
    EXPECT_EQ(g_hookCalls[1].Alignment, 32u);
    EXPECT_EQ(g_hookCalls[1].Usage, 4u);
    EXPECT_EQ(g_hookCalls[2].Alignment, 4u); // the clone
    // Four characters and the terminating NUL.
    EXPECT_EQ(g_hookCalls[2].Size, 5u);
    EXPECT_EQ(g_hookCalls[2].Usage, 0u);
    EXPECT_EQ(g_hookCalls[3].Block, block);
    EXPECT_EQ(g_hookCalls[4].Block, clone);
    EXPECT_EQ(g_hookCalls[5].Block, mark);
}

// Threads allocate and free at once; the list must come out whole.
TEST(Memory, ConcurrentUseKeepsTheListWhole)
{
    void* mark = PlaceLeakMark();
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < 4; ++t)
    {
        threads.emplace_back([] {
            void* held[8] = {};
            for (int32_t i = 0; i < 2000; ++i)
            {
                // Each thread keeps up to eight blocks, and turn i frees what turn i - 8
                // allocated. The first eight turns free null, which is ignored. Blocks therefore
                // leave the shared list from its middle while other threads add to it.
                void*& slot = held[i % 8];
                DeallocateMemory("thread.cpp", 1, slot);
                slot = AllocateMemory("thread.cpp", 2, 8, static_cast<uint64_t>(i % 64), MemoryUsageWorking);
            }
            for (void* block : held)
                DeallocateMemory("thread.cpp", 3, block);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // All threads have been joined, so any block still listed is a real leak and not one in use.
    LogCapture capture;
    EXPECT_TRUE(ReportLeaksSinceMark(mark));
    EXPECT_TRUE(capture.Messages().empty());
}
