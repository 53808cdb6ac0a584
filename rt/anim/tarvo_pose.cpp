/*
 * Sums weighted bone transforms into a local pose and multiplies world matrices into composite
 * ones. LocalPoseAddWeighted checks the index through LocalPoseBoneTransform, lets
 * OrientationWeight choose the sign of the quaternion's weight, and then either adds to the entry
 * or starts its sum afresh. That choice rests on the entry's TraversalID matching the pose's, so
 * advancing the pose's number starts the sums over without clearing the entries.
 * WorldPoseCompositeMatrices stands apart from this and needs the world matrices filled in
 * beforehand.
 */
#include "rt/anim/tarvo_pose.h"

#include <cstring>

#include "rt/anim/tarvo_pose_kernels.h"
#include "rt/base/tarvo_log.h"
#include "rt/math/tarvo_math.h"

// The members stand in the order of local_pose_entry, so a change to either needs the same change
// in the other.
constinit const TypeDefinition LocalPoseEntryType[] = {
    Member(Real32Member, "Weight"),
    Member(Int32Member, "Count"),
    Member(TransformMember, "Transform"),
    Member(Int32Member, "TraversalID"),
    EndOfMembers(),
};

constinit const TypeDefinition LocalPoseType[] = {
    Member(ReferenceToArrayMember, "Transforms", LocalPoseEntryType),
    Member(Real32Member, "FillThreshold"),
    Member(Int32Member, "TraversalID"),
    Member(EmptyReferenceMember, "NextPose"),
    EndOfMembers(),
};

namespace {

const float kIdentityQuaternion[4] = {0.0f, 0.0f, 0.0f, 1.0f};

float Dot4(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

float OrientationWeight(const local_pose_entry& entry, bool contributed, const float* rest, float weight,
                        int32_t signMode, const float* orientation)
{
    switch (signMode)
    {
    case OrientationSignKeep:
        return weight;
    case OrientationSignNegate:
        return -weight;
    // A quaternion and its negative are the same rotation, but summed with opposite signs they
    // cancel. With weight 0.5, (0, 0, 0, -1) against the identity gives a dot product of -1, so
    // the weight becomes -0.5 and (0, 0, 0, 0.5) is added.
    default: {
        bool towardsSum = signMode == OrientationSignTowardsSum && contributed;
        const float* side = towardsSum ? entry.Transform.Orientation
                                       : (rest != nullptr ? rest : kIdentityQuaternion);
        return Dot4(orientation, side) < 0.0f ? -weight : weight;
    }
    }
}

void AddScaled(float* to, float s, const float* from, int count)
{
    for (int i = 0; i < count; ++i)
        to[i] += s * from[i];
}

void SetScaled(float* to, float s, const float* from, int count)
{
    for (int i = 0; i < count; ++i)
        to[i] = s * from[i];
}

} // namespace

Transform* LocalPoseBoneTransform(local_pose* pose, int32_t index)
{
    if (index < 0 || uint32_t(index) >= pose->TransformCount)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryLocalPose);
        return nullptr;
    }
    return &pose->Transforms[index].Transform;
}

void LocalPoseAddWeighted(local_pose* pose, int32_t index, const float* restOrientation, float weight,
                          int32_t signMode, const Transform* transform)
{
    if (LocalPoseBoneTransform(pose, index) == nullptr)
        return;
    local_pose_entry& entry = pose->Transforms[index];
    // An entry with another pass's number holds a stale sum, which must be overwritten and not
    // used to choose the sign.
    bool contributed = entry.TraversalID == pose->TraversalID;
    float orientationWeight = OrientationWeight(entry, contributed, restOrientation, weight, signMode,
                                                transform->Orientation);
    Transform& sum = entry.Transform;
    if (contributed)
    {
        sum.Flags |= transform->Flags;
        AddScaled(sum.Position, weight, transform->Position, 3);
        AddScaled(sum.Orientation, orientationWeight, transform->Orientation, 4);
        AddScaledMatrix3x3(&sum.ScaleShear[0][0], weight, &transform->ScaleShear[0][0]);
        entry.Count += 1;
        entry.Weight += weight;
        return;
    }
    if (weight == 1.0f)
    {
        std::memcpy(&sum, transform, sizeof sum);
    }
    else
    {
        sum.Flags = transform->Flags;
        SetScaled(sum.Position, weight, transform->Position, 3);
        SetScaled(&sum.ScaleShear[0][0], weight, &transform->ScaleShear[0][0], 9);
    }
    // Needed after the whole copy too, because the sign choice may have turned a weight of 1 into
    // -1.
    SetScaled(sum.Orientation, orientationWeight, transform->Orientation, 4);
    entry.Weight = weight;
    entry.Count = 1;
    entry.TraversalID = pose->TraversalID;
}

void WorldPoseCompositeMatrices(int32_t skeletonBoneCount, const float* inverseWorldMatrices,
                                uint32_t matrixStride, int32_t first, int32_t count, world_pose* pose)
{
    // Summed in 64 bits so that a large range cannot wrap: 2147483647 + 1 stays 2147483648 and
    // fails the bounds test.
    int64_t end = int64_t{first} + count;
    bool inside = first >= 0 && count >= 0 && end <= pose->BoneCount && end <= skeletonBoneCount;
    if (pose->CompositeMatrices == nullptr || !inside || (count > 0 && inverseWorldMatrices == nullptr))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryWorldPose);
        return;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(inverseWorldMatrices);
    for (int32_t i = first; i < end; ++i)
    {
        // The stride counts bytes and may place a matrix at any address, so it is copied out
        // rather than read through a float pointer.
        float inverse[16];
        std::memcpy(inverse, bytes + uint64_t(i) * matrixStride, sizeof inverse);
        PoseMultiply(inverse, pose->WorldMatrices + 16 * int64_t{i},
                     pose->CompositeMatrices + 16 * int64_t{i});
    }
}
