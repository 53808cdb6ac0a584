// The track-group builder: tracks come out sorted by name with their copies of the curves,
// both finishes give equal groups, the shared identities own nothing, and every allocation
// that fails leaves a null result or an empty curve and nothing allocated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "log_capture.h"
#include "memory_failure.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/anim/tarvo_track_group.h"
#include "rt/anim/tarvo_track_group_builder.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_arena.h"
#include "track_group_test_data.h"

namespace {

// Each case creates a builder, feeds it tracks and hands it to a finish, then looks at the group
// that comes out. in_place_group bundles the in-place path: it asks for the size, allocates that
// many bytes, finishes into them and keeps the block until it goes out of scope. A finish uses up
// its builder, so the size has to be asked first and comparing both finishes takes two builders
// fed alike. The last case repeats a whole build with a growing allowance of allocations and
// compares the outcome with a build that had no limit.
struct in_place_group
{
    // Owned by this object. The group record and its arrays lie inside the block, so Group must
    // not be used once the holder is gone.
    void* Memory = nullptr;
    track_group* Group = nullptr;
    int32_t Size = 0;

    // A size of zero or less skips the allocation, and the finish is then called with a null
    // block. The finish is called either way, because nothing else here releases the builder.
    explicit in_place_group(track_group_builder* builder)
    {
        Size = TrackGroupBuilderResultSize(builder);
        Memory = Size > 0 ? TARVO_ALLOCATE(4, uint64_t(Size), MemoryUsageGeneral) : nullptr;
        Group = TrackGroupBuilderFinishInPlace(builder, Memory);
    }
    ~in_place_group() { TARVO_DEALLOCATE(Memory); }
    // A copy would free the same block a second time, so copying is deleted.
    in_place_group(const in_place_group&) = delete;
    in_place_group& operator=(const in_place_group&) = delete;
};

// Compares the address, not the values: a private copy of the same identity data gives false. The
// dimension is used as an index into the static table, so it must be one the table holds; the
// callers pass 0, 3, 4 and 9.
bool RefersToSharedIdentity(const curve2& curve, int32_t dimension)
{
    return curve.CurveData.Type == DaIdentityType && curve.CurveData.Object == &IdentityCurveData[dimension];
}

} // namespace

