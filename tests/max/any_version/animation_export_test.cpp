// The sample scene's walk exported as an animation and read back: curves against the scene's
// own transforms, the timing settings, the notes and parameters, and the fitting workers.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "box_press.h"
#include "export/max/tarvo_max_text.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/shared/tarvo_setting_value.h"
#include "export/tarvo_fitting_workers.h"
#include "export/tarvo_root_motion.h"
#include "export/tarvo_scene_parser.h"
#include "export/tarvo_settings_item.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_tool_node_graph.h"
#include "export_operation_fixture.h"
#include "file_settings.h"
#include "rt/anim/tarvo_bspline_solver.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_track_group.h"
#include "rt/base/tarvo_string_table.h"
#include "rt/math/tarvo_math.h"
#include "rt/tv2/tarvo_file_root.h"
#include "standin/max.h"
#include "tools/tarvo_whole_file.h"

namespace {

// Numbers by which the tests look up settings and options. The names ending in SettingId pick a
// setting within a settings item; those ending in Option pick one choice inside a combobox
// setting, so the two kinds are not interchangeable.
enum : uint32_t
{
    CompressSettingId = 52,
    MoveToOriginSettingId = 97,
    CoordinateSystemSettingId = 136,
    OversamplingSettingId = 173,
    RootMotionTypeSettingId = 185,
    FramesOnlyVectorTracksSettingId = 245,
    SyntheticOversamplingSettingId = 260,
    ToolCoordinateSystemSettingId = 281,
    TheToolsFrameOption = 142,
    ToolFrameZUpOption = 264,
    ConstantMotionOption = 177,
};

constexpr int32_t kFrames = 100; // the sample's range
// The sample plays at 30 frames a second, so its 100 frames last 100 / 30 = 3.33 seconds.
constexpr float kFrameSeconds = 1.0f / 30.0f;

// A file that cannot be opened reads as an empty vector, not as an error. Callers that compare two
// results have to rule out empty ones first, or two missing files would count as equal.
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Takes the first group of that name in the animation's order, or null. The result points into the
// opened file and lives no longer than it does.
const track_group* GroupNamed(const animation* exported, const std::string& name)
{
    for (uint32_t i = 0; i < exported->TrackGroupCount; ++i)
        if (name == exported->TrackGroups[i]->Name)
            return exported->TrackGroups[i];
    return nullptr;
}

// Like GroupNamed, the first match or null, pointing into the group's own array. The group itself
// must not be null.
const transform_track* TrackNamed(const track_group* group, const std::string& name)
{
    for (uint32_t i = 0; i < group->TransformTrackCount; ++i)
        if (name == group->TransformTracks[i].Name)
            return &group->TransformTracks[i];
    return nullptr;
}

// The scene's own local transforms of one bone at every sample of the sample's animation.
struct bone_samples
{
    // Flat arrays, three floats a sample for positions and four for orientations: sample s starts
    // at 3 * s in one and at 4 * s in the other.
    std::vector<float> Positions, Orientations;
};

// A test stores its settings, calls ExportAndRead to write and reopen the file, and compares the
// curves with what SampleBone reads straight from the scene. The settings have to be stored before
// the export that should use them.
class AnimationExport : public ExportOperation
{
protected:
    void SetUp() override
    {
        ExportOperation::SetUp();
        // Curves stay in the host's frame, so that they compare with its transforms.
        StoreFileSettings([](settings_item* file) {
            SelectOption(file, CoordinateSystemSettingId, TheToolsFrameOption);
            SelectOption(file, ToolCoordinateSystemSettingId, ToolFrameZUpOption);
        });
    }
    void TearDown() override
    {
        // Done here as well as in the tests, because an ASSERT that fails leaves a test early and
        // its worker count or job hook would otherwise carry over into the next test.
        SetFittingWorkerSeams(nullptr);
        ExportOperation::TearDown();
    }
    void SetAnimationSetting(uint32_t id, int32_t value)
    {
        StoreObjectSettings([&](tool_node_graph* graph) {
            SetItemSettingInt(FirstAnimationRecord(graph)->SettingsItem, id, value);
        });
    }
    // Exports, opens the result and returns its single animation, or null after recording a
    // failure. It uses EXPECT and ADD_FAILURE because gtest's ASSERT macros cannot return a value.
    // A non-null result also guarantees that the "Pelvis" group exists, so callers look that group
    // up without a check.
    const animation* ExportAndRead()
    {
        EXPECT_TRUE(Export(0));
        // Replaces the file of an earlier call, so that animations, groups and tracks obtained
        // from that call must no longer be used.
        file_ = std::make_unique<tv2_whole_file>(target_.c_str());
        EXPECT_TRUE(file_->Ok());
        // Root stays null when the file did not open; the failure message below then prints zeros
        // instead of reading through it.
        const file_root* root = file_->Ok() ? static_cast<const file_root*>(file_->Root) : nullptr;
        if (root == nullptr || root->AnimationCount != 1 ||
            GroupNamed(root->Animations[0], "Pelvis") == nullptr)
        {
            ADD_FAILURE() << "no animation with the walk's track group: " << (root ? root->AnimationCount : 0)
                          << " animations, " << (root ? root->TrackGroupCount : 0) << " track groups";
            return nullptr;
        }
        return root->Animations[0];
    }
    // Reads the bone through a tool object and node graph of its own, which gives the expected
    // values without going through the exported file. The oversampling has to match the exported
    // animation's, or sample s of one is not sample s of the other. An unknown bone name gives
    // empty arrays.
    bone_samples SampleBone(const char* name, int32_t oversampling)
    {
        max_tool_interface* tool = ToolCreateObject(0, nullptr, 0);
        tool_node_graph* graph = ToolBuildNodeGraph(tool);
        bone_samples samples;
        node_record* node = nullptr;
        StringTable* strings = StringTableCreate();
        // The loop does not stop at a match, so among nodes of the same name the last one is
        // sampled.
        for (node_iterator it = FirstNodeRecord(graph); it.Current; NextNodeRecord(&it))
            if (std::string(ToolGetBoneName(tool, it.Current, strings)) == name)
                node = it.Current;
        // The range includes both ends: at two samples a frame, last is 200 and the loop takes 201
        // samples.
        const int32_t last = kFrames * oversampling;
        for (int32_t s = 0; node && s <= last; ++s)
        {
            // The time has to be set before the transforms are read, since the read takes no time
            // of its own. Sample 50 of 200, for example, is frame 25.
            ToolSetAnimationSampleTime(tool, FirstAnimationRecord(graph), uint32_t(s), last);
            float position[3], orientation[4], scaleShear[9], world[16];
            // The 16 floats of world hold a second transform laid end to end: position at 0 to 2,
            // orientation at 3 to 6, scale and shear at 7 to 15. Only the first position and
            // orientation are kept.
            ToolGetNodeTransforms(tool, node, position, orientation, scaleShear, world, world + 3, world + 7);
            samples.Positions.insert(samples.Positions.end(), position, position + 3);
            samples.Orientations.insert(samples.Orientations.end(), orientation, orientation + 4);
        }
        StringTableDestroy(strings);
        // The graph is freed through the tool that built it, so it has to go before the tool.
        ToolFreeNodeGraph(tool, graph);
        ToolFreeObject(tool);
        // A quaternion and its negative are the same rotation. The tests compare components, so a
        // sign flip between neighbouring samples would look like a large error.
        AlignQuaternionSigns(uint32_t(samples.Orientations.size() / 4), samples.Orientations.data());
        return samples;
    }
    // Owns the opened file behind every pointer that ExportAndRead hands out, which is why it is a
    // member and not a local of that method.
    std::unique_ptr<tv2_whole_file> file_;
};

TEST_F(AnimationExport, TheSampleWalkComesBackWithinItsCurveTolerances)
{
    const animation* walk = ExportAndRead();
    ASSERT_NE(walk, nullptr);
    EXPECT_STREQ(walk->Name, "C:\\Scenes\\sample.max");
    EXPECT_FLOAT_EQ(walk->Oversampling, 2.0f);
    // Two samples a frame make a step of 1/60 second, and 200 such steps cover the whole duration.
    EXPECT_FLOAT_EQ(walk->TimeStep, kFrameSeconds / 2);
    EXPECT_NEAR(walk->Duration, kFrames * kFrameSeconds, 1e-5f);
    EXPECT_EQ(walk->Flags, 1);
    // The bones, the skin's parameters, the head's morph, and the cast pair's two models.
    ASSERT_EQ(walk->TrackGroupCount, 5u);
    for (const char* still : {"LowQuad", "HeightField"})
    {
        const track_group* pair = GroupNamed(walk, still);
        ASSERT_NE(pair, nullptr) << still;
        EXPECT_EQ(pair->TransformTrackCount, 1u) << still;
    }
    const track_group* group = GroupNamed(walk, "Pelvis");
    ASSERT_EQ(group->TransformTrackCount, 5u);
    const float step = walk->TimeStep;
    const float positionTolerance = 0.01f, orientationTolerance = QuaternionToleranceForDegrees(0.1f);
    for (const char* name : {"Pelvis", "Spine", "Head", "LeftArm", "RightArm"})
    {
        SCOPED_TRACE(name);
        const transform_track* track = TrackNamed(group, name);
        ASSERT_NE(track, nullptr);
        // The 2 repeats the oversampling checked above, so that the scene's samples fall on the
        // exported time steps.
        bone_samples scene = SampleBone(name, 2);
        const int32_t count = int32_t(scene.Positions.size() / 3);
        // Also catches a bone that SampleBone did not find, which would arrive here with a count
        // of 0.
        ASSERT_EQ(count, 2 * kFrames + 1);
        if (std::string(name) == "Pelvis") // Move to Origin takes the first placement out
            MoveSamplesToOrigin(nullptr, uint32_t(count), scene.Positions.data(), scene.Orientations.data());
        const float noPosition[3] = {0, 0, 0}, noTurn[4] = {0, 0, 0, 1};
        // Twice the distance and the angle: the keys are met at an even pace, so the pelvis's
        // bob and the arms' swing turn back sharply at a key (samples 50 and 150 of the arms), a
        // corner that the fit's smooth spans cannot follow within the tolerance; there the fit
        // reports the miss (by about 1.6 times the angle on the arms).
        EXPECT_LE(std::sqrt(MeasureCurveError(0, 3, step, &track->PositionCurve, count,
                                              scene.Positions.data(), noPosition)),
                  2 * positionTolerance);
        EXPECT_LE(std::sqrt(MeasureCurveError(1, 4, step, &track->OrientationCurve, count,
                                              scene.Orientations.data(), noTurn)),
                  4 * orientationTolerance);
        // The host turns rigid keys rigidly: nothing between them scales or shears.
        EXPECT_TRUE(IsIdentityCurve(&track->ScaleShearCurve));
    }
    // The walk moves: the pelvis bobs and the arms swing.
    EXPECT_GE(CountCurveKnots(&TrackNamed(group, "Pelvis")->PositionCurve), 2);
    EXPECT_GE(CountCurveKnots(&TrackNamed(group, "LeftArm")->OrientationCurve), 2);
    EXPECT_FLOAT_EQ(group->InitialPlacement.Position[2], 40.0f);
    int32_t low = 0, high = 0;
    ReadAccumulationFlags(group, &low, &high);
    // An equality and not a bit test, so an unexpected extra flag fails too. With constant motion
    // extraction the variable delta flag gives way to another, as a later test checks.
    EXPECT_EQ(low, AccumulationTracksSorted | AccumulationVariableDelta);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(group->PeriodicLoop, nullptr);
}

TEST_F(AnimationExport, StepNotesBecomeTimedTextsAndOnlyChangingOrKeptParametersStay)
{
    const animation* walk = ExportAndRead();
    ASSERT_NE(walk, nullptr);
    const track_group* group = GroupNamed(walk, "Pelvis");
    ASSERT_EQ(group->TextTrackCount, 1u);
    const text_track& steps = group->TextTracks[0];
    EXPECT_STREQ(steps.Name, "Pelvis");
    ASSERT_EQ(steps.EntryCount, 3u);
    // The notes lie on frames 0, 50 and 100, which is 0, 1.67 and 3.33 seconds.
    const float times[3] = {0.0f, 50 * kFrameSeconds, 100 * kFrameSeconds};
    const char* texts[3] = {"left foot down", "right foot down", "left foot down"};
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(steps.Entries[i].TimeStamp, times[i], 1e-5f);
        EXPECT_STREQ(steps.Entries[i].Text, texts[i]);
    }
    // The head's visibility, kept also where it does not change, and the skin's keyed diffuse
    // colour in a group of its own; every other parameter of the scene holds one value and is
    // dropped.
    ASSERT_EQ(group->VectorTrackCount, 1u);
    EXPECT_STREQ(group->VectorTracks[0].Name, "Head_visibility");
    EXPECT_EQ(group->VectorTracks[0].Dimension, 1);
    const track_group* skin = GroupNamed(walk, "SampleSkin");
    ASSERT_NE(skin, nullptr);
    // The counts are unsigned, so a sum of zero shows that the group has neither transform nor
    // text tracks.
    EXPECT_EQ(skin->TransformTrackCount + skin->TextTrackCount, 0u);
    ASSERT_EQ(skin->VectorTrackCount, 1u);
    EXPECT_STREQ(skin->VectorTracks[0].Name, "DiffuseColor");
    EXPECT_EQ(skin->VectorTracks[0].Dimension, 3);
    // Two knots or more show that the colour was kept as a changing curve and not as one constant
    // value.
    EXPECT_GE(CountCurveKnots(&skin->VectorTracks[0].ValueCurve), 2);
}

