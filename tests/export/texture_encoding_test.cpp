// Texture settings turned into textures: fitted sizes, MIP levels, the format of each kind of
// image, every raw layout read back, Ravlo's own settings, flips and unknown formats.
#include "texture_fixture.h"

#include "export/tarvo_settings_vocabulary.h"
#include "rt/image/tarvo_ravlo.h"
#include "tests/rt/log_capture.h"

namespace {

// A stored pixel's components, read by the layout's shifts and widths, widened to 8 bits the
// way repacking widens: the new low bits 0, a missing component 0.
void UnpackStored(const uint8_t* at, const pixel_layout& layout, uint8_t* rgba)
{
    uint32_t word = 0;
    for (int32_t b = 0; b < layout.BytesPerPixel; ++b)
        word |= uint32_t(at[b]) << (8 * b);
    for (int32_t k = 0; k < 4; ++k)
    {
        const int32_t bits = layout.BitsForComponent[k];
        // A component of 5 bits holding 31 is masked with 31 and shifted up by 8 - 5, giving 248;
        // one of 8 bits comes back unchanged.
        const uint32_t value = bits ? (word >> layout.ShiftForComponent[k]) & ((1u << bits) - 1) : 0;
        rgba[k] = bits ? uint8_t(value << (8 - bits)) : 0;
    }
}

// What UnpackStored gives for an 8-bit source value: the low bits are cut, not rounded. At 5 bits
// 203 becomes 25 and then 200. A component of no bits is 0, which is how layouts without alpha
// match a source that has it.
uint8_t Narrowed(uint8_t value, int32_t bits)
{
    return bits ? uint8_t(value >> (8 - bits) << (8 - bits)) : 0;
}

} // namespace

TEST_F(TextureItemTest, SidesAreFittedAndLevelsCountedAsTheSettingsSay)
{
    struct fit_case
    {
        int32_t W, H, MaximumIndex;
        bool Powers;
        int32_t FitW, FitH;
    };
    // Maximum sides are powers of two by index; 8 is 256, the default.
    for (const fit_case& c : {fit_case{300, 200, 8, true, 256, 256}, fit_case{64, 48, 8, true, 64, 64},
                              fit_case{300, 200, 8, false, 256, 200}, fit_case{1000, 3, 6, true, 64, 4},
                              fit_case{1, 1, 8, true, 1, 1}})
    {
        // With powers of two on, a side goes to the nearest power within the maximum: 200 to 256;
        // 48, midway between 32 and 64, to 64; 1000 to 64, as index 6 is 2^6. With them off, 200
        // stays and 300 is just capped.
        SetRange(13, c.MaximumIndex);
        SetRange(16, c.MaximumIndex);
        SetBool(12, c.Powers);
        SetBool(15, c.Powers);
        int32_t w = c.W, h = c.H;
        FitTextureSize(Item, &w, &h);
        EXPECT_EQ(w, c.FitW) << c.W << "x" << c.H;
        EXPECT_EQ(h, c.FitH) << c.W << "x" << c.H;
    }

    EXPECT_EQ(TextureMipLevelCount(Item, 256, 64), 1);
    SetBool(27, true);
    // Levels stop when the shorter side reaches 1: 64 halves to 1 in six steps, so 7 levels,
    // whichever side is the shorter.
    EXPECT_EQ(TextureMipLevelCount(Item, 256, 64), 7);
    EXPECT_EQ(TextureMipLevelCount(Item, 64, 256), 7);
    EXPECT_EQ(TextureMipLevelCount(Item, 1, 1), 1);
    SetBool(253, true);
    // Setting 253 goes on until the longer side is 1 too: 256 takes eight steps, so 9 levels.
    EXPECT_EQ(TextureMipLevelCount(Item, 256, 64), 9);
    EXPECT_EQ(TextureMipLevelCount(Item, 1, 1), 1);

    // The built texture has the fitted size and every level, each half the one before.
    SetBool(253, false);
    // The last case of the loop left index 8 and powers of two on, and setting 27 is still on, so
    // 300 x 200 becomes a square of 256 with 9 levels even without 253.
    const std::vector<uint8_t> pixels = GradientPixels(300, 200);
    Select(19, RawRGBA8888OptionId);
    finished_texture made = Build(pixels, 300, 200);
    ASSERT_NE(made.Texture, nullptr);
    EXPECT_EQ(Value(made.Texture->Width), 256);
    EXPECT_EQ(Value(made.Texture->Height), 256);
    ASSERT_EQ(Value(made.Texture->ImageCount), 1u);
    ASSERT_EQ(Value(made.Texture->Images[0].MIPLevelCount), 9u);
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(Value(made.Level(i).PixelByteCount), (256u >> i) * (256u >> i) * 4) << i;
}

