#pragma once
// How a vertex moves between vertex types: the typed conversion with one override, which
// stores a three-component normal or tangent member in one UInt32 as three 10-bit fields (x in
// bits 0-9, y 10-19, z 20-29) and unpacks it again; and a conversion whose members are matched
// by name once, for code that converts many vertices between the same two types.

#include <cstdint>

#include "rt/tv2/tarvo_type_system.h"

// The member-conversion override: packs a Real32[3] member into a single UInt32 member, and
// unpacks the reverse, when the source member's name holds "normal" or "tangent" (ASCII case
// folded). True when it converted the pair.
bool VertexMemberConversion(const MemberDefinition* sourceMember, const void* sourceData,
                            const MemberDefinition* destinationMember, void* destinationData);
// Each component held to [-1, 1] (not a number becomes -1), then (c + 1) / 2 * 1023 truncated.
uint32_t PackVertexNormal(const float* vector);
// field / 1024 * 2 - 1: 1 packs to 1023 and comes back as 0.998046875.
void UnpackVertexNormal(uint32_t packed, float* vector);

// What a step does with its pair.
enum : int32_t
{
    VertexConversionCopy, // members of one kind: the bytes both hold
    VertexConversionPack,
    VertexConversionUnpack,
    VertexConversionConvert, // the typed conversion's rule for the pair
};

// One matched member pair.
struct vertex_conversion_step
{
    uint32_t SourceOffset;
    uint32_t DestinationOffset;
    uint32_t CopyBytes; // for a pair of one kind
    int32_t Action;
    const MemberDefinition* Source;
    const MemberDefinition* Destination;
};

struct vertex_conversion
{
    const TypeDefinition* SourceType;
    const TypeDefinition* DestinationType;
    uint32_t DestinationBytes;
    // False when the types hold inline members or more pairs than the steps' room: every
    // conversion then matches names again.
    bool ByMembers;
    bool ClearsByZeroing; // no transform member to set to the identity
    int32_t StepCount;
    vertex_conversion_step* Steps;
};

// Matches the members of the two types into caller memory of `capacity` steps (one per
// destination member is always enough).
void InitVertexConversion(vertex_conversion* conversion, const TypeDefinition* sourceType,
                          const TypeDefinition* destinationType, vertex_conversion_step* steps,
                          int32_t capacity);
// The same result as ConvertObjectToType (clearFirst) or MergeObjectIntoType with
// VertexMemberConversion.
void RunVertexConversion(const vertex_conversion* conversion, const void* source, void* destination,
                         bool clearFirst);
