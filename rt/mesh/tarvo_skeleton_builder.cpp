/*
 * Collects bones in the order they are added, then packs them into one skeleton sorted by
 * level-of-detail error, with parents ahead of their children. Creation fixes the capacity,
 * AddBone fills the next slot and the setters edit a slot by index; the caller then asks for the
 * size and finishes into memory of that size. Finishing repairs the parent links first, because
 * its later walks climb them until they meet -1. A builder handed to it is freed whatever the
 * outcome.
 */
#include "rt/mesh/tarvo_skeleton_builder.h"

#include <cstddef>
#include <cstring>

#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_assert.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_string.h"
#include "rt/math/tarvo_math.h"
#include "rt/math/tarvo_transform.h"
#include "rt/mesh/tarvo_skeleton.h"

struct skeleton_builder_bone
{
    int32_t Parent; // -1 for a root
    const char* Name; // the caller's
    Transform Local;
    float InverseWorld[16];
    float LODError; // NoLODError until one is given or estimated
};

// The record and its arrays share a single allocation, so one deallocation releases them all.
struct skeleton_builder
{
    int32_t Capacity;
    int32_t Count;
    skeleton_builder_bone* Bones;
    int32_t LODType;
    // Per bone: Unplaced, BeingPlaced or its index in the output. The finish first uses it
    // for the states of its walk for circular chains.
    int32_t* Placement;
    // Working arrays of the finish, one entry per bone.
    int32_t* Order; // output index -> bone
    int32_t* Chain; // unplaced ancestors of the bone being placed
    // NoLODError for a bone without children, otherwise zero or more.
    float* Reach;
};

