// "Texture settings": sizes, MIP maps, flips and the four texture-format
// comboboxes, one for each kind of source image.

#include "export/tarvo_settings_vocabulary.h"

#include "export/shared/tarvo_requester_lookup.h"
#include "export/tarvo_settings_rows.h"

// One texture format as offered in a format combobox. The same rows feed several comboboxes, so
// nothing here may depend on which kind of source image is being set up; such differences come in
// as arguments of AddTextureFormatOptions.
struct texture_format_row
{
    uint32_t Id;
    const char* Name;
    bool Compressed; // owns the still-image compression settings
    const char* Help;
};

// Ids that code elsewhere in this file refers to are written as named constants, the rest as
// numbers that match the option enum in the header. Compressed is true just for the two Ravlo1
// rows; the S3TC rows are false because their bit rate is fixed and a ratio slider would have
// nothing to control.
static const texture_format_row TextureFormats[] = {
    {20, "Raw RGB 888", false, "Uncompressed, 8 bits for each of red, green and blue."},
    {42, "Raw RGBA 8888", false, "Uncompressed, 8 bits for each of red, green, blue and alpha."},
    {YCoCgOptionId, "YCoCg compressed", false,
     "S3TC compression of the image in YCoCg color space, which keeps colors more faithful "
     "than plain S3TC at twice its size."},
    {RavloOptionId, "Ravlo1 still-image compression", true,
     "Wavelet compression of the color channels; the quality is set by the compression "
     "slider."},
    {RavloWithAlphaOptionId, "Ravlo1 still-image compression with alpha channel", true,
     "Wavelet compression of the color and alpha channels; the quality is set by the "
     "compression slider."},
    {22, "4-bit S3TC no alpha", false, "S3TC (DXT1) compression without alpha, 4 bits a pixel."},
    {49, "4-bit S3TC 1-bit alpha", false, "S3TC (DXT1) compression with a 1-bit alpha, 4 bits a pixel."},
    {50, "8-bit S3TC explicit alpha", false,
     "S3TC (DXT3) compression with 4-bit explicit alpha, 8 bits a pixel."},
    {51, "8-bit S3TC interpolated alpha", false,
     "S3TC (DXT5) compression with interpolated alpha, 8 bits a pixel."},
    {34, "8-bit S3TC auto alpha", false,
     "This setting tries both 8-bit-per-pixel S3TC formats and picks whichever one more "
     "faithfully reproduces the source texture."},
    {236, "Determine from Source", false,
     "The format of the source image file is kept where it is one the file can hold."},
};

// Gives one option its own quality slider and YUV switch. Ids 24 and 106 are therefore not unique:
// with two compressed options in each of the four comboboxes, a texture group holds eight of each.
// To read the right one, start from the selected option of the right combobox.
static void AddCompressionSettings(requester* option, setting* enabling, uint8_t yuvDefault)
{
    setting* quality = NewRangeSetting(option, 24, 1, "Compression", 1, 64, 15, IdentityMapping,
                                       "The compression ratio to aim for: higher values give smaller and "
                                       "blurrier textures.");
    SetSettingDependsOn(quality, enabling);
    // The default comes from the caller because it depends on the kind of image: 1 for the two
    // color comboboxes and 0 for the two normal and bump ones, in line with the advice in the help
    // text.
    setting* yuv = NewBoolSetting(option, 106, 1, "Compress in YUV space", yuvDefault,
                                  "If this checkbox is checked, colors are compressed in YUV "
                                  "space, which hides losses better in color images.  Leave it "
                                  "unchecked for normal and bump maps.");
    SetSettingDependsOn(yuv, enabling);
}

// Fills a combobox with the formats of TextureFormats but selects none; picking the default is
// left to the caller. The enabling setting is handed on to the compression settings alone, not to
// the options themselves.
void AddTextureFormatOptions(MemoryArena* arena, StackAllocator* requesterPool, StackAllocator* settingPool,
                             setting* combobox, setting* enabling, uint8_t yuvDefault, bool withYCoCg)
{
    requester* container = NewRequester(arena, requesterPool, settingPool, 23, "Compression Types", nullptr,
                                        nullptr);
    if (!container)
        return;
    // The container is attached before it is filled, so if an option cannot be made later, the
    // combobox keeps the ones made up to then.
    SetComboboxOptions(combobox, container);
    for (const texture_format_row& row : TextureFormats)
    {
        // With YCoCg the combobox offers all 11 formats, without it 10. The builder below leaves
        // it out for the two kinds of image that have alpha.
        if (row.Id == YCoCgOptionId && !withYCoCg)
            continue;
        requester* option = NewRequester(arena, requesterPool, settingPool, row.Id, row.Name, container,
                                         row.Help);
        if (!option)
            return;
        if (row.Compressed)
            AddCompressionSettings(option, enabling, yuvDefault);
    }
}

