// Track-group records: finding tracks by name (binary and linear) and by pattern, the two
// halves of AccumulationFlags, sample errors and flat samples, and the sampler's store.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "log_capture.h"
#include "memory_failure.h"
#include "rt/anim/tarvo_track_group.h"
#include "rt/anim/tarvo_track_group_builder.h"
#include "rt/anim/tarvo_track_group_sampler.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_arena.h"
#include "track_group_test_data.h"

namespace {

// Groups made only of named tracks feed the searches, while the flag, error and flat-sample cases
// work on records and arrays laid out by hand. arena_group finishes a builder into an arena of its
// own and keeps both the arena and the group until it is destroyed. The searches depend on the
// sorted flag that a builder sets, and clearing it switches the same group to the linear walk. The
// sampler is a separate store, written and read by track and sample index.
struct arena_group
{
    // The member initializer runs before the constructor body, so the arena exists when the finish
    // needs it.
    MemoryArena* Arena = MemoryArenaCreate();
    track_group* Group = nullptr;
    explicit arena_group(track_group_builder* builder)
    {
        Group = TrackGroupBuilderFinishInArena(builder, Arena);
    }
    ~arena_group() { MemoryArenaDestroy(Arena); }
    arena_group(const arena_group&) = delete;
    arena_group& operator=(const arena_group&) = delete;
};

// The holder is allocated with new and handed out through the pointer; the caller deletes it, and
// the returned group is valid only until then. The curves are null because the searches look at
// names alone.
track_group* NamesGroup(arena_group** holder, const std::vector<const char*>& names)
{
    track_group_builder* builder = NewTrackGroupBuilder("names", 0, 0, 0, false);
    for (const char* name : names)
        AddTransformTrack(builder, name, 0, nullptr, nullptr, nullptr);
    *holder = new arena_group(builder);
    return (*holder)->Group;
}

} // namespace

TEST(TrackGroupSearch, BinaryAndLinearSearchFindEveryTrack)
{
    std::vector<const char*> names = {"Spine", "hips", "Head",  "arm_L", "arm_R",
                                      "Bip01", "zeta", "alpha", "m",     "hips"};
    arena_group* holder;
    track_group* group = NamesGroup(&holder, names);
    ASSERT_EQ(group->AccumulationFlags, AccumulationTracksSorted);
    for (uint32_t i = 0; i < group->TransformTrackCount; ++i)
    {
        const char* name = group->TransformTracks[i].Name;
        // The start value -2 is neither an index nor the -1 of a failed search, so it shows
        // whether the output was written.
        int32_t found = -2;
        ASSERT_TRUE(TrackGroupTrackIndex(group, name, &found)) << name;
        EXPECT_STREQ(group->TransformTracks[found].Name, name);
    }
    // "" sorts before every stored name and "zz" after every one, which takes the search past both
    // ends. "hipsx" extends a stored name and "Spin" is the start of one, so a comparison that
    // stopped at the shorter length would find them wrongly.
    for (const char* missing : {"", "aaa", "hipsx", "zz", "Spin"})
    {
        // The start value 5 is a valid index, so a failed search that left the output alone would
        // look like a hit.
        int32_t found = 5;
        EXPECT_FALSE(TrackGroupTrackIndex(group, missing, &found)) << missing;
        EXPECT_EQ(found, -1);
    }
    // Without the sorted flag the walk from the front gives the first of a repeated name.
    group->AccumulationFlags = 0;
    for (uint32_t i = 0; i < group->TransformTrackCount; ++i)
    {
        const char* name = group->TransformTracks[i].Name;
        int32_t found = -2;
        ASSERT_TRUE(TrackGroupTrackIndex(group, name, &found));
        // The tracks are still in sorted order, so the two "hips" are neighbours. For the second
        // one the walk stops a place earlier, at i - 1; every other name gives its own index. The
        // test for i > 0 keeps the look-back inside the array.
        EXPECT_EQ(found, std::strcmp(name, "hips") == 0 && i > 0 &&
                                 std::strcmp(group->TransformTracks[i - 1].Name, "hips") == 0
                             ? int32_t(i) - 1
                             : int32_t(i));
    }
    delete holder;

    int32_t found = 3;
    EXPECT_FALSE(TrackGroupTrackIndex(nullptr, "hips", &found));
    EXPECT_EQ(found, -1);
    arena_group* none;
    track_group* empty = NamesGroup(&none, {});
    // With no tracks at all the search must fail without reading a first or middle element.
    EXPECT_FALSE(TrackGroupTrackIndex(empty, "hips", &found));
    EXPECT_EQ(found, -1);
    EXPECT_FALSE(TrackGroupTrackIndexByPattern(empty, "hips", "*", &found));
    EXPECT_EQ(found, -1);
    delete none;
}

