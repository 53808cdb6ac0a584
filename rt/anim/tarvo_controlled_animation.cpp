/*
 * Plays an animation or a stored pose on a model through two callback tables that share one
 * attachment layout. A start callback fills the attachment's state; later calls either add
 * weighted bone transforms to a local pose or write world matrices directly. Animation calls
 * derive one sample context from the control's clock and use it for all their bones, with masks,
 * level of detail, mirroring and retargeting applied along the way. Root motion is computed apart
 * from the pose, from the span of clock time just played. An animation holds a binding reference
 * from start to end, while a pose only borrows its source.
 */
#include "rt/anim/tarvo_controlled_animation.h"

#include <cstring>

#include "rt/anim/tarvo_animation_control.h"
#include "rt/anim/tarvo_controlled_animation_internal.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_mirror.h"
#include "rt/anim/tarvo_model_records.h"
#include "rt/anim/tarvo_periodic_loop.h"
#include "rt/anim/tarvo_pose.h"
#include "rt/anim/tarvo_pose_kernels.h"
#include "rt/anim/tarvo_retargeter.h"
#include "rt/anim/tarvo_track_group.h"
#include "rt/base/tarvo_log.h"
#include "rt/math/tarvo_math.h"

// Fraction of the allowed error at which fading begins. It must stay below 1, because LODRuleFor
// divides by the width of the remaining band.
constinit const float LODFadeStart = 0.8f;

// Entries are matched by position, so their order must follow the fields of attachment_callbacks.
// The first three answer whether an attachment carries a given kind of state.
constinit const attachment_callbacks ControlledAnimationCallbacks = {
    AttachmentStateOf,
    NoAttachmentState,
    NoAttachmentState,
    StartControlledAnimation,
    AccumulateControlledAnimation,
    BuildControlledAnimationWorldPose,
    AddControlledAnimationLoopMotion,
    EndControlledAnimation,
    ControlledAnimationUsesRetargeter,
    ControlledAnimationUsesMirror,
};

