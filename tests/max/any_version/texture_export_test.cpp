// Textures of whole exports read back from the file: the offered formats chosen through the
// scene's stored settings, fitted sizes, flips, MIP chains, textures kept by reference only
// and the section that holds their pixels.
#include "export_operation_fixture.h"
#include "file_settings.h"
#include "texture_scene.h"

#include <cmath>
#include <functional>

#include "export/tarvo_scene_parser.h"
#include "export/tarvo_settings_vocabulary.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/image/tarvo_image_operations.h"
#include "rt/image/tarvo_texture.h"
#include "rt/tv2/tarvo_file_format.h"
#include "rt/tv2/tarvo_file_root.h"
#include "tests/rt/gradient_pixels.h"
#include "tests/rt/log_capture.h"
#include "tools/tarvo_whole_file.h"

namespace {

// Returns the field by value, so that the EXPECT macros, which take their arguments by reference,
// bind to a temporary and not to the field inside the file's record.
template <typename T>
T Copied(T value)
{
    return value;
}

// Level 0 as 8:8:8:8 pixels, red first, for the raw and block encodings.
std::vector<uint8_t> DecodedLevel(const texture* t)
{
    // Looks at the first image and its largest level, so the texture must have pixels. It must
    // also be raw or S3TC, since anything that is not raw is decoded as blocks.
    const texture_mip_level& level = t->Images[0].MIPLevels[0];
    std::vector<uint8_t> pixels(size_t(t->Width) * t->Height * 4);
    if (t->Encoding == TextureEncodingRaw)
    {
        // Goes row by row because the stored stride may differ from the tightly packed width * 4
        // of the result.
        for (int32_t y = 0; y < t->Height; ++y)
            RepackPixels(t->Width, 1, &t->Layout, level.Stride, level.PixelBytes + y * level.Stride,
                         &ByteOrderRGBA, t->Width * 4, &pixels[size_t(y) * t->Width * 4]);
        return pixels;
    }
    // The comparison takes in both DXT1 variants, which share a decoder. What is neither DXT1 nor
    // DXT3 is read as DXT5.
    if (t->SubFormat <= S3TCFormatDXT1Alpha)
        DecodeDXT1Image(pixels.data(), level.PixelBytes, t->Width, t->Height);
    else if (t->SubFormat == S3TCFormatDXT3)
        DecodeDXT3Image(pixels.data(), level.PixelBytes, t->Width, t->Height);
    else
        DecodeDXT5Image(pixels.data(), level.PixelBytes, t->Width, t->Height);
    // The block decoders write blue first; swapping bytes 0 and 2 of each pixel gives the same
    // order as the raw branch.
    for (size_t i = 0; i < pixels.size(); i += 4)
        std::swap(pixels[i], pixels[i + 2]);
    return pixels;
}

// Averages the absolute difference over red, green and blue and skips each fourth byte, the alpha.
// For 256 x 256 pixels the divisor is 262144 / 4 * 3 = 196608. Both buffers must have the same
// size, as the length of the first drives the loop.
double MeanColourDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += i % 4 == 3 ? 0 : std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size() / 4 * 3);
}

// Edits the stored settings of every texture item of the scene, as the settings window would.
void StoreTextureSettings(const std::function<void(texture_record*, settings_item*)>& edit)
{
    // A separate tool and parser are used for the edit and gone before the export starts, so the
    // export can learn of the change just through what was stored in the scene.
    max_tool_interface* tool = ToolCreateObject(0, nullptr, 0);
    ASSERT_NE(tool, nullptr);
    scene_parser* parser = CreateSceneParser(tool);
    ASSERT_NE(parser, nullptr);
    for (texture_record* record = FirstTextureRecord(parser->Graph); record;
         record = NextTextureRecord(record))
        edit(record, record->SettingsItem);
    // Has to come before the parser is freed, since the edits live in its settings items until
    // then. Settings that a later call leaves alone keep their stored values.
    StoreSceneParserSettings(parser);
    FreeSceneParser(parser);
    ToolFreeObject(tool);
}

