// Texture pixels through the tool interface: bitmaps with and without alpha, files the host
// cannot find, bitmap lists, DDS sources larger, smaller and broken, and the format each kind
// of source proposes.
#include "max_scene_fixture.h"
#include "texture_scene.h"

#include <cstring>
#include <fstream>
#include <memory>

#include "export/max/tarvo_max_materials_walk.h"
#include "export/max/tarvo_max_texture_image.h"
#include "export/shared/tarvo_dds.h"
#include "export/tarvo_settings_vocabulary.h"
#include "rt/base/tarvo_memory.h"

namespace {

// A test registers host images, hangs maps on the one material and calls Walk, which makes the
// texture records. Read then finds a map's record and fetches its pixels through the tool. Each
// test also has to leave no allocation behind.
class TextureImageTest : public MaxSceneTest
{
protected:
    void SetUp() override
    {
        // Set before the base fixture allocates anything, so its memory is covered by the check in
        // TearDown too.
        Mark = PlaceLeakMark();
        MaxSceneTest::SetUp();
        Material = NewDefaultStdMat();
        AddBox(_M("Wall"))->SetMtl(Material);
    }
    void TearDown() override
    {
        for (const std::string& path : Written)
            DeleteFileA(path.c_str());
        // The base fixture has to release its objects before leaks are counted, or they would be
        // reported as leaks themselves.
        MaxSceneTest::TearDown();
        EXPECT_TRUE(ReportLeaksSinceMark(Mark));
    }
    // Keeps the tool beside the image because freeing needs both. Such pointers are locals of the
    // tests, so they are gone before TearDown; an empty pointer does not call this at all.
    struct image_free
    {
        max_tool_interface* Tool;
        void operator()(tool_image* image) const { ToolFreeImage(Tool, image); }
    };
    using image_ptr = std::unique_ptr<tool_image, image_free>;

    // Needs Walk to have run, since it looks up an existing record. A subIndex of -1 means the map
    // itself and other values an entry of a bitmap list. A missing record fails the test, while a
    // null image is passed on as a possible result.
    image_ptr Read(Texmap* map, int32_t subIndex = -1)
    {
        texture_record* record = FindTextureOfMap(Tool, map, subIndex);
        EXPECT_NE(record, nullptr);
        return image_ptr(record ? ToolReadTextureImage(Tool, record) : nullptr, image_free{Tool});
    }
    // Remembers the path of each file it writes so that TearDown deletes it, even when the test
    // fails halfway.
    std::string DXT(const char* stem, int32_t w, int32_t h, const std::vector<uint8_t>& pixels, bool dxt5)
    {
        Written.push_back(WriteDXTFile(stem, w, h, pixels, dxt5));
        return Written.back();
    }
    // Copies stride * height bytes, so any padding at the end of a row would be part of the
    // comparison.
    static std::vector<uint8_t> Pixels(const tool_image* image)
    {
        const uint8_t* at = ToolGetImagePixels(image);
        return std::vector<uint8_t>(at, at + size_t(ToolGetImageStride(image)) * ToolGetImageHeight(image));
    }
    // Reads the file directly, without the tool or the host, to get the expected pixels and size.
    // The reader hands over its buffer, which is freed here once it has been copied.
    static std::vector<uint8_t> DDSPixels(const std::string& path, int32_t* w, int32_t* h)
    {
        void* pixels = nullptr;
        EXPECT_TRUE(ReadDDSFile(path.c_str(), &pixels, w, h));
        std::vector<uint8_t> copy(static_cast<uint8_t*>(pixels),
                                  static_cast<uint8_t*>(pixels) + size_t(*w) * *h * 4);
        TARVO_DEALLOCATE(pixels);
        return copy;
    }

    void* Mark = nullptr;
    StdMat* Material = nullptr;
    std::vector<std::string> Written;
};

} // namespace