TEST(TrackGroupSearch, PatternSearchComparesWhatTheWildcardsTook)
{
    arena_group* holder;
    track_group* group = NamesGroup(&holder, {"Bip01 Spine", "Bip01 Head", "Cat Head", "Tail"});
    struct Case
    {
        const char* Name;
        const char* Pattern;
        int32_t Expected;
    };
    // The sorted order is "Bip01 Head", "Bip01 Spine", "Cat Head", "Tail". For "Cat" with "* Head"
    // the star takes "Bip01" from track 0, which differs, and "Cat" from track 2, which matches.
    // For "Hand" with "Bip01 *" the star takes "Head" and "Spine", so nothing is found.
    const Case cases[] = {
        {"Head", "Bip01 *", 0}, // sorted: "Bip01 Head" first
        {"Spine", "Bip01 *", 1}, {"Cat", "* Head", 2},    {"Tail", nullptr, 3}, // no pattern: the whole name
        {"Tail", "*", 3},        {"Hand", "Bip01 *", -1},
    };
    for (const Case& c : cases)
    {
        int32_t found = -2;
        EXPECT_EQ(TrackGroupTrackIndexByPattern(group, c.Name, c.Pattern, &found), c.Expected >= 0) << c.Name;
        EXPECT_EQ(found, c.Expected) << c.Name;
    }
    int32_t found = 0;
    EXPECT_FALSE(TrackGroupTrackIndexByPattern(nullptr, "Tail", "*", &found));
    EXPECT_EQ(found, -1);
    delete holder;
}

TEST(TrackGroupRecords, AccumulationFlagsAndKeyframeTracks)
{
    track_group group = {};
    // The low half holds 2 and the high half 0xFFFF, which is read back as -1: the high half is
    // signed.
    group.AccumulationFlags = int32_t(0xFFFF0002u);
    int32_t low = 0, high = 0;
    ReadAccumulationFlags(&group, &low, &high);
    EXPECT_EQ(low, 2);
    EXPECT_EQ(high, -1);
    WriteAccumulationFlags(&group, 5, -1);
    // A high half of -1 gives 0xFFFF0000 and the low half adds 5; the earlier 2 is gone, not
    // merged in.
    EXPECT_EQ(uint32_t(group.AccumulationFlags), 0xFFFF0005u);
    // The high half goes from all bits set to 7, so bits left over from the earlier value would
    // show.
    WriteAccumulationFlags(&group, AccumulationVariableDelta, 0x7);
    ReadAccumulationFlags(&group, &low, &high);
    EXPECT_EQ(low, 4);
    EXPECT_EQ(high, 7);

    sample_curves curves;
    // The curve records are copied but their data is not, so the curves object has to outlive the
    // track.
    transform_track track = {"bone", 0, *curves.Identity4, *curves.PositionFloat, *curves.Identity9};
    EXPECT_FALSE(TrackHasKeyframeCurve(&track));
    // The keyframe curve goes into one slot at a time and the old curve is put back afterwards;
    // otherwise the first slot would make the later ones pass by itself.
    for (curve2* slot : {&track.PositionCurve, &track.OrientationCurve, &track.ScaleShearCurve})
    {
        curve2 kept = *slot;
        *slot = *curves.PositionKeys;
        EXPECT_TRUE(TrackHasKeyframeCurve(&track));
        *slot = kept;
    }
}

TEST(TrackGroupRecords, CurvesWhoseDataContradictsTheirTypeAreFound)
{
    sample_curves curves;
    track_group_builder* builder = NewTrackGroupBuilder("checked", 0, 0, 0, false);
    FeedSampleGroup(builder, curves);
    arena_group built(builder);
    EXPECT_TRUE(TrackGroupCurvesMatchTheirTypes(built.Group));
    // A null group has no curve that could contradict its type, and counts as matching.
    EXPECT_TRUE(TrackGroupCurvesMatchTheirTypes(nullptr));
    for (int which = 0; which < 2; ++which)
    {
        curve2 kept;
        curve2* slot = which == 0 ? &built.Group->TransformTracks[2].OrientationCurve
                                  : &built.Group->VectorTracks[1].ValueCurve;
        // The slot is read and written as bytes, which does not depend on how the curve record is
        // aligned inside the group.
        std::memcpy(&kept, slot, sizeof kept);
        // Only the type pointer is changed, so the data keeps describing the curve it really is.
        curve2 lying = kept;
        lying.CurveData.Type = D4Constant32fType; // a file may say anything
        std::memcpy(slot, &lying, sizeof lying);
        EXPECT_FALSE(TrackGroupCurvesMatchTheirTypes(built.Group)) << which;
        lying.CurveData.Type = nullptr;
        std::memcpy(slot, &lying, sizeof lying);
        EXPECT_FALSE(TrackGroupCurvesMatchTheirTypes(built.Group)) << which;
        // Restoring the curve matters for the second pass: with the first slot still wrong, the
        // result would be false whatever the vector curve held.
        std::memcpy(slot, &kept, sizeof kept);
    }
}