// A pose adds no root motion, holds no reference to release and uses neither retargeter nor
// mirror, so the last four entries are null and a caller has to test them before calling.
constinit const attachment_callbacks ControlledPoseCallbacks = {
    NoAttachmentState,
    AttachmentStateOf,
    NoAttachmentState,
    StartControlledPose,
    AccumulateControlledPose,
    BuildControlledPoseWorldPose,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

namespace {

// Loops no longer than this give no root motion, which keeps the divisions by duration in
// PlaceClockInLoop and AddConstantRootMotion away from zero.
constexpr float kShortestLoop = 0.00001f;
const float kIdentityQuaternion[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// Where the level of detail lets a bone's stand-in transform replace its track: at or below
// FadeStart wholly, up to Error blended towards it.
struct lod_rule
{
    float Error;
    float FadeStart;
    float FadeScale;
};

lod_rule LODRuleFor(float allowedError)
{
    // Written as a negated comparison so that NaN lands here too. It also avoids dividing by a
    // band of zero width: with an allowed error of 0, a bone whose error is above 0 is sampled in
    // full.
    if (!(allowedError > 0.0f))
        return {allowedError, 0.0f, 0.0f};
    float fadeStart = LODFadeStart * allowedError;
    return {allowedError, fadeStart, 1.0f / (allowedError - fadeStart)};
}

float FadeFactor(const lod_rule& lod, float error) { return (lod.Error - error) * lod.FadeScale; }

bool IsAligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

// Takes 64-bit arguments so that signed and unsigned counts can be mixed without a negative one
// turning into a huge one.
int32_t Smallest(int64_t a, int64_t b) { return int32_t(a < b ? a : b); }

// Bones the binding and the model's skeleton both have: either may be the shorter when the
// model is not the binding's.
int32_t BoundBoneCount(const animation_binding* binding, const skeleton* skeleton)
{
    return Smallest(binding->BoneTrackCount, skeleton->BoneCount);
}

// The bone processed at position i of a range, -1 when it lies outside the bound.
int32_t BoneAt(const int32_t* sparseBones, int64_t i, int32_t bound)
{
    // Without a sparse list the position is the bone itself. With one, the position only indexes
    // the list, and the number found there is checked against the bound.
    int64_t b = sparseBones != nullptr ? sparseBones[i] : i;
    return b >= 0 && b < bound ? int32_t(b) : -1;
}

const float* RestOrientation(const skeleton* skeleton, int32_t b)
{
    // The unsigned cast turns a negative index into a large one, so a single comparison rejects
    // both ends. Null means the skeleton has no such bone, which can happen when a source pose is
    // longer than the skeleton.
    return uint32_t(b) < skeleton->BoneCount ? skeleton->Bones[b].Transform.Orientation : nullptr;
}

// The parent's world matrix, or the offset for a root. A parent that does not come before
// its bone (a file can say anything) would be read before it is written: it counts as none.
const float* ParentMatrix(const skeleton* skeleton, int32_t b, const float* offset, const float* world)
{
    int32_t parent = skeleton->Bones[b].ParentIndex;
    return parent >= 0 && parent < b ? world + 16 * int64_t{parent} : offset;
}

void CompositeMatricesUpTo(const skeleton* skeleton, int32_t count, world_pose* pose)
{
    if (pose->CompositeMatrices == nullptr)
        return;
    // Points at the first bone's inverse matrix; the stride of sizeof(bone) passed below steps
    // from bone to bone. Bones[0] is not touched when there is nothing to compute.
    const float* inverses = count > 0 ? skeleton->Bones[0].InverseWorldTransform : nullptr;
    WorldPoseCompositeMatrices(int32_t(skeleton->BoneCount), inverses, sizeof(bone), 0, count, pose);
}

void SetFrameOfBinding(sample_context* context, const animation_binding* binding)
{
    const animation* animation = binding != nullptr ? binding->Key.SourceAnimation : nullptr;
    if (animation == nullptr)
    {
        context->FrameIndex = 0;
        return;
    }
    SampleContextSetFrame(context, context->LocalClock, animation->Duration, animation->TimeStep);
}

sample_context PlaybackContext(animation_control* control, const animation_binding* binding)
{
    sample_context context;
    // The clock has to be set before SetFrameOfBinding, which derives the frame index from it.
    context.LocalClock = ClampedLocalClockOfControl(control);
    SetFrameOfBinding(&context, binding);
    context.LocalDuration = LocalDurationOfControl(control);
    LoopStateOfControl(control, &context.UnderflowLoop, &context.OverflowLoop);
    return context;
}

// The track mask is looked up by the source track's index and the model mask by the bone's. Both
// scale the weight: 0.5 with mask values 0.5 and 0.4 leaves 0.1.
float MaskedWeight(const controlled_animation& state, const bone_track_binding& entry, int32_t b,
                   float weight)
{
    if (state.TrackMask != nullptr)
        weight *= TrackMaskWeightOfBone(state.TrackMask, entry.TrackIndex);
    if (state.ModelMask != nullptr)
        weight *= TrackMaskWeightOfBone(state.ModelMask, b);
    return weight;
}

// The bone's local transform by the level-of-detail rule; sampled root motion leaves the root
// its scale-shear alone.
void SampleBone(const sample_context* context, const bone_track_binding& entry, const lod_rule& lod,
                int32_t rootMotionMode, int32_t b, Transform* out)
{
    float error = entry.LODError;
    if (error <= lod.FadeStart)
    {
        *out = entry.LODTransform;
    }
    else
    {
        // The caller may pass an uninitialised transform, so the flags are cleared before the
        // track is sampled into it.
        out->Flags = 0;
        SampleTrackTransform(context, entry.Track, &entry, out);
        if (error <= lod.Error)
            BlendTransforms(out, out, FadeFactor(lod, error), &entry.LODTransform);
    }
    // The root's movement is delivered by AddControlledAnimationLoopMotion in this mode. Leaving
    // it in the pose as well would move the model twice.
    if (rootMotionMode == RootMotionSampled && b == 0)
    {
        Vec3Zero(out->Position);
        Vec4Copy(out->Orientation, kIdentityQuaternion);
    }
}

void RebaseBone(const retargeter* retargeter, int32_t b, Transform* t)
{
    // Bones beyond the retargeter's own count keep their transform unchanged.
    if (retargeter != nullptr && b < retargeter->BoneCount)
        RebaseTransform(t, t, &retargeter->RebaseTransforms[b]);
}

void AccumulateControlledAnimationBones(control_attachment* attachment, int32_t first, int32_t count,
                                        local_pose* pose, float allowedError, const int32_t* sparse,
                                        const sample_context* context, float weight)
{
    const controlled_animation& state = attachment->State.Animation;
    const animation_binding* binding = state.Binding;
    const skeleton* skeleton = SkeletonOfAnimatedModel(attachment->AnimatedModel);
    int32_t bound = BoundBoneCount(binding, skeleton);
    // The sum is formed in 64 bits so that a large count cannot wrap past the test. The limits
    // apply to positions in the range; bone numbers from a sparse list are checked one by one in
    // BoneAt.
    if (first < 0 || first >= bound || int64_t{first} + count > bound)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryControlledAnimation);
        return;
    }
    lod_rule lod = LODRuleFor(allowedError);
    for (int64_t i = first; i < int64_t{first} + count; ++i)
    {
        int32_t b = BoneAt(sparse, i, bound);
        if (b < 0 || binding->BoneTracks[b].Track == nullptr)
            continue;
        const bone_track_binding& entry = binding->BoneTracks[b];
        float boneWeight = MaskedWeight(state, entry, b, weight);
        // The negated form drops a NaN weight along with those at or below the gate, before the
        // cost of sampling.
        if (!(boneWeight > AttachmentWeightGate))
            continue;
        Transform t;
        SampleBone(context, entry, lod, state.RootMotionMode, b, &t);
        RebaseBone(binding->Retargeter, b, &t);
        // The pose is addressed by position, the track and the skeleton by bone. With a sparse
        // list of 7 and 9, position 1 samples bone 9 and adds it to pose entry 1.
        LocalPoseAddWeighted(pose, int32_t(i), RestOrientation(skeleton, b), boneWeight,
                             entry.OrientationSignMode, &t);
    }
}

// The whole skeleton is sampled into the model's scratch transforms and mirrored there, since
// a bone's mirror image comes from its partner; only the range is added to the pose.
void AccumulateMirroredControlledAnimationBones(control_attachment* attachment, int32_t first, int32_t count,
                                                local_pose* pose, float allowedError, const int32_t* sparse,
                                                const sample_context* context, float weight)
{
    const controlled_animation& state = attachment->State.Animation;
    const animation_binding* binding = state.Binding;
    Transform* scratch = attachment->AnimatedModel->ScratchTransforms;
    if (scratch == nullptr)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryControlledAnimation);
        return;
    }
    const skeleton* skeleton = SkeletonOfAnimatedModel(attachment->AnimatedModel);
    int32_t bound = BoundBoneCount(binding, skeleton);
    // Leaves before the mirror call below takes the address of the first bone.
    if (bound <= 0)
        return;
    lod_rule lod = LODRuleFor(allowedError);
    for (int32_t b = 0; b < bound; ++b)
    {
        const bone_track_binding& entry = binding->BoneTracks[b];
        // Starts from the rest transform, so a bone without a track, or one masked out, still has
        // something valid to hand to its mirror partner.
        scratch[b] = skeleton->Bones[b].Transform;
        if (entry.Track != nullptr && MaskedWeight(state, entry, b, weight) > AttachmentWeightGate)
            SampleBone(context, entry, lod, state.RootMotionMode, b, &scratch[b]);
    }
    // Has to follow the complete sampling loop: mirroring a half-filled array would pair fresh
    // transforms with ones left from an earlier use of the scratch space.
    MirrorPoseAboutAxis(state.Mirror, sizeof(Transform), scratch, sizeof(bone),
                        &skeleton->Bones[0].ParentIndex, bound, state.ModelMask);
    for (int64_t i = first; i < int64_t{first} + count; ++i)
    {
        int32_t b = BoneAt(sparse, i, bound);
        if (b < 0 || binding->BoneTracks[b].Track == nullptr)
            continue;
        float boneWeight = MaskedWeight(state, binding->BoneTracks[b], b, weight);
        if (!(boneWeight > AttachmentWeightGate))
            continue;
        // Rebasing comes after mirroring, so the retargeter's correction for bone b is applied to
        // the transform that ends up on bone b.
        RebaseBone(binding->Retargeter, b, &scratch[b]);
        // After mirroring the orientation may stem from the partner's track, so the entry's own
        // sign mode is not used here.
        LocalPoseAddWeighted(pose, int32_t(i), RestOrientation(skeleton, b), boneWeight,
                             OrientationSignTowardsRest, &scratch[b]);
    }
}

