/*
 * Turns a track's three curves into a local Transform or a bone's world matrix at the moment a
 * sample_context describes. Binding comes first: ClassifyBoneTrackCurves packs the kind of each
 * curve into CurveKinds and stores the start pose in LODTransform, and ChooseTrackSampler picks a
 * function from the same curves. When a pose is sampled, that function takes constant parts from
 * LODTransform, evaluates the moving ones and passes the result with the parent matrix to a pose
 * kernel. The samplers trust what binding recorded, so both steps must be repeated if a track's
 * curves change. Keyframe curves follow FrameIndex instead of LocalClock, so the two have to be
 * set together.
 */
#include "rt/anim/tarvo_track_sampling.h"

#include "rt/anim/tarvo_bspline.h"
#include "rt/anim/tarvo_bspline_buffers.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_pose_kernels.h"
#include "rt/anim/tarvo_track_group.h"
#include "rt/base/tarvo_log.h"
#include "rt/math/tarvo_math.h"
#include "rt/tv2/tarvo_basic_types.h"

// The BoneWeights entry stands for two fields of track_mask, the count and the pointer after it,
// so a change to the struct has to be mirrored here.
constinit const TypeDefinition TrackMaskType[] = {
    Member(Real32Member, "DefaultWeight"),
    Member(ReferenceToArrayMember, "BoneWeights", Real32Type),
    EndOfMembers(),
};

