#include "rt/base/tarvo_memory.h"

#include <atomic>

#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_message_box.h"
#include "rt/base/tarvo_platform.h"

// The build names the contact (the TARVO_SUPPORT_CONTACT cache variable).
#ifndef TARVO_SUPPORT_CONTACT
#define TARVO_SUPPORT_CONTACT "support@tarvo.example"
#endif

static const uint32_t BlockMagic = 0xD1CED1CE;
static const uint64_t FreedSize = ~uint64_t(0);
static const uint64_t HeaderBytes = 64;

// The header sits in the 64 bytes just before every block. Blocks may have
// any alignment, so the header may too: byte-packed, its fields keep the
// offsets of the 4-byte packing that the run-time's records use.
#pragma pack(push, 1)
struct BlockHeader
{
    uint32_t Magic;
    uint64_t Size;
    void* Raw;
    uint64_t Total;
    const char* File;
    uint32_t Line;
    BlockHeader* Previous; // next older live block
    BlockHeader* Next; // next newer live block
    uint64_t Number;
};
#pragma pack(pop)
static_assert(sizeof(BlockHeader) <= HeaderBytes, "the block header must fit before the block");

// The live list is closed by the sentinel: its Next is the oldest block,
// its Previous the newest.
static BlockHeader g_liveList = {0, 0, nullptr, 0, nullptr, 0, &g_liveList, &g_liveList, 0};
static uint64_t g_allocationCounter = 0;
static std::atomic<uint32_t> g_allocatorLock{0};

static MemoryHooks g_memoryHooks = {TrackedAllocate, TrackedDeallocate};

// Nothing that allocates or logs may run while the lock is held.
static void LockAllocator()
{
    uint32_t expected = 0;
    while (!g_allocatorLock.compare_exchange_strong(expected, 1, std::memory_order_acquire))
    {
        expected = 0;
        PlatformYield();
    }
}

static void UnlockAllocator() { g_allocatorLock.store(0, std::memory_order_release); }

static BlockHeader* HeaderOf(void* block)
{
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(block) - HeaderBytes);
}

static void* BlockOf(BlockHeader* header) { return reinterpret_cast<char*>(header) + HeaderBytes; }

static const char OutOfMemoryText[] =
    "Tarvo was unable to allocate memory from the operating system.\r\n"
    "If this has occurred in the exporter, this typically indicates\r\n"
    "that you're exporting a scene that is extremely large, or has\r\n"
    "otherwise fragmented virtual memory to the point that few large\r\n"
    "continuous regions exist in the address space.  Write to us at\r\n" TARVO_SUPPORT_CONTACT
    " for assistance.";

static void* ReportOutOfMemory(const char* sourceFile, int32_t sourceLine, uint64_t total, uint64_t size)
{
    ShowMessageBoxOnThread(OutOfMemoryText, "Memory exhaustion", false);
    // 32-bit values for %d: a 64-bit argument would shift every later slot
    // on 32-bit builds.
    TARVO_LOG_ERROR(LogCategoryMemory, "Unable to allocate %d bytes (%d requested by %s:%d).",
                    static_cast<int32_t>(total), static_cast<int32_t>(size), sourceFile, sourceLine);
    return nullptr;
}

static void LinkNewest(BlockHeader* header)
{
    LockAllocator();
    g_allocationCounter = (g_allocationCounter + 1) & ~(uint64_t(1) << 63);
    header->Number = g_allocationCounter;
    header->Previous = g_liveList.Previous;
    header->Next = &g_liveList;
    g_liveList.Previous->Next = header;
    g_liveList.Previous = header;
    UnlockAllocator();
}

void* TrackedAllocate(const char* sourceFile, int32_t sourceLine, uint64_t alignment, uint64_t size,
                      uint32_t usage)
{
    if (alignment == 0)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryMemory);
        return nullptr;
    }
    // A request whose total would wrap must fail like any request the heap
    // refuses, not hand out a short block.
    const uint64_t overhead = alignment + (HeaderBytes - 1);
    if (alignment > FreedSize - (HeaderBytes - 1) || size > FreedSize - overhead)
        return ReportOutOfMemory(sourceFile, sourceLine, FreedSize, size);
    const uint64_t total = size + overhead;
    void* raw = PlatformHeapAllocate(total);
    if (!raw)
        return ReportOutOfMemory(sourceFile, sourceLine, total, size);

    uintptr_t address = reinterpret_cast<uintptr_t>(raw) + HeaderBytes;
    const uint64_t misalignment = address % alignment;
    if (misalignment != 0)
        address += static_cast<uintptr_t>(alignment - misalignment);
    void* block = reinterpret_cast<void*>(address);

    BlockHeader* header = HeaderOf(block);
    header->Magic = BlockMagic;
    header->Size = size;
    header->Raw = raw;
    header->Total = total;
    header->File = sourceFile;
    header->Line = static_cast<uint32_t>(sourceLine);
    LinkNewest(header);
    return block;
}