TEST(TrackGroupBuilder, TracksComeOutSortedByNameWithEqualNamesSideBySide)
{
    sample_curves curves;
    // The last argument decides whether the group gets LOD errors: true gives one for each
    // transform track, false gives none. The three counts do not limit what may be added, as later
    // cases pass zeros and feed the same tracks.
    track_group_builder* builder = NewTrackGroupBuilder("walker", 2, 5, 3, true);
    ASSERT_NE(builder, nullptr);
    FeedSampleGroup(builder, curves);
    in_place_group result(builder);
    const track_group* group = result.Group;
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->Name, "walker");
    EXPECT_EQ(group->AccumulationFlags, AccumulationTracksSorted);
    // EXPECT_EQ takes its arguments by reference, so these pointer fields are read into locals
    // first and no reference is bound to a field of the record.
    const periodic_loop* loop = group->PeriodicLoop;
    const TypeDefinition* extendedData = group->ExtendedData.Type;
    EXPECT_EQ(loop, nullptr);
    EXPECT_EQ(extendedData, nullptr);

    ASSERT_EQ(group->VectorTrackCount, 2u);
    EXPECT_STREQ(group->VectorTracks[0].Name, "light_intensity");
    EXPECT_EQ(group->VectorTracks[0].TrackKey, 0x1234u);
    EXPECT_EQ(group->VectorTracks[0].Dimension, 3);
    EXPECT_STREQ(group->VectorTracks[1].Name, "morph_smile");
    EXPECT_EQ(group->VectorTracks[1].Dimension, 5);
    ExpectSameCurve(Copied(group->VectorTracks[1].ValueCurve), *curves.Vector, "vector curve");

    std::vector<const char*> names = SampleTransformNames();
    ASSERT_EQ(group->TransformTrackCount, names.size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_STREQ(group->TransformTracks[i].Name, names[i]);
    // The two "hips" keep the order they were added in.
    const transform_track& firstHips = group->TransformTracks[2];
    // The flags and the three curves identify which of the two "hips" this is; the name alone
    // could not.
    EXPECT_EQ(firstHips.Flags, 1);
    ExpectSameCurve(Copied(firstHips.PositionCurve), *curves.PositionFloat, "hips position");
    ExpectSameCurve(Copied(firstHips.OrientationCurve), *curves.OrientationFloat, "hips orientation");
    ExpectSameCurve(Copied(firstHips.ScaleShearCurve), *curves.ScaleShear, "hips scale-shear");
    // The first "hips" has the float position curve and the second the constant one, so a sort
    // that swapped equal names would fail here.
    ExpectSameCurve(Copied(group->TransformTracks[3].PositionCurve), *curves.PositionConstant, "second hips");

    ASSERT_EQ(group->TransformLODErrorCount, names.size());
    for (uint32_t i = 0; i < group->TransformLODErrorCount; ++i)
    {
        uint32_t bits;
        // The bits are compared because float equality is looser: zero and negative zero, for
        // example, compare equal but differ in their bits.
        std::memcpy(&bits, &group->TransformLODErrors[i], sizeof bits);
        EXPECT_EQ(bits, UnmeasuredErrorBits);
    }

    // The text track without entries is left out; entries keep the order they came in.
    ASSERT_EQ(group->TextTrackCount, 2u);
    EXPECT_STREQ(group->TextTracks[0].Name, "cues");
    ASSERT_EQ(group->TextTracks[1].EntryCount, 3u);
    // The times run 2, 1, 3, so sorting the entries by time would swap the first two and fail.
    const float times[] = {2.0f, 1.0f, 3.0f};
    const char* texts[] = {"jump", "step", "land"};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(group->TextTracks[1].Entries[i].TimeStamp, times[i]);
        EXPECT_STREQ(group->TextTracks[1].Entries[i].Text, texts[i]);
    }
    // The in-place block holds everything the group refers to.
    const auto* begin = static_cast<const uint8_t*>(result.Memory);
    for (uint32_t i = 0; i < group->TransformTrackCount; ++i)
    {
        const curve2 position = Copied(group->TransformTracks[i].PositionCurve);
        const auto* data = static_cast<const uint8_t*>(position.CurveData.Object);
        // An identity position curve points into the static table, which lies outside the block,
        // so it is exempt from the range check below.
        if (!RefersToSharedIdentity(position, 3))
        {
            EXPECT_TRUE(data >= begin && data < begin + result.Size) << names[i];
        }
    }
}

TEST(TrackGroupBuilder, BothFinishesGiveEqualGroups)
{
    sample_curves curves;
    for (bool reserve : {false, true})
    {
        // Both builders get the same tracks in the same order, which leaves the kind of finish as
        // the only difference between the groups.
        track_group_builder* inPlace = NewTrackGroupBuilder("walker", 0, 0, 0, reserve);
        track_group_builder* inArena = NewTrackGroupBuilder("walker", 0, 0, 0, reserve);
        FeedSampleGroup(inPlace, curves);
        FeedSampleGroup(inArena, curves);
        in_place_group placed(inPlace);
        MemoryArena* arena = MemoryArenaCreate();
        const track_group* pieces = TrackGroupBuilderFinishInArena(inArena, arena);
        // The comparison has to come before the arena is destroyed, since the second group lives
        // in it.
        ExpectSameGroup(placed.Group, pieces);
        EXPECT_EQ(pieces->TransformLODErrorCount, reserve ? 5u : 0u);
        // These 17 floats are 68 bytes, and memcmp reads as many of them as the compared field is
        // long. The array must therefore be at least as large as the placement record. A builder
        // leaves the placement and the loop translation as plain zero bytes, for the caller to
        // fill in.
        const float zeros[17] = {};
        EXPECT_EQ(std::memcmp(&pieces->InitialPlacement, zeros, sizeof pieces->InitialPlacement), 0);
        EXPECT_EQ(std::memcmp(pieces->LoopTranslation, zeros, sizeof pieces->LoopTranslation), 0);
        MemoryArenaDestroy(arena);
    }
}