TEST_F(TextureImageTest, ABitmapGivesItsPixelsWithAlphaAsDeclaredOrSeen)
{
    const std::vector<uint8_t> translucent = GradientPixels(5, 3, 200);
    std::vector<uint8_t> oneBelow = GradientPixels(4, 2, 255);
    // Byte 23 is the alpha of pixel 5, the second one in the second row. It is the single pixel of
    // the leaf that is not opaque.
    oneBelow[4 * 5 + 3] = 128;
    RegisterImage("C:\\maps\\glass.tga", 5, 3, translucent, true);
    // The pixels carry an alpha of 7 although the bitmap is registered without an alpha channel,
    // so a 7 in the result would show that the channel was read anyway.
    RegisterImage("C:\\maps\\stone.jpg", 4, 2, GradientPixels(4, 2, 7), false);
    RegisterImage("C:\\maps\\leaf.png", 4, 2, oneBelow, true);
    BitmapTex* glass = AddBitmap(Material, 0, "C:\\maps\\glass.tga");
    BitmapTex* stone = AddBitmap(Material, 1, "C:\\maps\\stone.jpg");
    BitmapTex* leaf = AddBitmap(Material, 2, "C:\\maps\\leaf.png");
    RegisterImage("C:\\maps\\sky.jpg", 2, 2, GradientPixels(2, 2, 255), false);
    BitmapTex* declared = AddBitmap(Material, 3, "C:\\maps\\sky.jpg");
    // Stone and leaf take no alpha from their files; glass and sky keep the setting that declares
    // it.
    stone->SetAlphaSource(2);
    leaf->SetAlphaSource(2);
    Walk();

    image_ptr image = Read(glass);
    ASSERT_TRUE(image);
    EXPECT_EQ(ToolGetImageWidth(image.get()), 5);
    EXPECT_EQ(ToolGetImageHeight(image.get()), 3);
    // Five pixels of four bytes, without padding.
    EXPECT_EQ(ToolGetImageStride(image.get()), 20);
    EXPECT_EQ(Pixels(image.get()), translucent);
    EXPECT_TRUE(ToolImageHasAlpha(image.get()));
    EXPECT_STREQ(image->SourceName, "C:\\maps\\glass.tga");
    EXPECT_EQ(ToolGetImageSourceFormat(image.get()), RawRGBA8888OptionId);

    // Without an alpha channel in the bitmap every pixel is opaque; a map that takes no alpha
    // from its file has none.
    image = Read(stone);
    ASSERT_TRUE(image);
    EXPECT_EQ(Pixels(image.get()), GradientPixels(4, 2, 255));
    EXPECT_FALSE(ToolImageHasAlpha(image.get()));
    EXPECT_EQ(ToolGetImageSourceFormat(image.get()), RawRGB888OptionId);
    // One that takes alpha from its file declares it, even when every pixel is opaque.
    image = Read(declared);
    ASSERT_TRUE(image);
    EXPECT_TRUE(ToolImageHasAlpha(image.get()));
    EXPECT_EQ(ToolGetImageSourceFormat(image.get()), RawRGBA8888OptionId);

    // No alpha is declared for this map, so the answer comes from the pixels: the one value of 128
    // is enough.
    image = Read(leaf);
    ASSERT_TRUE(image);
    EXPECT_TRUE(ToolImageHasAlpha(image.get()));
    EXPECT_EQ(ToolGetImageSourceFormat(image.get()), RawRGBA8888OptionId);
}

TEST_F(TextureImageTest, AFileTheHostCannotFindIsRenderedByTheMapAt256)
{
    BitmapTex* missing = AddBitmap(Material, 1, "C:\\maps\\gone.png");
    // The channels have different values, so a swapped order would show as well as a wrong scale.
    missing->flatColor = AColor(0.25f, 0.5f, 1.0f, 1.0f);
    Walk();
    image_ptr image = Read(missing);
    ASSERT_TRUE(image);
    ASSERT_EQ(ToolGetImageWidth(image.get()), 256);
    ASSERT_EQ(ToolGetImageHeight(image.get()), 256);
    const std::vector<uint8_t> pixels = Pixels(image.get());
    // 16-bit channels narrowed by c * 255 / 65535: 16384 gives 63, 32768 gives 127.
    const uint8_t expected[4] = {63, 127, 255, 255};
    // The first and the last pixel are checked to show that the rendering fills the whole image.
    EXPECT_EQ(std::memcmp(&pixels[0], expected, 4), 0);
    EXPECT_EQ(std::memcmp(&pixels[pixels.size() - 4], expected, 4), 0);
    EXPECT_TRUE(ToolImageHasAlpha(image.get())); // the map takes alpha from its (missing) file
}

