// The SPU binding cache: track names bound to bones by name, pattern or map, the root track,
// sharing and freeing as in the ordinary cache (a binding outlives 65,536 holders), and the
// SPU attachment's callbacks with its root motion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "playback_fixture.h"
#include "rt/anim/tarvo_animation_control.h"
#include "rt/anim/tarvo_retargeter.h"
#include "rt/anim/tarvo_spu_binding.h"
#include "rt/base/tarvo_memory.h"

namespace {

// The animation, the group and each key hold raw pointers into this object's own members, so the
// scene must stay in place, uncopied, while they are in use.
struct spu_scene
{
    test_model Model{{{"hips", -1, {0, 90, 0}}, {"spine", 0, {0, 10, 0}}, {"head", 1, {0, 20, 0}}}};
    // FromNameIndex refers to positions in this list. By plain name, spine is bone 1 and hips bone
    // 0, while bip_head and tail match no bone.
    std::vector<const char*> Names{"spine", "hips", "bip_head", "tail"};
    std::vector<spu_transform_track> Tracks;
    spu_track_group Group = {};
    spu_animation Animation = {};

    spu_scene()
    {
        // Transform tracks of the names spine, hips (twice: the first is the root's) and tail.
        for (uint32_t name : {0u, 1u, 1u, 3u})
        {
            spu_transform_track track = {};
            track.FromNameIndex = name;
            ResetTransform(&track.Transform);
            track.Transform.Position[1] = float(name);
            Tracks.push_back(track);
        }
        // Filled after the loop, since a push_back may move the tracks and leave an earlier
        // pointer dangling.
        Group = {"spu", 0,      uint32_t(Names.size()), Names.data(), uint32_t(Tracks.size()), Tracks.data(),
                 0,     nullptr};
        Animation = {"spu animation", 2.0f, 0.5f, 1.0f, 0, nullptr};
    }

    // Reads the track count and address at the call. A test that replaces Tracks updates Group
    // first and then takes the key, so that both describe the same array.
    spu_animation_binding_key Key()
    {
        return {&Animation, &Group,  &Model.Model, &Model.Model,           &Model.Model,
                nullptr,    nullptr, nullptr,      int32_t(Tracks.size()), Tracks.data(),
                0,          nullptr};
    }
};

} // namespace

TEST(SpuBinding, TrackNamesAreBoundByNamePatternOrMap)
{
    spu_scene scene;
    spu_animation_binding_key key = scene.Key();
    spu_animation_binding* byName = AcquireSpuAnimationBinding(&key);
    ASSERT_NE(byName, nullptr);
    ASSERT_EQ(byName->TrackBoneCount, 4);
    // One entry for each name, not for each track: the tracks' names 0, 1, 1, 3 would give 1, 0,
    // 0, -1 instead. An unbound name holds -1.
    EXPECT_EQ(std::vector<int32_t>(byName->TrackBones, byName->TrackBones + 4),
              (std::vector<int32_t>{1, 0, -1, -1}));
    EXPECT_EQ(byName->RootTrackIndex, 1) << "the first transform track of the root's name";

    // Track names "bip_<name>" drive bones "<name>"; a capture longer than its buffer is cut.
    std::string longName = "bip_" + std::string(3000, 'y');
    // Changed in place, so the group sees the new name through Names.data(). The string has to
    // stay alive as long as that name is read.
    scene.Names[3] = longName.c_str();
    spu_animation_binding_key patterned = key;
    patterned.TrackNamePattern = "bip_*";
    patterned.BoneNamePattern = "*";
    spu_animation_binding* byPattern = AcquireSpuAnimationBinding(&patterned);
    ASSERT_NE(byPattern, nullptr);
    // Only bip_head yields a bone: the star captures "head", which is bone 2. Hips does not fit
    // the pattern, so the root is left without a track and RootTrackIndex is -1.
    EXPECT_EQ(std::vector<int32_t>(byPattern->TrackBones, byPattern->TrackBones + 4),
              (std::vector<int32_t>{-1, -1, 2, -1}));
    EXPECT_EQ(byPattern->RootTrackIndex, -1);

    // Two names may drive one bone; the map is taken as it stands.
    std::vector<uint32_t> map{2, 2, 0xFFFFFFFFu, 0};
    spu_animation_binding_key mapped = key;
    mapped.TrackToBoneMap = map.data();
    spu_animation_binding* byMap = AcquireSpuAnimationBinding(&mapped);
    ASSERT_NE(byMap, nullptr);
    EXPECT_NE(byMap, byName) << "keys that differ only in the map";
    EXPECT_EQ(std::vector<int32_t>(byMap->TrackBones, byMap->TrackBones + 4),
              (std::vector<int32_t>{2, 2, -1, 0}));
    // Name 3, tail, is mapped to bone 0, the root, and track 3 is the one that carries this name.
    EXPECT_EQ(byMap->RootTrackIndex, 3);
    for (spu_animation_binding* b : {byName, byPattern, byMap})
        ReleaseSpuAnimationBinding(b);
    ReleaseSpuAnimationBinding(nullptr);
}