// The direct path has no weighted sum to scale, so a mask acts as a switch: below the gate the
// bone takes its rest transform, otherwise it is built in full. Each mask is tested alone, not as
// a product.
bool MaskedToRest(const controlled_animation& state, const bone_track_binding& entry, int32_t b)
{
    return (state.TrackMask != nullptr &&
            TrackMaskWeightOfBone(state.TrackMask, entry.TrackIndex) < AttachmentWeightGate) ||
           (state.ModelMask != nullptr && TrackMaskWeightOfBone(state.ModelMask, b) < AttachmentWeightGate);
}

void BuildBoneDirect(const sample_context* context, const controlled_animation& state,
                     const bone_track_binding& entry, int32_t b, const lod_rule& lod, const Transform* rest,
                     const float* parent, float* out)
{
    const transform_track* track = entry.Track;
    if (MaskedToRest(state, entry, b))
        BuildBoneWorldMatrix(rest, parent, out);
    else if (track == nullptr || entry.LODError > lod.Error)
        entry.Sampler(context, track, &entry, rest, parent, out);
    else if (entry.LODError <= lod.FadeStart)
        SampleLODTransform(context, track, &entry, rest, parent, out);
    else
        SampleTrackFadedToLOD(context, track, &entry, rest, parent, out, FadeFactor(lod, entry.LODError));
}

