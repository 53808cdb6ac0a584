#pragma once
// Builds one skeleton from bones added in any order and linked to their parents afterwards.
// Finishing orders the bones parents first and by level-of-detail error, largest first, so
// that a player can drop bones from the end of the array; errors not given are estimated
// from how far each bone's descendants reach.

#include <cstdint>

struct skeleton;
struct skeleton_builder;

// Null when the allocation fails or the count is negative.
skeleton_builder* NewSkeletonBuilder(int32_t boneCount);
// A bone with parent -1 and no level-of-detail error. The name is not copied: it must live
// until the builder is finished. False, with an error, once every allotted bone is used.
bool AddBone(skeleton_builder* builder, const char* name, const float* position, const float* orientation,
             const float* scaleShear, const float* inverseWorld);
// The same from the bone's world placement, whose inverse the builder takes. False when the
// bone was refused or its world placement is singular; the singular bone is still added,
// with the pseudo-inverse.
bool AddBoneWithWorld(skeleton_builder* builder, const char* name, const float* position,
                      const float* orientation, const float* scaleShear, const float* worldPosition,
                      const float* worldOrientation, const float* worldScaleShear);
// Parent -1 makes the bone a root. An index outside the allotted bones is refused with an
// error. A parent that is never added, and every bone of a circular chain, end up as roots.
void SetBoneParent(skeleton_builder* builder, int32_t boneIndex, int32_t parentIndex);
// A level-of-detail error of 0 or more replaces the estimate for that bone; anything else
// (negative, not a number) leaves it to the estimate.
void SetBoneLODError(skeleton_builder* builder, int32_t boneIndex, float error);

// The bytes SkeletonBuilderFinishInPlace needs: the skeleton, its bones and their names.
uint32_t SkeletonBuilderResultSize(const skeleton_builder* builder);
// Lays the skeleton out in memory of at least the result size and fills the remap table,
// when given, with each added bone's final index. Frees the builder in every case; null for
// a null builder or null memory.
skeleton* SkeletonBuilderFinishInPlace(skeleton_builder* builder, void* memory, int32_t* remap);