TEST(SpuBinding, SharedByEveryHolderAndFreedWithTheLastWithItsRetargeter)
{
    spu_scene scene;
    test_model source{{{"hips", -1, {0, 60, 0}}}};
    // Placed after both models are built, so that their allocations stay out of the leak check.
    void* mark = PlaceLeakMark();
    spu_animation_binding_key key = scene.Key();
    key.RebaseFromModel = &source.Model;
    spu_animation_binding* first = AcquireSpuAnimationBinding(&key);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->Retargeter, nullptr);
    // More holders than 16 bits count: releasing all but one leaves it in use.
    const uint32_t holders = 70000;
    // The first acquire counts as 1, so 69,999 more make 70,000. A 16-bit count would have wrapped
    // to 4,464 and reached zero while holders remained.
    for (uint32_t i = 1; i < holders; ++i)
        ASSERT_EQ(AcquireSpuAnimationBinding(&key), first);
    EXPECT_EQ(first->ReferenceCount, holders);
    for (uint32_t i = 1; i < holders; ++i)
        ReleaseSpuAnimationBinding(first);
    EXPECT_EQ(first->ReferenceCount, 1u);
    // The binding holds its retargeter once, however many holders share the binding.
    EXPECT_EQ(first->Retargeter->ReferenceCount, 1u);
    ReleaseSpuAnimationBinding(first);
    EXPECT_TRUE(ReportLeaksSinceMark(mark));

    // A retargeter that cannot be had warns, and the binding plays without.
    test_model empty{{}};
    key.RebaseFromModel = &empty.Model;
    LogCapture log;
    spu_animation_binding* unrebased = AcquireSpuAnimationBinding(&key);
    ASSERT_NE(unrebased, nullptr);
    EXPECT_EQ(unrebased->Retargeter, nullptr);
    ASSERT_FALSE(log.Messages().empty());
    EXPECT_EQ(log.Messages().back().Text, "Out of memory for rebasing track group.");
    ReleaseSpuAnimationBinding(unrebased);
}

TEST(SpuBinding, ARootTrackBeyondTheSixteenBitIndexIsNone)
{
    spu_scene scene;
    scene.Tracks.assign(32769, scene.Tracks[0]);
    // The largest signed 16-bit index is 32,767, so 32,768 is the first that does not fit. The
    // binding is still made, with one message logged.
    scene.Tracks.back().FromNameIndex = 1; // hips, the root, only at index 32768
    // The assign may have moved the array, so the group is pointed at it again before the key is
    // taken.
    scene.Group.TransformTrackCount = uint32_t(scene.Tracks.size());
    scene.Group.TransformTracks = scene.Tracks.data();
    spu_animation_binding_key key = scene.Key();
    LogCapture log;
    spu_animation_binding* binding = AcquireSpuAnimationBinding(&key);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->RootTrackIndex, -1);
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0].Category, LogCategoryAnimationBinding);
    ReleaseSpuAnimationBinding(binding);
}

TEST(SpuBinding, TheAttachmentStartsEndsAndAddsOnlySampledRootMotion)
{
    spu_scene scene;
    const attachment_callbacks& spu = SpuControlledAnimationCallbacks;
    EXPECT_EQ(spu.AccumulateAttachment, nullptr);
    EXPECT_EQ(spu.BuildWorldDirect, nullptr);
    EXPECT_EQ(spu.UsesMirror, nullptr);
    animation_control control = {};
    control.ControlFlags = ActiveFlag;
    control.ControlWeight = 0.5f;
    control.Speed = 1.0f;
    control.LocalDuration = 2.0f;
    animated_model animated = {&scene.Model.Model, &scene.Model.Skeleton, nullptr};
    struct Case
    {
        const char* What;
        int32_t Mode;
        bool RootTrackless;
        float WeightAdded;
    };
    // The last case edits the scene's tracks for good, so it has to stay last.
    const Case cases[] = {
        {"sampled", RootMotionSampled, false, 0.5f},
        {"constant adds nothing", RootMotionConstant, false, 0.0f},
        {"none", RootMotionNone, false, 0.0f},
        {"a root without a transform track", RootMotionSampled, true, 0.0f},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.What);
        // Both hips tracks take the name tail. The name hips can still bind to the root bone, but
        // no transform track carries it.
        if (k.RootTrackless)
            scene.Tracks[1].FromNameIndex = scene.Tracks[2].FromNameIndex = 3;
        control_attachment attachment = {};
        attachment.Control = &control;
        attachment.AnimatedModel = &animated;
        spu_controlled_animation_start start = {nullptr, scene.Key(), k.Mode, nullptr, nullptr, nullptr};
        ASSERT_TRUE(spu.StartAttachment(&attachment, &start));
        EXPECT_EQ(attachment.AttachmentKind, SpuControlledAnimationKind);
        EXPECT_EQ(spu.SpuControlledAnimationOf(&attachment), &attachment.State);
        EXPECT_EQ(spu.ControlledAnimationOf(&attachment), nullptr);
        // Every model in the key is the scene's own, so there is nothing to rebase.
        EXPECT_FALSE(spu.UsesRetargeter(&attachment));
        control.LocalClock = 0.5f;
        control.PendingDelta = 1.0f;
        float weight = 0.0f, translation[3] = {}, rotation[3] = {};
        spu.AddLoopMotion(&attachment, 1.0f, &weight, translation, rotation, false);
        // The motion checked below is zero in every case, so the weight is what shows whether root
        // motion was added: the control's 0.5, or nothing.
        EXPECT_EQ(weight, k.WeightAdded);
        // A track samples as its rest transform: no motion.
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(translation[c] + rotation[c], 0.0f);
        spu.EndAttachment(&attachment);
    }
}

TEST(SpuBinding, TheRecordsAreWhatTheirTypeDefinitionsDescribe)
{
    // A field added to a struct but left out of its type definition would make the sizes differ.
    // Two fields of equal size in swapped order would still pass.
    EXPECT_EQ(TypeObjectSize(SpuTransformTrackType), sizeof(spu_transform_track));
    EXPECT_EQ(TypeObjectSize(SpuTrackGroupType), sizeof(spu_track_group));
    EXPECT_EQ(TypeObjectSize(SpuAnimationType), sizeof(spu_animation));
    EXPECT_EQ(TypeObjectSize(SpuAnimationInfoType), sizeof(spu_animation_info));
}