void SampleRootAt(const animation_binding* binding, const transform_track* root, float clock, float duration,
                  float* position, float* orientation)
{
    // Both loop flags stay zero, so the root is sampled as a single pass at exactly this clock.
    // SetFrameOfBinding then fills in the frame index.
    sample_context context = {clock, duration, 0, 0, 0};
    SetFrameOfBinding(&context, binding);
    SampleTrackPositionOrientation(&context, root, position, orientation);
}

void AddConstantRootMotion(const controlled_animation& state, const loop_motion_span& span,
                           float* translationSum, float* rotationSum)
{
    const track_group* group = AnimationBindingTrackGroup(state.Binding);
    float advance = span.End - span.Start;
    if (group->PeriodicLoop != nullptr)
    {
        // Negating the weight reverses offset and rotation together. The plain translation further
        // down gets its sign the same way, through share.
        float weight = span.Inverse ? -span.Weight : span.Weight;
        float offset[3], rotation[3];
        PeriodicLoopOffsetAt(group->PeriodicLoop, advance, offset);
        PeriodicLoopRotationAt(group->PeriodicLoop, advance, rotation);
        Vec3AddScaled(translationSum, weight, offset);
        Vec3AddScaled(rotationSum, weight, rotation);
        return;
    }
    // LoopTranslation covers one full loop, so it is scaled by the part of the loop played. A span
    // of 0.25 in a loop of 2 at weight 0.5 gives a share of 0.0625. No rotation is added in this
    // branch.
    float share = advance * span.Weight / span.Duration;
    Vec3AddScaled(translationSum, span.Inverse ? -share : share, group->LoopTranslation);
}

