#pragma once
// All run-time memory goes through one pair of replaceable hooks that carry
// the caller's source position. The default pair keeps every live block in
// one list, so a checkpoint placed before a command can report what leaked.

#include <cstdint>

// Handed to the allocation hook unchanged; the default allocator ignores it.
enum MemoryUsage : uint32_t
{
    MemoryUsageGeneral = 0,
    MemoryUsageWorking = 1, // short-lived working memory
    MemoryUsagePlayback = 2, // the playback side's cached bindings and retargeters
    MemoryUsageFile = 3, // a file being read or converted
    MemoryUsageStack = 4, // stack-allocator blocks
    MemoryUsageBuilder = 5, // builders and the records they hand out
};

typedef void* AllocationHook(const char* sourceFile, int32_t sourceLine, uint64_t alignment, uint64_t size,
                             uint32_t usage);
typedef void DeallocationHook(const char* sourceFile, int32_t sourceLine, void* block);

struct MemoryHooks
{
    AllocationHook* Allocate;
    DeallocationHook* Deallocate;
};

// Alignment must be above zero and may be any value, not only a power of
// two. A size of zero gives a distinct live block. Null when out of memory.
void* AllocateMemory(const char* sourceFile, int32_t sourceLine, uint64_t alignment, uint64_t size,
                     uint32_t usage);
// A null block is ignored.
void DeallocateMemory(const char* sourceFile, int32_t sourceLine, void* block);
// The free for records handed out by curve building, curve compression and
// track-group building.
void FreeResultMemory(void* block);

// The default hooks: the process heap, a 64-byte header per block and the
// list of live blocks.
void* TrackedAllocate(const char* sourceFile, int32_t sourceLine, uint64_t alignment, uint64_t size,
                      uint32_t usage);
void TrackedDeallocate(const char* sourceFile, int32_t sourceLine, void* block);

// The slots start out holding the tracked pair.
void GetMemoryHooks(MemoryHooks* hooks);
void SetMemoryHooks(const MemoryHooks* hooks);

// A checkpoint: a zero-byte block whose place in the live list marks it.
// Null when it could not be allocated.
void* PlaceLeakMark();
// Logs every block allocated after the mark and still live, newest first,
// frees the mark, and says whether there was none. A null mark reports
// nothing and gives true.
bool ReportLeaksSinceMark(void* mark);

#define TARVO_ALLOCATE(alignment, size, usage) \
    AllocateMemory(__FILE__, __LINE__, (alignment), (size), (usage))
#define TARVO_DEALLOCATE(block) DeallocateMemory(__FILE__, __LINE__, (block))