// Used for both the width and the height slider, so the text must not name either dimension.
static const char SizeHelp[] = "Textures larger than this are scaled down to it before they are exported.";

// The two maximum size sliders run from 0 to 12 and go through PowerOfTwoMapping, so their numbers
// are exponents rather than pixels: the default 8 stands for 256 and the top value 12 for 4096.
// Setting 253 depends on 27, as a full series means nothing when no MIP maps are generated.
static const setting_row TextureRows[] = {
    //    id  name                                 detail default min max
    Bool(12, "Force width to closest power of 2", 1, 1, 0,
         "If this checkbox is checked, a texture whose width is not a power of 2 is scaled to "
         "the closest one."),
    Range(13, "Maximum width", 1, 8, 0, 12, PowerOfTwoMapping, 0, SizeHelp),
    Separator(11),
    Bool(15, "Force height to closest power of 2", 1, 1, 0,
         "If this checkbox is checked, a texture whose height is not a power of 2 is scaled to "
         "the closest one."),
    Range(16, "Maximum height", 1, 8, 0, 12, PowerOfTwoMapping, 0, SizeHelp),
    Separator(14),
    Bool(27, "Generate MIP maps", 1, 0, 0,
         "If this checkbox is checked, every texture is stored with its series of smaller MIP "
         "levels."),
    Bool(253, "Full mip series", 1, 0, 27,
         "When true, the generated mip series for non-square textures goes all the way down "
         "to 1x1.  When false, the texture stops mipping after one dimension collapses to 1 "
         "pixel."),
    Separator(28),
    Bool(233, "Flip texture vertically", 1, 0, 0,
         "If this checkbox is checked, the rows of every texture are stored bottom to top."),
    Bool(234, "Flip texture horizontally", 1, 0, 0,
         "If this checkbox is checked, every row of a texture is stored right to left."),
    Separator(235),
    Bool(248, "Treat Alpha = 1 textures as RGB", 1, 0, 0,
         "If this checkbox is checked, a texture whose alpha channel is fully opaque "
         "everywhere is exported with the format for textures without alpha."),
};

// Describes one format combobox. DefaultOption must be the id of a row in TextureFormats, and it
// may be YCoCgOptionId only if WithYCoCg is true, since the option is otherwise left out and could
// not be found.
struct format_combobox_row
{
    uint32_t Id;
    const char* Name;
    uint32_t DefaultOption;
    uint8_t YuvDefault;
    bool WithYCoCg;
    uint32_t SeparatorAfter; // 0: none
    const char* Help;
};

static const format_combobox_row FormatComboboxes[] = {
    {19, "No alpha", RavloOptionId, 1, true, 79,
     "This combobox selects the format of textures without an alpha channel."},
    {36, "Alpha", RavloWithAlphaOptionId, 1, false, 102,
     "This combobox selects the format of textures with an alpha channel."},
    {103, "Normal/bump without alpha", RavloOptionId, 0, true, 104,
     "This combobox selects the format of normal and bump maps without an alpha channel."},
    {105, "Normal/bump with alpha", RavloWithAlphaOptionId, 0, false, 0,
     "This combobox selects the format of normal and bump maps with an alpha channel."},
};

// Adds the shared block, the plain rows and then the four comboboxes. The comboboxes are built by
// hand because their options carry settings whose defaults vary by image kind. When a step that is
// checked here fails, the group is returned with what it has so far.
requester* BuildTextureSettingsTemplate(MemoryArena* arena, StackAllocator* requesterPool,
                                        StackAllocator* settingPool)
{
    requester* group = NewGroup(arena, requesterPool, settingPool, TextureSettingsGroupId, "Texture settings",
                                "These settings control how textures are exported.");
    AddInclusionSettings(group, true);
    if (!AddSettingRows(group, Rows(TextureRows)))
        return group;
    for (const format_combobox_row& row : FormatComboboxes)
    {
        setting* format = NewUnsortedComboboxSetting(group, row.Id, 1, row.Name, row.Help);
        if (!format)
            break;
        AddTextureFormatOptions(arena, requesterPool, settingPool, format, nullptr, row.YuvDefault,
                                row.WithYCoCg);
        // This has to follow AddTextureFormatOptions, because the default is looked up among the
        // options that call creates. For combobox 36, for example, the search is for option 135.
        SetComboboxSelection(format,
                             FindChildRequesterById(format->Value.Combobox.Options, row.DefaultOption));
        // The last row has 0 here, so the group does not end in a separator.
        if (row.SeparatorAfter && !NewSeparatorSetting(group, row.SeparatorAfter))
            break;
    }
    return group;
}