TEST(TrackGroupBuilder, IdentityCurvesShareTheStaticDataAndCountNoBytes)
{
    sample_curves curves;
    track_group_builder* empty = NewTrackGroupBuilder("none", 0, 0, 0, false);
    int32_t recordAlone = TrackGroupBuilderResultSize(empty);
    // The name adds nothing to the size, so the block holds the record but not the text of the
    // name.
    EXPECT_EQ(recordAlone, int32_t(sizeof(track_group)));
    in_place_group nothing(empty);
    ASSERT_NE(nothing.Group, nullptr);
    EXPECT_EQ(nothing.Group->TransformTrackCount + nothing.Group->VectorTrackCount +
                  nothing.Group->TextTrackCount,
              0u);
    EXPECT_EQ(nothing.Group->AccumulationFlags, AccumulationTracksSorted);

    curve2* wide = BuildIdentityCurve(20);
    // This curve has a type but no data object, which the builder treats differently from a null
    // curve pointer or a null orientation: see the first vector track below.
    curve2 keyless = {{DaK32fC32fType, nullptr}};
    curve2* spline = BuildCurve(DaK32fC32fType, 0, 2, {}, {});
    track_group_builder* builder = NewTrackGroupBuilder("identities", 0, 0, 0, false);
    AddTransformTrack(builder, "a", 0, curves.Identity3, curves.Identity4, curves.Identity9);
    // The orientation is left null here to tell an unset curve apart from a shared identity in the
    // finished group.
    AddTransformTrack(builder, "b", 0, curves.Identity3, nullptr, curves.Identity9);
    TrackGroupBuilderAddVectorTrack(builder, "wide", 7, wide);
    TrackGroupBuilderAddVectorTrack(builder, "null", 8, nullptr);
    TrackGroupBuilderAddVectorTrack(builder, "empty", 9, &keyless);
    TrackGroupBuilderAddVectorTrack(builder, "no knots", 10, spline);
    curve_builder wideCopier;
    // The expected size of the wide curve is measured by a curve builder set up from the same
    // curve, so the sum below needs no fixed byte count.
    InitCurveBuilderFromCurve(&wideCopier, wide);
    int32_t wideBytes = CurveBuilderResultDataSize(&wideCopier);
    EXPECT_GT(wideBytes, 0);
    // Six track records and the data of one curve are all that is added. The identities of 3, 4
    // and 9 values, the null curves, the keyless one and the one without knots count no bytes, and
    // neither do the track names.
    EXPECT_EQ(TrackGroupBuilderResultSize(builder),
              recordAlone + int32_t(4 * sizeof(vector_track) + 2 * sizeof(transform_track)) + wideBytes);
    in_place_group result(builder);
    // The source curves are freed before the group is looked at, so a group that still pointed at
    // them would not pass unnoticed as a copy.
    FreeCurve(wide);
    FreeCurve(spline);
    const track_group* group = result.Group;
    ASSERT_NE(group, nullptr);
    for (uint32_t i = 0; i < 2; ++i)
    {
        const transform_track& track = group->TransformTracks[i];
        EXPECT_TRUE(RefersToSharedIdentity(Copied(track.PositionCurve), 3));
        EXPECT_TRUE(RefersToSharedIdentity(Copied(track.ScaleShearCurve), 9));
    }
    EXPECT_TRUE(RefersToSharedIdentity(Copied(group->TransformTracks[0].OrientationCurve), 4));
    // A null curve stays the empty curve, which reads as the identity.
    const curve2 unset = Copied(group->TransformTracks[1].OrientationCurve);
    EXPECT_EQ(unset.CurveData.Object, nullptr);
    EXPECT_TRUE(IsIdentityCurve(&unset));

    // Vector tracks by name: empty, no knots, null, wide.
    const curve2 emptyCopy = Copied(group->VectorTracks[0].ValueCurve);
    // The curve with a type but no data became the shared identity of dimension 0, unlike the null
    // orientation above, which kept a null object.
    EXPECT_TRUE(RefersToSharedIdentity(emptyCopy, 0));
    EXPECT_EQ(group->VectorTracks[1].Dimension, 0);
    EXPECT_STREQ(group->VectorTracks[2].Name, "null");
    EXPECT_EQ(group->VectorTracks[2].Dimension, 0);
    // An identity wider than the shared data is copied into the group like any curve.
    const curve2 wideCopy = Copied(group->VectorTracks[3].ValueCurve);
    const auto* begin = static_cast<const uint8_t*>(result.Memory);
    const auto* data = static_cast<const uint8_t*>(wideCopy.CurveData.Object);
    EXPECT_TRUE(data >= begin && data < begin + result.Size);
    EXPECT_TRUE(IsIdentityCurve(&wideCopy));
    EXPECT_EQ(GetCurveDimension(&wideCopy), 20);
}

