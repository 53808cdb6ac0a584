#pragma once
// A local pose holds per bone the weighted sum of the transforms that the animations playing
// on a model contribute in one accumulation pass, relative to the bone's parent. A world pose
// holds per bone its world matrix and, when it keeps them, the composite matrix that moves a
// vertex bound at rest to where the bone is now (inverse rest world matrix x world matrix).
//
// The operations that read bones take what they read of them as arguments (a rest
// orientation, strided inverse rest matrices), so that any bone array serves.

#include <cstdint>

#include "rt/math/tarvo_transform.h"
#include "rt/tv2/tarvo_type_system.h"

#pragma pack(push, 4)
struct local_pose_entry
{
    float Weight; // of the contributions in this pass
    int32_t Count;
    ::Transform Transform; // their weighted sum, not normalised
    int32_t TraversalID; // the pass that last wrote it
};

struct local_pose
{
    uint32_t TransformCount; // the bone count
    local_pose_entry* Transforms;
    float FillThreshold;
    int32_t TraversalID; // the current pass, advanced by whoever drives the accumulation
    local_pose* NextPose;
};
#pragma pack(pop)

struct world_pose
{
    int32_t BoneCount;
    float* WorldMatrices; // BoneCount 4 by 4 matrices, 16-byte aligned
    float* CompositeMatrices; // BoneCount 4 by 4 matrices, or null
};

extern const TypeDefinition LocalPoseEntryType[];
extern const TypeDefinition LocalPoseType[];

// How a contribution's orientation is signed before it is added.
enum : int32_t
{
    OrientationSignKeep = 0,
    OrientationSignNegate = 1,
    OrientationSignTowardsRest = 2, // the side of the bone's rest orientation
    OrientationSignTowardsSum = 3, // the side of this pass's sum, or of the rest for the first
};

// Null, with the parameter check, for an index outside the pose.
Transform* LocalPoseBoneTransform(local_pose* pose, int32_t index);
// Adds weight x transform to entry index. restOrientation is the orientation of the bone's
// rest transform in its skeleton (null reads as the identity); only sign modes 2 and 3 use it.
void LocalPoseAddWeighted(local_pose* pose, int32_t index, const float* restOrientation, float weight,
                          int32_t signMode, const Transform* transform);

// Composite matrices of bones first ... first + count - 1 of a skeleton of skeletonBoneCount
// bones, whose inverse rest world matrices (4 by 4, row-vector form) lie matrixStride bytes
// apart from inverseWorldMatrices on (a bone record's InverseWorldTransform and the record's
// size). A range outside the skeleton or the pose, or a pose without composite matrices,
// logs the parameter check and changes nothing.
void WorldPoseCompositeMatrices(int32_t skeletonBoneCount, const float* inverseWorldMatrices,
                                uint32_t matrixStride, int32_t first, int32_t count, world_pose* pose);