// The item must have a setting with this id and it must be a boolean: the result of the search is
// used directly and the boolean member is written.
void SetBool(settings_item* item, uint32_t id, bool on)
{
    FindItemSettingById(item, id)->Value.Bool.Value = on;
}

// A test adds bitmaps to the one material, stores settings through a short-lived parser, exports,
// and reads the written file back through File. The material hangs on a box because textures are
// found through the materials of nodes.
class TextureExportTest : public ExportOperation
{
protected:
    void SetUp() override
    {
        ExportOperation::SetUp();
        standin::ResetScene();
        Material = NewDefaultStdMat();
        Material->SetName(_M("Brick"));
        AddBox(_M("Wall"))->SetMtl(Material);
    }
    // Registers the pixels as a bitmap without an alpha channel under the same name the map refers
    // to. Alpha source 2 makes the map take no alpha from its file, so the source counts as plain
    // RGB.
    BitmapTex* Bitmap(int slot, const char* file, int32_t w, int32_t h, const std::vector<uint8_t>& pixels)
    {
        RegisterImage(file, w, h, pixels, false);
        BitmapTex* map = AddBitmap(Material, slot, file);
        map->SetAlphaSource(2);
        return map;
    }
    // The export read back; the file stays open for the test's checks.
    const file_root* Exported()
    {
        // Closes the file of an earlier export first, because the next export writes to the same
        // path.
        File.reset();
        EXPECT_TRUE(Export(0));
        File = std::make_unique<tv2_whole_file>(target_.c_str());
        EXPECT_TRUE(File->Ok());
        // The root belongs to File, so it and all textures below it are good until the next call.
        // The tests check for null before they use it.
        return File->Ok() ? static_cast<const file_root*>(File->Root) : nullptr;
    }
    static INode* AddBox(const MCHAR* name) { return standin::AddNode(name, standin::NewBoxObject(1, 1, 1)); }

    StdMat* Material = nullptr;
    std::unique_ptr<tv2_whole_file> File;
};

} // namespace

TEST_F(TextureExportTest, EachOfferedFormatChosenInTheStoredSettingsReachesTheFile)
{
    const std::vector<uint8_t> source = GradientPixels(300, 200, 255);
    Bitmap(1, "C:\\maps\\brick.png", 300, 200, source);
    // The expected picture: the source brought to the exported size by the same resampling, so
    // that a difference can come just from the encoding.
    const std::vector<uint8_t> fitted = ResampledPixels(source, 300, 200, 256, 256);
    struct format_case
    {
        uint32_t Option;
        // A SubFormat of -1 means that the exporter chooses and the value is not checked.
        int32_t Encoding, SubFormat;
        // Null where the encoding has no pixel layout to compare.
        const pixel_layout* Layout;
        double MeanLimit; // of the decoded colours from the resampled source; <0: not decoded here
    };
    // Raw formats have a limit of 0 and must match the resampled source exactly; the block formats
    // lose detail and may be off by 2 of 255 levels on average.
    const format_case cases[] = {
        {RawRGB888OptionId, TextureEncodingRaw, 0, &ByteOrderRGB, 0},
        {RawRGBA8888OptionId, TextureEncodingRaw, 0, &ByteOrderRGBA, 0},
        {FormatFromSourceOptionId, TextureEncodingRaw, 0, &ByteOrderRGB, 0}, // a PNG without alpha
        {S3TCNoAlphaOptionId, TextureEncodingS3TC, S3TCFormatDXT1, nullptr, 2},
        {S3TCOneBitAlphaOptionId, TextureEncodingS3TC, S3TCFormatDXT1Alpha, nullptr, 2},
        {S3TCExplicitAlphaOptionId, TextureEncodingS3TC, S3TCFormatDXT3, nullptr, 2},
        {S3TCInterpolatedAlphaOptionId, TextureEncodingS3TC, S3TCFormatDXT5, nullptr, 2},
        {S3TCAutoAlphaOptionId, TextureEncodingS3TC, -1, nullptr, 2},
        {YCoCgOptionId, TextureEncodingYCoCg, 0, nullptr, -1},
        {RavloOptionId, TextureEncodingRavlo, 4, nullptr, -1},
    };
    for (const format_case& c : cases)
    {
        SCOPED_TRACE(c.Option);
        // Each round overwrites the choice stored by the round before, so the cases can share one
        // scene.
        StoreTextureSettings(
            [&](texture_record*, settings_item* texture) { SelectOption(texture, 19, c.Option); });
        const file_root* root = Exported();
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->TextureCount, 1u);
        const texture* t = root->Textures[0];
        EXPECT_STREQ(t->FromFileName, "C:\\maps\\brick.png");
        EXPECT_EQ(Copied(t->Width), 256); // 300 x 200 fitted by the defaults
        EXPECT_EQ(Copied(t->Height), 256);
        EXPECT_EQ(Copied(t->Encoding), c.Encoding);
        if (c.SubFormat >= 0)
        {
            EXPECT_EQ(Copied(t->SubFormat), c.SubFormat);
        }
        if (c.Layout)
        {
            EXPECT_EQ(std::memcmp(&t->Layout, c.Layout, sizeof(pixel_layout)), 0);
        }
        ASSERT_EQ(Copied(t->ImageCount), 1u);
        // One level, because no MIP chain is switched on in this test.
        ASSERT_EQ(Copied(t->Images[0].MIPLevelCount), 1u);
        EXPECT_GT(Copied(t->Images[0].MIPLevels[0].PixelByteCount), 0u);
        if (c.MeanLimit >= 0)
        {
            EXPECT_LE(MeanColourDifference(DecodedLevel(t), fitted), c.MeanLimit);
        }
    }
}

