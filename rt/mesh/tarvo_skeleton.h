#pragma once
// A model's bones as a file stores them: parents before children, each with its placement
// relative to its parent and the inverse of its world matrix at the rest pose, which is
// what binds a mesh's vertices to it.

#include <cstdint>

#include "rt/math/tarvo_transform.h"
#include "rt/tv2/tarvo_record_types.h"
#include "rt/tv2/tarvo_type_system.h"

// How a skeleton's level-of-detail errors came about.
enum : int32_t
{
    SkeletonLODFromLoneRoot = 0, // a root without children or a given error was found
    SkeletonLODEstimated = 1, // every error was estimated from the bones' offsets
    SkeletonLODGiven = 2, // at least one error was given
};

#pragma pack(push, 4)
struct bone
{
    const char* Name;
    int32_t ParentIndex; // -1 for a root
    ::Transform Transform; // relative to the parent
    float InverseWorldTransform[16]; // row-vector affine matrix, translation in the last row
    float LODError; // the larger, the more important the bone
    VariantReference ExtendedData;
};

struct skeleton
{
    const char* Name;
    uint32_t BoneCount;
    bone* Bones;
    int32_t LODType;
    VariantReference ExtendedData;
};
#pragma pack(pop)
