/*
 * Mirrors a local pose in place and provides the model-space composition and bone lookups that go
 * with it. MirrorPoseAboutAxis checks its input, composes the pose into model space, marks the
 * bones to mirror, trades partners while reflecting them, and returns marked bones to local space.
 * The steps share one piece of state, a mark in the top bit of each transform's Flags, which
 * BackToLocal clears again. Partners have to be exchanged in model space, because their local
 * transforms are relative to different parents.
 */
#include "rt/anim/tarvo_mirror.h"

#include <cstring>

#include "rt/anim/tarvo_model_records.h"
#include "rt/anim/tarvo_track_sampling.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_string.h"
#include "rt/base/tarvo_wildcard.h"
#include "rt/math/tarvo_math.h"

// Each of these turns a right-handed frame into a left-handed one. MirrorTransform therefore
// applies two, one on each side, and the handedness comes out unchanged.
constinit const Transform MirrorReflections[4] = {
    {ScaleShearFlag,
     {0.0f, 0.0f, 0.0f},
     {0.0f, 0.0f, 0.0f, 1.0f},
     {{-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}},
    {ScaleShearFlag,
     {0.0f, 0.0f, 0.0f},
     {0.0f, 0.0f, 0.0f, 1.0f},
     {{1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}},
    {ScaleShearFlag,
     {0.0f, 0.0f, 0.0f},
     {0.0f, 0.0f, 0.0f, 1.0f},
     {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}}},
    {ScaleShearFlag,
     {0.0f, 0.0f, 0.0f},
     {0.0f, 0.0f, 0.0f, 1.0f},
     {{-1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}}},
};

namespace {

constexpr int32_t kReflectionCount = 4;
// While a pose is mirrored, the bones to mirror carry this bit in their Flags.
constexpr uint32_t kMirrorMark = 0x80000000u;
// What a wildcard may capture of a bone name, and its NUL.
constexpr uint32_t kCaptureCapacity = 520;
constexpr float kDecompositionTolerance = 0.00001f;

Transform& TransformAt(Transform* base, uint32_t stride, int32_t index)
{
    // The stride is in bytes, so a transform may sit inside a larger record. The index must not be
    // negative: the unsigned cast would turn -1 into a huge offset.
    return *reinterpret_cast<Transform*>(reinterpret_cast<uint8_t*>(base) +
                                         uint64_t{stride} * uint32_t(index));
}

const Transform& TransformAt(const Transform* base, uint32_t stride, int32_t index)
{
    return *reinterpret_cast<const Transform*>(reinterpret_cast<const uint8_t*>(base) +
                                               uint64_t{stride} * uint32_t(index));
}

// A parent that does not come before its bone (a file can say anything) is taken as none:
// its transform would be read before it is composed, or from outside the pose.
int32_t ParentBefore(const int32_t* parents, uint32_t stride, int32_t index)
{
    int32_t parent;
    std::memcpy(&parent, reinterpret_cast<const uint8_t*>(parents) + uint64_t{stride} * uint32_t(index),
                sizeof parent);
    // For bone 5, a parent of 4 is kept, while 5, 7 or -3 all give -1.
    return parent >= 0 && parent < index ? parent : -1;
}

bool IsMarked(const Transform& t) { return (t.Flags & kMirrorMark) != 0; }

void SetMark(Transform& t, bool marked)
{
    t.Flags = marked ? (t.Flags | kMirrorMark) : (t.Flags & ~kMirrorMark);
}

bool IsReflection(int32_t axis) { return axis >= 0 && axis < kReflectionCount; }

// Partners and bone axes inside the pose and the reflection table: anything else would swap
// with memory outside the pose or read past the reflections.
bool MirrorFitsPose(const mirror_specification* s, int32_t count)
{
    // The pose may have fewer bones than the mirror describes, but not more.
    if (count < 0 || count > s->BoneCount || !IsReflection(s->MirrorAxis))
        return false;
    if (count > 0 && (s->PartnerBones == nullptr || s->BoneMirrorAxes == nullptr))
        return false;
    // Partners are held against the pose's count, not the mirror's: in a pose of 10 bones a
    // partner of 12 is refused even if the mirror covers 20.
    for (int32_t i = 0; i < count; ++i)
        if (s->PartnerBones[i] >= count || s->BoneMirrorAxes[i] >= kReflectionCount)
            return false;
    return true;
}

// Every bone, or the bones the mask weighs and all their ancestors.
void MarkBonesToMirror(uint32_t stride, Transform* t, uint32_t parentStride, const int32_t* parents,
                       int32_t count, const track_mask* mask)
{
    // Sets the bit one way or the other on all bones, so nothing left in it from before can count
    // as a mark.
    for (int32_t i = 0; i < count; ++i)
        SetMark(TransformAt(t, stride, i), mask == nullptr);
    if (mask == nullptr)
        return;
    for (int32_t i = count - 1; i >= 0; --i)
    {
        float weight = TrackMaskWeightOfBone(mask, i);
        // The second test is true only for a weight that is not a number.
        if (weight == 0.0f || weight != weight)
            continue;
        // The climb can stop at the first marked bone, since whatever marked it also marked its
        // ancestors. Ancestors are needed because BackToLocal converts a bone only when its parent
        // is marked too.
        for (int32_t b = i; b >= 0 && !IsMarked(TransformAt(t, stride, b));
             b = ParentBefore(parents, parentStride, b))
            SetMark(TransformAt(t, stride, b), true);
    }
}

void MirrorKeepingMark(Transform& t, int32_t mirrorAxis, int32_t boneAxis)
{
    // MirrorTransform updates the flags at its end, so the mark is saved before the call and put
    // back after it.
    bool marked = IsMarked(t);
    MirrorTransform(&t, mirrorAxis, boneAxis);
    SetMark(t, marked);
}

// Each pair once, from its lower index: a marked bone's transform is reflected into its
// partner's place.
void MirrorPartners(const mirror_specification* s, uint32_t stride, Transform* t, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t p = s->PartnerBones[i];
        Transform& ti = TransformAt(t, stride, i);
        // A bone on the middle line is its own partner and is reflected where it stands.
        if (p == i)
        {
            if (IsMarked(ti))
                MirrorKeepingMark(ti, s->MirrorAxis, s->BoneMirrorAxes[i]);
            continue;
        }
        if (p < i)
            continue;
        Transform& tp = TransformAt(t, stride, p);
        bool mi = IsMarked(ti), mp = IsMarked(tp);
        if (!mi && !mp)
            continue;
        // The mark that decides is that of the place a transform is going to, since ti ends up at
        // p. The bone axis is that of the bone it comes from.
        if (mp)
            MirrorTransform(&ti, s->MirrorAxis, s->BoneMirrorAxes[i]);
        if (mi)
            MirrorTransform(&tp, s->MirrorAxis, s->BoneMirrorAxes[p]);
        Transform swapped = ti;
        ti = tp;
        tp = swapped;
        // Marks belong to the places and not to the transforms, so they are set again after the
        // exchange.
        SetMark(ti, mi);
        SetMark(tp, mp);
    }
}

// Children first, so that a parent is still in model space when its children leave it.
void BackToLocal(uint32_t stride, Transform* t, uint32_t parentStride, const int32_t* parents, int32_t count)
{
    for (int32_t i = count - 1; i >= 0; --i)
    {
        Transform& ti = TransformAt(t, stride, i);
        int32_t parent = ParentBefore(parents, parentStride, i);
        bool marked = IsMarked(ti);
        // Cleared before the skip below, so that no bone leaves with the mark. The children have
        // higher indices and have already consulted it.
        SetMark(ti, false);
        if (parent < 0 || !marked || !IsMarked(TransformAt(t, stride, parent)))
            continue;
        // Inverts a copy, because the parent's other children still need it in model space.
        // Composing the inverse in front of the bone's model-space transform gives its local one.
        Transform inverse = TransformAt(t, stride, parent);
        SetMark(inverse, false);
        InvertTransform(&inverse, &inverse);
        PreComposeTransform(&ti, &inverse);
    }
}

} // namespace