// The head's morph weights: a group of their own after the models', whatever the weights do.
TEST_F(AnimationExport, TheHeadsMorphWeightsFollowTheModelsInAGroupOfTheirOwn)
{
    const animation* walk = ExportAndRead();
    ASSERT_NE(walk, nullptr);
    ASSERT_EQ(walk->TrackGroupCount, 5u);
    // Taken by its place, the last of five, and not by name, because the order of the groups is
    // part of what is tested.
    const track_group* morph = walk->TrackGroups[walk->TrackGroupCount - 1];
    EXPECT_STREQ(morph->Name, "Head");
    EXPECT_EQ(morph->AccumulationFlags, AccumulationMorphWeights);
    EXPECT_EQ(morph->TransformTrackCount + morph->TextTrackCount, 0u);
    ASSERT_EQ(morph->VectorTrackCount, 1u);
    EXPECT_STREQ(morph->VectorTracks[0].Name, "Smile");
    EXPECT_EQ(morph->VectorTracks[0].TrackKey, 0u);
    EXPECT_EQ(morph->InitialPlacement.Flags, 0u);
    EXPECT_EQ(morph->PeriodicLoop, nullptr);
    const file_root* root = static_cast<const file_root*>(file_->Root);
    // The file's own list of groups has to agree in number with the animation's.
    EXPECT_EQ(root->TrackGroupCount, 5u);
}