void AddSampledRootMotion(const controlled_animation& state, const loop_motion_span& span,
                          const transform_track* root, float* translationSum, float* rotationSum)
{
    float clock0, clock1;
    // Counts the loop boundaries between the two clocks. With a duration of 2, a span from 1.5 to
    // 2.5 is placed at 1.5 and 0.5 with one crossing.
    int64_t crossed = PlaceClockInLoop(span.End, span.Duration, &clock1) -
                      PlaceClockInLoop(span.Start, span.Duration, &clock0);
    float p0[3], q0[4], p1[3], q1[4], dp[3], dr[3];
    SampleRootAt(state.Binding, root, clock0, span.Duration, p0, q0);
    SampleRootAt(state.Binding, root, clock1, span.Duration, p1, q1);
    Vec3Sub(dp, p1, p0);
    QuaternionDifferenceVector(dr, q0, q1);
    // The difference of two places within a loop ignores the loops between them, so the motion of
    // a full loop is added for each crossing. Without this the root would jump back at every wrap.
    if (crossed != 0)
    {
        float loopPosition[3], loopRotation[3];
        AnimationBindingRootMotion(state.Binding, loopPosition, loopRotation);
        Vec3AddScaled(dp, float(crossed), loopPosition);
        Vec3AddScaled(dr, float(crossed), loopRotation);
    }
    const float* frame = nullptr;
    Transform start;
    // A track without rotation needs no frame, so the null pointer lets AddRootMotionInFrame skip
    // that rotation.
    if (!IsIdentityCurve(&root->OrientationCurve))
    {
        TrackStartTransform(root, &start);
        frame = start.Orientation;
    }
    AddRootMotionInFrame(dp, dr, span.Inverse, frame, q0, span.Weight, translationSum, rotationSum);
}

void AddRootMotion(const controlled_animation& state, const loop_motion_span& span,
                   const transform_track* root, float* weightSum, float* translationSum, float* rotationSum)
{
    // The weight is added only when motion was added too, so the caller can divide the sums by
    // weightSum without counting attachments that gave nothing.
    if (state.RootMotionMode == RootMotionConstant)
        AddConstantRootMotion(state, span, translationSum, rotationSum);
    else if (state.RootMotionMode == RootMotionSampled)
        AddSampledRootMotion(state, span, root, translationSum, rotationSum);
    else
        return;
    *weightSum += span.Weight;
}

} // namespace

// Yields the part of the clock's path that produces motion, always with start at or before end.
// Returns false and leaves span untouched when the weight is too low, the loop too short or the
// whole path outside the playable range.
bool LoopMotionSpanOf(animation_control* control, float elapsed, bool inverse, loop_motion_span* span)
{
    float weight = EffectiveWeightOfControl(control);
    float duration = LocalDurationOfControl(control);
    if (!(weight > AttachmentWeightGate) || !(duration > kShortestLoop))
        return false;
    float end = LocalClockOfControl(control);
    // The control's clock is taken as the end of the step, so the start is found by going back at
    // the current speed.
    float start = end - elapsed * SpeedOfControl(control);
    // Negative speed puts the start after the end. At clock 1, elapsed 0.5 and speed -2 the start
    // is 2, so the span becomes 1 to 2 and the direction flips.
    if (start > end)
    {
        float swapped = start;
        start = end;
        end = swapped;
        inverse = !inverse;
    }
    int32_t loopsBefore, loopsAfter;
    LoopStateOfControl(control, &loopsBefore, &loopsAfter);
    // With no loop before this one the animation stands still ahead of time 0. A span wholly
    // before it gives nothing, and one that straddles it counts only from 0.
    if (!loopsBefore)
    {
        if (end < 0.0f)
            return false;
        start = start < 0.0f ? 0.0f : start;
    }
    // The same at the other end: time past the duration adds no motion when no loop follows.
    if (!loopsAfter)
    {
        if (start > duration)
            return false;
        end = end > duration ? duration : end;
    }
    *span = {start, end, duration, weight, inverse};
    return true;
}

