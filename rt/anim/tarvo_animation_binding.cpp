/*
 * Keeps one shared, counted record per key that tells for each bone of a skeleton which transform
 * track drives it and how to sample and sign that track. AcquireAnimationBinding searches
 * g_bindings and, on a miss, builds the record: TrackOfBone picks the track, BindBone fills the
 * bone's entry, and a retargeter is added when the two rebase models differ. The new record enters
 * the cache with one holder before the cache is trimmed. Each reference taken needs one release,
 * and g_bindings is used without a lock.
 */
#include "rt/anim/tarvo_animation_binding.h"

#include <cstddef>

#include "rt/anim/tarvo_binding_cache_internal.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_model_records.h"
#include "rt/anim/tarvo_pose.h"
#include "rt/anim/tarvo_retargeter.h"
#include "rt/anim/tarvo_track_group.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_string.h"
#include "rt/base/tarvo_wildcard.h"
#include "rt/math/tarvo_math.h"

// A new limit takes effect at the next trim, which runs after a build or when a binding loses its
// last holder.
int32_t AnimationBindingCacheLimit = 0;

namespace {

// What a wildcard may capture of a bone name, and its NUL.
constexpr uint32_t kCaptureCapacity = 520;
constexpr uint32_t kAccumulateTowardsSumFlag = 1;
const float kZeros[3] = {0.0f, 0.0f, 0.0f};
const float kIdentityQuaternion[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// Compares instead of subtracting, because a - b can overflow for distant values.
int32_t CompareSigned(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Gives the tree its total order: animation, group index, then the targets. Keys that compare as 0
// share one binding, so a new key member that affects the build must be compared here too.
int32_t CompareAnimationBindingKeys(const animation_binding_key* a, const animation_binding_key* b)
{
    int32_t order = CompareCacheAddresses(a->SourceAnimation, b->SourceAnimation);
    if (order == 0)
        order = CompareSigned(a->TrackGroupIndex, b->TrackGroupIndex);
    return order != 0 ? order : CompareBindingTargets(a, b);
}

using binding_traits =
    cached_record_traits<animation_binding, animation_binding_key, CompareAnimationBindingKeys>;
idle_record_cache<binding_traits> g_bindings;

// The index is not checked, so the key must name an existing group of its animation.
const track_group* TrackGroupOfKey(const animation_binding_key* key)
{
    return key->SourceAnimation->TrackGroups[key->TrackGroupIndex];
}

// The index of the transform track that drives bone `index`, -1 for none.
int32_t TrackOfBone(const animation_binding_key* key, const track_group* group, int32_t index,
                    const char* name)
{
    int32_t track = -1;
    if (key->TrackToBoneMap != nullptr)
    {
        // The scan does not stop at a match, so the last track mapped to the bone wins: with the
        // map {0, 2, 2}, bone 2 gets track 2. The map needs an entry for each transform track of
        // the group.
        for (uint32_t j = 0; j < group->TransformTrackCount; ++j)
            if (key->TrackToBoneMap[j] == index)
                track = int32_t(j);
        return track;
    }
    if (IsMatchAllPattern(key->TrackNamePattern) && IsMatchAllPattern(key->BoneNamePattern))
    {
        TrackGroupTrackIndex(group, name, &track);
        return track;
    }
    // The part of the bone name that the wildcard captures goes into the track lookup along with
    // the track pattern, so bone and track names may differ around a common part.
    char captured[kCaptureCapacity] = "";
    MatchWildcardPattern(name, key->BoneNamePattern, captured, sizeof captured);
    TrackGroupTrackIndexByPattern(group, captured, key->TrackNamePattern, &track);
    return track;
}

// Negative when two quaternions lie in opposite hemispheres. The sign matters because q and -q are
// the same rotation but do not blend alike.
float Dot4(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

// A curve's values at its first and last knot, or the identity value for a curve without
// knots, for an identity curve and for one whose width is not the part's (whose values
// would not fit).
void FirstAndLastValues(const curve2* curve, int32_t dimension, const float* identity, float* first,
                        float* last)
{
    int32_t knots = CountCurveKnots(curve);
    if (IsIdentityCurve(curve) || knots <= 0 || GetCurveDimension(curve) != dimension)
    {
        for (int32_t c = 0; c < dimension; ++c)
            first[c] = last[c] = identity[c];
        return;
    }
    // With a single knot both reads hit knot 0, so first and last come out equal.
    ReadCurveKnot(curve, 0, first, identity);
    ReadCurveKnot(curve, knots - 1, last, identity);
}

// Keyframed tracks, and tracks that ask for it, are signed towards the pass's sum; a track
// that turns into the other hemisphere towards the rest; one that starts opposite its rest
// is negated.
uint8_t OrientationSignModeOf(const transform_track* track, const float* restOrientation, bool* keyframed)
{
    bool towardsSum = (uint32_t(track->Flags) & kAccumulateTowardsSumFlag) != 0;
    // Tested before the sum flag returns, so that a keyframed track is reported either way.
    // Without the flag such a track keeps its sign. The bool is only ever set, which lets one
    // variable gather the answer over all bones.
    if (TrackHasKeyframeCurve(track))
    {
        *keyframed = true;
        return towardsSum ? OrientationSignTowardsSum : OrientationSignKeep;
    }
    if (towardsSum)
        return OrientationSignTowardsSum;
    float first[4], last[4];
    FirstAndLastValues(&track->OrientationCurve, 4, kIdentityQuaternion, first, last);
    // Only the end knots are looked at: from (0, 0, 0, 1) to (0, 0, 0.8, -0.6) the dot product is
    // -0.6, so the track is signed towards the rest.
    if (Dot4(first, last) < 0.0f)
        return OrientationSignTowardsRest;
    // The ends agree here, so the first knot decides for the whole track: (0, 0, 0, -1) against a
    // rest of (0, 0, 0, 1) gives -1 and the track is negated.
    return Dot4(first, restOrientation) < 0.0f ? OrientationSignNegate : OrientationSignKeep;
}

bool TrackIsFlat(const transform_track* track)
{
    return IsFlatCurve(&track->PositionCurve) && IsFlatCurve(&track->OrientationCurve) &&
           IsFlatCurve(&track->ScaleShearCurve);
}

// Fills one zeroed entry. ClassifyBoneTrackCurves receives nothing but the entry, so Track is
// stored before it is called on either path.
void BindBone(bone_track_binding* entry, const track_group* group, int32_t track, const bone& rest,
              bool* keyframed)
{
    entry->LODError = UnmeasuredError;
    if (track < 0)
    {
        entry->TrackIndex = -1;
        entry->OrientationSignMode = OrientationSignKeep;
        entry->Track = nullptr;
        entry->Sampler = GivenTransformSampler();
        ClassifyBoneTrackCurves(entry);
        return;
    }
    entry->TrackIndex = int16_t(track);
    // Index 32767 still fits; 32768 is logged and stored as -1, yet Track is set all the same. To
    // learn whether a track drives the bone, test Track and not TrackIndex.
    if (track > INT16_MAX)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryAnimationBinding);
        entry->TrackIndex = -1;
    }
    entry->Track = &group->TransformTracks[track];
    ClassifyBoneTrackCurves(entry);
    if (TrackIsFlat(entry->Track))
        entry->LODError = 0.0f;
    entry->Sampler = ChooseTrackSampler(entry->Track);
    entry->OrientationSignMode = OrientationSignModeOf(entry->Track, rest.Transform.Orientation, keyframed);
}

animation_binding* BuildAnimationBinding(const animation_binding_key* key)
{
    const skeleton* skeleton = key->TargetModel->Skeleton;
    const track_group* group = TrackGroupOfKey(key);
    // The zero fill matters: a reference count of 0 is what makes InsertBuiltRecord take the
    // record off the idle list again, and Retargeter stays null unless it is set below.
    animation_binding* binding = AllocateBindingRecord<animation_binding>(
        offsetof(animation_binding, BoneTrackCount), offsetof(animation_binding, BoneTracks),
        skeleton->BoneCount, sizeof(bone_track_binding));
    if (binding == nullptr)
        return nullptr;
    // The copy is shallow. Later lookups compare pattern text through these same pointers, so the
    // strings must stay readable while the binding is cached.
    binding->Key = *key;
    bool keyframed = false;
    for (int32_t i = 0; i < binding->BoneTrackCount; ++i)
    {
        const bone& rest = skeleton->Bones[i];
        BindBone(&binding->BoneTracks[i], group, TrackOfBone(key, group, i, rest.Name), rest, &keyframed);
    }
    // Reported once for the group, after the loop, rather than once per bone.
    if (keyframed)
        TARVO_LOG_WARNING(LogCategoryAnimationBinding,
                          "The track group \"%s\" has keyframed animation tracks, which are meant for "
                          "preprocessing only.  They will be ignored during playback.",
                          group->Name);
    if (key->RebaseFromModel != key->RebaseToModel)
    {
        binding->Retargeter = RetargeterCacheAcquire(key->RebaseFromModel, key->RebaseToModel);
        // A missing retargeter does not fail the build; the binding is returned with a null
        // Retargeter.
        if (binding->Retargeter == nullptr)
            TARVO_LOG_WARNING(LogCategoryAnimationBinding, "Out of memory for rebasing track group \"%s\".",
                              group->Name);
    }
    // InsertBuiltRecord does not count the record, so it is counted here; TrimRecordCache takes it
    // off again after freeing.
    g_bindings.CachedCount += 1;
    return binding;
}

// The binding must already be out of the tree and the idle list, as TrimRecordCache sees to. The
// bone array shares the binding's block, so one deallocation frees both.
void FreeAnimationBinding(animation_binding* binding)
{
    RetargeterCacheRelease(binding->Retargeter);
    TARVO_DEALLOCATE(binding);
}

// Only idle bindings can go: with a limit of 2, four cached and three held, one is freed and three
// remain.
void TrimAnimationBindingCache()
{
    TrimRecordCache(&g_bindings, AnimationBindingCacheLimit, FreeAnimationBinding);
}

} // namespace

animation_binding* AcquireAnimationBinding(const animation_binding_key* key)
{
    animation_binding_key copy = *key;
    if (animation_binding* found = FindCachedRecord(&g_bindings, &copy))
        return found;
    animation_binding* built = BuildAnimationBinding(&copy);
    if (built == nullptr)
        return nullptr;
    InsertBuiltRecord(&g_bindings, built);
    // The new binding already has its holder here, so this trim can free other idle bindings but
    // not the one being returned.
    TrimAnimationBindingCache();
    return built;
}

// Also revives an idle binding that is still cached, by taking it off the idle list.
animation_binding* AddAnimationBindingReference(animation_binding* binding)
{
    return binding != nullptr ? TakeCachedReference(&g_bindings, binding) : nullptr;
}

void ReleaseAnimationBinding(animation_binding* binding)
{
    // The trim starts with the binding just released, so at a limit of 0 it is freed at once and
    // the caller's pointer is dead.
    if (binding != nullptr && DropCachedReference(&g_bindings, binding))
        TrimAnimationBindingCache();
}

const track_group* AnimationBindingTrackGroup(const animation_binding* binding)
{
    return TrackGroupOfKey(&binding->Key);
}

void AnimationBindingRootMotion(const animation_binding* binding, float* positionDelta, float* rotation)
{
    if (binding == nullptr || positionDelta == nullptr || rotation == nullptr)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryAnimationBinding);
        return;
    }
    // These zeros are the answer for a skeleton without bones, a bone 0 without a track, and flat
    // curves.
    Vec3Zero(positionDelta);
    Vec3Zero(rotation);
    if (binding->BoneTrackCount == 0 || binding->BoneTracks[0].Track == nullptr)
        return;
    const transform_track* root = binding->BoneTracks[0].Track;
    if (!IsFlatCurve(&root->PositionCurve))
    {
        float first[3], last[3];
        FirstAndLastValues(&root->PositionCurve, 3, kZeros, first, last);
        // Only the end knots count: x going from 1 to 4 gives 3, and a path that returns to its
        // start gives 0.
        Vec3Sub(positionDelta, last, first);
    }
    if (!IsFlatCurve(&root->OrientationCurve))
    {
        float first[4], last[4];
        FirstAndLastValues(&root->OrientationCurve, 4, kIdentityQuaternion, first, last);
        QuaternionDifferenceVector(rotation, first, last);
    }
}
