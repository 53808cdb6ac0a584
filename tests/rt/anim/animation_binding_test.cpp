// The binding and retargeter caches: what equal keys share, how references and the limit free
// records (and nothing leaks), what each bone of a binding records, and how a retargeter
// carries one model's samples onto another's bones.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "log_capture.h"
#include "memory_failure.h"
#include "playback_fixture.h"
#include "rt/anim/tarvo_animation_binding.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/anim/tarvo_pose.h"
#include "rt/anim/tarvo_retargeter.h"
#include "track_group_test_data.h"

namespace {

// LODError is compared with this by exact equality, so the digits must stay as the library writes
// them. It is expected of tracks that move and of a bone that no track drives.
constexpr float kUnmeasured = 1.9140881e38f;

// Counts messages, not occurrences: a message holding the text twice adds one.
int CountContaining(const LogCapture& log, const std::string& text)
{
    int count = 0;
    for (const CapturedMessage& m : log.Messages())
        count += m.Text.find(text) != std::string::npos ? 1 : 0;
    return count;
}

// Tracks named for bones, one of each kind a binding tells apart.
struct bound_scene
{
    // Members are initialised in the order they are declared, and Fed() runs while Animation is
    // being initialised. Curves, Turning and Backwards must therefore stay above Animation, or
    // Fed() would read them before they have values.
    sample_curves Curves;
    // The two knots are nearly the same rotation, but their dot product is about -0.995. They lie
    // on opposite signs of the quaternion, so this track needs a sign correction while sampling.
    curve2* Turning = BuildCurve(DaK32fC32fType, 1, 4, {0.0f, 1.0f}, {0, 0, 0, 1, 0, 0.1f, 0, -0.995f});
    // A single constant knot of w = -1 is the identity rotation with its sign flipped. Since it
    // never changes, one negation settles the sign for the whole track.
    curve2* Backwards = BuildCurve(D4Constant32fType, 0, 4, {}, {0, 0, 0, -1});
    test_animation Animation{Fed(), 2.0f, 0.25f};
    // A bone's position in this list is its index in the binding, and the number after the name is
    // its parent. "tail" gets no track in Fed(), which leaves one bone unbound.
    test_model Model{{{"hips", -1, {0, 90, 0}},
                      {"spine", 0, {0, 10, 0}},
                      {"head", 1, {0, 20, 0}},
                      {"arm", 1, {10, 15, 0}},
                      {"turning", 0, {0, 0, 0}},
                      {"backwards", 0, {0, 0, 0}},
                      {"tail", 0, {0, -5, 0}}}};

    // Scale-shear is the identity on every track, so its two bits of CurveKinds stay zero. Only
    // "arm" takes PositionKeys, which is why the build warning about keyframes is expected exactly
    // once.
    track_group_builder* Fed()
    {
        track_group_builder* builder = NewTrackGroupBuilder("walk", 0, 0, 0, false);
        const sample_curves& c = Curves;
        AddTransformTrack(builder, "hips", 0, c.PositionFloat, c.OrientationFloat, c.Identity9);
        AddTransformTrack(builder, "spine", 1, c.PositionSpline, c.OrientationQuantised, c.Identity9);
        AddTransformTrack(builder, "head", 0, c.PositionConstant, c.OrientationConstant, c.Identity9);
        AddTransformTrack(builder, "arm", 0, c.PositionKeys, c.Identity4, c.Identity9);
        AddTransformTrack(builder, "turning", 0, c.Identity3, Turning, c.Identity9);
        AddTransformTrack(builder, "backwards", 0, c.Identity3, Backwards, c.Identity9);
        return builder;
    }
    // Turning and Backwards are plain pointers freed here by hand. A copied scene would free them
    // a second time, so a scene is to stay where it was declared.
    ~bound_scene()
    {
        FreeCurve(Turning);
        FreeCurve(Backwards);
    }

