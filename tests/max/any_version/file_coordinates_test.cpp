// The sample scene exported into each file frame and unit: the file records the frame and units
// its records are in, the records are converted into them, and units or frames that cannot be
// converted to leave the file in the tool's own, with a warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "export/tarvo_scene_file_records.h"
#include "export/tarvo_scene_parser.h"
#include "export/tarvo_settings_item.h"
#include "export_operation_fixture.h"
#include "file_records.h"
#include "file_settings.h"
#include "rt/mesh/tarvo_model.h"
#include "rt/mesh/tarvo_skeleton.h"
#include "rt/tv2/tarvo_file_root.h"
#include "tests/rt/log_capture.h"
#include "tools/tarvo_whole_file.h"

namespace {

// Ids that look up settings on the file item. For the two coordinate settings the value given with
// the id is itself an option id, such as 138 for right-handed y up, and not an index or a flag.
enum : uint32_t
{
    IncludeArtToolDataSettingId = 66,
    CoordinateSystemSettingId = 136,
    RescaleSceneSettingId = 144,
    UnitsPerMeterSettingId = 145,
    ToolCoordinateSystemSettingId = 281,
};

constexpr float kSampleUnitsPerMeter = 39.370079f; // the stand-in's inches

// The tool's right, up and back directions, written in the axes of the file. Back is stored, not
// forward, so a right-handed frame has Right x Up = Back: for kZUp, (1,0,0) x (0,0,1) = (0,-1,0).
struct frame
{
    std::vector<float> Right, Up, Back;
};

const frame kZUp = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
const frame kYUp = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
// Left-handed frames differ from their right-handed partners only in the sign of Back.
const frame kLeftYUp = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
const frame kLeftZUp = {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}};

// Holds the file that was read last, because the root handed to a test points into it.
class FileCoordinates : public ExportOperation
{
protected:
    // Stores the settings, exports, and reads the file back.
    const file_root* ExportWith(uint32_t coordinates, uint32_t toolFrame, bool rescale, float unitsPerMeter,
                                bool artToolData = true)
    {
        // The settings have to be stored before Export runs, since the export takes no options
        // from the test directly.
        StoreFileSettings([&](settings_item* file) {
            SelectOption(file, CoordinateSystemSettingId, coordinates);
            SelectOption(file, ToolCoordinateSystemSettingId, toolFrame);
            SetItemSettingInt(file, RescaleSceneSettingId, rescale ? 1 : 0);
            SetSettingFloat(FindItemSettingById(file, UnitsPerMeterSettingId), unitsPerMeter);
            SetItemSettingInt(file, IncludeArtToolDataSettingId, artToolData ? 1 : 0);
        });
        EXPECT_TRUE(Export(0));
        // Replacing file_ destroys the file read before, so a root from an earlier call must not
        // be used after the next one.
        file_ = std::make_unique<tv2_whole_file>(target_.c_str());
        EXPECT_TRUE(file_->Ok());
        // Null tells the caller that the read failed; the expectations above only record a failure
        // and do not stop the test.
        return file_->Ok() ? static_cast<const file_root*>(file_->Root) : nullptr;
    }
    std::unique_ptr<tv2_whole_file> file_;
};

// Copies three floats into a container that the test macros can compare and print whole.
std::vector<float> Vector(const float* v) { return {v[0], v[1], v[2]}; }

// Needs a skeleton with at least one bone. The loop leaves out the last bone, which is returned
// without a comparison, so a name that isn't there yields the last bone, not an error.
const bone& BoneNamed(const skeleton* s, const std::string& name)
{
    for (uint32_t i = 0; i + 1 < s->BoneCount; ++i)
        if (name == s->Bones[i].Name)
            return s->Bones[i];
    return s->Bones[s->BoneCount - 1];
}

// A tolerance of 0 demands equal values. The size check returns from this helper alone, before b
// could be indexed past its end; the calling test goes on.
void ExpectNear(const std::vector<float>& a, const std::vector<float>& b, float tolerance,
                const std::string& what)
{
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << what << " [" << i << "]";
}