// Changes both deltas in place, so callers must not reuse them afterwards. The steps run in a
// fixed order: direction first, then the track's frame, then the undoing of the start orientation.
void AddRootMotionInFrame(float* positionDelta, float* rotationDelta, bool inverse, const float* frame,
                          const float* startOrientation, float weight, float* translationSum,
                          float* rotationSum)
{
    if (inverse)
    {
        Vec3Negate(positionDelta);
        Vec3Negate(rotationDelta);
    }
    if (frame != nullptr)
    {
        RotateVectorByQuaternion(positionDelta, frame);
        RotateVectorByQuaternion(rotationDelta, frame);
    }
    // The conjugate undoes a rotation only for a unit quaternion, so startOrientation has to be
    // normalised. It expresses the translation relative to where the root was facing at the start
    // of the span; the rotation delta is not turned by it.
    const float back[4] = {-startOrientation[0], -startOrientation[1], -startOrientation[2],
                           startOrientation[3]};
    RotateVectorByQuaternion(positionDelta, back);
    Vec3AddScaled(rotationSum, weight, rotationDelta);
    Vec3AddScaled(translationSum, weight, positionDelta);
}

// Splits a clock into a whole loop number and a place inside the loop. Clock -0.5 with duration 2
// truncates to 0, steps down to loop -1 and lands at 1.5.
int64_t PlaceClockInLoop(float clock, float duration, float* within)
{
    float loops = clock / duration;
    int64_t k = TruncateToInt32(loops);
    // Truncation rounds towards zero, so negative clocks need one step down. An exact negative
    // multiple steps down too and lands at the end of the lower loop: -2 with duration 2 gives
    // loop -2 and place 2.
    if (loops < 0.0f && k > INT32_MIN)
        k -= 1;
    // Rounding can leave the place slightly outside the loop, so it is clamped to the range from 0
    // to duration. The negated test also turns NaN into 0.
    float place = clock - float(k) * duration;
    *within = !(place >= 0.0f) ? 0.0f : (place > duration ? duration : place);
    return k;
}

const skeleton* SkeletonOfAnimatedModel(const animated_model* model) { return model->Skeleton; }

void* AttachmentStateOf(control_attachment* attachment) { return &attachment->State; }

// Fills the state slots that do not apply, so asking an attachment for another kind of state
// yields null instead of misread memory.
void* NoAttachmentState(control_attachment*) { return nullptr; }

bool StartControlledAnimation(control_attachment* attachment, const void* startData)
{
    const auto* start = static_cast<const controlled_animation_start*>(startData);
    controlled_animation& state = attachment->State.Animation;
    // Both ways leave the attachment with one reference of its own: a binding that was passed in
    // gains one, and a key acquires one. EndControlledAnimation gives it back.
    state.Binding = start->Binding != nullptr ? AddAnimationBindingReference(start->Binding)
                                              : AcquireAnimationBinding(&start->Key);
    if (state.Binding == nullptr)
    {
        // Clears the whole state, so a failed start leaves no stale pointers behind. The
        // attachment kind is not set in that case.
        std::memset(&attachment->State, 0, sizeof attachment->State);
        return false;
    }
    state.RootMotionMode = start->RootMotionMode;
    state.TrackMask = start->TrackMask;
    state.ModelMask = start->ModelMask;
    state.Mirror = start->Mirror;
    attachment->AttachmentKind = ControlledAnimationKind;
    return true;
}

