#pragma once
// An animation binding ties one track group of an animation to the skeleton of one model: per
// bone, the transform track that drives it, the direct sampler for that track, how its
// orientations are signed when they are blended, and the transform that may stand in for the
// track when the level of detail allows. An animation authored on another model also gets the
// retargeter of that pair. Bindings cost a search per bone, so they live in one process-wide
// cache (unguarded: one thread at a time): equal keys share one binding, reference-counted;
// bindings no one holds stay cached, and can be revived, until there are more than
// AnimationBindingCacheLimit, when the most recently released go first. The key's animation,
// models and skeletons must outlive every binding built from them; a binding is never rebuilt.

#include <cstdint>

#include "rt/anim/tarvo_track_sampling.h"

struct animation;
struct model;
struct retargeter;
struct track_group;

struct animation_binding_key
{
    const animation* SourceAnimation;
    int32_t TrackGroupIndex; // into the animation's TrackGroups
    const char* TrackNamePattern; // null or "*": every track name
    const char* BoneNamePattern; // null or "*": every bone name
    const int32_t* TrackToBoneMap; // null, or per transform track the bone it drives
    const model* TargetModel; // whose Skeleton is bound
    const model* RebaseFromModel; // the model the animation was authored on
    const model* RebaseToModel; // the model it plays on; RebaseFromModel: no retargeting
};

struct animation_binding
{
    animation_binding_key Key;
    retargeter* Retargeter; // null without retargeting, or when none could be had
    int32_t BoneTrackCount; // the target skeleton's bone count
    bone_track_binding* BoneTracks; // per bone, in skeleton order
    uintptr_t TreeLinks[2];
    uint32_t ReferenceCount;
    animation_binding* PreviousIdle; // while no one holds it
    animation_binding* NextIdle;
};

// Idle bindings beyond this many cached ones are freed; 0, as at start, keeps only bindings in
// use. The library never changes it.
extern int32_t AnimationBindingCacheLimit;

// The binding of an equal key with one more holder, built on first use; null when out of
// memory. Patterns compare by content, everything else by identity.
animation_binding* AcquireAnimationBinding(const animation_binding_key* key);
animation_binding* AddAnimationBindingReference(animation_binding* binding); // null in, null out
void ReleaseAnimationBinding(animation_binding* binding); // null is ignored

const track_group* AnimationBindingTrackGroup(const animation_binding* binding);
// Bone 0's motion over its whole track: the change of position between its first and last
// knot, and the rotation vector that turns its first orientation into its last.
void AnimationBindingRootMotion(const animation_binding* binding, float* positionDelta, float* rotation);