void TrackedDeallocate(const char* sourceFile, int32_t sourceLine, void* block)
{
    if (!block)
        return;
    LockAllocator();
    BlockHeader* header = HeaderOf(block);
    if (header->Magic != BlockMagic || header->Size == FreedSize)
    {
        UnlockAllocator();
        TARVO_LOG_ERROR(LogCategoryMemory,
                        "%s:%d Attempted to free 0x%x, which was not allocated by this allocator.",
                        sourceFile, sourceLine, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block)));
        return;
    }
    header->Size = FreedSize;
    header->Previous->Next = header->Next;
    header->Next->Previous = header->Previous;
    void* raw = header->Raw;
    UnlockAllocator();
    PlatformHeapFree(raw);
}

void GetMemoryHooks(MemoryHooks* hooks)
{
    if (hooks)
        *hooks = g_memoryHooks;
}

void SetMemoryHooks(const MemoryHooks* hooks)
{
    if (hooks && hooks->Allocate && hooks->Deallocate)
        g_memoryHooks = *hooks;
    else
        g_memoryHooks = MemoryHooks{TrackedAllocate, TrackedDeallocate};
}

void* AllocateMemory(const char* sourceFile, int32_t sourceLine, uint64_t alignment, uint64_t size,
                     uint32_t usage)
{
    return g_memoryHooks.Allocate(sourceFile, sourceLine, alignment, size, usage);
}

void DeallocateMemory(const char* sourceFile, int32_t sourceLine, void* block)
{
    g_memoryHooks.Deallocate(sourceFile, sourceLine, block);
}

void FreeResultMemory(void* block) { DeallocateMemory(__FILE__, __LINE__, block); }

void* PlaceLeakMark() { return AllocateMemory(__FILE__, __LINE__, 4, 0, MemoryUsageGeneral); }

namespace {
struct LeakEntry
{
    const char* File;
    uint32_t Line;
    uint64_t Size;
    void* Block;
    uint64_t Number;
};

// Leaks are gathered in batches on the stack, because nothing may allocate
// under the lock; the allocation number tells where the next batch resumes.
const uint32_t LeakBatchCapacity = 64;
} // namespace

// Collects up to a batch of the blocks newer than the mark whose numbers are
// below resumeBelow, newest first. The walk ends at the mark or, should the
// mark not be in the list, at the list's end.
static uint32_t CollectLeaks(BlockHeader* markHeader, uint64_t resumeBelow, LeakEntry* entries)
{
    uint32_t count = 0;
    LockAllocator();
    for (BlockHeader* header = g_liveList.Previous;
         header != markHeader && header != &g_liveList && count < LeakBatchCapacity;
         header = header->Previous)
    {
        if (header->Number >= resumeBelow)
            continue;
        entries[count++] = LeakEntry{header->File, header->Line, header->Size, BlockOf(header),
                                     header->Number};
    }
    UnlockAllocator();
    return count;
}

static void LogLeak(const LeakEntry& entry)
{
    TARVO_LOG_WARNING(LogCategoryMemory, "Unfreed block\n%s(%d): (%d bytes at 0x%x, allocnum: %d)",
                      entry.File, static_cast<int32_t>(entry.Line), static_cast<int32_t>(entry.Size),
                      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry.Block)),
                      static_cast<uint32_t>(entry.Number));
}

bool ReportLeaksSinceMark(void* mark)
{
    if (!mark)
        return true;
    BlockHeader* markHeader = HeaderOf(mark);
    LeakEntry entries[LeakBatchCapacity];
    uint64_t resumeBelow = ~uint64_t(0);
    uint64_t leakCount = 0;
    for (;;)
    {
        const uint32_t count = CollectLeaks(markHeader, resumeBelow, entries);
        for (uint32_t i = 0; i < count; ++i)
            LogLeak(entries[i]);
        leakCount += count;
        if (count < LeakBatchCapacity)
            break;
        resumeBelow = entries[count - 1].Number;
    }
    DeallocateMemory(__FILE__, __LINE__, mark);
    return leakCount == 0;
}