TEST(TrackGroupBuilder, CallsWithoutACurrentTrackChangeNothing)
{
    sample_curves curves;
    track_group_builder* builder = NewTrackGroupBuilder("quiet", 0, 0, 0, false);
    // Asking for the size does not use up the builder, so it can be asked again after each group
    // of calls and compared.
    int32_t before = TrackGroupBuilderResultSize(builder);
    TrackGroupBuilderSetPositionCurve(builder, curves.PositionFloat);
    TrackGroupBuilderSetOrientationCurve(builder, curves.OrientationFloat);
    TrackGroupBuilderSetScaleShearCurve(builder, curves.ScaleShear);
    TrackGroupBuilderAddTimedText(builder, 1.0f, "lost");
    TrackGroupBuilderFinishTransformTrack(builder);
    TrackGroupBuilderFinishTextTrack(builder);
    // The setters, the text entry and both finish calls had no started track to act on, so the
    // size is the same as before.
    EXPECT_EQ(TrackGroupBuilderResultSize(builder), before);
    // A track started but never finished is not written (the next start leaves it behind).
    TrackGroupBuilderStartTransformTrack(builder, "abandoned", 0);
    TrackGroupBuilderSetPositionCurve(builder, curves.PositionFloat);
    TrackGroupBuilderStartTextTrack(builder, "abandoned");
    TrackGroupBuilderAddTimedText(builder, 1.0f, "lost");
    // This starts a new transform track while "abandoned" is still open, which drops the open one
    // along with its position curve.
    AddTransformTrack(builder, "kept", 0, curves.Identity3, curves.Identity4, curves.Identity9);
    TrackGroupBuilderStartTextTrack(builder, "kept");
    TrackGroupBuilderAddTimedText(builder, 1.0f, "said");
    TrackGroupBuilderFinishTextTrack(builder);
    // One transform track, one text track and one entry are counted. The curves of "kept" are
    // shared identities and add nothing, and the abandoned position curve and the "lost" entry are
    // not in the sum.
    EXPECT_EQ(TrackGroupBuilderResultSize(builder),
              before + int32_t(sizeof(transform_track) + sizeof(text_track) + sizeof(text_track_entry)));
    in_place_group result(builder);
    ASSERT_EQ(result.Group->TransformTrackCount, 1u);
    EXPECT_STREQ(result.Group->TransformTracks[0].Name, "kept");
    ASSERT_EQ(result.Group->TextTrackCount, 1u);
    EXPECT_STREQ(result.Group->TextTracks[0].Name, "kept");

    // A setter called again replaces the copy; only the last one is written.
    track_group_builder* again = NewTrackGroupBuilder("again", 0, 0, 0, false);
    TrackGroupBuilderStartTransformTrack(again, "bone", 0);
    TrackGroupBuilderSetPositionCurve(again, curves.PositionFloat);
    TrackGroupBuilderSetPositionCurve(again, curves.PositionConstant);
    TrackGroupBuilderSetOrientationCurve(again, curves.Identity4);
    TrackGroupBuilderSetScaleShearCurve(again, curves.Identity9);
    TrackGroupBuilderFinishTransformTrack(again);
    in_place_group replaced(again);
    ExpectSameCurve(Copied(replaced.Group->TransformTracks[0].PositionCurve), *curves.PositionConstant,
                    "replaced");
    // A null builder gives null from either finish, even when the block passed with it is a real
    // one.
    EXPECT_EQ(TrackGroupBuilderFinishInPlace(nullptr, replaced.Memory), nullptr);
    EXPECT_EQ(TrackGroupBuilderFinishInArena(nullptr, nullptr), nullptr);
}