TEST_F(TextureItemTest, EachKindOfImageReadsItsOwnComboboxAndSourceFormatsStandIn)
{
    struct kind_case
    {
        bool Alpha, Bump;
        uint32_t Combobox, Default;
    };
    for (const kind_case& c :
         {kind_case{false, false, 19, RavloOptionId}, kind_case{true, false, 36, RavloWithAlphaOptionId},
          kind_case{false, true, 103, RavloOptionId}, kind_case{true, true, 105, RavloWithAlphaOptionId}})
    {
        const texture_source source = {4, 4, 16, nullptr, c.Alpha, c.Bump, RawRGB888OptionId};
        uint32_t combobox = 0;
        EXPECT_EQ(TextureFormatOption(Item, &source, &combobox), c.Default);
        EXPECT_EQ(combobox, c.Combobox);
        Select(c.Combobox, FormatFromSourceOptionId);
        EXPECT_EQ(TextureFormatOption(Item, &source, &combobox), RawRGB888OptionId);
    }
}

TEST_F(TextureItemTest, EveryRawLayoutStoresTheResampledSourceInItsBits)
{
    struct raw_case
    {
        uint32_t Option;
        const pixel_layout* Layout;
    };
    // Two option ids share PixelLayoutRGB555. Layouts without alpha are built from a source with
    // alpha too, because combobox 36 is the one read for such an image.
    const raw_case cases[] = {
        {RawRGB888OptionId, &ByteOrderRGB},          {RawRGBA8888OptionId, &ByteOrderRGBA},
        {RawRGB555OptionId, &PixelLayoutRGB555},     {RawRGB555AgainOptionId, &PixelLayoutRGB555},
        {RawRGB565OptionId, &PixelLayoutRGB565},     {RawRGBA5551OptionId, &PixelLayoutRGBA5551},
        {RawRGBA4444OptionId, &PixelLayoutRGBA4444}, {RawBGR565OptionId, &PixelLayoutBGR565},
        {RawBGRA5551OptionId, &PixelLayoutBGRA5551}, {RawBGRA4444OptionId, &PixelLayoutBGRA4444},
        {RawBGR888OptionId, &ByteOrderBGR},          {RawBGRA8888OptionId, &ByteOrderBGRA},
    };
    // 27 x 10 fits to 32 x 8: both sides resampled, and 3-byte rows that need padding.
    const std::vector<uint8_t> pixels = GradientPixels(27, 10);
    const std::vector<uint8_t> expected = ResampledPixels(pixels, 27, 10, 32, 8);
    for (const raw_case& c : cases)
    {
        Select(36, c.Option);
        finished_texture made = Build(pixels, 27, 10, true);
        ASSERT_NE(made.Texture, nullptr) << c.Option;
        EXPECT_EQ(Value(made.Texture->Encoding), TextureEncodingRaw);
        EXPECT_EQ(std::memcmp(&made.Texture->Layout, c.Layout, sizeof(pixel_layout)), 0) << c.Option;
        const texture_mip_level level = made.Level(0);
        EXPECT_EQ(level.Stride % 4, 0);
        EXPECT_GE(level.Stride, 32 * c.Layout->BytesPerPixel);
        // Mismatches are counted, so an option with a wrong layout gives one failure and not up to
        // 1024, one for each component of 32 x 8 pixels.
        int32_t wrong = 0;
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 32; ++x)
            {
                uint8_t got[4];
                UnpackStored(level.PixelBytes + y * level.Stride + x * c.Layout->BytesPerPixel, *c.Layout,
                             got);
                const uint8_t* want = &expected[(size_t(y) * 32 + x) * 4];
                for (int32_t k = 0; k < 4; ++k)
                    wrong += got[k] != Narrowed(want[k], c.Layout->BitsForComponent[k]);
            }
        EXPECT_EQ(wrong, 0) << c.Option;
    }
}