namespace {

// Each identity array is as long as the part it belongs to, because CopyFloats reads `dimension`
// floats from it.
const float kZeros[3] = {};
const float kIdentityQuaternion[4] = {0.0f, 0.0f, 0.0f, 1.0f};
const float kIdentityMatrix[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

// These serve both as copy lengths and as the dimension a curve must have to drive the part.
enum : int32_t
{
    kPositionFloats = 3,
    kOrientationFloats = 4,
    kScaleShearFloats = 9,
};

void CopyFloats(float* to, const float* from, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        to[i] = from[i];
}

// A curve the B-spline path may evaluate without its checks.
bool IsEvaluableSpline(const curve2* curve, int32_t dimension)
{
    // The unchecked evaluation needs all of this at once: real knots to search, a degree its
    // buffers allow for, and exactly as many floats as the caller's array holds. Identity curves
    // are not tested, since SamplerKind has returned before it gets here.
    return !IsFlatCurve(curve) && !IsKeyframeCurve(curve) && GetCurveDimension(curve) == dimension &&
           GetCurveDegree(curve) <= BSplineMaxDegree && CountCurveKnots(curve) > 0;
}

// A curve of another width than its part (a file may pair any curve with any track) would be
// read past the part's floats.
bool HasDimension(const curve2* curve, int32_t dimension)
{
    if (GetCurveDimension(curve) == dimension)
        return true;
    TARVO_LOG_PARAMETER_CHECK(LogCategoryTrackGroups);
    return false;
}

// Keys are picked by frame number, with no blending between neighbours. With 10 keys, frame 12
// reads key 9 and frame -1 reads key 0; a curve without keys gives the identity.
void ReadKey(const sample_context* context, const curve2* curve, float* values, const float* identityValue,
             int32_t dimension)
{
    int32_t keys = CountCurveKnots(curve);
    if (keys <= 0)
    {
        CopyFloats(values, identityValue, dimension);
        return;
    }
    int32_t frame = context->FrameIndex;
    ReadCurveKnot(curve, frame < 0 ? 0 : (frame >= keys ? keys - 1 : frame), values, identityValue);
}

// The tests run in this order so that an identity curve is settled before HasDimension could
// report it as a mismatch.
void ReadFirstValue(const curve2* curve, int32_t dimension, float* values, const float* identityValue)
{
    if (IsIdentityCurve(curve) || CountCurveKnots(curve) <= 0 || !HasDimension(curve, dimension))
        CopyFloats(values, identityValue, dimension);
    else
        ReadCurveKnot(curve, 0, values, identityValue);
}

// Kinds of 7 (binary 00 01 11) hold a spline position, a constant orientation and an identity
// scale-shear: a shift of 0 gives 3, of 2 gives 1, of 4 gives 0.
uint32_t KindOf(uint8_t kinds, int32_t shift) { return (kinds >> shift) & 3u; }

// One part of a sampled transform: its flag and value by the binding's kind of its curve.
void SamplePart(const sample_context* context, const curve2* curve, uint32_t kind, uint32_t flag,
                const float* constant, const float* identityValue, int32_t dimension, bool align,
                Transform* out, float* values)
{
    // The values are written even though the flag stays clear, so a caller that cleared nothing
    // but Flags still gets a fully initialised transform.
    if (kind == CurveKindIdentity)
    {
        CopyFloats(values, identityValue, dimension);
        return;
    }
    out->Flags |= flag;
    // A constant part costs no curve access. Keyframe and spline kinds share the other branch
    // because SampleTrackCurve tells them apart itself and checks the dimension again.
    if (kind == CurveKindConstant)
        CopyFloats(values, constant, dimension);
    else
        SampleTrackCurve(context, dimension, curve, values, identityValue, align);
}

// The specialised samplers' unchecked evaluations: ChooseTrackSampler made sure of the curve.
// The knot is found by the caller, so that a sampler of two curves runs both searches at once.
void SplinePosition(const sample_context* context, const transform_track* track, int32_t knot,
                    float* position)
{
    CurveValueAtTimeUnchecked(kPositionFloats, false, context->UnderflowLoop != 0, &track->PositionCurve,
                              context->OverflowLoop != 0, context->LocalDuration, knot, context->LocalClock,
                              position, kZeros);
}

void SplineOrientation(const sample_context* context, const transform_track* track, int32_t knot,
                       float* orientation)
{
    // Alignment is on here, unlike for positions: a quaternion and its negation are the same
    // rotation, and interpolating between opposite signs would take the long way round.
    CurveValueAtTimeUnchecked(kOrientationFloats, true, context->UnderflowLoop != 0, &track->OrientationCurve,
                              context->OverflowLoop != 0, context->LocalDuration, knot, context->LocalClock,
                              orientation, kIdentityQuaternion);
}

// The knot belongs to LocalClock, so the evaluation that receives it must be given the same clock.
int32_t PositionKnot(const sample_context* context, const transform_track* track)
{
    return FindCurveKnot(&track->PositionCurve, context->LocalClock);
}

int32_t OrientationKnot(const sample_context* context, const transform_track* track)
{
    return FindCurveKnot(&track->OrientationCurve, context->LocalClock);
}

// 0 identity, 1 flat, 2 a B-spline; -1 for a curve only the general sampler can take.
int32_t SamplerKind(const curve2* curve, int32_t dimension)
{
    // A flat curve is accepted without a dimension check because the constant samplers do not read
    // it: they use LODTransform, where ReadFirstValue has already put the identity in place of a
    // curve of the wrong width.
    if (IsIdentityCurve(curve))
        return 0;
    if (IsFlatCurve(curve))
        return 1;
    return IsEvaluableSpline(curve, dimension) ? 2 : -1;
}

TrackSampler* SamplerForKinds(int32_t position, int32_t orientation, int32_t scaleShear)
{
    // The negative kinds have to be caught before the index is formed: position 1 with orientation
    // -1 would give 2, a valid-looking number.
    if (position < 0 || orientation < 0 || scaleShear != 0)
        return SampleTrackGeneral;
    // Index 9 x position + 3 x orientation of the 27-entry table, the scale-shear identity.
    switch (3 * position + orientation)
    {
    case 0:
        return SampleIdentityTrack;
    case 3:
        return SampleConstantPositionTrack;
    case 4:
        return SampleConstantPoseTrack;
    // For example a flat position (1) and a spline orientation (2): 3 x 1 + 2 = 5.
    case 5:
        return SampleConstantPositionSplineOrientationTrack;
    case 6:
        return SampleSplinePositionTrack;
    case 7:
        return SampleSplinePositionConstantOrientationTrack;
    case 8:
        return SampleSplinePoseTrack;
    // Indices 1 and 2, an identity position with a constant or spline orientation, have no sampler
    // of their own and end here.
    default:
        return SampleTrackGeneral;
    }
}

// Unlike SamplerKind this rejects nothing: a spline of too high a degree or the wrong width is
// still CurveKindSpline, and SampleTrackCurve deals with it when sampling.
uint8_t ClassifyCurve(const curve2* curve)
{
    if (IsIdentityCurve(curve))
        return CurveKindIdentity;
    if (IsFlatNonIdentityCurve(curve))
        return CurveKindConstant;
    return IsKeyframeCurve(curve) ? CurveKindKeyframes : CurveKindSpline;
}

} // namespace

float TrackMaskWeightOfBone(const track_mask* mask, int32_t bone)
{
    // The sign is tested first so that the cast to the unsigned type of the count is exact. With 3
    // weights, bones 0 to 2 read the array and bone 3 gets the default.
    if (bone >= 0 && uint32_t(bone) < mask->BoneWeightCount)
        return mask->BoneWeights[bone];
    return mask->DefaultWeight;
}

void SampleContextSetFrame(sample_context* context, float clock, float duration, float timeStep)
{
    // Written as a negated comparison so that a NaN time step also gives frame 0.
    if (!(timeStep > 0.0f))
    {
        context->FrameIndex = 0;
        return;
    }
    // Inside the animation the quotient is truncated: clock 0.6 with step 0.25 is 2.4, frame 2. At
    // the exact end a quotient of 29.9999 would truncate to 29, one frame early; the added half
    // makes it 30.
    context->FrameIndex = TruncateToInt32(clock == duration ? duration / timeStep + 0.5f : clock / timeStep);
}

// The curve is inspected on each call, so this takes the curves that ChooseTrackSampler keeps away
// from the specialised samplers. The dimension is checked before anything is read, because
// `values` has room for `dimension` floats and no more.
void SampleTrackCurve(const sample_context* context, int32_t dimension, const curve2* curve, float* values,
                      const float* identityValue, bool alignQuaternions)
{
    if (IsIdentityCurve(curve) || !HasDimension(curve, dimension))
    {
        CopyFloats(values, identityValue, dimension);
        return;
    }
    if (IsFlatCurve(curve))
    {
        // A flat curve has one value at all times, so the first knot serves whatever the clock
        // says.
        ReadCurveKnot(curve, 0, values, identityValue);
        return;
    }
    // The loop settings and LocalClock play no part for keyframe curves, so this branch comes
    // before the knot search.
    if (IsKeyframeCurve(curve))
    {
        ReadKey(context, curve, values, identityValue, dimension);
        return;
    }
    // What CurveValueAtTime refuses leaves the identity.
    CopyFloats(values, identityValue, dimension);
    CurveValueAtTime(dimension, alignQuaternions, context->UnderflowLoop != 0, curve,
                     context->OverflowLoop != 0, context->LocalDuration,
                     FindCurveKnot(curve, context->LocalClock), context->LocalClock, values, identityValue);
}

// The binding must have been classified for this same track: CurveKinds decides which curves are
// read at all, and constant parts come from LODTransform. With kinds of 7 the position is
// evaluated, the orientation copied, the scale-shear set to the identity, and the position and
// orientation flags are added.
void SampleTrackTransform(const sample_context* context, const transform_track* track,
                          const bone_track_binding* binding, Transform* out)
{
    uint8_t kinds = binding->CurveKinds;
    const Transform& constant = binding->LODTransform;
    SamplePart(context, &track->PositionCurve, KindOf(kinds, PositionKindShift), PositionFlag,
               constant.Position, kZeros, kPositionFloats, false, out, out->Position);
    SamplePart(context, &track->OrientationCurve, KindOf(kinds, OrientationKindShift), OrientationFlag,
               constant.Orientation, kIdentityQuaternion, kOrientationFloats, true, out, out->Orientation);
    // The 3 x 3 scale-shear is handed over as nine consecutive floats, starting at its first
    // element.
    SamplePart(context, &track->ScaleShearCurve, KindOf(kinds, ScaleShearKindShift), ScaleShearFlag,
               &constant.ScaleShear[0][0], kIdentityMatrix, kScaleShearFloats, false, out,
               &out->ScaleShear[0][0]);
}

// The reset supplies the identity for the parts skipped below. A flag means that the curve is not
// an identity curve; its value may still be the identity if ReadFirstValue could not use the
// curve.
void TrackStartTransform(const transform_track* track, Transform* out)
{
    ResetTransform(out);
    if (!IsIdentityCurve(&track->PositionCurve))
    {
        out->Flags |= PositionFlag;
        ReadFirstValue(&track->PositionCurve, kPositionFloats, out->Position, kZeros);
    }
    if (!IsIdentityCurve(&track->OrientationCurve))
    {
        out->Flags |= OrientationFlag;
        ReadFirstValue(&track->OrientationCurve, kOrientationFloats, out->Orientation, kIdentityQuaternion);
        // The knot was read as stored, without the normalising that spline evaluation does, and
        // samplers later use this orientation as a rotation directly.
        Vec4NormalizeSafe(out->Orientation);
    }
    if (!IsIdentityCurve(&track->ScaleShearCurve))
    {
        out->Flags |= ScaleShearFlag;
        ReadFirstValue(&track->ScaleShearCurve, kScaleShearFloats, &out->ScaleShear[0][0], kIdentityMatrix);
    }
}

// Needs no binding, since each curve is examined afresh; the scale-shear is not read and no flags
// are reported.
void SampleTrackPositionOrientation(const sample_context* context, const transform_track* track,
                                    float* position, float* orientation)
{
    SampleTrackCurve(context, kPositionFloats, &track->PositionCurve, position, kZeros, false);
    SampleTrackCurve(context, kOrientationFloats, &track->OrientationCurve, orientation, kIdentityQuaternion,
                     true);
}

void ClassifyBoneTrackCurves(bone_track_binding* binding)
{
    // Zero is CurveKindIdentity for all three parts, which is already the right answer for a bone
    // without a track.
    binding->CurveKinds = 0;
    const transform_track* track = binding->Track;
    if (track == nullptr)
    {
        ResetTransform(&binding->LODTransform);
        return;
    }
    // Spline position, constant orientation and keyframed scale-shear give 3 + (1 << 2) + (2 << 4)
    // = 39. Six bits are used, so the cast back to a byte loses nothing.
    binding->CurveKinds = uint8_t(ClassifyCurve(&track->PositionCurve) << PositionKindShift |
                                  ClassifyCurve(&track->OrientationCurve) << OrientationKindShift |
                                  ClassifyCurve(&track->ScaleShearCurve) << ScaleShearKindShift);
    // Must accompany the kinds: a part marked CurveKindConstant takes its value from this
    // transform.
    TrackStartTransform(track, &binding->LODTransform);
}

TrackSampler* ChooseTrackSampler(const transform_track* track)
{
    // One keyframe curve in any part is enough, as the specialised samplers evaluate by LocalClock
    // and do not look at FrameIndex.
    if (TrackHasKeyframeCurve(track))
        return SampleTrackGeneral;
    return SamplerForKinds(SamplerKind(&track->PositionCurve, kPositionFloats),
                           SamplerKind(&track->OrientationCurve, kOrientationFloats),
                           SamplerKind(&track->ScaleShearCurve, kScaleShearFloats));
}

// ChooseTrackSampler returns neither this sampler nor the scale-shear one below, so a caller has
// to ask for them explicitly.
TrackSampler* GivenTransformSampler() { return SampleGivenTransform; }

TrackSampler* ScaleShearOnlySampler() { return SampleScaleShearOnly; }

// An identity local transform times the parent is the parent, so a copy replaces the
// multiplication.
void SampleIdentityTrack(const sample_context*, const transform_track*, const bone_track_binding*,
                         const Transform*, const float* parent, float* out)
{
    PoseCopyParent(parent, out);
}

// Relies on ClassifyBoneTrackCurves having filled LODTransform; the flat curve itself is not read
// again.
void SampleConstantPositionTrack(const sample_context*, const transform_track*,
                                 const bone_track_binding* binding, const Transform*, const float* parent,
                                 float* out)
{
    PosePosition(binding->LODTransform.Position, parent, out);
}

// The cached orientation was normalised by TrackStartTransform, so it goes to the kernel as it is.
void SampleConstantPoseTrack(const sample_context*, const transform_track*, const bone_track_binding* binding,
                             const Transform*, const float* parent, float* out)
{
    PosePositionOrientation(binding->LODTransform.Position, binding->LODTransform.Orientation, parent, out);
}

void SampleConstantPositionSplineOrientationTrack(const sample_context* context, const transform_track* track,
                                                  const bone_track_binding* binding, const Transform*,
                                                  const float* parent, float* out)
{
    float orientation[4];
    SplineOrientation(context, track, OrientationKnot(context, track), orientation);
    PosePositionOrientation(binding->LODTransform.Position, orientation, parent, out);
}

// The orientation is known to be the identity, so the cheaper kernel that takes no rotation is
// enough.
void SampleSplinePositionTrack(const sample_context* context, const transform_track* track,
                               const bone_track_binding*, const Transform*, const float* parent, float* out)
{
    float position[3];
    SplinePosition(context, track, PositionKnot(context, track), position);
    PosePosition(position, parent, out);
}

void SampleSplinePositionConstantOrientationTrack(const sample_context* context, const transform_track* track,
                                                  const bone_track_binding* binding, const Transform*,
                                                  const float* parent, float* out)
{
    float position[3];
    SplinePosition(context, track, PositionKnot(context, track), position);
    PosePositionOrientation(position, binding->LODTransform.Orientation, parent, out);
}

void SampleSplinePoseTrack(const sample_context* context, const transform_track* track,
                           const bone_track_binding*, const Transform*, const float* parent, float* out)
{
    // The two curves have separate knots, so an index found in one says nothing about the other.
    int32_t positionKnot = PositionKnot(context, track);
    int32_t orientationKnot = OrientationKnot(context, track);
    float position[3], orientation[4];
    SplinePosition(context, track, positionKnot, position);
    SplineOrientation(context, track, orientationKnot, orientation);
    PosePositionOrientation(position, orientation, parent, out);
}

void SampleTrackGeneral(const sample_context* context, const transform_track* track,
                        const bone_track_binding* binding, const Transform*, const float* parent, float* out)
{
    Transform local;
    // SampleTrackTransform adds flags without clearing any, so a leftover bit would mark an
    // identity part as present. The other fields need no initialising, because all three parts are
    // written.
    local.Flags = 0;
    SampleTrackTransform(context, track, binding, &local);
    BuildBoneWorldMatrix(&local, parent, out);
}

// The context is ignored, so the bone holds its start pose whatever the clock.
void SampleLODTransform(const sample_context*, const transform_track*, const bone_track_binding* binding,
                        const Transform*, const float* parent, float* out)
{
    BuildBoneWorldMatrix(&binding->LODTransform, parent, out);
}

// `extra` is required here, with Flags that match its parts; track and binding are not touched.
void SampleGivenTransform(const sample_context*, const transform_track*, const bone_track_binding*,
                          const Transform* extra, const float* parent, float* out)
{
    BuildBoneWorldMatrix(extra, parent, out);
}

void SampleScaleShearOnly(const sample_context* context, const transform_track* track,
                          const bone_track_binding*, const Transform*, const float* parent, float* out)
{
    // The curve is asked directly instead of the binding's CurveKinds, so this works on a binding
    // that was not classified.
    const curve2* curve = &track->ScaleShearCurve;
    if (IsIdentityCurve(curve))
    {
        PoseCopyParent(parent, out);
        return;
    }
    Transform local;
    // Position and orientation become the identity, so whatever the track does with them is left
    // out of the result.
    ResetTransform(&local);
    local.Flags = ScaleShearFlag;
    SampleTrackCurve(context, kScaleShearFloats, curve, &local.ScaleShear[0][0], kIdentityMatrix, false);
    PoseTransform(&local, parent, out);
}

// The additional factor keeps this from being a TrackSampler, so it cannot be stored in a binding
// and is called directly.
void SampleTrackFadedToLOD(const sample_context* context, const transform_track* track,
                           const bone_track_binding* binding, const Transform*, const float* parent,
                           float* out, float factor)
{
    Transform local;
    local.Flags = 0;
    SampleTrackTransform(context, track, binding, &local);
    // Blends in place: `local` is both the first input and the result.
    BlendTransforms(&local, &local, factor, &binding->LODTransform);
    BuildBoneWorldMatrix(&local, parent, out);
}
