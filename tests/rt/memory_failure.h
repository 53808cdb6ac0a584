#pragma once
// Makes every allocation fail while it lives, to drive out-of-memory paths without
// exhausting the heap. Frees still reach the allocator that was installed before.

#include "rt/base/tarvo_memory.h"

class FailingAllocations
{
public:
    FailingAllocations()
    {
        GetMemoryHooks(&m_previous);
        MemoryHooks hooks = {Refuse, m_previous.Deallocate};
        SetMemoryHooks(&hooks);
    }
    ~FailingAllocations() { SetMemoryHooks(&m_previous); }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

private:
    static void* Refuse(const char*, int32_t, uint64_t, uint64_t, uint32_t) { return nullptr; }
    MemoryHooks m_previous;
};

inline uint64_t AlignUpForTest(uint64_t value, uint64_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

// Lets the first `allowed` allocations through and refuses every later one while it lives,
// to walk a sequence of allocations failing at each step in turn. Frees still reach the
// allocator that was installed before.
class AllocationCountdown
{
public:
    explicit AllocationCountdown(int allowed)
    {
        s_left = allowed;
        GetMemoryHooks(&s_previous);
        MemoryHooks hooks = {Allow, s_previous.Deallocate};
        SetMemoryHooks(&hooks);
    }
    ~AllocationCountdown() { SetMemoryHooks(&s_previous); }
    AllocationCountdown(const AllocationCountdown&) = delete;
    AllocationCountdown& operator=(const AllocationCountdown&) = delete;

    bool Exhausted() const { return s_left < 0; } // some allocation was refused

private:
    static void* Allow(const char* file, int32_t line, uint64_t alignment, uint64_t size, uint32_t usage)
    {
        if (s_left-- <= 0)
            return nullptr;
        return s_previous.Allocate(file, line, alignment, size, usage);
    }
    static inline int s_left = 0;
    static inline MemoryHooks s_previous = {};
};