// Runs a full export per case and compares both halves of the result: what the file says about its
// axes and units, and where the figure and one of its bones ended up.
TEST_F(FileCoordinates, TheFileIsInTheFrameAndUnitsItRecords)
{
    // The length of one scene unit in meters, about 0.0254, so the figure's height of 40 units is
    // 1.016 m.
    const float meters = 1 / kSampleUnitsPerMeter;
    struct coordinates_case
    {
        const char* What;
        uint32_t Coordinates, ToolFrame;
        bool Rescale;
        // Has an effect only when Rescale is set: the cases without it pass 1 and still expect the
        // scene's own units in the file.
        float UnitsPerMeter;
        frame Recorded;
        float RecordedUnits;
        std::vector<float> Placement, LeftArm; // the model's position; the arm's, below the spine
    };
    // The sampled points have no depth in the tool's z-up frame, so left- and right-handed cases
    // expect the same positions and only the recorded Back vector tells them apart. In centimeters
    // the placement is 40 * 0.0254 * 100 = 101.6. In the last case the 40 on z counts as back,
    // because the tool is said to be y up, and back in a z-up file is (0,-1,0), which gives
    // (0,-40,0).
    const coordinates_case cases[] = {
        {"the tool's frame", 142, 264, false, 1, kZUp, kSampleUnitsPerMeter, {0, 0, 40}, {15, 0, 25}},
        {"right-handed, y up", 138, 264, false, 1, kYUp, kSampleUnitsPerMeter, {0, 40, 0}, {15, 25, 0}},
        {"right-handed, z up", 139, 264, false, 1, kZUp, kSampleUnitsPerMeter, {0, 0, 40}, {15, 0, 25}},
        {"left-handed, y up", 140, 264, false, 1, kLeftYUp, kSampleUnitsPerMeter, {0, 40, 0}, {15, 25, 0}},
        {"left-handed, z up", 141, 264, false, 1, kLeftZUp, kSampleUnitsPerMeter, {0, 0, 40}, {15, 0, 25}},
        {"y up in meters", 138, 264, true, 1, kYUp, 1, {0, 40 * meters, 0}, {15 * meters, 25 * meters, 0}},
        {"the tool's frame in centimeters",
         142,
         264,
         true,
         100,
         kZUp,
         100,
         {0, 0, 4000 * meters},
         {1500 * meters, 0, 2500 * meters}},
        // The tool's axes said to be y up: the file records them so and nothing moves.
        {"a tool frame of y up, kept",
         142,
         269,
         false,
         1,
         kYUp,
         kSampleUnitsPerMeter,
         {0, 0, 40},
         {15, 0, 25}},
        {"a tool frame of y up, made z up",
         139,
         269,
         false,
         1,
         kZUp,
         kSampleUnitsPerMeter,
         {0, -40, 0},
         {15, -25, 0}},
    };
    for (const coordinates_case& c : cases)
    {
        SCOPED_TRACE(c.What);
        const file_root* root = ExportWith(c.Coordinates, c.ToolFrame, c.Rescale, c.UnitsPerMeter);
        // Ends the whole test, not just this case, since everything below reads through the root.
        ASSERT_NE(root, nullptr);
        const art_tool_info* art = root->ArtToolInfo;
        ASSERT_NE(art, nullptr);
        EXPECT_NEAR(art->UnitsPerMeter, c.RecordedUnits, 1e-4f);
        // The axes are compared exactly, as they consist of zeros and ones; the units and
        // positions are products of floats and need a tolerance.
        EXPECT_EQ(Vector(art->RightVector), c.Recorded.Right);
        EXPECT_EQ(Vector(art->UpVector), c.Recorded.Up);
        EXPECT_EQ(Vector(art->BackVector), c.Recorded.Back);
        EXPECT_EQ(Vector(art->Origin), std::vector<float>(3, 0.0f));
        ASSERT_EQ(root->ModelCount, 3u); // the figure and the cast pair's two
        const model* figure = ModelNamed(root, "Pelvis");
        ASSERT_NE(figure, nullptr);
        ExpectNear(Vector(figure->InitialPlacement.Position), c.Placement, 1e-4f, "placement");
        const skeleton* s = figure->Skeleton;
        ExpectNear(Vector(BoneNamed(s, "LeftArm").Transform.Position), c.LeftArm, 1e-4f, "left arm");
    }
}

