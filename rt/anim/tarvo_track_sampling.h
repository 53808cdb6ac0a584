#pragma once
// Evaluating a transform track at a moment of its animation: into a Transform, or straight
// into a bone's world matrix (world = local x parent, through the pose kernels). Most bones
// animate few parts, so each bound track is classified once and keeps a direct sampler
// specialised for the kinds of its three curves. Track masks weigh bones when animations are
// blended.

#include <cstdint>

#include "rt/math/tarvo_transform.h"
#include "rt/tv2/tarvo_type_system.h"

struct curve2;
struct transform_track;

// Where in an animation to sample.
struct sample_context
{
    float LocalClock; // seconds into the animation
    float LocalDuration;
    int32_t UnderflowLoop; // before the first knot a curve continues from its own end
    int32_t OverflowLoop; // after the last knot a curve continues from its own start
    int32_t FrameIndex; // the frame at LocalClock, for keyframe curves
};

#pragma pack(push, 4)
struct track_mask
{
    float DefaultWeight;
    uint32_t BoneWeightCount;
    float* BoneWeights;
};
#pragma pack(pop)

extern const TypeDefinition TrackMaskType[];

// What a binding records of each curve of its track, two bits a curve.
enum : uint8_t
{
    CurveKindIdentity = 0,
    CurveKindConstant = 1, // read from the binding's LODTransform
    CurveKindKeyframes = 2,
    CurveKindSpline = 3,
};
constexpr int32_t PositionKindShift = 0;
constexpr int32_t OrientationKindShift = 2;
constexpr int32_t ScaleShearKindShift = 4;

struct bone_track_binding;

// (context, track, binding, extra, parent world matrix, out world matrix). The extra argument
// is the transform SampleGivenTransform composes; the others ignore it.
typedef void TrackSampler(const sample_context* context, const transform_track* track,
                          const bone_track_binding* binding, const Transform* extra, const float* parent,
                          float* out);

// How one bone of a model is driven by a track of a bound track group.
struct bone_track_binding
{
    int16_t TrackIndex; // -1: no track drives the bone
    uint8_t OrientationSignMode; // for LocalPoseAddWeighted
    uint8_t CurveKinds; // position bits 0-1, orientation 2-3, scale-shear 4-5
    const transform_track* Track;
    TrackSampler* Sampler;
    float LODError; // below it LODTransform may stand in for the track
    Transform LODTransform; // the track at its first knot; the identity without a track
};

// BoneWeights[bone] for a bone the mask has a weight for, else DefaultWeight (also for the
// negative index of a bone without a track).
float TrackMaskWeightOfBone(const track_mask* mask, int32_t bone);

// The frame at clock; the end of the animation lands on the last frame even where the division
// falls just short of it. A time step of 0 or below gives frame 0.
void SampleContextSetFrame(sample_context* context, float clock, float duration, float timeStep);

// The value of a curve of `dimension` floats at the context: the identity value for an
// identity curve (and for one that is not of that dimension), the first value of a flat one,
// the key at FrameIndex (held to the keys there are) of a keyframe curve, else the B-spline,
// looped as the context says; quaternions are aligned across a loop's seam and normalised.
void SampleTrackCurve(const sample_context* context, int32_t dimension, const curve2* curve, float* values,
                      const float* identityValue, bool alignQuaternions);
// ORs the flag of every part that is not the identity into out's Flags (callers start from 0).
void SampleTrackTransform(const sample_context* context, const transform_track* track,
                          const bone_track_binding* binding, Transform* out);
void TrackStartTransform(const transform_track* track, Transform* out);
void SampleTrackPositionOrientation(const sample_context* context, const transform_track* track,
                                    float* position, float* orientation);

// The binding's CurveKinds and LODTransform for its Track (the identity without one).
void ClassifyBoneTrackCurves(bone_track_binding* binding);

// The direct sampler for a track, by the kinds of its curves. Tracks with keys, with a
// scale-shear, or with curves a specialised sampler cannot evaluate unchecked (a degree above
// 3, a dimension not the part's) take the general one.
TrackSampler* ChooseTrackSampler(const transform_track* track);
TrackSampler* GivenTransformSampler();
TrackSampler* ScaleShearOnlySampler();

// The 27 entries of ChooseTrackSampler's table come down to these.
TrackSampler SampleIdentityTrack;
TrackSampler SampleConstantPositionTrack;
TrackSampler SampleConstantPoseTrack;
TrackSampler SampleConstantPositionSplineOrientationTrack;
TrackSampler SampleSplinePositionTrack;
TrackSampler SampleSplinePositionConstantOrientationTrack;
TrackSampler SampleSplinePoseTrack;
TrackSampler SampleTrackGeneral;
// The binding's LODTransform composed with the parent; no curve is read.
TrackSampler SampleLODTransform;
TrackSampler SampleGivenTransform;
TrackSampler SampleScaleShearOnly;
// The sampled transform blended towards the binding's LODTransform by factor (0: the track).
void SampleTrackFadedToLOD(const sample_context* context, const transform_track* track,
                           const bone_track_binding* binding, const Transform* extra, const float* parent,
                           float* out, float factor);