TEST_F(TextureExportTest, FlipsAndMIPChainsFollowTheTexturesSettings)
{
    // Both sides are powers of two already, so the size stays as it is and the pixels can be
    // compared exactly.
    const std::vector<uint8_t> source = GradientPixels(256, 64, 255);
    Bitmap(1, "C:\\maps\\strip.png", 256, 64, source);
    StoreTextureSettings([](texture_record*, settings_item* texture) {
        SelectOption(texture, 19, RawRGBA8888OptionId);
        // The first two switch on the flips. The third switches on the MIP chain, and the
        // placement test below sets it alone for the same purpose.
        SetBool(texture, 233, true);
        SetBool(texture, 234, true);
        SetBool(texture, 27, true);
    });
    const file_root* root = Exported();
    ASSERT_NE(root, nullptr);
    const texture* t = root->Textures[0];
    // The levels are 256 x 64, 128 x 32, 64 x 16, 32 x 8, 16 x 4, 8 x 2 and 4 x 1: the chain ends
    // when the shorter side reaches 1. The last has 4 pixels of 4 bytes.
    ASSERT_EQ(Copied(t->Images[0].MIPLevelCount), 7u); // 256 x 64 down to 4 x 1
    EXPECT_EQ(Copied(t->Images[0].MIPLevels[6].PixelByteCount), 4u * 4u);
    // Both flips are half a turn.
    const std::vector<uint8_t> stored = DecodedLevel(t);
    int32_t wrong = 0;
    // After half a turn pixel p holds source pixel 16383 - p, so the first stored pixel is the
    // last of the source. Counting the mismatches gives one failure instead of thousands.
    for (size_t p = 0; p < 256 * 64; ++p)
        wrong += std::memcmp(&stored[p * 4], &source[(256 * 64 - 1 - p) * 4], 4) != 0;
    EXPECT_EQ(wrong, 0);

    // Adds to the settings stored above, so the chain is still on. It now goes past 4 x 1 with 2 x
    // 1 and 1 x 1, which makes nine levels.
    StoreTextureSettings([](texture_record*, settings_item* texture) { SetBool(texture, 253, true); });
    root = Exported();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(Copied(root->Textures[0]->Images[0].MIPLevelCount), 9u); // on to 1 x 1
    EXPECT_EQ(Copied(root->Textures[0]->Images[0].MIPLevels[8].PixelByteCount), 4u);
}

