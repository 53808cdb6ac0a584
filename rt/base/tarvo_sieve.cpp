/*
 * Sorts units of one size into numbered groups, each backed by its own stack allocator. Creation
 * lays the record and its group array out in one allocation; the units themselves go into blocks
 * that the groups allocate as they grow. A caller adds units, asks for a group's count, copies the
 * group out as one array and finally destroys the sieve.
 */
#include "rt/base/tarvo_sieve.h"

#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_assert.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_stack_allocator.h"

#include <cstddef>

struct Sieve
{
    int32_t GroupCount;
    // Points into the sieve's own allocation, so it is not freed separately.
    StackAllocator* Groups;
};

namespace {

constexpr int32_t kGroupBlockUnits = 1024;

} // namespace

Sieve* SieveCreate(int32_t groupCount, int32_t unitBytes)
{
    if (groupCount < 0 || unitBytes < 1)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryStackAllocator);
        return nullptr;
    }
    Sieve* sieve = nullptr;
    AggrBlockBuilder builder;
    AggrBlockInit(&builder, __FILE__, __LINE__);
    AggrBlockSetAlignment(&builder, alignof(StackAllocator));
    uint64_t head = AggrBlockAddArray(&builder, &sieve, sizeof(Sieve));
    // `AggrBlockAllocate` fills in both `sieve` and its `Groups` pointer, so neither may be used
    // before it succeeds.
    AggrBlockAddMemberArray(&builder, head, offsetof(Sieve, Groups),
                            sizeof(StackAllocator) * static_cast<uint64_t>(groupCount));
    if (!AggrBlockAllocate(&builder, __FILE__, __LINE__, MemoryUsageGeneral))
        return nullptr;
    sieve->GroupCount = groupCount;
    // Initialisation cannot reject its arguments here: `unitBytes` was tested above and the block
    // size is a positive constant.
    for (int32_t group = 0; group < groupCount; ++group)
        StackAllocatorInit(&sieve->Groups[group], unitBytes, kGroupBlockUnits);
    return sieve;
}

// Group numbers come from the sieve's own callers, never from input: a wrong one is a bug.
void* SieveAddUnit(Sieve* sieve, int32_t group)
{
    TARVO_ASSERT(group >= 0 && group < sieve->GroupCount);
    // Null when a new block is needed and cannot be allocated; otherwise the unit's contents are
    // for the caller to write.
    return StackAllocatorPush(&sieve->Groups[group], nullptr);
}

int32_t SieveGroupUnitCount(const Sieve* sieve, int32_t group)
{
    TARVO_ASSERT(group >= 0 && group < sieve->GroupCount);
    return StackAllocatorUnitCount(&sieve->Groups[group]);
}

void SieveCopyGroup(const Sieve* sieve, int32_t group, void* destination)
{
    TARVO_ASSERT(group >= 0 && group < sieve->GroupCount);
    StackAllocatorCopyOut(&sieve->Groups[group], destination);
}

void SieveDestroy(Sieve* sieve)
{
    if (!sieve)
        return;
    // The groups must release their blocks while the allocation holding the group records still
    // exists.
    for (int32_t group = 0; group < sieve->GroupCount; ++group)
        StackAllocatorRelease(&sieve->Groups[group]);
    TARVO_DEALLOCATE(sieve);
}