    // With all three models equal there is nothing to rebase, and the binding's Retargeter stays
    // null. Tests take this key and change single fields. It points into the scene, so the scene
    // must outlive it.
    animation_binding_key Key() const
    {
        return {&Animation.Animation, 0, nullptr, nullptr, nullptr, &Model.Model, &Model.Model, &Model.Model};
    }
    // Looking tracks up by name keeps the tests independent of the order in which the finished
    // group stores them.
    int32_t TrackOf(const char* name) const
    {
        int32_t index = -1;
        TrackGroupTrackIndex(Animation.Group, name, &index);
        return index;
    }
};

} // namespace

TEST(AnimationBinding, EachBoneRecordsItsTrackSamplerSignAndLevelOfDetail)
{
    bound_scene scene;
    LogCapture log;
    animation_binding_key key = scene.Key();
    animation_binding* binding = AcquireAnimationBinding(&key);
    ASSERT_NE(binding, nullptr);
    // The count follows the model's seven bones, not the six tracks. The checks below index up to
    // entry 6, so a shorter array must stop the test here.
    ASSERT_EQ(binding->BoneTrackCount, 7);
    EXPECT_EQ(AnimationBindingTrackGroup(binding), scene.Animation.Group);
    EXPECT_EQ(binding->Retargeter, nullptr);
    struct Expected
    {
        const char* Bone;
        int32_t SignMode;
        bool Flat;
        uint8_t Kinds; // position, orientation, scale-shear in two bits each
    };
    // Row i describes bone i, so the rows must keep the model's order. The kinds are 0 for
    // identity, 1 for constant, 2 for keyframes and 3 for the other moving curves. "head" packs to
    // 1 + 4 = 5, "arm" to 2 and "turning" to 12.
    const Expected expected[] = {
        {"hips", OrientationSignTowardsRest, false, 3 | 3 << 2}, // turns past half a turn
        {"spine", OrientationSignTowardsSum, false, 3 | 3 << 2},
        {"head", OrientationSignKeep, true, 1 | 1 << 2},
        {"arm", OrientationSignKeep, false, 2},
        {"turning", OrientationSignTowardsRest, false, 3 << 2},
        {"backwards", OrientationSignNegate, true, 1 << 2},
    };
    for (int32_t i = 0; i < 6; ++i)
    {
        const bone_track_binding& entry = binding->BoneTracks[i];
        SCOPED_TRACE(expected[i].Bone);
        EXPECT_EQ(entry.TrackIndex, scene.TrackOf(expected[i].Bone));
        // The entry must point into the group's own array, not at a copy. A wrong pointer ends the
        // test before the lines below read through it.
        ASSERT_EQ(entry.Track, &scene.Animation.Group->TransformTracks[entry.TrackIndex]);
        EXPECT_EQ(entry.OrientationSignMode, expected[i].SignMode);
        EXPECT_EQ(entry.CurveKinds, expected[i].Kinds);
        // A flat track loses nothing when its start transform stands in for it, so its error is
        // exactly zero. A track that moves has no measured error yet.
        EXPECT_EQ(entry.LODError, expected[i].Flat ? 0.0f : kUnmeasured);
        EXPECT_EQ(entry.Sampler, ChooseTrackSampler(entry.Track));
        Transform start;
        TrackStartTransform(entry.Track, &start);
        // Comparing bytes also covers the flags, and allows no rounding between the stored
        // transform and a freshly computed one.
        EXPECT_EQ(std::memcmp(&entry.LODTransform, &start, sizeof start), 0);
    }
    // The unbound bone still has a full entry: a sampler is set although Track is null, and the
    // zero flags mark its transform as having no position, orientation or scale-shear.
    const bone_track_binding& tail = binding->BoneTracks[6];
    EXPECT_EQ(tail.TrackIndex, -1);
    EXPECT_EQ(tail.Track, nullptr);
    EXPECT_EQ(tail.Sampler, GivenTransformSampler());
    EXPECT_EQ(tail.LODError, kUnmeasured);
    EXPECT_EQ(tail.LODTransform.Flags, 0u);
    // The arm's keys: one warning for the build, naming the group.
    EXPECT_EQ(CountContaining(log, "The track group \"walk\" has keyframed animation tracks"), 1);
    ReleaseAnimationBinding(binding);
}