// Each allocation of a whole build fails in turn: the builder is null, a curve is left
// empty, or a finish gives null, and nothing stays allocated.
TEST(TrackGroupBuilder, EveryFailingAllocationLeavesANullOrEmptyResultAndNoLeak)
{
    sample_curves curves;
    for (bool inArena : {false, true})
    {
        track_group_builder* whole = NewTrackGroupBuilder("walker", 0, 0, 0, true);
        FeedSampleGroup(whole, curves);
        // This reference group is built before the leak mark and outside the countdown, so its own
        // memory neither fails nor counts as a leak.
        in_place_group complete(whole);
        bool reachedTheEnd = false;
        // The allowance grows by one until a build gets through without reaching it. The bound of
        // 400 ends the loop if that never happens, and the check after the loop then fails.
        for (int allowed = 0; !reachedTheEnd && allowed < 400; ++allowed)
        {
            SCOPED_TRACE((inArena ? "arena, " : "in place, ") + std::to_string(allowed) + " allocations");
            void* mark = PlaceLeakMark();
            LogCapture quiet;
            track_group* group = nullptr;
            void* memory = nullptr;
            MemoryArena* arena = nullptr;
            bool exhausted;
            {
                // The countdown has a block of its own so that allocation works normally again for
                // the comparisons and the clean-up. Exhausted is read just before that block ends,
                // while the countdown still exists.
                AllocationCountdown countdown(allowed);
                track_group_builder* builder = NewTrackGroupBuilder("walker", 0, 0, 0, true);
                // When the builder is null, the group, the memory and the arena all stay null, and
                // the clean-up below runs on those nulls.
                if (builder != nullptr)
                {
                    FeedSampleGroup(builder, curves);
                    if (inArena)
                    {
                        // Creating the arena may be the allocation that fails. The finish is still
                        // called with the null arena, because it is what releases the builder.
                        arena = MemoryArenaCreate();
                        group = TrackGroupBuilderFinishInArena(builder, arena);
                    }
                    else
                    {
                        int32_t size = TrackGroupBuilderResultSize(builder);
                        // The block may be null for the same reason, and the finish has to release
                        // the builder in that case too.
                        memory = TARVO_ALLOCATE(4, uint64_t(size), MemoryUsageGeneral);
                        group = TrackGroupBuilderFinishInPlace(builder, memory);
                    }
                }
                exhausted = countdown.Exhausted();
            }
            // An allowance that was never exceeded must give the full group. Once it was exceeded,
            // a null group is accepted as well as one with some empty curves.
            if (!exhausted)
            {
                reachedTheEnd = true;
                ExpectSameGroup(group, complete.Group);
            }
            else if (group != nullptr)
            {
                // What was built is sound: every curve is a complete copy or empty.
                for (uint32_t i = 0; i < group->TransformTrackCount; ++i)
                {
                    const curve2 position = Copied(group->TransformTracks[i].PositionCurve);
                    // Comparing by index relies on a failed curve copy leaving its track in place
                    // with an empty curve, so that index i means the same track in both groups.
                    if (position.CurveData.Object != nullptr)
                    {
                        ExpectSameCurve(position, Copied(complete.Group->TransformTracks[i].PositionCurve),
                                        "copy");
                    }
                }
            }
            // The group lies in the arena or in the block, so both are released only after its
            // last use and before the leaks are counted. At least one of the two is null in each
            // pass.
            MemoryArenaDestroy(arena);
            TARVO_DEALLOCATE(memory);
            EXPECT_TRUE(ReportLeaksSinceMark(mark));
        }
        EXPECT_TRUE(reachedTheEnd);
    }
}