TEST(TrackGroupRecords, SampleErrorsAndFlatSamples)
{
    const float reference[3] = {1.0f, 2.0f, 3.0f};
    const float same[] = {1.0f, 2.0f, 3.0f, 1.0f, 2.0f, 3.0f};
    const float moved[] = {4.0f, 6.0f, 3.0f, 4.0f, 6.0f, 3.0f};
    const float varying[] = {1.0f, 2.0f, 3.0f, 1.0f, 2.0f, 3.5f, 1.0f, 2.0f, 2.0f};
    float fromReference = -1.0f, fromFirst = -1.0f;
    // The distances of the three samples from the reference are 0, 0.5 and 1, and the largest is
    // reported. The first sample equals the reference, so the error from the first is 1 as well.
    MeasureSampleErrors(3, 3, varying, reference, SampleErrorDistance, &fromReference, &fromFirst);
    EXPECT_FLOAT_EQ(fromReference, 1.0f);
    EXPECT_FLOAT_EQ(fromFirst, 1.0f);
    // The offset from the reference is (3, 4, 0), a distance of 5. Both samples are equal, so the
    // error from the first is exactly 0.
    MeasureSampleErrors(3, 2, moved, reference, SampleErrorDistance, &fromReference, &fromFirst);
    EXPECT_FLOAT_EQ(fromReference, 5.0f);
    EXPECT_EQ(fromFirst, 0.0f);
    // Without a reference there is nothing to measure against, and the output gets the unmeasured
    // value instead of keeping the 5 from the call before.
    MeasureSampleErrors(3, 2, moved, nullptr, SampleErrorDistance, &fromReference, &fromFirst);
    EXPECT_EQ(fromReference, UnmeasuredError);

    const float turn = std::sqrt(0.5f);
    const float quaternions[] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, turn, turn};
    const float identity[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // The second quaternion is a quarter turn about z. Its dot product with the identity is its w,
    // 0.7071, so the error is 1 - 0.7071 = 0.2929.
    MeasureSampleErrors(4, 2, quaternions, identity, SampleErrorQuaternion, &fromReference, &fromFirst);
    EXPECT_NEAR(fromReference, 1.0f - turn, 1e-6f);
    EXPECT_NEAR(fromFirst, 1.0f - turn, 1e-6f);

    struct Case
    {
        const float* Samples;
        int32_t Count;
        const float* Reference;
        float Tolerance;
        bool Flat;
        int32_t Knots;
    };
    // Samples close to the reference give 0 knots, samples that only agree with one another give
    // 1. The largest error of the varying samples is 1.0, so a tolerance of 1.0 rejects them while
    // 1.0001 accepts them, and since they are then also close to the reference the answer is 0
    // knots.
    const Case cases[] = {
        {same, 2, reference, 0.001f, true, 0}, // the reference: identity
        {moved, 2, reference, 0.001f, true, 1}, // one value: constant
        {same, 2, nullptr, 0.001f, true, 1}, // without a reference never identity
        {varying, 3, reference, 0.001f, false, -1},
        {varying, 3, reference, 1.0f, false, -1}, // an error equal to the tolerance is not flat
        {varying, 3, reference, 1.0001f, true, 0},
    };
    for (const Case& c : cases)
    {
        // Both outputs start at -1 and must still read -1 when the samples are not flat.
        int32_t degree = -1, knots = -1;
        EXPECT_EQ(ClassifyFlatSamples(3, c.Count, c.Samples, c.Reference, c.Tolerance, SampleErrorDistance,
                                      &degree, &knots),
                  c.Flat);
        EXPECT_EQ(knots, c.Knots);
        EXPECT_EQ(degree, c.Flat ? 0 : -1);
    }
}

