#pragma once
// What ties a control's clock and weight to a model being played. One control_attachment
// joins one control to one animated model; what it plays is its kind, and each kind is served
// by a table of ten callbacks: the controlled animation plays a bound track group, the
// controlled pose a stored local pose (the SPU kind is tarvo_spu_binding.h). The callbacks add
// each attachment's weighted bone transforms into a local pose for blending, write the world
// matrices of an attachment that drives a model alone, and take out root motion over a span
// of elapsed time. Creating attachments and models, running a blend pass and normalising its
// pose are the player's business: the library only reads the records it is given.

#include <cstdint>

#include "rt/anim/tarvo_animation_binding.h"

struct animation_control;
struct local_pose;
struct mirror_specification;
struct model;
struct skeleton;
struct spu_animation_binding;
struct track_mask;
struct world_pose;

enum : int32_t
{
    RootMotionNone = 0,
    RootMotionConstant = 1, // the group's loop translation or periodic loop moves the model
    RootMotionSampled = 2, // the root track's own motion moves the model; the pose keeps none
};

enum : uint64_t
{
    ControlledPoseKind = 0,
    ControlledAnimationKind = 1,
    SpuControlledAnimationKind = 2,
};

struct animated_model
{
    const model* Model;
    const skeleton* Skeleton; // the model's
    Transform* ScratchTransforms; // one per bone, for mirrored accumulation; else may be null
};

struct controlled_animation
{
    animation_binding* Binding;
    int32_t RootMotionMode;
    const track_mask* TrackMask; // weights by track index
    const track_mask* ModelMask; // weights by bone index
    const mirror_specification* Mirror;
};

struct controlled_pose
{
    local_pose* SourcePose;
    const track_mask* ModelMask;
};

struct spu_controlled_animation
{
    spu_animation_binding* Binding;
    int32_t RootMotionMode;
    const track_mask* TrackMask;
    const track_mask* ModelMask;
    const void* Reserved; // carried from the start data, not read
};

struct control_attachment
{
    animation_control* Control;
    animated_model* AnimatedModel;
    union
    {
        controlled_animation Animation;
        controlled_pose Pose;
        spu_controlled_animation SpuAnimation;
    } State;
    uint64_t AttachmentKind; // written by the start callbacks
};

// What StartAttachment takes for the two kinds here: an animation starts from a binding it
// then also holds, or, without one, from the binding of the key.
struct controlled_animation_start
{
    animation_binding* Binding;
    animation_binding_key Key;
    int32_t RootMotionMode;
    const track_mask* TrackMask;
    const track_mask* ModelMask;
    const mirror_specification* Mirror;
};

struct controlled_pose_start
{
    local_pose* SourcePose;
    const track_mask* ModelMask;
};

typedef void* AttachmentStateQuery(control_attachment* attachment);
typedef bool AttachmentStart(control_attachment* attachment, const void* startData);
// (attachment, first bone, bone count, pose, allowed error, sparse bone array or null). Entry i
// of the pose receives bone sparse[i] (or bone i).
typedef void AttachmentAccumulate(control_attachment* attachment, int32_t firstBone, int32_t boneCount,
                                  local_pose* pose, float allowedError, const int32_t* sparseBones);
// (attachment, bone count, offset matrix, pose, allowed error); matrices 16-byte aligned.
typedef void AttachmentBuildWorld(control_attachment* attachment, int32_t boneCount, const float* offset,
                                  world_pose* pose, float allowedError);
// (attachment, elapsed time, weight sum, translation sum, rotation sum, inverse).
typedef void AttachmentLoopMotion(control_attachment* attachment, float elapsed, float* weightSum,
                                  float* translationSum, float* rotationSum, bool inverse);
typedef void AttachmentEnd(control_attachment* attachment);
typedef bool AttachmentQuery(const control_attachment* attachment);

// A slot without a function is null: a player tests it before calling.
struct attachment_callbacks
{
    AttachmentStateQuery* ControlledAnimationOf;
    AttachmentStateQuery* ControlledPoseOf;
    AttachmentStateQuery* SpuControlledAnimationOf;
    AttachmentStart* StartAttachment;
    AttachmentAccumulate* AccumulateAttachment;
    AttachmentBuildWorld* BuildWorldDirect;
    AttachmentLoopMotion* AddLoopMotion;
    AttachmentEnd* EndAttachment;
    AttachmentQuery* UsesRetargeter;
    AttachmentQuery* UsesMirror;
};

extern const attachment_callbacks ControlledAnimationCallbacks;
extern const attachment_callbacks ControlledPoseCallbacks;

// The level-of-detail fade starts at this fraction of the allowed error.
extern const float LODFadeStart;

const skeleton* SkeletonOfAnimatedModel(const animated_model* model);
void* AttachmentStateOf(control_attachment* attachment);
void* NoAttachmentState(control_attachment* attachment);

bool StartControlledAnimation(control_attachment* attachment, const void* startData);
void EndControlledAnimation(control_attachment* attachment);
bool ControlledAnimationUsesRetargeter(const control_attachment* attachment);
bool ControlledAnimationUsesMirror(const control_attachment* attachment);
void AccumulateControlledAnimation(control_attachment* attachment, int32_t firstBone, int32_t boneCount,
                                   local_pose* pose, float allowedError, const int32_t* sparseBones);
// Neither rebases nor mirrors: the two queries above say whether an attachment needs either.
void BuildControlledAnimationWorldPose(control_attachment* attachment, int32_t boneCount, const float* offset,
                                       world_pose* pose, float allowedError);
void AddControlledAnimationLoopMotion(control_attachment* attachment, float elapsed, float* weightSum,
                                      float* translationSum, float* rotationSum, bool inverse);

bool StartControlledPose(control_attachment* attachment, const void* startData);
void AccumulateControlledPose(control_attachment* attachment, int32_t firstBone, int32_t boneCount,
                              local_pose* pose, float allowedError, const int32_t* sparseBones);
void BuildControlledPoseWorldPose(control_attachment* attachment, int32_t boneCount, const float* offset,
                                  world_pose* pose, float allowedError);
