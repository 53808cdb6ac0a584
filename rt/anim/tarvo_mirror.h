#pragma once
// Playing a pose mirrored: left and right bones trade places and every transform is reflected
// about a plane of the model, then each bone's own reflection puts its axes back the right
// way round. Poses are handled as strided arrays (a Transform every transform stride bytes,
// an i32 parent index every parent stride bytes, -1 for a root, parents before children), so
// that a skeleton's own bone records serve as the parent array. Also the skeleton lookups of
// the playback side: world transforms from local ones, bones by name or through a pattern.

#include <cstdint>

#include "rt/math/tarvo_transform.h"

struct skeleton;
struct track_mask;

#pragma pack(push, 4)
struct mirror_specification
{
    int32_t MirrorAxis; // 0 to 3: the reflection of MirrorReflections applied in model space
    int32_t BoneCount; // a pose of more bones is refused
    uint16_t* PartnerBones; // per bone its mirror partner; a bone without one names itself
    uint8_t* BoneMirrorAxes; // per bone, 0 to 3: the reflection applied on the bone's own side
};
#pragma pack(pop)

// Mirror X, Y, Z and all three axes: scale-shears diag(-1, 1, 1), diag(1, -1, 1),
// diag(1, 1, -1) and diag(-1, -1, -1), flagged as scale-shear alone.
extern const Transform MirrorReflections[4];

// Mirrors a local pose in place. Bones the mask gives no weight (0 or not a number), unless a
// weighted bone descends from them, are left in model space. A mirror whose axis, bone
// axes or partners lie outside 0 to 3 or outside the pose is refused, as are n below 0 or
// above its BoneCount, with the parameter check.
void MirrorPoseAboutAxis(const mirror_specification* mirror, uint32_t transformStride, Transform* transforms,
                         uint32_t parentStride, const int32_t* parentIndices, int32_t count,
                         const track_mask* mask);
// One model-space transform reflected by mirror axis a, then by bone axis b on its own side:
// its orientation is taken back out of the reflected matrix by polar decomposition.
void MirrorTransform(Transform* transform, int32_t mirrorAxis, int32_t boneAxis);

// World = parent world x local, bone by bone; the arrays may be one. A parent index that does
// not come before its bone counts as a root.
void ComposeWorldTransforms(uint32_t localStride, const Transform* local, uint32_t parentStride,
                            const int32_t* parentIndices, int32_t count, uint32_t worldStride,
                            Transform* world);

// The first bone of that name: true with its index; false with the bone count (untouched for
// a null skeleton).
bool SkeletonBoneIndex(const skeleton* skeleton, const char* name, int32_t* index);
// The first bone whose name, rewritten through the pattern's wildcards, is name; -1 and false
// for none.
bool SkeletonBoneIndexByPattern(const skeleton* skeleton, const char* name, const char* pattern,
                                int32_t* index);