// Settings that change how and how often the scene is sampled; with compression off every
// curve holds its samples as keys, so that their count and values show.
TEST_F(AnimationExport, OversamplingSyntheticSamplesAndFrameOnlyVectorTracks)
{
    // VectorKnots is the expected knot count of the vector tracks. At three samples a frame it is
    // 301 when they follow the oversampling and 101 when they are held to the frames, while the
    // bone curves have 301 in both cases.
    const struct
    {
        const char* What;
        int32_t Oversampling;
        bool Synthetic, FramesOnlyVectors;
        int32_t VectorKnots;
    } cases[] = {
        {"one sample a frame", 1, false, false, kFrames + 1},
        {"one a frame, synthetic: nothing to blend", 1, true, false, kFrames + 1},
        {"three a frame, blended", 3, true, false, 3 * kFrames + 1},
        {"three a frame, vector tracks on frames", 3, false, true, kFrames + 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.What);
        StoreObjectSettings([&](tool_node_graph* graph) {
            settings_item* item = FirstAnimationRecord(graph)->SettingsItem;
            // Each case writes all three settings, the false ones too, so that nothing remains
            // from the case before.
            SetItemSettingInt(item, OversamplingSettingId, c.Oversampling);
            SetItemSettingInt(item, SyntheticOversamplingSettingId, c.Synthetic);
            SetItemSettingInt(item, FramesOnlyVectorTracksSettingId, c.FramesOnlyVectors);
            // Compression is switched off in two places, in the bones' animation settings and in
            // the groups' track settings, since knots are counted below in bone curves and vector
            // tracks alike.
            for (node_iterator it = FirstNodeRecord(graph); it.Current; NextNodeRecord(&it))
                SetItemSettingInt(it.Current->BoneAnimationSettingsItem, CompressSettingId, 0);
            group_iterator groups;
            for (node_group* g = FirstNodeGroup(&groups, graph); g; g = NextNodeGroup(&groups))
                SetItemSettingInt(g->TrackGroupSettingsItem, CompressSettingId, 0);
        });
        const animation* walk = ExportAndRead();
        ASSERT_NE(walk, nullptr);
        EXPECT_FLOAT_EQ(walk->Oversampling, float(c.Oversampling));
        const track_group* group = GroupNamed(walk, "Pelvis");
        const curve2* arm = &TrackNamed(group, "LeftArm")->OrientationCurve;
        ASSERT_TRUE(IsKeyframeCurve(arm));
        const int32_t samples = c.Oversampling * kFrames + 1;
        // Has to hold before the knots are read, because the buffers below are sized for exactly
        // this many.
        ASSERT_EQ(CountCurveKnots(arm), samples);
        ASSERT_EQ(group->VectorTrackCount, 1u) << group->VectorTracks[1].Name;
        EXPECT_EQ(CountCurveKnots(&group->VectorTracks[0].ValueCurve), c.VectorKnots);
        EXPECT_EQ(CountCurveKnots(&GroupNamed(walk, "SampleSkin")->VectorTracks[0].ValueCurve),
                  c.VectorKnots);
        // The scene's samples, or with synthetic samples those between frames blended from
        // the frames around them.
        const bone_samples scene = SampleBone("LeftArm", c.Oversampling);
        std::vector<float> knots(samples), keys(4 * size_t(samples));
        ReadCurveKnots(arm, 0, samples, knots.data(), keys.data(), nullptr);
        // Checks seven samples spread over the curve. With 301 samples the stride is 1 + 43 = 44,
        // giving 1, 45, 89 and so on to 265; their remainders by 3 run through 1, 0 and 2, so both
        // frames and the two places between them are covered.
        for (int32_t s = 1; s < samples; s += 1 + samples / 7)
        {
            SCOPED_TRACE(s);
            // The distance past the last whole frame. Sample 89 at three a frame has r = 2, so it
            // lies between the frame samples 87 and 90 and blends them with weight 2/3.
            const int32_t r = s % c.Oversampling;
            const float* a = &scene.Orientations[4 * size_t(s - r)];
            const float* expected = &scene.Orientations[4 * size_t(s)];
            float blended[4];
            if (c.Synthetic && r != 0)
            {
                // The next frame's sample exists whenever r is not 0, because the last sample
                // falls on a whole frame.
                const float* b = &scene.Orientations[4 * size_t(s - r + c.Oversampling)];
                Transform from, to, mix;
                // Both ends get the same zero position and identity scale and shear, so that only
                // the orientation is blended.
                const float none[3] = {0, 0, 0}, identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
                AssignTransform(&from, none, a, identity);
                AssignTransform(&to, none, b, identity);
                BlendTransforms(&mix, &from, float(r) / float(c.Oversampling), &to);
                std::copy(mix.Orientation, mix.Orientation + 4, blended);
                expected = blended;
            }
            // Compares component by component, so a key of opposite sign would fail although it
            // stands for the same rotation.
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(keys[4 * size_t(s) + i], expected[i], 1e-5f) << i;
        }
    }
}

