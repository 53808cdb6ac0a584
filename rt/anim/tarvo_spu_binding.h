#pragma once
// Animations laid out for a console's vector coprocessors: an SPU track group keeps its
// transform tracks' curves in one block of bytes, addressed by offsets, and the track names in
// a list of their own. An SPU binding ties such a group to a model's skeleton, name by name,
// and is shared, reference-counted and trimmed like the ordinary binding, in a cache of its
// own (SpuAnimationBindingCacheLimit; unguarded). A third kind of attachment plays it; its
// table holds only the start, end, retargeter query and root motion.
//
// The layout of the curves in CurveBytes is not defined: a track samples as its rest
// transform, so that the bytes are never read and root motion from an SPU group is none.

#include <cstdint>

#include "rt/anim/tarvo_controlled_animation.h"
#include "rt/math/tarvo_transform.h"
#include "rt/tv2/tarvo_type_system.h"

struct model;
struct retargeter;

#pragma pack(push, 4)
struct spu_transform_track
{
    uint32_t FromNameIndex; // into the group's TrackNames
    uint32_t Flags;
    float AnimLODValue;
    ::Transform Transform; // the track's rest transform
    uint32_t PosCurveOffset; // where the curves lie in CurveBytes
    uint32_t OriCurveOffset;
    uint32_t SSCurveOffset;
    uint32_t BytesRequiredToSample;
};

struct spu_track_group
{
    const char* Name;
    int32_t Flags;
    uint32_t TrackNameCount;
    const char** TrackNames;
    uint32_t TransformTrackCount;
    spu_transform_track* TransformTracks;
    uint32_t CurveByteCount;
    uint8_t* CurveBytes;
};

struct spu_animation
{
    const char* Name;
    float Duration; // seconds
    float TimeStep;
    float Oversampling;
    uint32_t TrackGroupCount;
    spu_track_group** TrackGroups;
};

struct spu_animation_info
{
    uint32_t SPUAnimationCount;
    spu_animation** SPUAnimations;
    VariantReference ExtendedData;
};
#pragma pack(pop)

extern const TypeDefinition SpuTransformTrackType[];
extern const TypeDefinition SpuTrackGroupType[];
extern const TypeDefinition SpuAnimationType[];
extern const TypeDefinition SpuAnimationInfoType[];

struct spu_animation_binding_key
{
    const spu_animation* SourceAnimation; // gives Duration and TimeStep
    const spu_track_group* SpuTrackGroup;
    const model* TargetModel; // whose Skeleton is bound
    const model* RebaseFromModel; // equal to RebaseToModel: no retargeting
    const model* RebaseToModel;
    const char* TrackNamePattern; // null or "*": every name
    const char* BoneNamePattern;
    const uint32_t* TrackToBoneMap; // null, or per track name its bone, 0xFFFFFFFF for none
    // The group's transform tracks and curve bytes; they take no part in the key's identity.
    int32_t TransformTrackCount;
    const spu_transform_track* TransformTracks;
    int32_t CurveByteCount;
    const uint8_t* CurveBytes;
};

struct spu_animation_binding
{
    spu_animation_binding_key Key;
    retargeter* Retargeter;
    int32_t TrackBoneCount; // the group's number of track names
    int32_t* TrackBones; // per track name the bone it drives, -1 for none
    uintptr_t TreeLinks[2];
    int16_t RootTrackIndex; // the transform track of bone 0, -1 for none
    // Counts only in memory, so it is as wide as the holders there may be.
    uint32_t ReferenceCount;
    spu_animation_binding* PreviousIdle;
    spu_animation_binding* NextIdle;
};

// What StartSpuControlledAnimation takes.
struct spu_controlled_animation_start
{
    const void* Unused;
    spu_animation_binding_key Key;
    int32_t RootMotionMode;
    const track_mask* TrackMask;
    const track_mask* ModelMask;
    const void* Reserved;
};

extern int32_t SpuAnimationBindingCacheLimit;
extern const attachment_callbacks SpuControlledAnimationCallbacks;

spu_animation_binding* AcquireSpuAnimationBinding(const spu_animation_binding_key* key);
void ReleaseSpuAnimationBinding(spu_animation_binding* binding); // null is ignored

bool StartSpuControlledAnimation(control_attachment* attachment, const void* startData);
void EndSpuControlledAnimation(control_attachment* attachment);
bool SpuControlledAnimationUsesRetargeter(const control_attachment* attachment);
// Only sampled root motion adds anything, and an SPU track samples as its rest transform.
void AddSpuControlledAnimationLoopMotion(control_attachment* attachment, float elapsed, float* weightSum,
                                         float* translationSum, float* rotationSum, bool inverse);