namespace {

constexpr float NoLODError = -1.0f;
// These states are negative so that none can be taken for an output index; zero or more means
// placed.
constexpr int32_t Unplaced = -1;
constexpr int32_t BeingPlaced = -2;
constexpr int32_t Walked = -3;

skeleton_builder_bone* Bone(skeleton_builder* builder, int32_t index) { return &builder->Bones[index]; }
int32_t ParentOf(const skeleton_builder* builder, int32_t index) { return builder->Bones[index].Parent; }

void ResetPlacement(skeleton_builder* builder)
{
    for (int32_t i = 0; i < builder->Capacity; ++i)
        builder->Placement[i] = Unplaced;
}

// A parent that was allotted but never added has nothing to place: its child is a root.
void DropParentsNeverAdded(skeleton_builder* builder)
{
    // Runs before the other steps, which follow Parent straight into the arrays. With 3 bones
    // added out of 5 allotted, a parent of 3 or 4 becomes -1.
    for (int32_t i = 0; i < builder->Count; ++i)
    {
        skeleton_builder_bone* bone = Bone(builder, i);
        if (bone->Parent < builder->Count)
            continue;
        TARVO_LOG_ERROR(LogCategorySkeletons,
                        "Bone %d is parented to bone %d, which was never added; it is a root", i,
                        bone->Parent);
        bone->Parent = -1;
    }
}

void BreakCycleAt(skeleton_builder* builder, int32_t start)
{
    TARVO_LOG_ERROR(LogCategorySkeletons, "Circular parenting chain located at bone %d", start);
    int32_t at = start;
    do
    {
        // The link is read before it is cleared, or the way round the chain would be lost. A bone
        // that is its own parent ends after one pass.
        const int32_t next = ParentOf(builder, at);
        Bone(builder, at)->Parent = -1;
        builder->Placement[at] = Walked;
        at = next;
    } while (at != start);
}

// Every walk up a parent chain after this ends at a root: each circular chain is found once,
// at the first of its bones that a walk meets again, and all its bones become roots.
void BreakCircularChains(skeleton_builder* builder)
{
    int32_t* state = builder->Placement;
    for (int32_t start = 0; start < builder->Count; ++start)
    {
        int32_t at = start;
        // BeingPlaced marks the current walk and Walked the earlier ones, so meeting BeingPlaced
        // means this walk has closed on itself. With parents 0->1, 1->2 and 2->1, the walk from 0
        // meets 1 again: bones 1 and 2 become roots, and 0 stays a child of 1.
        while (at != -1 && state[at] == Unplaced)
        {
            state[at] = BeingPlaced;
            at = ParentOf(builder, at);
        }
        if (at != -1 && state[at] == BeingPlaced)
            BreakCycleAt(builder, at);
        for (at = start; at != -1 && state[at] == BeingPlaced; at = ParentOf(builder, at))
            state[at] = Walked;
    }
    // PlaceBone takes only Unplaced bones, so leftover Walked marks would keep it from placing
    // any.
    ResetPlacement(builder);
}

// The greatest length, among a bone's descendants, of a descendant's offset from its own
// parent, carried up through the turns and scales of the bones in between.
void MeasureReaches(skeleton_builder* builder)
{
    for (int32_t i = 0; i < builder->Count; ++i)
        builder->Reach[i] = NoLODError;
    for (int32_t i = 0; i < builder->Count; ++i)
    {
        float offset[3];
        Vec3Copy(offset, Bone(builder, i)->Local.Position);
        // An offset of length 3 gives the parent a reach of at least 3; if that parent scales by
        // 2, the grandparent sees 6.
        for (int32_t at = ParentOf(builder, i); at != -1; at = ParentOf(builder, at))
        {
            float length = Vec3Length(offset);
            if (!(length >= 0.0f)) // an offset that is not a number reaches nowhere
                length = 0.0f;
            if (length > builder->Reach[at])
                builder->Reach[at] = length;
            // Done after the comparison: the offset starts out in the space of its parent, and
            // this carries it one level further up.
            ApplyTransformToVector(offset, &Bone(builder, at)->Local);
        }
    }
}

void RaiseAncestors(skeleton_builder* builder, int32_t index)
{
    for (int32_t child = index, at = ParentOf(builder, index); at != -1;
         child = at, at = ParentOf(builder, at))
    {
        if (Bone(builder, at)->LODError < Bone(builder, child)->LODError)
            Bone(builder, at)->LODError = Bone(builder, child)->LODError;
    }
}

// Afterwards no bone's error is below any of its descendants', so a stable sort by error
// keeps parents before children.
void EstimateLODErrors(skeleton_builder* builder)
{
    MeasureReaches(builder);
    for (int32_t i = 0; i < builder->Count; ++i)
    {
        skeleton_builder_bone* bone = Bone(builder, i);
        // Given errors have to be noticed before the estimates go into the same field.
        if (bone->LODError >= 0.0f)
            builder->LODType = SkeletonLODGiven;
        else
            bone->LODError = builder->Reach[i];
    }
    for (int32_t i = 0; i < builder->Count; ++i)
    {
        skeleton_builder_bone* bone = Bone(builder, i);
        // Still negative means no children and no given error. A parent has at least this child,
        // so its own error is zero or more by now: a root with error 4 gives such a leaf 2.
        if (bone->LODError < 0.0f)
        {
            // A root has no parent to borrow from. It keeps NoLODError, which sorts behind all
            // real errors, and it sets the LODType even when other bones were given errors.
            if (bone->Parent != -1)
                bone->LODError = 0.5f * Bone(builder, bone->Parent)->LODError;
            else
                builder->LODType = SkeletonLODFromLoneRoot;
        }
        // A given error, or a reach that scaling shrank on the way up, can exceed the parent's.
        // The ancestors are then lifted to it, even over errors the caller gave them.
        RaiseAncestors(builder, i);
    }
}

// The bone's unplaced ancestors first, top down, then the bone itself.
void PlaceBone(skeleton_builder* builder, int32_t index, int32_t* placed)
{
    int32_t depth = 0;
    int32_t at = index;
    // A bone that already has its place leaves depth at 0, so calling this again for it does
    // nothing.
    while (at != -1 && builder->Placement[at] == Unplaced)
    {
        TARVO_ASSERT(depth < builder->Count);
        builder->Placement[at] = BeingPlaced;
        builder->Chain[depth++] = at;
        at = ParentOf(builder, at);
    }
    TARVO_ASSERT(at == -1 || builder->Placement[at] >= 0); // no circular chain is left
    // The chain was gathered bottom up, so it is emptied from its end. If bone 0 has parent 1, and
    // 1 has the root 2 already placed at 0, the chain holds 0, 1; bone 1 gets index 1 and bone 0
    // index 2.
    while (depth > 0)
    {
        at = builder->Chain[--depth];
        builder->Placement[at] = *placed;
        builder->Order[(*placed)++] = at;
    }
}

void PlaceBones(skeleton_builder* builder)
{
    int32_t placed = 0;
    // Roots take the first positions, in input order; the second pass finds them placed and adds
    // only the rest.
    for (int32_t i = 0; i < builder->Count; ++i)
    {
        if (ParentOf(builder, i) == -1)
            PlaceBone(builder, i, &placed);
    }
    for (int32_t i = 0; i < builder->Count; ++i)
        PlaceBone(builder, i, &placed);
    TARVO_ASSERT(placed == builder->Count);
}

// Largest error first; equal errors keep their placement order.
void SortByLODError(skeleton_builder* builder)
{
    int32_t* order = builder->Order;
    for (int32_t k = 1; k < builder->Count; ++k)
    {
        const int32_t moving = order[k];
        const float error = Bone(builder, moving)->LODError;
        int32_t j = k;
        // The comparison must stay strict. Raising often leaves a parent and child with equal
        // errors, and a child that moved ahead on a tie would land before its parent.
        for (; j > 0 && Bone(builder, order[j - 1])->LODError < error; --j)
            order[j] = order[j - 1];
        order[j] = moving;
    }
    // The sort moved bones, so the map from input to output index is rebuilt; parent indexes and
    // the caller's remap are read from it.
    for (int32_t k = 0; k < builder->Count; ++k)
        builder->Placement[order[k]] = k;
}

// Counts a terminator for each name; null names take no room, and repeated names are counted each
// time.
uint64_t NameBytes(const skeleton_builder* builder)
{
    uint64_t bytes = 0;
    for (int32_t i = 0; i < builder->Count; ++i)
    {
        if (const char* name = builder->Bones[i].Name)
            bytes += uint64_t(StringLength(name)) + 1u;
    }
    return bytes;
}

// The size query and the writer both declare the block here, which keeps the size reported equal
// to the layout written.
void DeclareResult(AggrBlockBuilder* block, const skeleton_builder* builder, skeleton** result, char** names)
{
    AggrBlockInit(block, __FILE__, __LINE__);
    const uint64_t head = AggrBlockAddArray(block, result, sizeof(skeleton));
    AggrBlockAddCountedArray(block, head, offsetof(skeleton, BoneCount), offsetof(skeleton, Bones),
                             builder->Count, sizeof(bone));
    AggrBlockAddArray(block, names, NameBytes(builder));
}

const char* CopyName(const char* name, char** cursor)
{
    if (!name)
        return nullptr;
    char* copy = *cursor;
    *cursor += CopyString(name, copy);
    return copy;
}

void WriteBone(const skeleton_builder* builder, int32_t index, bone* out, char** names)
{
    const skeleton_builder_bone& source = builder->Bones[index];
    // Clears what is not set below, such as ExtendedData.
    std::memset(out, 0, sizeof(*out));
    out->Name = CopyName(source.Name, names);
    // Parent is an input index and must be translated; -1 is tested first because it cannot index
    // Placement.
    out->ParentIndex = source.Parent == -1 ? -1 : builder->Placement[source.Parent];
    out->Transform = source.Local;
    std::memcpy(out->InverseWorldTransform, source.InverseWorld, sizeof(source.InverseWorld));
    out->LODError = source.LODError;
}

skeleton* WriteSkeleton(const skeleton_builder* builder, void* memory, int32_t* remap)
{
    AggrBlockBuilder block;
    skeleton* result = nullptr;
    char* names = nullptr;
    DeclareResult(&block, builder, &result, &names);
    if (!AggrBlockPlace(&block, __FILE__, __LINE__, memory))
        return nullptr;
    result->Name = nullptr;
    result->LODType = builder->LODType;
    result->ExtendedData = VariantReference{nullptr, nullptr};
    for (int32_t k = 0; k < builder->Count; ++k)
    {
        WriteBone(builder, builder->Order[k], &result->Bones[k], &names);
        // Roots pass with -1, so a reader can work through the bones in one forward pass.
        TARVO_ASSERT(result->Bones[k].ParentIndex < k);
    }
    // Needs room for Count entries; remap[i] is the output index of the bone added i-th, counting
    // from 0.
    if (remap)
    {
        for (int32_t i = 0; i < builder->Count; ++i)
            remap[i] = builder->Placement[i];
    }
    return result;
}

} // namespace

