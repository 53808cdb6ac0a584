/*
 * Binds the tracks of a track group to the bones of a skeleton, shares the bindings through a
 * cache, and connects them to a control as an attachment. StartSpuControlledAnimation acquires a
 * binding by key and stores it in the attachment's state, where the loop motion and retargeter
 * callbacks read it until EndSpuControlledAnimation gives it back. Building a binding resolves
 * each track name to a bone, notes the root's track and acquires a retargeter when the models
 * differ. The cache is trimmed to its limit after a build and when a release calls for it.
 */
#include "rt/anim/tarvo_spu_binding.h"

#include <cstddef>

#include "rt/anim/tarvo_binding_cache_internal.h"
#include "rt/anim/tarvo_controlled_animation_internal.h"
#include "rt/anim/tarvo_mirror.h"
#include "rt/anim/tarvo_model_records.h"
#include "rt/anim/tarvo_retargeter.h"
#include "rt/anim/tarvo_track_sampling.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_string.h"
#include "rt/base/tarvo_wildcard.h"
#include "rt/math/tarvo_math.h"
#include "rt/tv2/tarvo_basic_types.h"

constinit const TypeDefinition SpuTransformTrackType[] = {
    Member(UInt32Member, "FromNameIndex"),
    Member(UInt32Member, "Flags"),
    Member(Real32Member, "AnimLODValue"),
    Member(TransformMember, "Transform"),
    Member(UInt32Member, "PosCurveOffset"),
    Member(UInt32Member, "OriCurveOffset"),
    Member(UInt32Member, "SSCurveOffset"),
    Member(UInt32Member, "BytesRequiredToSample"),
    EndOfMembers(),
};

constinit const TypeDefinition SpuTrackGroupType[] = {
    Member(StringMember, "Name"),
    Member(Int32Member, "Flags"),
    Member(ReferenceToArrayMember, "TrackNames", StringsType),
    Member(ReferenceToArrayMember, "TransformTracks", SpuTransformTrackType),
    Member(ReferenceToArrayMember, "CurveBytes", UInt8Type),
    EndOfMembers(),
};

constinit const TypeDefinition SpuAnimationType[] = {
    Member(StringMember, "Name"),
    Member(Real32Member, "Duration"),
    Member(Real32Member, "TimeStep"),
    Member(Real32Member, "Oversampling"),
    Member(ArrayOfReferencesMember, "TrackGroups", SpuTrackGroupType),
    EndOfMembers(),
};

constinit const TypeDefinition SpuAnimationInfoType[] = {
    Member(ArrayOfReferencesMember, "SPUAnimations", SpuAnimationType),
    Member(VariantReferenceMember, "ExtendedData"),
    EndOfMembers(),
};

// Read at each trim, so a new limit takes effect at the next build or release that trims and not
// at once.
int32_t SpuAnimationBindingCacheLimit = 0;

// The entries are matched by position, so their order must follow attachment_callbacks, and the
// null slots have to stay in place.
constinit const attachment_callbacks SpuControlledAnimationCallbacks = {
    NoAttachmentState,
    NoAttachmentState,
    AttachmentStateOf,
    StartSpuControlledAnimation,
    nullptr,
    nullptr,
    AddSpuControlledAnimationLoopMotion,
    EndSpuControlledAnimation,
    SpuControlledAnimationUsesRetargeter,
    nullptr,
};

