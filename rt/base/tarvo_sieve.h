// A fixed number of stack allocators (groups) of one unit size, created together; meshes
// sort their triangles into one group per bone with it.
#pragma once

#include <cstdint>

struct Sieve;

Sieve* SieveCreate(int32_t groupCount, int32_t unitBytes);
// Group numbers are not tested: 0 <= group < the groupCount the sieve was created with.
void* SieveAddUnit(Sieve* sieve, int32_t group);
int32_t SieveGroupUnitCount(const Sieve* sieve, int32_t group);
void SieveCopyGroup(const Sieve* sieve, int32_t group, void* destination);
void SieveDestroy(Sieve* sieve);