TEST(AnimationBinding, TracksAreFoundByMapOrThroughThePatterns)
{
    bound_scene scene;
    int32_t hips = scene.TrackOf("hips"), spine = scene.TrackOf("spine"), head = scene.TrackOf("head");
    // Per transform track, the bone it drives: hips and spine both claim bone 2, none bone 0.
    std::vector<int32_t> map(scene.Animation.Group->TransformTrackCount, 5);
    // The other three tracks keep the value 5, a bone that the checks below don't look at.
    map[size_t(hips)] = 2;
    map[size_t(spine)] = 2;
    map[size_t(head)] = 1;
    animation_binding_key key = scene.Key();
    key.TrackToBoneMap = map.data();
    animation_binding* mapped = AcquireAnimationBinding(&key);
    ASSERT_NE(mapped, nullptr);
    // Bone 0 is "hips" and a track of that name exists, yet it stays unbound: a map replaces
    // matching by name instead of adding to it.
    EXPECT_EQ(mapped->BoneTracks[0].TrackIndex, -1);
    EXPECT_EQ(mapped->BoneTracks[1].TrackIndex, head);
    // When two tracks claim one bone, the one with the higher index wins. With indices 2 and 4,
    // bone 2 would record 4.
    EXPECT_EQ(mapped->BoneTracks[2].TrackIndex, hips > spine ? hips : spine);

    // Bones "bip_<name>" play the tracks "<name>": the bone pattern's capture is the name that
    // the track pattern must give back.
    // A capture longer than the capture buffer is cut, not written past it.
    test_model renamed{{{"bip_head", -1, {0, 0, 0}},
                        {"head", 0, {0, 1, 0}},
                        {"bip_spine", 0, {0, 2, 0}},
                        {"bip_" + std::string(2000, 'x'), 0, {0, 3, 0}}}};
    std::string bonePattern = "bip_*";
    animation_binding_key patterned = {&scene.Animation.Animation,
                                       0,
                                       "*",
                                       bonePattern.c_str(),
                                       nullptr,
                                       &renamed.Model,
                                       &renamed.Model,
                                       &renamed.Model};
    animation_binding* byPattern = AcquireAnimationBinding(&patterned);
    ASSERT_NE(byPattern, nullptr);
    EXPECT_EQ(byPattern->BoneTracks[0].TrackIndex, head);
    // The bone is named exactly like a track, but it doesn't fit "bip_*", so there is no capture
    // to look up and no fallback to the plain name.
    EXPECT_EQ(byPattern->BoneTracks[1].TrackIndex, -1);
    EXPECT_EQ(byPattern->BoneTracks[2].TrackIndex, spine);
    EXPECT_EQ(byPattern->BoneTracks[3].TrackIndex, -1);
    ReleaseAnimationBinding(mapped);
    ReleaseAnimationBinding(byPattern);
}