void EndControlledAnimation(control_attachment* attachment)
{
    // The pointer itself is not cleared, so the state must not be used after this call.
    ReleaseAnimationBinding(attachment->State.Animation.Binding);
}

bool ControlledAnimationUsesRetargeter(const control_attachment* attachment)
{
    const animation_binding* binding = attachment->State.Animation.Binding;
    return binding != nullptr && binding->Retargeter != nullptr;
}

bool ControlledAnimationUsesMirror(const control_attachment* attachment)
{
    return attachment->State.Animation.Binding != nullptr && attachment->State.Animation.Mirror != nullptr;
}

void AccumulateControlledAnimation(control_attachment* attachment, int32_t firstBone, int32_t boneCount,
                                   local_pose* pose, float allowedError, const int32_t* sparseBones)
{
    const controlled_animation& state = attachment->State.Animation;
    float weight = EffectiveWeightOfControl(attachment->Control);
    // Tested before the playback context is worked out, so a faded-out control costs almost
    // nothing.
    if (!(weight > AttachmentWeightGate) || state.Binding == nullptr)
        return;
    sample_context context = PlaybackContext(attachment->Control, state.Binding);
    if (state.Mirror == nullptr)
        AccumulateControlledAnimationBones(attachment, firstBone, boneCount, pose, allowedError, sparseBones,
                                           &context, weight);
    else
        AccumulateMirroredControlledAnimationBones(attachment, firstBone, boneCount, pose, allowedError,
                                                   sparseBones, &context, weight);
}

// Writes world matrices without going through a local pose. The control's weight, the mirror and
// the binding's retargeter are not consulted here, so the result is that of one attachment at full
// strength.
void BuildControlledAnimationWorldPose(control_attachment* attachment, int32_t boneCount, const float* offset,
                                       world_pose* pose, float allowedError)
{
    if (offset == nullptr || !IsAligned16(offset))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryControlledAnimation);
        return;
    }
    const controlled_animation& state = attachment->State.Animation;
    const animation_binding* binding = state.Binding;
    if (binding == nullptr)
        return;
    sample_context context = PlaybackContext(attachment->Control, binding);
    const skeleton* skeleton = SkeletonOfAnimatedModel(attachment->AnimatedModel);
    // Bounded by the request, the binding, the skeleton and the pose, so neither the reads nor the
    // matrix writes run past the shortest of them.
    int32_t n = Smallest(Smallest(boneCount, BoundBoneCount(binding, skeleton)), pose->BoneCount);
    float* world = pose->WorldMatrices;
    lod_rule lod = LODRuleFor(allowedError);
    int32_t b = 0;
    // With sampled root motion the root keeps only its scale-shear, as in SampleBone, so it is
    // written here and the loop starts at bone 1. The masks are not applied to it.
    if (n > 0 && state.RootMotionMode == RootMotionSampled && binding->BoneTracks[0].Track != nullptr)
    {
        ScaleShearOnlySampler()(&context, binding->BoneTracks[0].Track, &binding->BoneTracks[0],
                                &skeleton->Bones[0].Transform, offset, world);
        b = 1;
    }
    // Bones must be built in ascending order, since each one reads the world matrix its parent has
    // just written.
    for (; b < n; ++b)
        BuildBoneDirect(&context, state, binding->BoneTracks[b], b, lod, &skeleton->Bones[b].Transform,
                        ParentMatrix(skeleton, b, offset, world), world + 16 * int64_t{b});
    if (n > 0)
        CompositeMatricesUpTo(skeleton, n, pose);
}

void AddControlledAnimationLoopMotion(control_attachment* attachment, float elapsed, float* weightSum,
                                      float* translationSum, float* rotationSum, bool inverse)
{
    const controlled_animation& state = attachment->State.Animation;
    const animation_binding* binding = state.Binding;
    // Root motion is read from bone 0 only. The count is tested before the track, since an empty
    // binding has no first entry to look at.
    if (state.RootMotionMode == RootMotionNone || binding == nullptr || binding->BoneTrackCount == 0 ||
        binding->BoneTracks[0].Track == nullptr)
        return;
    loop_motion_span span;
    if (LoopMotionSpanOf(attachment->Control, elapsed, inverse, &span))
        AddRootMotion(state, span, binding->BoneTracks[0].Track, weightSum, translationSum, rotationSum);
}