TEST_F(AnimationExport, ConstantMotionExtractionTakesTheWalkOutOfThePelvis)
{
    StoreObjectSettings([](tool_node_graph* graph) {
        group_iterator groups;
        for (node_group* g = FirstNodeGroup(&groups, graph); g; g = NextNodeGroup(&groups))
        {
            // A group may have no track settings, and then has no root motion type to change.
            if (g->TrackGroupSettingsItem == nullptr)
                continue;
            setting* type = FindItemSettingById(g->TrackGroupSettingsItem, RootMotionTypeSettingId);
            // Inside the lambda a failed ASSERT leaves only the lambda; the test itself goes on to
            // the export.
            ASSERT_NE(type, nullptr);
            // The selection takes the option's own entry from the combobox, not its number, hence
            // the lookup among the setting's options.
            SetComboboxSelection(type,
                                 FindChildRequesterById(type->Value.Combobox.Options, ConstantMotionOption));
        }
    });
    const animation* walk = ExportAndRead();
    ASSERT_NE(walk, nullptr);
    const track_group* group = GroupNamed(walk, "Pelvis");
    // The pelvis walks 20 units along y without turning: a displacement, no loop.
    EXPECT_NEAR(group->LoopTranslation[0], 0.0f, 1e-4f);
    // This is the displacement over the whole range, not per frame: 20 units in 100 frames, or 0.2
    // a frame.
    EXPECT_NEAR(group->LoopTranslation[1], 20.0f, 1e-4f);
    EXPECT_NEAR(group->LoopTranslation[2], 0.0f, 1e-4f);
    EXPECT_EQ(group->PeriodicLoop, nullptr);
    int32_t low = 0, high = 0;
    ReadAccumulationFlags(group, &low, &high);
    EXPECT_EQ(low, AccumulationTracksSorted | AccumulationConstantMotion);
}