TEST(AnimationBinding, EqualKeysShareOneBindingAndTheLimitFreesIdleOnes)
{
    bound_scene scene;
    // The mark comes after the scene is built, so the scene's own allocations, still live at the
    // end, are not reported as leaks.
    void* mark = PlaceLeakMark();
    // Two strings with equal text in separate buffers: sharing a binding between them can only
    // come from comparing the characters.
    std::string pattern = "*", samePattern = "*";
    animation_binding_key key = scene.Key();
    key.BoneNamePattern = pattern.c_str();
    animation_binding_key equal = key;
    equal.BoneNamePattern = samePattern.c_str();
    // Equal contents at two addresses. The address is part of the key, so neither vector may be
    // resized while a key refers to it.
    std::vector<int32_t> map(scene.Animation.Group->TransformTrackCount, 0), sameMap = map;
    animation_binding_key mapped = key, otherMap = key;
    mapped.TrackToBoneMap = map.data();
    otherMap.TrackToBoneMap = sameMap.data();

    animation_binding* a = AcquireAnimationBinding(&key);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(AcquireAnimationBinding(&equal), a) << "patterns compare by content";
    EXPECT_EQ(AddAnimationBindingReference(a), a);
    // Two acquisitions and one added reference make three, which the loop of three releases below
    // must match.
    EXPECT_EQ(a->ReferenceCount, 3u);
    EXPECT_EQ(AddAnimationBindingReference(nullptr), nullptr);
    animation_binding* m = AcquireAnimationBinding(&mapped);
    animation_binding* n = AcquireAnimationBinding(&otherMap);
    EXPECT_NE(m, a);
    EXPECT_NE(m, n) << "maps compare by address";
    for (int i = 0; i < 3; ++i)
        ReleaseAnimationBinding(a);
    ReleaseAnimationBinding(nullptr);

    // Above the limit, idle bindings go, the most recently released first: with two allowed,
    // m (released first) outlives n when a third is built (a freed m would be read after free
    // below), and is revived by an equal key.
    AnimationBindingCacheLimit = 2;
    ReleaseAnimationBinding(m);
    ReleaseAnimationBinding(n);
    // The copy has a buffer of its own, so the third key matches no existing binding and forces a
    // build, which is when the limit of two is exceeded.
    std::vector<int32_t> thirdMap = map;
    animation_binding_key third = key;
    third.TrackToBoneMap = thirdMap.data();
    animation_binding* k = AcquireAnimationBinding(&third);
    EXPECT_EQ(m->ReferenceCount, 0u);
    EXPECT_EQ(AcquireAnimationBinding(&mapped), m) << "revived from the idle list";
    EXPECT_EQ(m->ReferenceCount, 1u);
    // With a limit of zero, nothing is kept idle after its last release, as the leak check below
    // needs. The limit is shared state, so this is also the value that later tests find.
    AnimationBindingCacheLimit = 0;
    ReleaseAnimationBinding(m);
    ReleaseAnimationBinding(k);
    EXPECT_TRUE(ReportLeaksSinceMark(mark));
}

TEST(AnimationBinding, RebasingTakesTheSharedRetargeterAndAFailureStillBinds)
{
    bound_scene scene;
    // Both bones are one and a half times as far out as in the scene's model (135 against 90, 15
    // against 10), and the remaining bones have no counterpart here.
    test_model taller{{{"hips", -1, {0, 135, 0}}, {"spine", 0, {0, 15, 0}}}};
    void* mark = PlaceLeakMark();
    animation_binding_key key = scene.Key();
    key.RebaseFromModel = &taller.Model;
    animation_binding* binding = AcquireAnimationBinding(&key);
    ASSERT_NE(binding, nullptr);
    ASSERT_NE(binding->Retargeter, nullptr);
    // The arguments are the model rebased from, then the target. The same pair must give the
    // binding's own retargeter, with one reference for the binding and one for this test.
    retargeter* shared = RetargeterCacheAcquire(&taller.Model, &scene.Model.Model);
    EXPECT_EQ(shared, binding->Retargeter);
    EXPECT_EQ(shared->ReferenceCount, 2u);
    RetargeterCacheRelease(shared);
    ReleaseAnimationBinding(binding); // frees the binding and its retargeter reference

    // No retargeter can be made from a model without bones. The binding is still built, with a
    // null Retargeter and one message in the log.
    test_model empty{{}};
    key.RebaseFromModel = &empty.Model;
    LogCapture log;
    binding = AcquireAnimationBinding(&key);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->Retargeter, nullptr);
    EXPECT_EQ(CountContaining(log, "Out of memory for rebasing track group \"walk\"."), 1);
    ReleaseAnimationBinding(binding);
    EXPECT_TRUE(ReportLeaksSinceMark(mark));

    // Allocations fail from here to the end of the scope, so this check must come last. Failing to
    // allocate the binding itself gives null, unlike a failed retargeter.
    FailingAllocations failing;
    EXPECT_EQ(AcquireAnimationBinding(&key), nullptr);
}

