// Sample times, durations and note keys read through the tool interface.
#include "max_scene_fixture.h"

#include <string>

namespace {

// These tests set up a small scene, call Walk, then pass the fixture's Tool to the tool interface
// and compare frame counts, sample times and note keys with values worked out by hand. The two
// sampling calls return their answer through Tool->CurrentTime, so each table row resets that
// shared field before its call. Scene sampling follows the host's animation range, while animation
// sampling and note reading take their range from a record built by Range.
class ToolTime : public MaxSceneTest
{
protected:
    // The scene's own range as the walk records it; the reset scene runs 0 to 100 frames of
    // 160 ticks at 30 frames per second.
    animation_record Range(int32_t start, int32_t end, int32_t ticksPerFrame = 160)
    {
        animation_record record = {};
        record.StartTick = start;
        record.EndTick = end;
        record.TicksPerFrame = ticksPerFrame;
        // Integer division drops a partial frame: 0 to 80 at 160 ticks gives 0 frames, and 0 to
        // 16000 at 320 ticks gives 50.
        record.FrameCount = (end - start) / ticksPerFrame;
        return record;
    }
};

TEST_F(ToolTime, SceneSamplesLandOnFractionsOfItsWholeFrames)
{
    Walk();
    EXPECT_EQ(ToolCountSceneFrames(Tool), 100);
    EXPECT_FLOAT_EQ(ToolGetSceneDuration(Tool), 100.0f / 30.0f);
    // 160 ticks a frame at 30 frames a second make 4800 ticks a second, the divisor behind the
    // expected seconds in these tests.
    EXPECT_DOUBLE_EQ(TicksToSeconds(4800), 1.0);
    // The expected time is start + whole frames × ticks per frame × Sample / Count. For 320 to
    // 16320 with sample 1 of 2, that is 320 + 16000 / 2 = 8320.
    const struct
    {
        int32_t Start, End;
        uint32_t Sample;
        int32_t Count;
        TimeValue Time;
    } cases[] = {
        {0, 16000, 50, 100, 8000}, {0, 16000, 100, 100, 16000}, {0, 16000, 1, 3, 5333}, // truncated
        {320, 16320, 1, 2, 8320},  {1000, 1080, 1, 1, 1000}, // half a frame counts no frame: always the start
        {1000, 1080, 0, 0, 1000},  {0, 16000, 7, 0, 0}, // no samples: the start, not a division by zero
        {0, 16000, 7, -2, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.Start << ".." << c.End << " " << c.Sample << "/" << c.Count);
        // The range changes after Walk, so the expected times hold only if the call reads the
        // host's current range.
        GetCOREInterface()->SetAnimRange(Interval(c.Start, c.End));
        // No row expects -1, so a call that leaves the time unset fails even where the answer is
        // 0.
        Tool->CurrentTime = -1;
        ToolSetSceneSampleTime(Tool, c.Sample, c.Count);
        EXPECT_EQ(Tool->CurrentTime, c.Time);
    }
    GetCOREInterface()->SetAnimRange(Interval(1000, 1080));
    EXPECT_EQ(ToolCountSceneFrames(Tool), 0);
}

TEST_F(ToolTime, AnimationSamplesAreExactAlsoWhereTicksPassThirtyTwoBits)
{
    Walk();
    const struct
    {
        animation_record Record;
        uint32_t Sample;
        int32_t Count;
        TimeValue Time;
    } cases[] = {
        {Range(0, 16000), 50, 100, 8000},
        {Range(160, 16160), 100, 100, 16160},
        {Range(0, 80), 1, 1, 0}, // no whole frame
        {Range(0, 16000), 3, 0, 0}, // the animation export's zero-frame range
        // 160 ticks × 200000 samples × 100000 frames is far past 32 bits before the division.
        {Range(160, 160 + 160 * 100000), 200000, 200000, 160 + 160 * 100000},
        {Range(160, 160 + 160 * 100000), 100000, 200000, 160 + 80 * 100000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.Record.StartTick << " " << c.Sample << "/" << c.Count);
        animation_record record = c.Record;
        Tool->CurrentTime = -1;
        ToolSetAnimationSampleTime(Tool, &record, c.Sample, c.Count);
        EXPECT_EQ(Tool->CurrentTime, c.Time);
    }
    // Doubling the ticks per frame halves the frame count and doubles the frame's length: 320 /
    // 4800 = 1/15 second.
    animation_record half = Range(0, 16000, 320);
    EXPECT_EQ(ToolCountAnimationFrames(&half), 50);
    EXPECT_FLOAT_EQ(ToolGetAnimationFrameDuration(&half), 1.0f / 15.0f);
}

TEST_F(ToolTime, NoteKeysInsideTheRangeAreReadWithTheirSecondsFromItsStart)
{
    INode* node = AddDummy(_M("Dancer"));
    DefNoteTrack* notes = NewDefaultNoteTrack();
    notes->AddNote(0, _M("start"));
    notes->AddNote(1600, _M("tenth frame"));
    notes->AddNote(16000, _M("at the end"));
    notes->AddNote(16001, _M("a tick late"));
    node->AddNoteTrack(notes);
    node->AddNoteTrack(new NoteTrack); // of another class
    Walk();
    node_record* record = Node("Dancer");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(ToolCountNoteTracks(Tool, record), 2);
    // The count covers the whole track, including the key at 16001 that lies outside the range
    // read below.
    EXPECT_EQ(ToolCountNoteKeys(Tool, record, 0), 4);
    // A track of another class still counts as a track and keeps its index, but reports no keys.
    EXPECT_EQ(ToolCountNoteKeys(Tool, record, 1), 0);
    EXPECT_EQ(ToolCountNoteKeys(Tool, record, 2), 0);

    // Both ends of the range are inclusive, and a key keeps its index in the track when earlier
    // keys fall outside. With start 1600, key 1 is still "tenth frame", at (1600 - 1600) / 4800 =
    // 0 seconds.
    const struct
    {
        int32_t Start;
        int32_t Track, Key;
        const char* Text; // null: no key
        float Seconds;
    } cases[] = {
        {0, 0, 0, "start", 0.0f},
        {0, 0, 1, "tenth frame", 1.0f / 3.0f},
        {0, 0, 2, "at the end", 16000.0f / 4800.0f},
        {0, 0, 3, nullptr, 0},
        {0, 0, 4, nullptr, 0}, // past the last key
        {0, 0, -1, nullptr, 0},
        {0, 1, 0, nullptr, 0},
        {0, 7, 0, nullptr, 0},
        {1600, 0, 0, nullptr, 0}, // before the start
        {1600, 0, 1, "tenth frame", 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.Start << " " << c.Track << " " << c.Key);
        animation_record range = Range(c.Start, 16000);
        // A found key never has negative seconds here, so -5 surviving shows that a miss leaves
        // the output untouched.
        float seconds = -5.0f;
        const char* text = ToolGetNoteKey(Tool, record, &range, Strings, c.Track, c.Key, &seconds);
        if (c.Text == nullptr)
        {
            EXPECT_EQ(text, nullptr);
            EXPECT_EQ(seconds, -5.0f);
            continue;
        }
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.Text);
        EXPECT_FLOAT_EQ(seconds, c.Seconds);
    }
}

} // namespace