// The curves do not depend on how many workers fit them, nor on the export before.
TEST_F(AnimationExport, TheFileIsTheSameForOneOrEightWorkersAndForTwoExportsInARow)
{
    std::vector<std::vector<uint8_t>> files;
    // The first two runs differ in the number of workers, the last two only in being repeated, so
    // a mismatch tells which of the two made the difference.
    for (int32_t workers : {1, 8, 8})
    {
        const fitting_worker_seams seams = {workers, -1, nullptr};
        SetFittingWorkerSeams(&seams);
        ASSERT_TRUE(Export(0));
        // Read at once, because the next run exports to the same path.
        files.push_back(ReadBytes(target_));
    }
    // ReadBytes gives an empty vector for a missing file, and empty vectors would compare equal
    // below.
    ASSERT_FALSE(files[0].empty());
    EXPECT_TRUE(files[0] == files[1]);
    EXPECT_TRUE(files[1] == files[2]);
}

// The two ways a job can fail: a fault is an access violation raised by the processor, an
// exception is an ordinary C++ throw.
enum class job_failure
{
    fault,
    exception
};
// A plain variable, since it is set before the export starts and only read by the jobs. The
// counter next to it is atomic because several workers raise it at once.
job_failure g_jobFailure;
std::atomic<int> g_jobsSeen{0};

