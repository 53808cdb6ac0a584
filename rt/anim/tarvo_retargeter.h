#pragma once
// Playing an animation authored on one model on another whose bones carry the same names but
// other rest placements: a retargeter holds, for such a pair of models, the source bone of
// each destination bone and the transform that carries a sampled source-bone transform onto
// the destination bone (destination rest x source rest inverse). Retargeters are shared by
// every binding of the same pair, reference-counted in one process-wide cache (unguarded: one
// thread at a time) and freed with their last holder. The models and their skeletons must
// outlive them; later changes to the skeletons are not seen.

#include <cstdint>

#include "rt/math/tarvo_transform.h"

struct model;

struct retargeter
{
    const model* SourceModel;
    const model* DestinationModel;
    int64_t BoneCount; // of the destination skeleton
    uint64_t ReferenceCount;
    int32_t* BoneMap; // per destination bone, the source bone of its name or -1
    Transform* RebaseTransforms; // per destination bone
    uintptr_t TreeLinks[2];
};

// The pair's retargeter with one more holder, built on first use. Null, with the parameter
// check, for a missing model or skeleton or a skeleton without bones; null when out of memory.
retargeter* RetargeterCacheAcquire(const model* source, const model* destination);
void RetargeterCacheRelease(retargeter* retargeter); // null is ignored

// The sampled transform carried onto the destination bone; out may be sampled. Out always
// carries a position and an orientation.
void RebaseTransform(Transform* out, const Transform* sampled, const Transform* rebase);
