// One allocation for a record and all its arrays. Declarations collect aligned sub-arrays;
// once the block exists every address and count is written into place, in declaration
// order, so owners declared first receive their members even in a cleared block.
#pragma once

#include <cstdint>

struct MemoryArena;

constexpr int32_t AggrBlockUnitLimit = 64;
constexpr uint32_t AggrBlockNoCount = 0xFFFFFFFFu;
// The PointerMember of a unit whose address goes nowhere (AggrBlockAddArray without a
// variable, for a head that the caller finds at the block's start).
constexpr uint64_t AggrBlockNoMember = ~uint64_t{0};

struct AggrBlockUnit
{
    void* WriteTo; // the caller's pointer variable, or null
    uint64_t PointerMember; // block offset of the pointer member (WriteTo null)
    uint64_t Offset; // the sub-array's offset within the block
    uint32_t Count; // count to store, or AggrBlockNoCount
    uint64_t CountMember; // block offset of the u32 count member
};

struct AggrBlockBuilder
{
    uint64_t Alignment;
    uint64_t TotalSize;
    int32_t UnitCount;
    uint32_t ZeroFill;
    // Set by a declaration that was refused (negative count, size past the address space,
    // a 65th unit): the block then cannot be made, and every caller variable gets null.
    uint32_t Refused;
    AggrBlockUnit Units[AggrBlockUnitLimit];
};

void AggrBlockInit(AggrBlockBuilder* builder, const char* sourceFile, int32_t sourceLine);
void AggrBlockSetAlignment(AggrBlockBuilder* builder, int64_t alignment);
void AggrBlockZeroFill(AggrBlockBuilder* builder);

// The variable receives the offset at once and the address once the block exists.
uint64_t AggrBlockAddArray(AggrBlockBuilder* builder, void* pointerVariable, uint64_t bytes);
template <typename T>
uint64_t AggrBlockAddArray(AggrBlockBuilder* builder, T** pointerVariable, uint64_t bytes)
{
    return AggrBlockAddArray(builder, static_cast<void*>(pointerVariable), bytes);
}

// The address goes into the pointer member at ownerOffset + memberOffset.
uint64_t AggrBlockAddMemberArray(AggrBlockBuilder* builder, uint64_t ownerOffset, uint64_t memberOffset,
                                 uint64_t bytes);

// count elements of elementBytes; the address goes into the pointer member and the count
// into the u32 count member, both relative to the owner. A count of 0 stores null.
uint64_t AggrBlockAddCountedArray(AggrBlockBuilder* builder, uint64_t ownerOffset, uint64_t countMemberOffset,
                                  uint64_t pointerMemberOffset, int32_t count, uint64_t elementBytes);

void* AggrBlockAllocate(AggrBlockBuilder* builder, const char* sourceFile, int32_t sourceLine,
                        uint32_t usage);
// Finishes the block in caller memory sized with AggrBlockSize and aligned.
void* AggrBlockPlace(AggrBlockBuilder* builder, const char* sourceFile, int32_t sourceLine, void* memory);
// The aligned total. Empties the builder, alignment included: initialise it again and
// repeat the declarations before AggrBlockPlace. 0 when a declaration was refused.
uint64_t AggrBlockSize(AggrBlockBuilder* builder, const char* sourceFile, int32_t sourceLine);
void* AggrBlockAllocateInArena(AggrBlockBuilder* builder, MemoryArena* arena, const char* sourceFile,
                               int32_t sourceLine);