TEST(AnimationBinding, RootMotionIsTheRootTracksChangeOverItsKnots)
{
    bound_scene scene;
    animation_binding_key key = scene.Key();
    animation_binding* binding = AcquireAnimationBinding(&key);
    ASSERT_NE(binding, nullptr);
    float dp[3], dr[3], first[3], last[3], q0[4], q1[4], expected[3];
    AnimationBindingRootMotion(binding, dp, dr);
    // Bone 0, "hips", plays these two curves, so the expected motion can be worked out from their
    // first and last knots without sampling.
    const curve2* position = scene.Curves.PositionFloat;
    const curve2* orientation = scene.Curves.OrientationFloat;
    ReadCurveKnot(position, 0, first, nullptr);
    ReadCurveKnot(position, CountCurveKnots(position) - 1, last, nullptr);
    ReadCurveKnot(orientation, 0, q0, nullptr);
    ReadCurveKnot(orientation, CountCurveKnots(orientation) - 1, q1, nullptr);
    QuaternionDifferenceVector(expected, q0, q1);
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_FLOAT_EQ(dp[c], last[c] - first[c]);
        EXPECT_FLOAT_EQ(dr[c], expected[c]);
    }
    ReleaseAnimationBinding(binding);

    test_model empty{{}};
    // The entries are made for the bones of TargetModel, so an empty one gives a valid binding
    // with no root track.
    key.TargetModel = &empty.Model;
    binding = AcquireAnimationBinding(&key);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->BoneTrackCount, 0);
    // The sevens show whether the outputs are really written: without a root track the motion must
    // be set to zero, not left alone.
    dp[0] = dr[0] = 7.0f;
    AnimationBindingRootMotion(binding, dp, dr);
    EXPECT_EQ(dp[0], 0.0f);
    EXPECT_EQ(dr[0], 0.0f);
    LogCapture log;
    // A null output is refused with a single message. The size is asserted first because the next
    // line reads element 0.
    AnimationBindingRootMotion(binding, nullptr, dr);
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0].Category, LogCategoryAnimationBinding);
    ReleaseAnimationBinding(binding);
}