skeleton_builder* NewSkeletonBuilder(int32_t boneCount)
{
    if (boneCount < 0)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategorySkeletons);
        return nullptr;
    }
    // Widened before the multiplications, so that the byte counts cannot overflow 32 bits.
    const uint64_t count = uint64_t(boneCount);
    skeleton_builder* builder = nullptr;
    AggrBlockBuilder block;
    AggrBlockInit(&block, __FILE__, __LINE__);
    AggrBlockSetAlignment(&block, alignof(skeleton_builder_bone));
    const uint64_t head = AggrBlockAddArray(&block, &builder, sizeof(skeleton_builder));
    AggrBlockAddMemberArray(&block, head, offsetof(skeleton_builder, Bones),
                            count * sizeof(skeleton_builder_bone));
    AggrBlockAddMemberArray(&block, head, offsetof(skeleton_builder, Placement), count * sizeof(int32_t));
    AggrBlockAddMemberArray(&block, head, offsetof(skeleton_builder, Order), count * sizeof(int32_t));
    AggrBlockAddMemberArray(&block, head, offsetof(skeleton_builder, Chain), count * sizeof(int32_t));
    AggrBlockAddMemberArray(&block, head, offsetof(skeleton_builder, Reach), count * sizeof(float));
    if (!AggrBlockAllocate(&block, __FILE__, __LINE__, MemoryUsageBuilder))
        return nullptr;
    builder->Capacity = boneCount;
    builder->Count = 0;
    builder->LODType = SkeletonLODEstimated;
    ResetPlacement(builder);
    return builder;
}

