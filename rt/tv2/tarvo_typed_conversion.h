#pragma once
// Member lookup by name and member-by-member conversion between two type definitions, with
// numbers converted between the numeric kinds: how vertices move between vertex layouts and
// records are filled from others.

#include <cstdint>

#include "rt/tv2/tarvo_type_system.h"

struct MemberLookup
{
    const MemberDefinition* Member; // null when nothing matched
    void* Data; // the member's bytes inside the object
};

// Called for every member pair that matched by name, before the standard conversion; true
// when it has converted the pair itself.
typedef bool MemberConversionOverride(const MemberDefinition* sourceMember, const void* sourceData,
                                      const MemberDefinition* destinationMember, void* destinationData);

// The first member, in definition order, whose name matches with ASCII case folded. The
// result (may be null) gets the member and its address, or null and null.
bool FindMemberByName(const TypeDefinition* type, void* object, const char* name, MemberLookup* result);
// Every destination member is cleared, then filled from the source member of the same name.
void ConvertObjectToType(const TypeDefinition* sourceType, const void* sourceObject,
                         const TypeDefinition* destinationType, void* destinationObject,
                         MemberConversionOverride* override = nullptr);
// The same without clearing: members without a source keep their values.
void MergeObjectIntoType(const TypeDefinition* sourceType, const void* sourceObject,
                         const TypeDefinition* destinationType, void* destinationObject,
                         MemberConversionOverride* override = nullptr);

// The standard conversion of one member pair that matched by name, as the two functions above
// apply it when no override takes the pair: for callers that match the members of two types
// once and convert many objects. Neither member may be inline.
void ConvertMemberValue(const MemberDefinition* sourceMember, const void* sourceData,
                        const MemberDefinition* destinationMember, void* destinationData);

// One value of a member read as a number. Reals become integers rounded half away from
// zero and held to the 32-bit range.
int32_t MemberToInt32(const MemberDefinition* member, const void* value);
float MemberToReal32(const MemberDefinition* member, const void* value);