TEST(Retargeter, PairsAreSharedAndCarrySamplesOntoTheDestinationsBones)
{
    // A unit quaternion, since 0.36 + 0.64 = 1.
    const float turned[4] = {0.0f, 0.6f, 0.0f, 0.8f};
    // The second "arm" lies far away at 99, so matching the wrong namesake would also spoil the
    // rebased position checked below.
    test_model source{{{"hips", -1, {0, 90, 0}, {0, 0, 0, 1}},
                       {"arm", 0, {10, 0, 0}, {0, 0, 0, 1}},
                       {"arm", 0, {99, 0, 0}}}};
    test_model destination{{{"hips", -1, {0, 135, 0}, {0, 0, 0, 1}},
                            {"arm", 0, {15, 0, 0}, {0, 0, 0, 1}},
                            {"wing", 1, {1, 2, 3}, {0.0f, 0.6f, 0.0f, 0.8f}}}};
    void* mark = PlaceLeakMark();
    retargeter* r = RetargeterCacheAcquire(&source.Model, &destination.Model);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(RetargeterCacheAcquire(&source.Model, &destination.Model), r);
    EXPECT_EQ(r->ReferenceCount, 2u);
    // The order of the pair matters: swapping source and destination needs a retargeter of its
    // own.
    retargeter* back = RetargeterCacheAcquire(&destination.Model, &source.Model);
    EXPECT_NE(back, r);
    ASSERT_EQ(r->BoneCount, 3);
    // BoneMap is indexed by destination bone and gives the source bone, or -1 where no name
    // matches.
    EXPECT_EQ(r->BoneMap[0], 0);
    EXPECT_EQ(r->BoneMap[1], 1) << "the first of two namesakes";
    EXPECT_EQ(r->BoneMap[2], -1);
    // "wing" has no source bone to be rebased from, so its entry is simply its own rest transform,
    // byte for byte.
    EXPECT_EQ(std::memcmp(&r->RebaseTransforms[2], &destination.Bones[2].Transform, sizeof(Transform)), 0);

    // The source's rest arm, rebased, is the destination's rest arm.
    Transform sampled = source.Bones[1].Transform;
    // Input and output are the same object, so the function must not read a field it has already
    // overwritten. The arm goes from 10 to 15.
    RebaseTransform(&sampled, &sampled, &r->RebaseTransforms[1]);
    EXPECT_NEAR(sampled.Position[0], 15.0f, 1e-5f);
    EXPECT_TRUE(sampled.Flags & PositionFlag && sampled.Flags & OrientationFlag);
    EXPECT_FALSE(sampled.Flags & ScaleShearFlag);

    // Equal models: the rebase is the identity and samples come through unchanged.
    retargeter* same = RetargeterCacheAcquire(&source.Model, &source.Model);
    ASSERT_NE(same, nullptr);
    Transform t = RestTransform(destination.Bones[2].Transform.Position, turned), out;
    RebaseTransform(&out, &t, &same->RebaseTransforms[0]);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(out.Position[c], t.Position[c], 1e-4f);
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(out.Orientation[c], t.Orientation[c], 1e-6f);

    // r appears twice because it was acquired twice; missing one release would show up as a leak.
    for (retargeter* held : {r, r, back, same})
        RetargeterCacheRelease(held);
    RetargeterCacheRelease(nullptr);
    EXPECT_TRUE(ReportLeaksSinceMark(mark));

    LogCapture log;
    test_model empty{{}};
    skeleton* none = nullptr;
    // Only the copy loses its skeleton, so source.Model stays usable as the other half of each
    // pair.
    model boneless = source.Model;
    boneless.Skeleton = none;
    EXPECT_EQ(RetargeterCacheAcquire(nullptr, &source.Model), nullptr);
    EXPECT_EQ(RetargeterCacheAcquire(&source.Model, &boneless), nullptr);
    EXPECT_EQ(RetargeterCacheAcquire(&empty.Model, &source.Model), nullptr);
    ASSERT_EQ(log.Messages().size(), 3u);
    for (const CapturedMessage& m : log.Messages())
        EXPECT_EQ(m.Category, LogCategoryRetargeting);
}

TEST(Retargeter, ScaleShearIsCarriedThroughTheRebase)
{
    // A rebase that turns a quarter about z and moves: the sample's stretch along its own x
    // stays in its own frame, which the rebase turns.
    const float quarter[4] = {0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)};
    const float at[3] = {1.0f, 2.0f, 3.0f};
    Transform rebase = RestTransform(at, quarter);
    Transform sampled;
    ResetTransform(&sampled);
    sampled.ScaleShear[0][0] = 2.0f;
    sampled.Position[0] = 1.0f;
    // Writing the fields doesn't set their flags. Orientation is left unflagged on purpose: the
    // result must gain it from the rebase.
    sampled.Flags = PositionFlag | ScaleShearFlag;
    Transform out;
    RebaseTransform(&out, &sampled, &rebase);
    EXPECT_EQ(out.Flags, PositionFlag | OrientationFlag | ScaleShearFlag);
    // The position (1, 0, 0) turns to (0, 1, 0), and adding the rebase's (1, 2, 3) gives (1, 3,
    // 3).
    EXPECT_NEAR(out.Position[0], 1.0f, 1e-6f);
    EXPECT_NEAR(out.Position[1], 3.0f, 1e-6f);
    EXPECT_NEAR(out.Position[2], 3.0f, 1e-6f);
    // Had the stretch been turned into the parent's frame, the 2 would be at [1][1] instead.
    EXPECT_NEAR(out.ScaleShear[0][0], 2.0f, 1e-5f);
    EXPECT_NEAR(out.ScaleShear[1][1], 1.0f, 1e-5f);
    EXPECT_NEAR(out.Orientation[2], quarter[2], 1e-6f);
    EXPECT_NEAR(out.ScaleShear[2][2], 1.0f, 1e-5f);
}