namespace {

// What a wildcard may capture of a track name, and its NUL.
constexpr uint32_t kCaptureCapacity = 520;
// Marks a track without a bone in a key's TrackToBoneMap. BoneOfTrackName turns it into -1, the
// form that TrackBones holds.
constexpr uint32_t kNoBone = 0xFFFFFFFFu;

// Keys that compare equal share one binding, so whatever changes the result of a build has to take
// part in this order.
int32_t CompareSpuAnimationBindingKeys(const spu_animation_binding_key* a, const spu_animation_binding_key* b)
{
    int32_t order = CompareCacheAddresses(a->SourceAnimation, b->SourceAnimation);
    if (order == 0)
        order = CompareCacheAddresses(a->SpuTrackGroup, b->SpuTrackGroup);
    return order != 0 ? order : CompareBindingTargets(a, b);
}

using spu_binding_traits =
    cached_record_traits<spu_animation_binding, spu_animation_binding_key, CompareSpuAnimationBindingKeys>;
idle_record_cache<spu_binding_traits> g_spuBindings;

// The bone that track name `index` drives, -1 for none.
int32_t BoneOfTrackName(const spu_animation_binding_key* key, const skeleton* skeleton, uint32_t index,
                        const char* name)
{
    int32_t bone = -1;
    // An explicit map overrides names and patterns. Apart from the no-bone mark its entries are
    // taken as they stand, so they must be valid indices for the target skeleton.
    if (key->TrackToBoneMap != nullptr)
        return key->TrackToBoneMap[index] == kNoBone ? -1 : int32_t(key->TrackToBoneMap[index]);
    // When both patterns match everything, the bone has the track's own name and no capture is
    // needed.
    if (IsMatchAllPattern(key->TrackNamePattern) && IsMatchAllPattern(key->BoneNamePattern))
        return SkeletonBoneIndex(skeleton, name, &bone) ? bone : -1;
    // The part of the name captured by the track pattern is put into the bone pattern: with "L_*"
    // and "*_Left", the track "L_Arm" looks for the bone "Arm_Left".
    char captured[kCaptureCapacity] = "";
    MatchWildcardPattern(name, key->TrackNamePattern, captured, sizeof captured);
    return SkeletonBoneIndexByPattern(skeleton, captured, key->BoneNamePattern, &bone) ? bone : -1;
}

// The first transform track of the root's name, when the index fits the record.
void NoteRootTrack(spu_animation_binding* binding, const spu_track_group* group, uint32_t nameIndex)
{
    // Names and transform tracks are separate arrays, so the track has to be searched for by its
    // name index. When no track has it, RootTrackIndex keeps its earlier value.
    for (uint32_t j = 0; j < group->TransformTrackCount; ++j)
    {
        if (group->TransformTracks[j].FromNameIndex != nameIndex)
            continue;
        // RootTrackIndex has 16 bits: 32767 still fits, while 32768 is logged and leaves the
        // binding at -1, which turns its root motion off.
        if (j > uint32_t(INT16_MAX))
        {
            TARVO_LOG_PARAMETER_CHECK(LogCategoryAnimationBinding);
            binding->RootTrackIndex = -1;
            return;
        }
        binding->RootTrackIndex = int16_t(j);
        return;
    }
}

spu_animation_binding* BuildSpuAnimationBinding(const spu_animation_binding_key* key)
{
    const skeleton* skeleton = key->TargetModel->Skeleton;
    const spu_track_group* group = key->SpuTrackGroup;
    // The track bones belong to the record's own allocation, so FreeSpuAnimationBinding does not
    // free them separately.
    spu_animation_binding* binding = AllocateBindingRecord<spu_animation_binding>(
        offsetof(spu_animation_binding, TrackBoneCount), offsetof(spu_animation_binding, TrackBones),
        group->TrackNameCount, sizeof(int32_t));
    if (binding == nullptr)
        return nullptr;
    binding->Key = *key;
    // Set before the loop, because NoteRootTrack writes only when it finds a track.
    binding->RootTrackIndex = -1;
    for (int32_t i = 0; i < binding->TrackBoneCount; ++i)
    {
        int32_t bone = BoneOfTrackName(key, skeleton, uint32_t(i), group->TrackNames[i]);
        binding->TrackBones[i] = bone;
        // Bone 0 is the root. If several track names lead to it, the last one that has a transform
        // track decides.
        if (bone == 0)
            NoteRootTrack(binding, group, uint32_t(i));
    }
    // Without a retargeter the binding is still returned, and SpuControlledAnimationUsesRetargeter
    // then answers false. FreeSpuAnimationBinding reads the field even when this branch is
    // skipped, so the record has to start out with null there.
    if (key->RebaseFromModel != key->RebaseToModel)
    {
        binding->Retargeter = RetargeterCacheAcquire(key->RebaseFromModel, key->RebaseToModel);
        if (binding->Retargeter == nullptr)
            TARVO_LOG_WARNING(LogCategoryAnimationBinding, "Out of memory for rebasing track group.");
    }
    g_spuBindings.CachedCount += 1;
    return binding;
}

void FreeSpuAnimationBinding(spu_animation_binding* binding)
{
    // Released first, since the pointer to the retargeter lies in the record about to be freed.
    // Other bindings of the same pair may still hold it.
    RetargeterCacheRelease(binding->Retargeter);
    TARVO_DEALLOCATE(binding);
}

void TrimSpuAnimationBindingCache()
{
    TrimRecordCache(&g_spuBindings, SpuAnimationBindingCacheLimit, FreeSpuAnimationBinding);
}

// The curves' layout in CurveBytes is not defined: a track samples as its rest transform.
void SampleSpuTransformTrack(const sample_context*, const spu_track_group*, const spu_transform_track* track,
                             float* position, float* orientation)
{
    Vec3Copy(position, track->Transform.Position);
    Vec4Copy(orientation, track->Transform.Orientation);
}

void SampleSpuRootAt(const spu_animation_binding* binding, const spu_transform_track* root, float clock,
                     float duration, float* position, float* orientation)
{
    sample_context context = {clock, duration, 0, 0, 0};
    const spu_animation* animation = binding->Key.SourceAnimation;
    // A key may carry no source animation; the context then keeps the given clock and loop
    // duration, with its remaining fields zero.
    if (animation != nullptr)
        SampleContextSetFrame(&context, clock, animation->Duration, animation->TimeStep);
    SampleSpuTransformTrack(&context, binding->Key.SpuTrackGroup, root, position, orientation);
}

void AddSpuRootMotion(const spu_controlled_animation& state, const loop_motion_span& span,
                      const spu_transform_track* root, float* weightSum, float* translationSum,
                      float* rotationSum)
{
    // In any other mode the weight is left out as well, so this animation does not dilute the
    // motion of the others.
    if (state.RootMotionMode != RootMotionSampled)
        return;
    float clock0, clock1;
    PlaceClockInLoop(span.Start, span.Duration, &clock0);
    PlaceClockInLoop(span.End, span.Duration, &clock1);
    float p0[3], q0[4], p1[3], q1[4], dp[3], dr[3];
    SampleSpuRootAt(state.Binding, root, clock1, span.Duration, p1, q1);
    SampleSpuRootAt(state.Binding, root, clock0, span.Duration, p0, q0);
    // The differences run from the start of the span to its end, and q0, the orientation at the
    // start, goes along as the frame for them. The weight passed here is also added to weightSum,
    // so that the caller can divide the sums by it.
    Vec3Sub(dp, p1, p0);
    QuaternionDifferenceVector(dr, q0, q1);
    AddRootMotionInFrame(dp, dr, span.Inverse, root->Transform.Orientation, q0, span.Weight, translationSum,
                         rotationSum);
    *weightSum += span.Weight;
}

} // namespace