// Both axes index the reflection table unchecked, so they must be 0 to 3.
void MirrorTransform(Transform* transform, int32_t mirrorAxis, int32_t boneAxis)
{
    Transform reflected;
    ComposeTransforms(&reflected, &MirrorReflections[mirrorAxis], transform);
    // The first reflection alone settles the position: about axis 0, (2, 1, 0) becomes (-2, 1, 0).
    // It is set aside so that the second changes only the orientation and the scale-shear.
    float position[3];
    Vec3Copy(position, reflected.Position);
    Vec3Zero(reflected.Position);
    ComposeTransforms(transform, &reflected, &MirrorReflections[boneAxis]);
    Vec3Copy(transform->Position, position);
    float rotation[9], stretch[9], turn[4];
    // The reflections leave a rotation inside the scale-shear, which is moved to the orientation
    // so that only the stretch stays behind. For an identity transform with axes 0 and 1 the
    // matrix is diag(-1, -1, 1): a half turn about z and no stretch.
    DecomposeRotationStretch(&transform->ScaleShear[0][0], kDecompositionTolerance, rotation, stretch);
    QuaternionFromMatrix3x3(turn, rotation);
    MultiplyQuaternions(transform->Orientation, transform->Orientation, turn);
    std::memcpy(&transform->ScaleShear[0][0], stretch, sizeof stretch);
    UpdateTransformFlags(transform);
}