TEST_F(TextureItemTest, RavloReadsTheSelectedOptionsOwnSettings)
{
    const std::vector<uint8_t> pixels = GradientPixels(32, 32);
    struct ravlo_case
    {
        uint32_t Combobox, Option;
        bool Yuv;
        int32_t Flags;
    };
    for (const ravlo_case& c :
         {ravlo_case{19, RavloOptionId, true, 4}, ravlo_case{36, RavloWithAlphaOptionId, true, 5},
          ravlo_case{103, RavloOptionId, false, 6}, ravlo_case{105, RavloWithAlphaOptionId, false, 7},
          // Older options have no settings of their own: no colour transform.
          ravlo_case{19, 21, false, 7}, ravlo_case{36, 37, false, 7}})
    {
        Select(c.Combobox, c.Option);
        // Options 21 and 37 have to be kept out: the lookups below dereference setting 24 of the
        // selected option, which they do not have.
        if (c.Option == RavloOptionId || c.Option == RavloWithAlphaOptionId)
        {
            // The default hangs on the combobox as well as on the option: RavloOptionId starts
            // with Yuv on under 19 and off under 103.
            EXPECT_EQ(GetItemOptionSettingBool(Item, c.Combobox, RavloYuvSettingId), c.Yuv);
            FindSettingById(FindItemSettingById(Item, c.Combobox)->Value.Combobox.Selection, 24)
                ->Value.Range.Index = 63;
        }
        // Made after the settings are changed, so what it holds comes from the build. The text
        // streamed to the check below is evaluated just on failure, so an empty list is not
        // indexed.
        LogCapture log;
        // The alpha and bump flags must fit the combobox, or Build would read another one than the
        // option was selected in: 36 and 105 mean alpha, 103 and up mean bump.
        finished_texture made = Build(pixels, 32, 32, c.Combobox == 36 || c.Combobox == 105,
                                      c.Combobox >= 103);
        ASSERT_NE(made.Texture, nullptr) << c.Option;
        EXPECT_TRUE(log.Messages().empty()) << log.Messages()[0].Text;
        EXPECT_EQ(Value(made.Texture->Encoding), TextureEncodingRavlo);
        // In the first four cases the option with alpha is 1 higher and Yuv off is 2 higher: 4, 5,
        // 6, 7. Both older options give 7.
        EXPECT_EQ(Value(made.Texture->SubFormat), c.Flags) << c.Combobox << " " << c.Option;
        EXPECT_GT(Value(made.Level(0).PixelByteCount), 0u);
    }
    // Ratio 64 gives a stream a quarter the size of ratio 16.
    Select(19, RavloOptionId);
    setting* ratio = FindSettingById(FindItemSettingById(Item, 19)->Value.Combobox.Selection, 24);
    ratio->Value.Range.Index = 16;
    const std::vector<uint8_t> larger = GradientPixels(64, 64);
    const uint32_t at16 = Build(larger, 64, 64).Level(0).PixelByteCount;
    ratio->Value.Range.Index = 64;
    const uint32_t at64 = Build(larger, 64, 64).Level(0).PixelByteCount;
    EXPECT_LT(at64, at16 / 2);
}

TEST_F(TextureItemTest, FlipsTurnTheStoredRowsAndColumns)
{
    // Both sides are powers of two within the maximum, so nothing is resampled and stored pixels
    // can be compared with the source byte for byte.
    const int32_t w = 8, h = 4;
    const std::vector<uint8_t> pixels = GradientPixels(w, h);
    Select(36, RawRGBA8888OptionId);
    struct flip_case
    {
        bool Vertical, Horizontal;
    };
    for (const flip_case& c :
         {flip_case{false, false}, flip_case{true, false}, flip_case{false, true}, flip_case{true, true}})
    {
        SetBool(233, c.Vertical);
        SetBool(234, c.Horizontal);
        finished_texture made = Build(pixels, w, h, true);
        ASSERT_NE(made.Texture, nullptr);
        const texture_mip_level level = made.Level(0);
        int32_t wrong = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
            {
                // With both flips on, stored pixel (0, 0) comes from row 3, column 7, which starts
                // at byte (3 * 8 + 7) * 4 = 124 of the source.
                const int32_t fromY = c.Vertical ? h - 1 - y : y, fromX = c.Horizontal ? w - 1 - x : x;
                wrong += std::memcmp(level.PixelBytes + y * level.Stride + x * 4,
                                     &pixels[(fromY * w + fromX) * 4], 4) != 0;
            }
        EXPECT_EQ(wrong, 0) << c.Vertical << c.Horizontal;
    }
}

TEST_F(TextureItemTest, AnOptionNoFormatAnswersToIsWarnedAndBuildsNothing)
{
    const std::vector<uint8_t> pixels = GradientPixels(4, 4);
    // 0 marks the case of no selection at all: Select first picks an ordinary option, then the
    // selection is cleared with null.
    for (uint32_t option : {52u, 0u, uint32_t(FormatFromSourceOptionId)})
    {
        Select(19, option == 0 ? RavloOptionId : option);
        if (option == 0)
            SetComboboxSelection(FindItemSettingById(Item, 19), nullptr);
        LogCapture log;
        // "Determine from Source" for a source that proposes nothing.
        EXPECT_EQ(Build(pixels, 4, 4, false, false, 0).Texture, nullptr);
        // ASSERT, because the lines after it index the first message. All three ways of having no
        // format must give the same single warning.
        ASSERT_EQ(log.Messages().size(), 1u) << option;
        EXPECT_EQ(log.Messages()[0].Text, "Unrecognized image format identifier for texture bricks");
        EXPECT_EQ(log.Messages()[0].Severity, LogSeverityWarning);
    }
}
