// An animation whose track group holds every kind of track and a periodic loop, written into
// files for every platform, re-encoded for this one and read back: the tracks are found by
// binary search, every curve agrees with its type and decodes as written. The files are also
// left for the independent checks and the file-info tool.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "built_file.h"
#include "rt/anim/tarvo_periodic_loop.h"
#include "rt/anim/tarvo_track_group.h"
#include "rt/anim/tarvo_track_group_builder.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/tv2/tarvo_file_root.h"
#include "track_group_test_data.h"

namespace {

// Builds in memory one animation and a file root that both refer to the same track group, then
// writes that graph for each platform, loads it back and compares it with the original. The group
// comes from the track-group builder and lives in the arena, while the loop, the animation, the
// root and the pointer arrays are members. They point at one another, so the object has to stay
// where it is and outlive every write and comparison.
struct written_animation
{
    sample_curves Curves;
    MemoryArena* Arena = MemoryArenaCreate();
    track_group* Group = nullptr;
    periodic_loop Loop = {};
    animation Animation = {};
    // The root and the animation both point at this one array, so the group is reached by two
    // paths in the graph.
    track_group* Groups[1] = {};
    animation* Animations[1] = {};
    file_root Root = {};

    written_animation()
    {
        track_group_builder* builder = NewTrackGroupBuilder("walker", 0, 0, 0, true);
        FeedSampleGroup(builder, Curves);
        Group = TrackGroupBuilderFinishInArena(builder, Arena);
        const float start[3] = {0.0f, 0.0f, 0.0f}, end[3] = {1.0f, 1.0f, 0.0f};
        // Quaternions are stored x, y, z, w. A quarter turn about z has a half angle of 45
        // degrees, whose sine and cosine are both 0.7071. Moving from (0,0,0) to (1,1,0) while
        // turning that far follows a quarter circle of radius 1 around (0,1,0).
        const float still[4] = {0.0f, 0.0f, 0.0f, 1.0f}, quarter[4] = {0.0f, 0.0f, 0.70710677f, 0.70710677f};
        PeriodicLoopFromPlacements(start, still, end, quarter, 2.0f, &Loop);
        // The builder leaves the loop null, so it is attached after the finish. The group only
        // points at it, and the member lives as long as the arena does.
        Group->PeriodicLoop = &Loop;
        Group->LoopTranslation[0] = 0.5f;
        // The reset comes before the position and the flags, since it would overwrite them.
        ResetTransform(&Group->InitialPlacement);
        Group->InitialPlacement.Position[2] = 4.0f;
        Group->InitialPlacement.Flags = PositionFlag;
        // The write replaces the whole low half, so the sorted flag has to be named again. Without
        // it a search by name would walk the tracks from the front instead of using the binary
        // search.
        WriteAccumulationFlags(Group, AccumulationTracksSorted | AccumulationConstantMotion, 0);
        Groups[0] = Group;
        Animation = {"walk", 2.0f, 1.0f / 30.0f, 1.0f, 1, Groups, 0, 0, {nullptr, nullptr}};
        Animations[0] = &Animation;
        Root.FromFileName = "walker.max";
        Root.TrackGroupCount = 1;
        Root.TrackGroups = Groups;
        Root.AnimationCount = 1;
        Root.Animations = Animations;
    }
    ~written_animation() { MemoryArenaDestroy(Arena); }
    // A copy would still point at the members of the first object, and both destructors would
    // destroy the same arena.
    written_animation(const written_animation&) = delete;
    written_animation& operator=(const written_animation&) = delete;
};

} // namespace

TEST(WrittenFiles, AnAnimationWithEveryTrackKindForEveryPlatformReadsBack)
{
    written_animation written;
    for (uint32_t platform = 0; platform < PlatformCount; ++platform)
    {
        SCOPED_TRACE(PlatformMagicTable[platform].Name);
        FileSignature target = PlatformFileSignature(platform);
        // The track group in a packed section of its own.
        std::vector<uint8_t> bytes = WriteGraphFile(FileRootType, &written.Root, target,
                                                    "track_group_files_test", 3, {written.Group});
        ASSERT_FALSE(bytes.empty());
        SaveForTheScript("track_groups_platform_" + std::to_string(platform) + ".tv2", bytes);
        BuiltFile file;
        ASSERT_TRUE(LoadWrittenFile(bytes, target, &file)) << file.Problem;

        const auto* root = static_cast<const file_root*>(file.Root());
        ASSERT_EQ(root->TrackGroupCount, 1u);
        ASSERT_EQ(root->AnimationCount, 1u);
        // Pointers inside the loaded data need not be aligned for this platform, so they are
        // fetched with LoadUnaligned and not read directly.
        const animation* walk = LoadUnaligned(&root->Animations[0]);
        EXPECT_STREQ(walk->Name, "walk");
        EXPECT_EQ(walk->Duration, 2.0f);
        EXPECT_EQ(walk->TimeStep, 1.0f / 30.0f);
        ASSERT_EQ(walk->TrackGroupCount, 1u);
        const track_group* group = LoadUnaligned(&root->TrackGroups[0]);
        const track_group* fromAnimation = LoadUnaligned(&walk->TrackGroups[0]);
        EXPECT_EQ(fromAnimation, group); // one object, stored once

        // The types are compared with the data before the curves are, because decoding a curve
        // goes by its type.
        EXPECT_TRUE(TrackGroupCurvesMatchTheirTypes(group));
        ExpectSameGroup(group, written.Group);
        for (uint32_t i = 0; i < group->TransformTrackCount; ++i)
        {
            int32_t found = -1;
            const char* name = group->TransformTracks[i].Name;
            ASSERT_TRUE(TrackGroupTrackIndex(group, name, &found)) << name;
            // The name is compared and not the index, since two tracks are called "hips" and the
            // binary search may land on either.
            EXPECT_STREQ(group->TransformTracks[found].Name, name);
        }
        const periodic_loop* loop = group->PeriodicLoop;
        ASSERT_NE(loop, nullptr);
        // The loop must come back bit for bit, also from the files written for other platforms.
        EXPECT_EQ(std::memcmp(loop, &written.Loop, sizeof written.Loop), 0);
        Transform placement;
        std::memcpy(&placement, &group->InitialPlacement, sizeof placement);
        EXPECT_EQ(std::memcmp(&placement, &written.Group->InitialPlacement, sizeof placement), 0);
        EXPECT_EQ(group->LoopTranslation[0], 0.5f);
        int32_t low, high;
        ReadAccumulationFlags(group, &low, &high);
        EXPECT_EQ(low, AccumulationTracksSorted | AccumulationConstantMotion);
    }
}
