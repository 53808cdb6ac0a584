// A fixed number of stack allocators (groups) of one unit size, created together; meshes
// sort their triangles into one group per bone with it.
#pragma once

#include "rt/base/tarvo_stack_allocator.h"

#include <cstdint>

struct Sieve
{
    int32_t GroupCount;
    StackAllocator* Groups;
};

Sieve* SieveCreate(int32_t groupCount, int32_t unitBytes);
// Group numbers are not tested: 0 <= group < GroupCount.
void* SieveAddUnit(Sieve* sieve, int32_t group);
int32_t SieveGroupUnitCount(const Sieve* sieve, int32_t group);
void SieveCopyGroup(const Sieve* sieve, int32_t group, void* destination);
void SieveDestroy(Sieve* sieve);