// Leaving out the record must not leave out the conversion: ArtToolInfo is null in the file, yet
// the placement has moved from z to y.
TEST_F(FileCoordinates, WithoutArtToolDataTheFileIsStillConverted)
{
    const file_root* root = ExportWith(138, 264, false, 1, false);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->ArtToolInfo, nullptr);
    const model* figure = ModelNamed(root, "Pelvis");
    ASSERT_NE(figure, nullptr);
    ExpectNear(Vector(figure->InitialPlacement.Position), {0, 40, 0}, 1e-4f, "placement");
}

// Calls the conversion directly on a hand-made context with one model. A refusal must be complete:
// bad units also hold back the change of axes.
TEST_F(FileCoordinates, UnitsThatCannotBeConvertedToKeepTheToolsFrame)
{
    // Stored values are clamped when they are read, so the parse's own records stand in for
    // units that arrive otherwise: the tool's, or a value set behind the settings' limits.
    max_tool_interface* tool = ToolCreateObject(0, nullptr, 0);
    scene_parser* parser = CreateSceneParser(tool);
    ASSERT_NE(parser, nullptr);
    settings_item* file = FindFileSettingsItem(parser);
    // Asks for y up, so a conversion that went ahead would show up as a position of (0,40,0).
    SelectOption(file, CoordinateSystemSettingId, 138);
    SetItemSettingInt(file, RescaleSceneSettingId, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct units_case
    {
        float Tool, Wanted;
    };
    // Four targets that cannot be used, with good tool units, then two unusable tool units with a
    // good target.
    for (const units_case& c : {units_case{39.37f, 0}, units_case{39.37f, -1}, units_case{39.37f, nan},
                                units_case{39.37f, inf}, units_case{0, 1}, units_case{nan, 1}})
    {
        SCOPED_TRACE(std::to_string(c.Tool) + " to " + std::to_string(c.Wanted));
        FindItemSettingById(file, UnitsPerMeterSettingId)->Value.Number.Value = c.Wanted;
        // Built anew in each pass because the conversion works on these records in place.
        art_tool_info art = {};
        art.UnitsPerMeter = c.Tool;
        std::copy(kZUp.Right.begin(), kZUp.Right.end(), art.RightVector);
        std::copy(kZUp.Up.begin(), kZUp.Up.end(), art.UpVector);
        std::copy(kZUp.Back.begin(), kZUp.Back.end(), art.BackVector);
        model placed = {};
        const float position[3] = {0, 0, 40}, orientation[4] = {0, 0, 0, 1};
        const float scaleShear[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        AssignTransformAndFlags(&placed.InitialPlacement, position, orientation, scaleShear);
        model* models[1] = {&placed};
        parse_context context = {};
        context.FileSettings = file;
        context.Root.ArtToolInfo = &art;
        context.Root.ModelCount = 1;
        context.Root.Models = models;
        LogCapture log;
        ConvertFileCoordinates(&context);
        ASSERT_EQ(log.Messages().size(), 2u); // the conversion's refusal, then the exporter's warning
        // Position 0 means that the message starts with this text; what follows it is left open.
        EXPECT_EQ(log.Messages()[1].Text.find("The file keeps the tool's coordinate system and units"), 0u);
        EXPECT_EQ(log.Messages()[1].Severity, LogSeverityWarning);
        // NaN is unequal to itself, so the second half accepts a NaN that stayed NaN.
        EXPECT_TRUE(c.Tool == art.UnitsPerMeter ||
                    (c.Tool != c.Tool && art.UnitsPerMeter != art.UnitsPerMeter));
        EXPECT_EQ(Vector(art.UpVector), kZUp.Up);
        ExpectNear(Vector(placed.InitialPlacement.Position), {0, 0, 40}, 0, "placement");
    }
    // The parser was created from the tool and goes first; file was found through the parser and
    // is not used after this.
    FreeSceneParser(parser);
    ToolFreeObject(tool);
}

} // namespace
