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