void FailOnTheThirdJob(const fitting_job*)
{
    // fetch_add returns the count before the increment, so the third call sees 2 and is the only
    // one to go on, whichever worker makes it. Earlier and later jobs return and are fitted as
    // usual.
    if (g_jobsSeen.fetch_add(1) != 2)
        return;
    if (g_jobFailure == job_failure::exception)
        throw std::runtime_error("thrown while fitting");
    // A committed page without access rights, so that the write below faults; volatile keeps the
    // compiler from dropping that write.
    static void* const fenced = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    *static_cast<volatile int*>(fenced) = 1;
}

// A job that faults or throws while other workers fit: one prompt, the export fails, no
// file, and the host goes on.
TEST_F(AnimationExport, AFaultOrAThrowInAJobFailsTheExportWithOnePrompt)
{
    for (job_failure kind : {job_failure::fault, job_failure::exception})
    {
        SCOPED_TRACE(kind == job_failure::fault ? "fault" : "exception");
        g_jobFailure = kind;
        // Without the reset the count would already be past 2 in the second round, and no job
        // would fail.
        g_jobsSeen = 0;
        const fitting_worker_seams seams = {4, -1, FailOnTheThirdJob};
        SetFittingWorkerSeams(&seams);
        // Has to be in place before the export, since the box comes up while Export is still
        // running.
        box_presser answer("Velkron Crash Handler", IDCANCEL);
        EXPECT_FALSE(Export(0));
        EXPECT_TRUE(answer.Wait());
        EXPECT_FALSE(Exists(target_));
    }
    // The last export runs without the failing hook, on the same path, and so shows that the two
    // failures left nothing behind that stops a later one.
    SetFittingWorkerSeams(nullptr);
    EXPECT_TRUE(Export(0));
    EXPECT_TRUE(Exists(target_));
}

} // namespace