TEST(TrackGroupSampler, SamplesStartAtZeroAndReadBackWhereTheyWereWritten)
{
    track_group_sampler* sampler = NewTrackGroupSampler(4, 8);
    ASSERT_NE(sampler, nullptr);
    float zeros[9] = {}, position[3], orientation[4], scaleShear[9];
    for (int32_t track = 0; track < 4; ++track)
        for (int32_t sample = 0; sample < 8; ++sample)
        {
            TrackGroupSamplerReadSample(sampler, track, sample, position, orientation, scaleShear);
            EXPECT_EQ(std::memcmp(position, zeros, sizeof position), 0);
            EXPECT_EQ(std::memcmp(orientation, zeros, sizeof orientation), 0); // w too
            EXPECT_EQ(std::memcmp(scaleShear, zeros, sizeof scaleShear), 0);
        }
    float written[16];
    for (int i = 0; i < 16; ++i)
        written[i] = float(i + 1);
    // The 16 values are split as 3 for the position, 4 for the orientation and 9 for the
    // scale-shear, hence the offsets 3 and 7.
    TrackGroupSamplerWriteSample(sampler, 2, 5, written, written + 3, written + 7);
    float read[16] = {};
    TrackGroupSamplerReadSample(sampler, 2, 5, read, read + 3, read + 7);
    EXPECT_EQ(std::memcmp(read, written, sizeof read), 0);
    // The accessors hand out the same arrays; neighbours are untouched.
    EXPECT_EQ(TrackGroupSamplerPositions(sampler, 2)[15], 1.0f);
    // Each track has its samples one after another. Sample 5 starts at 5 * 3 = 15 in the
    // positions, 5 * 4 = 20 in the orientations and 5 * 9 = 45 in the scale-shears. Index 23 is
    // thus the last orientation value, written[6] = 7, and index 53 the last scale-shear value,
    // written[15] = 16.
    EXPECT_EQ(TrackGroupSamplerOrientations(sampler, 2)[23], 7.0f);
    EXPECT_EQ(TrackGroupSamplerScaleShears(sampler, 2)[53], 16.0f);
    // Index 18 is the start of sample 6, the next one in the same track.
    EXPECT_EQ(TrackGroupSamplerPositions(sampler, 2)[18], 0.0f);
    EXPECT_EQ(TrackGroupSamplerPositions(sampler, 1)[15], 0.0f);
    EXPECT_EQ(TrackGroupSamplerPositions(sampler, 3)[15], 0.0f);

    // A bad track index is reported once per array, gives null and copies nothing.
    for (int32_t bad : {-1, 4})
    {
        // The capture is made anew for each bad index, so the messages of the first do not count
        // towards the second. The two indices lie just below and just above the valid range of 0
        // to 3.
        LogCapture log;
        EXPECT_EQ(TrackGroupSamplerPositions(sampler, bad), nullptr);
        EXPECT_EQ(TrackGroupSamplerOrientations(sampler, bad), nullptr);
        EXPECT_EQ(TrackGroupSamplerScaleShears(sampler, bad), nullptr);
        float untouched[16] = {};
        TrackGroupSamplerReadSample(sampler, bad, 0, untouched, untouched + 3, untouched + 7);
        TrackGroupSamplerWriteSample(sampler, bad, 0, written, written + 3, written + 7);
        EXPECT_EQ(std::memcmp(untouched, zeros, sizeof zeros), 0);
        // The three accessors report once each, and the read and the write three times each, one
        // for every array: 3 + 3 + 3 = 9.
        ASSERT_EQ(log.Messages().size(), 9u);
        for (const CapturedMessage& m : log.Messages())
        {
            EXPECT_EQ(m.Text, "Parameter check failed. (Verbose logging disabled)");
            EXPECT_EQ(m.Category, LogCategoryTrackGroups);
            EXPECT_EQ(m.Severity, LogSeverityError);
        }
    }
    DeleteTrackGroupSampler(sampler);
    DeleteTrackGroupSampler(nullptr);

    // Zero tracks are allowed and still give a sampler that has to be deleted, whereas a negative
    // count of tracks or samples gives null.
    track_group_sampler* none = NewTrackGroupSampler(0, 10);
    ASSERT_NE(none, nullptr);
    DeleteTrackGroupSampler(none);
    EXPECT_EQ(NewTrackGroupSampler(-1, 10), nullptr);
    EXPECT_EQ(NewTrackGroupSampler(3, -2), nullptr);
    // The bound is 1 + 3 + 9 = 13 for three tracks, so every allowance from 0 to 12 must be too
    // small. That makes each of the first 13 allocations fail once.
    for (int allowed = 0; allowed < 1 + 3 + 3 * 3; ++allowed)
    {
        void* mark = PlaceLeakMark();
        {
            AllocationCountdown countdown(allowed);
            EXPECT_EQ(NewTrackGroupSampler(3, 4), nullptr) << allowed;
        }
        // Whatever was allocated before the failure has to be released by the call itself, since
        // the caller gets only null.
        EXPECT_TRUE(ReportLeaksSinceMark(mark));
    }
}