void MirrorPoseAboutAxis(const mirror_specification* mirror, uint32_t transformStride, Transform* transforms,
                         uint32_t parentStride, const int32_t* parentIndices, int32_t count,
                         const track_mask* mask)
{
    // A null mask is allowed and mirrors the whole pose. Everything is checked before the first
    // write, so a refused pose is left as it was.
    if (mirror == nullptr || transforms == nullptr || parentIndices == nullptr ||
        !MirrorFitsPose(mirror, count))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryAnimationBinding);
        return;
    }
    ComposeWorldTransforms(transformStride, transforms, parentStride, parentIndices, count, transformStride,
                           transforms);
    MarkBonesToMirror(transformStride, transforms, parentStride, parentIndices, count, mask);
    MirrorPartners(mirror, transformStride, transforms, count);
    BackToLocal(transformStride, transforms, parentStride, parentIndices, count);
}

void ComposeWorldTransforms(uint32_t localStride, const Transform* local, uint32_t parentStride,
                            const int32_t* parentIndices, int32_t count, uint32_t worldStride,
                            Transform* world)
{
    // In place, only the world stride is used, so both strides must then be equal. Roots need no
    // work, as their local transform already is the world one.
    bool inPlace = local == world;
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t parent = ParentBefore(parentIndices, parentStride, i);
        Transform& out = TransformAt(world, worldStride, i);
        if (inPlace)
        {
            if (parent >= 0)
                PreComposeTransform(&out, &TransformAt(world, worldStride, parent));
        }
        else if (parent < 0)
        {
            out = TransformAt(local, localStride, i);
        }
        else
        {
            ComposeTransforms(&out, &TransformAt(world, worldStride, parent),
                              &TransformAt(local, localStride, i));
        }
    }
}

bool SkeletonBoneIndex(const skeleton* skeleton, const char* name, int32_t* index)
{
    if (skeleton == nullptr)
        return false;
    for (uint32_t i = 0; i < skeleton->BoneCount; ++i)
        if (StringsMatchWithOverride(skeleton->Bones[i].Name, name))
        {
            *index = int32_t(i);
            return true;
        }
    *index = int32_t(skeleton->BoneCount);
    // The index is now one past the last bone, so the result has to be tested before it is used.
    return false;
}

bool SkeletonBoneIndexByPattern(const skeleton* skeleton, const char* name, const char* pattern,
                                int32_t* index)
{
    *index = -1;
    if (skeleton == nullptr)
        return false;
    for (uint32_t i = 0; i < skeleton->BoneCount; ++i)
    {
        // Emptied for each bone, so that text captured from one name cannot be compared on behalf
        // of the next.
        char captured[kCaptureCapacity] = "";
        MatchWildcardPattern(skeleton->Bones[i].Name, pattern, captured, sizeof captured);
        if (StringsMatch(captured, name))
        {
            *index = int32_t(i);
            return true;
        }
    }
    return false;
}
