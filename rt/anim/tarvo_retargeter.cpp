/*
 * Keeps one shared bone map and set of rebase transforms for each ordered pair of models, and
 * applies such a rebase to a sampled transform. RetargeterCacheAcquire finds the pair in a
 * process-wide tree or builds, fills and inserts a record; RetargeterCacheRelease unlinks and
 * frees it when the count reaches zero. The transforms that FillBoneMap stores are meant as the
 * rebase argument of RebaseTransform.
 */
#include "rt/anim/tarvo_retargeter.h"

#include <cstddef>
#include <cstring>

#include "rt/anim/tarvo_binding_cache_internal.h"
#include "rt/anim/tarvo_mirror.h"
#include "rt/anim/tarvo_model_records.h"
#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/math/tarvo_math.h"

namespace {

struct model_pair
{
    const model* Source;
    const model* Destination;
};

// Orders the tree by source and then by destination, so A to B and B to A are separate records.
// The links lie in the record itself, which must therefore stay in place while it is in the tree.
struct retargeter_traits
{
    using Node = retargeter;
    using Key = model_pair;
    static uintptr_t& LeftWord(Node& node) { return node.TreeLinks[0]; }
    static uintptr_t& RightWord(Node& node) { return node.TreeLinks[1]; }
    static Key KeyOf(const Node& node) { return {node.SourceModel, node.DestinationModel}; }
    static int32_t Compare(Key key, const Node& node)
    {
        int32_t order = CompareCacheAddresses(key.Source, node.SourceModel);
        return order != 0 ? order : CompareCacheAddresses(key.Destination, node.DestinationModel);
    }
};

BalancedTree<retargeter_traits> g_retargeters;

bool HasBones(const model* m) { return m->Skeleton->BoneCount > 0; }

bool ModelsCanBeRetargeted(const model* source, const model* destination)
{
    return source != nullptr && destination != nullptr && source->Skeleton != nullptr &&
           destination->Skeleton != nullptr && HasBones(destination) && HasBones(source);
}

retargeter* AllocateRetargeter(uint64_t boneCount)
{
    // The record and both arrays share one block, which is why a single deallocation in
    // RetargeterCacheRelease frees them all.
    AggrBlockBuilder block;
    AggrBlockInit(&block, __FILE__, __LINE__);
    AggrBlockSetAlignment(&block, 16);
    retargeter* result = nullptr;
    const uint64_t head = AggrBlockAddArray(&block, &result, sizeof(retargeter));
    AggrBlockAddMemberArray(&block, head, offsetof(retargeter, BoneMap), boneCount * sizeof(int32_t));
    AggrBlockAddMemberArray(&block, head, offsetof(retargeter, RebaseTransforms),
                            boneCount * sizeof(Transform));
    AggrBlockAllocate(&block, __FILE__, __LINE__, MemoryUsagePlayback);
    return result;
}

// Destination rest x source rest inverse for each namesake; a bone without one keeps its rest.
void FillBoneMap(retargeter* r, const skeleton* source, const skeleton* destination)
{
    for (int64_t i = 0; i < r->BoneCount; ++i)
    {
        const bone& to = destination->Bones[i];
        int32_t j = -1;
        if (!SkeletonBoneIndex(source, to.Name, &j))
        {
            r->BoneMap[i] = -1;
            r->RebaseTransforms[i] = to.Transform;
            continue;
        }
        // The inverse is taken first and the destination rest composed onto it. Without rotation,
        // a source rest at z = 10 and a destination rest at z = 12 give a rebase of 2, so a sample
        // at 11 lands at 13 and the source rest lands exactly on the destination rest.
        r->BoneMap[i] = j;
        InvertTransform(&r->RebaseTransforms[i], &source->Bones[j].Transform);
        PreComposeTransform(&r->RebaseTransforms[i], &to.Transform);
    }
}

} // namespace

retargeter* RetargeterCacheAcquire(const model* source, const model* destination)
{
    if (!ModelsCanBeRetargeted(source, destination))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryRetargeting);
        return nullptr;
    }
    if (retargeter* found = BalancedTreeFind(&g_retargeters, model_pair{source, destination}))
    {
        found->ReferenceCount += 1;
        return found;
    }
    const skeleton* to = destination->Skeleton;
    retargeter* r = AllocateRetargeter(to->BoneCount);
    if (r == nullptr)
        return nullptr;
    // Both models must be set before the insertion, since the tree reads its key from them.
    r->SourceModel = source;
    r->DestinationModel = destination;
    r->BoneCount = to->BoneCount;
    r->ReferenceCount = 1;
    FillBoneMap(r, source->Skeleton, to);
    BalancedTreeInsert(&g_retargeters, r);
    return r;
}

void RetargeterCacheRelease(retargeter* retargeter)
{
    if (retargeter == nullptr)
        return;
    retargeter->ReferenceCount -= 1;
    if (retargeter->ReferenceCount != 0)
        return;
    // Unlinked before the memory goes, as the tree's links are part of it. No idle record is kept,
    // so the next request for the pair builds it again.
    RemoveCachedRecord(&g_retargeters, retargeter);
    TARVO_DEALLOCATE(retargeter);
}

void RebaseTransform(Transform* out, const Transform* sampled, const Transform* rebase)
{
    // Results gather in locals because out may be sampled, whose scale-shear is still read further
    // down.
    float position[3], orientation[4];
    Vec3Copy(position, sampled->Position);
    // The flag only saves the rotation of the position. The quaternion product below has no such
    // test, so the rebase must hold the identity orientation when the flag is clear.
    if (rebase->Flags & OrientationFlag)
        RotateVectorByQuaternion(position, rebase->Orientation);
    Vec3AddScaled(position, 1.0f, rebase->Position);
    MultiplyQuaternions(orientation, sampled->Orientation, rebase->Orientation);
    if ((sampled->Flags | rebase->Flags) & ScaleShearFlag)
    {
        // The sampled scale-shear seen through the rebase: rebase x (scale-shear, turned back).
        Transform t;
        ResetTransform(&t);
        t.Flags = ScaleShearFlag | OrientationFlag;
        std::memcpy(t.ScaleShear, sampled->ScaleShear, sizeof t.ScaleShear);
        const float* q = rebase->Orientation;
        // Negating x, y and z inverts a unit quaternion. This cancels the rebase's own turn, which
        // the orientation above already carries, and only the scale-shear of the result is used.
        t.Orientation[0] = -q[0];
        t.Orientation[1] = -q[1];
        t.Orientation[2] = -q[2];
        t.Orientation[3] = q[3];
        PreComposeTransform(&t, rebase);
        AssignTransform(out, position, orientation, &t.ScaleShear[0][0]);
        return;
    }
    const float identity[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    AssignTransform(out, position, orientation, identity);
    // With the flag cleared, BuildBoneWorldMatrix can take the cheaper position and orientation
    // path.
    out->Flags &= ~ScaleShearFlag;
}