bool StartControlledPose(control_attachment* attachment, const void* startData)
{
    const auto* start = static_cast<const controlled_pose_start*>(startData);
    // Only the pointer is stored and no reference is taken, so the source pose must outlive the
    // attachment. Changes made to it show up in the next accumulation.
    attachment->State.Pose.SourcePose = start->SourcePose;
    attachment->State.Pose.ModelMask = start->ModelMask;
    attachment->AttachmentKind = ControlledPoseKind;
    return true;
}

void AccumulateControlledPose(control_attachment* attachment, int32_t firstBone, int32_t boneCount,
                              local_pose* pose, float allowedError, const int32_t* sparseBones)
{
    float weight = EffectiveWeightOfControl(attachment->Control);
    if (!(weight > AttachmentWeightGate))
        return;
    const controlled_pose& state = attachment->State.Pose;
    local_pose* source = state.SourcePose;
    int64_t n = source->TransformCount;
    if (firstBone >= n)
        return;
    // Positions are cut off at the source's transform count, with the sum in 64 bits so that a
    // large boneCount cannot wrap. This limit holds for positions in a sparse list as well. A
    // negative firstBone starts at 0 below.
    int64_t end = int64_t{firstBone} + boneCount < n ? int64_t{firstBone} + boneCount : n;
    const skeleton* skeleton = SkeletonOfAnimatedModel(attachment->AnimatedModel);
    for (int64_t i = firstBone < 0 ? 0 : firstBone; i < end; ++i)
    {
        // A sparse entry beyond the source pose has no transform to add.
        int32_t b = BoneAt(sparseBones, i, int32_t(n));
        if (b < 0)
            continue;
        float boneWeight = weight;
        if (state.ModelMask != nullptr)
            boneWeight *= TrackMaskWeightOfBone(state.ModelMask, b);
        // The transform is read from the source by bone and added to the target by position, as in
        // the animation path.
        if (boneWeight > AttachmentWeightGate)
            LocalPoseAddWeighted(pose, int32_t(i), RestOrientation(skeleton, b), boneWeight,
                                 OrientationSignTowardsRest, LocalPoseBoneTransform(source, b));
    }
}

void BuildControlledPoseWorldPose(control_attachment* attachment, int32_t boneCount, const float* offset,
                                  world_pose* pose, float allowedError)
{
    // The matrices must be 16-byte aligned along with the offset, and a negative count is refused.
    // Nothing is written to the pose when a check fails.
    if (offset == nullptr || !IsAligned16(offset) || boneCount < 0 || !IsAligned16(pose->WorldMatrices))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryAnimationBinding);
        return;
    }
    local_pose* source = attachment->State.Pose.SourcePose;
    const skeleton* skeleton = SkeletonOfAnimatedModel(attachment->AnimatedModel);
    // The source pose, the request, the skeleton and the target can all differ in length; the
    // shortest decides.
    int32_t n = Smallest(Smallest(source->TransformCount, boneCount),
                         Smallest(skeleton->BoneCount, pose->BoneCount));
    float* world = pose->WorldMatrices;
    // Ascending order is required here as well, because ParentMatrix returns a matrix written
    // earlier in this loop.
    for (int32_t i = 0; i < n; ++i)
        BuildBoneWorldMatrix(LocalPoseBoneTransform(source, i), ParentMatrix(skeleton, i, offset, world),
                             world + 16 * int64_t{i});
    // Runs after the loop because composite matrices are derived from finished world matrices.
    if (n > 0)
        CompositeMatricesUpTo(skeleton, n, pose);
}