// A bone's index is the number of bones added before it. Parent and error are reset here, so the
// setters must be called for a bone after it is added. Only the name's pointer is kept: the text
// must live until finishing copies it.
bool AddBone(skeleton_builder* builder, const char* name, const float* position, const float* orientation,
             const float* scaleShear, const float* inverseWorld)
{
    if (builder->Count >= builder->Capacity)
    {
        TARVO_LOG_ERROR(LogCategorySkeletons, "AddBone called after all allotted bones were already used");
        return false;
    }
    skeleton_builder_bone* bone = Bone(builder, builder->Count++);
    bone->Parent = -1;
    bone->Name = name;
    AssignTransformAndFlags(&bone->Local, position, orientation, scaleShear);
    std::memcpy(bone->InverseWorld, inverseWorld, sizeof(bone->InverseWorld));
    bone->LODError = NoLODError;
    return true;
}

// False does not always mean the bone was refused: when the world matrix has no inverse, the bone
// still takes its slot.
bool AddBoneWithWorld(skeleton_builder* builder, const char* name, const float* position,
                      const float* orientation, const float* scaleShear, const float* worldPosition,
                      const float* worldOrientation, const float* worldScaleShear)
{
    Transform world;
    AssignTransformAndFlags(&world, worldPosition, worldOrientation, worldScaleShear);
    float matrix[16];
    TransformToMatrix4x4(&world, matrix);
    float inverse[16];
    const bool regular = InvertAffineMatrix4x4(inverse, matrix);
    const bool added = AddBone(builder, name, position, orientation, scaleShear, inverse);
    return added && regular;
}

void SetBoneParent(skeleton_builder* builder, int32_t boneIndex, int32_t parentIndex)
{
    if (boneIndex < 0 || boneIndex >= builder->Capacity)
    {
        TARVO_LOG_ERROR(LogCategorySkeletons,
                        "SetBoneParent bone index (%d) is out of specified bone domain (%d)", boneIndex,
                        builder->Capacity);
        return;
    }
    // The bound is Capacity, not Count, so a parent may be named before it is added. Circular
    // links are accepted here and broken when finishing.
    if (parentIndex < -1 || parentIndex >= builder->Capacity)
    {
        TARVO_LOG_ERROR(LogCategorySkeletons,
                        "SetBoneParent parent index (%d) is out of specified bone domain (%d)", parentIndex,
                        builder->Capacity);
        return;
    }
    Bone(builder, boneIndex)->Parent = parentIndex;
}

void SetBoneLODError(skeleton_builder* builder, int32_t boneIndex, float error)
{
    if (boneIndex < 0 || boneIndex >= builder->Capacity)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategorySkeletons);
        return;
    }
    // Written this way round, the test also turns a NaN into NoLODError; zero counts as a given
    // error.
    Bone(builder, boneIndex)->LODError = error >= 0.0f ? error : NoLODError;
}

// Covers the bones added so far, so it must be asked after the last AddBone; parents and errors do
// not change it. A size that does not fit 32 bits gives 0.
uint32_t SkeletonBuilderResultSize(const skeleton_builder* builder)
{
    AggrBlockBuilder block;
    skeleton* result = nullptr;
    char* names = nullptr;
    DeclareResult(&block, builder, &result, &names);
    const uint64_t size = AggrBlockSize(&block, __FILE__, __LINE__);
    return size <= 0xFFFFFFFFu ? uint32_t(size) : 0u;
}

skeleton* SkeletonBuilderFinishInPlace(skeleton_builder* builder, void* memory, int32_t* remap)
{
    if (!builder)
        return nullptr;
    skeleton* result = nullptr;
    if (memory)
    {
        // Each step relies on those before it: the cycle search needs parents that exist, the
        // estimates need walks that end, and the sort needs raised errors and parents placed
        // first. They alter the builder's own parents and errors.
        DropParentsNeverAdded(builder);
        BreakCircularChains(builder);
        EstimateLODErrors(builder);
        PlaceBones(builder);
        SortByLODError(builder);
        result = WriteSkeleton(builder, memory, remap);
    }
    // Reached without memory too, so the caller must not use or free the builder afterwards.
    TARVO_DEALLOCATE(builder);
    return result;
}