spu_animation_binding* AcquireSpuAnimationBinding(const spu_animation_binding_key* key)
{
    // One copy serves both the lookup and the build, so the binding is stored under the very key
    // that was searched for.
    spu_animation_binding_key copy = *key;
    if (spu_animation_binding* found = FindCachedRecord(&g_spuBindings, &copy))
        return found;
    spu_animation_binding* built = BuildSpuAnimationBinding(&copy);
    if (built == nullptr)
        return nullptr;
    // The record goes into the cache before the trim, so that the limit is applied with the new
    // binding counted in.
    InsertBuiltRecord(&g_spuBindings, built);
    TrimSpuAnimationBindingCache();
    return built;
}

void ReleaseSpuAnimationBinding(spu_animation_binding* binding)
{
    // Null is accepted, which lets an attachment whose start failed be ended like any other.
    if (binding != nullptr && DropCachedReference(&g_spuBindings, binding))
        TrimSpuAnimationBindingCache();
}

bool StartSpuControlledAnimation(control_attachment* attachment, const void* startData)
{
    const auto* start = static_cast<const spu_controlled_animation_start*>(startData);
    spu_controlled_animation& state = attachment->State.SpuAnimation;
    // A failed acquisition leaves null here. The remaining fields are filled in all the same and
    // the result is false; the other callbacks in this group test for null or pass it to a release
    // that ignores it.
    state.Binding = AcquireSpuAnimationBinding(&start->Key);
    state.RootMotionMode = start->RootMotionMode;
    state.TrackMask = start->TrackMask;
    state.ModelMask = start->ModelMask;
    state.Reserved = start->Reserved;
    attachment->AttachmentKind = SpuControlledAnimationKind;
    return state.Binding != nullptr;
}

void EndSpuControlledAnimation(control_attachment* attachment)
{
    // The pointer stays in the state after the release, so the attachment must be started again
    // before its binding is used.
    ReleaseSpuAnimationBinding(attachment->State.SpuAnimation.Binding);
}

bool SpuControlledAnimationUsesRetargeter(const control_attachment* attachment)
{
    const spu_animation_binding* binding = attachment->State.SpuAnimation.Binding;
    return binding != nullptr && binding->Retargeter != nullptr;
}

void AddSpuControlledAnimationLoopMotion(control_attachment* attachment, float elapsed, float* weightSum,
                                         float* translationSum, float* rotationSum, bool inverse)
{
    const spu_controlled_animation& state = attachment->State.SpuAnimation;
    const spu_animation_binding* binding = state.Binding;
    // The root index was found in the track group's array but is used on the key's own
    // TransformTracks, so it is checked against that array's count here.
    if (state.RootMotionMode == RootMotionNone || binding == nullptr || binding->RootTrackIndex < 0 ||
        binding->Key.TransformTracks == nullptr ||
        binding->RootTrackIndex >= binding->Key.TransformTrackCount)
        return;
    loop_motion_span span;
    // When there is no span to cover, nothing is added, not even the weight.
    if (LoopMotionSpanOf(attachment->Control, elapsed, inverse, &span))
        AddSpuRootMotion(state, span, &binding->Key.TransformTracks[binding->RootTrackIndex], weightSum,
                         translationSum, rotationSum);
}