TEST_F(TextureExportTest, TexturesWithoutPixelsAreKeptByReferenceOnly)
{
    // This one has good pixels, so its data can be absent just because of its setting.
    Bitmap(0, "C:\\maps\\kept.png", 8, 8, GradientPixels(8, 8, 255));
    Bitmap(1, "C:\\maps\\empty.png", 0, 0, {});
    // No image is registered under this name, so the list's entry has no bitmap.
    const MCHAR* files[1] = {_M("C:\\maps\\lost.png")};
    Texmap* frames = standin::NewBitmapListTexmap(1, files);
    Material->SetSubTexmap(2, frames);
    // One whose data is excluded, one whose bitmap has no pixels, one whose bitmap is not loaded.
    StoreTextureSettings([](texture_record* record, settings_item* texture) {
        // Turns the setting off for the texture with "kept" in its name and on for the other two.
        SetBool(texture, 2, std::string(record->Name).find("kept") == std::string::npos);
    });
    // Created after the settings are stored, so that messages from that parse are not counted.
    LogCapture log;
    const file_root* root = Exported();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->TextureCount, 3u);
    std::vector<std::string> warnings;
    for (const CapturedMessage& m : log.Messages())
        if (m.Severity == LogSeverityWarning && m.Text.find("stored by reference only") != std::string::npos)
            warnings.push_back(m.Text);
    // The excluded texture gives no warning, since leaving out its data was asked for. The list
    // entry is named by its file, and the bitmap without pixels by its map.
    EXPECT_EQ(warnings, (std::vector<std::string>{"Texture C:\\maps\\lost.png stored by reference only",
                                                  "Texture Map stored by reference only"}));
    for (uint32_t i = 0; i < 3; ++i)
    {
        const texture* t = root->Textures[i];
        SCOPED_TRACE(t->FromFileName);
        // All three have the same neutral record: no size, raw encoding, RGBA layout and no
        // images, whatever the reason for the missing pixels.
        EXPECT_EQ(Copied(t->Width), 0);
        EXPECT_EQ(Copied(t->Height), 0);
        EXPECT_EQ(Copied(t->Encoding), TextureEncodingRaw);
        EXPECT_EQ(std::memcmp(&t->Layout, &ByteOrderRGBA, sizeof(pixel_layout)), 0);
        EXPECT_EQ(Copied(t->ImageCount), 0u);
    }
}

TEST_F(TextureExportTest, PixelDataGoesToTheSectionItsPlacementNames)
{
    Bitmap(1, "C:\\maps\\brick.png", 16, 16, GradientPixels(16, 16, 255));
    // With the chain on, 16 x 16 gives five levels, and the placement is checked for each of them.
    StoreTextureSettings([](texture_record*, settings_item* texture) { SetBool(texture, 27, true); });
    // An option of the base plus n stands for section n. The case of plus 0 shows that section 0
    // is a real choice and is not mistaken for the default.
    for (uint32_t option : {DefaultPlacementOptionId, SectionPlacementBase + 7, SectionPlacementBase + 0})
    {
        SCOPED_TRACE(option);
        StoreFileSettings([&](settings_item* file) { SelectOption(file, 132, option); });
        const file_root* root = Exported();
        ASSERT_NE(root, nullptr);
        const texture_image& image = root->Textures[0]->Images[0];
        ASSERT_EQ(Copied(image.MIPLevelCount), 5u);
        const int32_t section = option == DefaultPlacementOptionId ? int32_t(StandardTextureSection)
                                                                   : int32_t(option - SectionPlacementBase);
        for (uint32_t level = 0; level < 5; ++level)
            EXPECT_EQ(File->SectionOf(image.MIPLevels[level].PixelBytes), section) << level;
        // The records themselves stay with the other objects.
        EXPECT_EQ(File->SectionOf(root->Textures[0]), int32_t(StandardMainSection));
    }
}