TEST_F(TextureImageTest, AMapWithoutImagesGivesClearedPixelsWithoutAlpha)
{
    // Runs before the map exists, so there is no record for it and the test makes one by hand.
    Walk();
    Texmap* noise = standin::NewTexmapOfClass(Class_ID(0x234, 0), _M("Noise"));
    // No material refers to this map, so the test holds it itself. The hold is released after the
    // image has been freed.
    noise->AddHolder();
    texture_record* record = NewTextureRecord(Graph, nullptr);
    ASSERT_NE(record, nullptr);
    record->HostMap = noise;
    // Stands for the map as a whole and not an entry of a list.
    record->SubIndex = -1;
    tool_image* image = ToolReadTextureImage(Tool, record);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(ToolGetImageWidth(image), 256);
    EXPECT_EQ(ToolGetImageHeight(image), 256);
    EXPECT_FALSE(ToolImageHasAlpha(image));
    // No file is behind this map, so there is no source name either.
    EXPECT_EQ(image->SourceName, nullptr);
    EXPECT_EQ(Pixels(image), std::vector<uint8_t>(256 * 256 * 4, 0));
    ToolFreeImage(Tool, image);
    noise->ReleaseHolder();
}

TEST_F(TextureImageTest, BitmapListsGiveTheBitmapOfEachEntryOrNoneWhenNotLoaded)
{
    RegisterImage("C:\\maps\\frame0.png", 3, 2, GradientPixels(3, 2, 90), true);
    // One entry that loads, one that is empty and one whose file is not registered. The empty
    // entry gets no record, yet the one after it keeps its index 2.
    const MCHAR* files[3] = {_M("C:\\maps\\frame0.png"), nullptr, _M("C:\\maps\\lost.png")};
    Texmap* frames = standin::NewBitmapListTexmap(3, files);
    frames->SetName(_M("Frames"));
    Material->SetSubTexmap(1, frames);
    BitmapTex* bitmap = AddBitmap(Material, 2, "C:\\maps\\frame0.png", _M("Still"));
    Walk();

    image_ptr first = Read(frames, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(Pixels(first.get()), GradientPixels(3, 2, 90));
    EXPECT_TRUE(ToolImageHasAlpha(first.get())); // the bitmap has an alpha channel
    // An entry whose bitmap did not load gives nothing: the texture is kept by reference.
    EXPECT_FALSE(Read(frames, 2));
    EXPECT_EQ(FindTextureOfMap(Tool, frames, 1), nullptr); // the empty entry has no record

    texture_record* listed = FindTextureOfMap(Tool, frames, 2);
    // A list entry goes by its file name, while a bitmap goes by the name of its map, as Still
    // shows below.
    EXPECT_STREQ(ToolGetTextureName(Tool, listed, Strings), "C:\\maps\\lost.png");
    EXPECT_STREQ(ToolGetTextureFileName(Tool, listed, Strings), "C:\\maps\\lost.png");
    texture_record* still = FindTextureOfMap(Tool, bitmap, -1);
    EXPECT_STREQ(ToolGetTextureName(Tool, still, Strings), "Still");
    EXPECT_STREQ(ToolGetTextureFileName(Tool, still, Strings), "C:\\maps\\frame0.png");
    // The list has three entries, so 7 is out of range and both names have to fall back to a
    // placeholder.
    listed->SubIndex = 7;
    EXPECT_STREQ(ToolGetTextureName(Tool, listed, Strings), "<unknown>");
    EXPECT_STREQ(ToolGetTextureFileName(Tool, listed, Strings), "<unknown>");
}

TEST_F(TextureImageTest, ADDSSourceIsReadAtItsOwnSizeWhateverTheHostsBitmap)
{
    std::vector<uint8_t> edges = GradientPixels(40, 24, 255);
    std::vector<uint8_t> seven = GradientPixels(8, 8, 255);
    // Clears the alpha of pixels 0, 3, 6 and so on. All alpha values are then 0 or 255, which one
    // bit can hold.
    for (size_t i = 3; i < edges.size(); i += 4 * 3)
        edges[i] = 0;
    // Gives pixel 9 an alpha of 7, which is neither 0 nor 255, so one bit would not be enough and
    // the automatic choice is proposed.
    seven[4 * 9 + 3] = 7;
    const std::string larger = DXT("tarvo_tex_larger_", 40, 24, edges, false);
    const std::string smaller = DXT("tarvo_tex_smaller_", 8, 8, seven, true);
    const std::string opaque = DXT("tarvo_tex_opaque_", 8, 4, GradientPixels(8, 4, 255), false);
    // The host's bitmaps of the same files: 16 x 16 below the first, 64 x 64 above the second.
    RegisterImage(larger.c_str(), 16, 16, GradientPixels(16, 16, 255), true);
    RegisterImage(smaller.c_str(), 64, 64, GradientPixels(64, 64, 255), true);
    RegisterImage(opaque.c_str(), 2, 2, GradientPixels(2, 2, 255), false);
    BitmapTex* large = AddBitmap(Material, 0, larger.c_str());
    BitmapTex* small = AddBitmap(Material, 1, smaller.c_str());
    BitmapTex* plain = AddBitmap(Material, 2, opaque.c_str());
    // Opaque pixels and no declared alpha together lead to the format without alpha.
    plain->SetAlphaSource(2);
    Walk();

    struct dds_case
    {
        BitmapTex* Map;
        const std::string& Path;
        uint32_t Format;
    };
    for (const dds_case& c :
         {dds_case{large, larger, S3TCOneBitAlphaOptionId}, dds_case{small, smaller, S3TCAutoAlphaOptionId},
          dds_case{plain, opaque, S3TCNoAlphaOptionId}})
    {
        image_ptr image = Read(c.Map);
        ASSERT_TRUE(image) << c.Path;
        int32_t w = 0, h = 0;
        // The expectation is decoded from the file and not taken from the gradient, because block
        // compression changes the pixels. The size comes from there too, such as 40 x 24 where the
        // host's bitmap is 16 x 16.
        const std::vector<uint8_t> expected = DDSPixels(c.Path, &w, &h);
        EXPECT_EQ(ToolGetImageWidth(image.get()), w) << c.Path;
        EXPECT_EQ(ToolGetImageHeight(image.get()), h) << c.Path;
        EXPECT_EQ(Pixels(image.get()), expected) << c.Path;
        EXPECT_EQ(ToolGetImageSourceFormat(image.get()), c.Format) << c.Path;
    }
}

TEST_F(TextureImageTest, ABrokenDDSSourceFallsBackToTheHostsPixels)
{
    // Writing a good file first gives a DDS path that TearDown will delete; the next line replaces
    // its content.
    const std::string path = DXT("tarvo_tex_broken_", 8, 8, GradientPixels(8, 8, 255), false);
    // The temporary stream closes at the end of the statement, so the broken text is on disk
    // before the texture is read.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "DDS not really";
    RegisterImage(path.c_str(), 4, 2, GradientPixels(4, 2, 255), false);
    BitmapTex* broken = AddBitmap(Material, 0, path.c_str());
    Walk();
    image_ptr image = Read(broken);
    ASSERT_TRUE(image);
    // The host's bitmap is 4 wide and the original DDS was 8, so the width tells which of them was
    // used.
    EXPECT_EQ(ToolGetImageWidth(image.get()), 4);
    EXPECT_EQ(Pixels(image.get()), GradientPixels(4, 2, 255));
    // Still a DDS by its name: opaque pixels with declared alpha propose one-bit alpha.
    EXPECT_EQ(ToolGetImageSourceFormat(image.get()), S3TCOneBitAlphaOptionId);
}
