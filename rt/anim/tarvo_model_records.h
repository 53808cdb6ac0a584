#pragma once
// A model and its skeleton as a file stores them, defined here because playback reads them
// throughout: bindings match tracks to bones, poses and world matrices follow the parents,
// retargeting and mirroring rest on the bones' placements. The skeleton builder and the
// records' type definitions live with the meshes (rt/mesh/), which bind vertices to bones.
//
// A skeleton's bones come parents first, each with its placement relative to its parent and
// the inverse of its world matrix at the rest pose, which is what binds a mesh's vertices to
// it.

#include <cstdint>

#include "rt/math/tarvo_transform.h"
#include "rt/tv2/tarvo_record_types.h"
#include "rt/tv2/tarvo_type_system.h"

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

struct model
{
    const char* Name; // the same as its skeleton's
    skeleton* Skeleton; // null for a model without one
    Transform InitialPlacement; // the identity unless the model was moved to the origin
    uint32_t MeshBindingCount;
    model_mesh_binding* MeshBindings;
    VariantReference ExtendedData;
};
#pragma pack(pop)
