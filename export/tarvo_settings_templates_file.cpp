// The "Root settings" of the root item and the "File settings" of the File
// item: the window, the target platform, coordinates, compression,
// alignment and where each record type goes in the file.

#include "export/tarvo_settings_vocabulary.h"

#include "export/tarvo_settings_rows.h"
#include "rt/tv2/tarvo_exported_types.h"

// ---------------------------------------------------------- root settings

static const setting_row RootRows[] = {
    //             id   name                 detail default min  max
    NumberFromInts(147, "Main window width", 1, 640, 600, 4096, 0,
                   "The width of the export settings window in pixels.  It is remembered "
                   "from the last time the window was closed."),
    NumberFromInts(148, "Main window height", 1, 480, 300, 4096, 0,
                   "The height of the export settings window in pixels.  It is remembered "
                   "from the last time the window was closed."),
    Bool(67, "Auto close on exit", 0, 0, 0,
         "If this checkbox is checked, the progress window closes by itself when the export is "
         "complete.  If it is not checked, the window stays open until you close it, so that "
         "you can read the messages of the export."),
    Bool(228, "Detailed Settings", 0, 1, 0,
         "If this checkbox is checked, the settings window shows every setting, the advanced "
         "ones included.  If it is not checked, only the most commonly changed settings are "
         "shown."),
};

// Creates the group and its four rows without any pools or tables of its own; the group is
// returned even when AddSettingRows stops early, since its result is not checked.
requester* BuildRootSettingsTemplate(MemoryArena* arena, StackAllocator* requesterPool,
                                     StackAllocator* settingPool)
{
    requester* group = NewGroup(arena, requesterPool, settingPool, RootSettingsGroupId, "Root settings",
                                "These are all the export settings.");
    AddSettingRows(group, Rows(RootRows));
    return group;
}

// ---------------------------------------------------------- file settings

static const char PlatformHelp[] = "The pointer size and byte order of the platform that will load the file.";

// The four explicit platforms share one help text because their names already say what differs.
// Native is the only row whose meaning changes with the machine the exporter runs on. The default
// below is 215, so an untouched setting writes 32-bit little endian even from a 64-bit exporter.
// The list on screen is alphabetical, which puts 216 ahead of 215.
static const option_row PlatformOptions[] = {
    {214, "Native", "The platform this exporter runs on.", {}},
    {215, "32-bit, little endian", PlatformHelp, {}},
    {216, "32-bit, big endian", PlatformHelp, {}},
    {217, "64-bit, little endian", PlatformHelp, {}},
    {218, "64-bit, big endian", PlatformHelp, {}},
};
static const options_table PlatformTable = Options(213, "Coordinate system", PlatformOptions, 215);

static const char FrameHelp[] =
    "The exported file uses this coordinate system; the whole scene is converted into it.";

// The option that converts nothing has the highest id but comes first here. Neither the id order
// nor the table order reaches the screen, since the combobox sorts by name; the id is what ties a
// row to the default.
static const option_row CoordinateSystemOptions[] = {
    {142,
     "Use tool's coordinates",
     "The file keeps the coordinate system of the art tool, without conversion.",
     {}},
    {138, "Right-handed, Y up", FrameHelp, {}},
    {139, "Right-handed, Z up", FrameHelp, {}},
    {140, "Left-handed, Y up", FrameHelp, {}},
    {141, "Left-handed, Z up", FrameHelp, {}},
};
static const options_table CoordinateSystemTable = Options(137, "Coordinate system", CoordinateSystemOptions,
                                                           142);

static const char ToolFrameHelp[] =
    "The scene is taken to be modelled in this frame: the directions of up, back and right "
    "in the art tool's own axes.";

// Each row names the tool axes for up, back and right. The first eight explicit frames are
// right-handed, meaning that right cross up gives back: in 265, X cross Z is minus Y, which is
// NegY. The last eight are their mirror images: 273 keeps up and back of 265 but has NegX on the
// right. Up is Z or Y and never a negative axis or X. A new row has to use three different axes,
// or it describes no frame.
static const option_row ToolFrameOptions[] = {
    {264, "Default Tool Frame", "The art tool's own axes, as the art tool reports them.", {}},
    {265, "Up=Z Back=NegY Right=X", ToolFrameHelp, {}},
    {266, "Up=Z Back=NegX Right=NegY", ToolFrameHelp, {}},
    {267, "Up=Z Back=Y Right=NegX", ToolFrameHelp, {}},
    {268, "Up=Z Back=X Right=Y", ToolFrameHelp, {}},
    {269, "Up=Y Back=Z Right=X", ToolFrameHelp, {}},
    {270, "Up=Y Back=NegX Right=Z", ToolFrameHelp, {}},
    {271, "Up=Y Back=NegZ Right=NegX", ToolFrameHelp, {}},
    {272, "Up=Y Back=X Right=NegZ", ToolFrameHelp, {}},
    {273, "Up=Z Back=NegY Right=NegX", ToolFrameHelp, {}},
    {274, "Up=Z Back=X Right=NegY", ToolFrameHelp, {}},
    {275, "Up=Z Back=Y Right=X", ToolFrameHelp, {}},
    {276, "Up=Z Back=NegX Right=Y", ToolFrameHelp, {}},
    {277, "Up=Y Back=Z Right=NegX", ToolFrameHelp, {}},
    {278, "Up=Y Back=X Right=Z", ToolFrameHelp, {}},
    {279, "Up=Y Back=NegZ Right=X", ToolFrameHelp, {}},
    {280, "Up=Y Back=NegX Right=NegZ", ToolFrameHelp, {}},
};
// Option 264 is the default, so the scene is taken in the axes that the art tool reports until
// another frame is picked. Container 282 and combobox 281 have separate ids, as with the other
// tables here.
static const options_table ToolFrameTable = Options(282, "Tool Coordinate System", ToolFrameOptions, 264);

static const option_row CompressionOptions[] = {
    {72, "No compression", "The sections of the file are stored as they are.", {}},
    {133,
     "Quenzo-1 Compression",
     "The sections of the file are compressed; they are decompressed when the file is "
     "loaded.",
     {}},
};
static const options_table CompressionTable = Options(71, "File compression", CompressionOptions, 133);

// Comboboxes store the address of their options table, so those tables have static lifetime and
// are defined above. Number 145 must follow checkbox 144, on which it depends. The defaults of the
// two alignment sliders are positions on the slider and not bytes: position 2 is the 4-byte
// alignment named in the help text, position 5 is 32 bytes, and the upper limit 12 is 4096 bytes.
static const setting_row FileRows[] = {
    //   id  name                     detail default depends
    Bool(94, "Include exporter info", 1, 1, 0,
         "If this checkbox is checked, the file records which exporter wrote it, with the "
         "exporter's name, version and build number."),
    Bool(66, "Include art tool specific data", 1, 1, 0,
         "If this checkbox is checked, the file records the art tool that the scene comes "
         "from, with its version and its scene properties, besides the units and axes that "
         "are always stored."),
    Combobox(212, "File platform", 1, &PlatformTable, 0,
             "This combobox selects the platform the file is written for: its pointer size "
             "and byte order.  Native is the platform this exporter runs on."),
    Combobox(136, "Coordinate system", 1, &CoordinateSystemTable, 0,
             "This combobox selects the coordinate system of the exported file.  The whole "
             "scene, meshes, skeletons and animations, is converted into it."),
    Combobox(281, "Tool Coordinate System", 1, &ToolFrameTable, 0,
             "This combobox says in which frame the scene was modelled, when it is not the "
             "art tool's own: the conversion to the file's coordinate system starts from it."),
    Bool(144, "Rescale scene on export", 1, 0, 0,
         "If this checkbox is checked, the whole scene is scaled so that the file has the "
         "number of units per meter given below."),
    Number(145, "Units per Meter", 1, 1.0f, 0.0001f, 1000.0f, 144,
           "The number of file units in one meter when the scene is rescaled on export."),
    Separator(146),
    Combobox(70, "File compression", 1, &CompressionTable, 0,
             "This combobox selects how the sections of the file are compressed."),
    Range(74, "Object alignment", 1, 2, 0, 12, PowerOfTwoMapping, 0,
          "This slider controls the alignment of individual records in the resulting file.  "
          "There is usually no reason to change this setting from 4 (meaning 4-byte alignment) "
          "unless you have special load-and-go concerns, such as needing textures to be "
          "128-byte aligned on a particular console so you don't have to rearrange them after "
          "loading to use them."),
    Range(87, "Vertex object alignment", 1, 5, 0, 12, PowerOfTwoMapping, 0,
          "This slider controls the alignment of vertex and index buffers in the resulting "
          "file, in bytes.  Raise it when the target hardware needs its vertex data on wider "
          "boundaries."),
    Bool(95, "Include type table", 1, 1, 0,
         "If this checkbox is checked, the file carries the descriptions of its record types, "
         "so that it can be read and converted without knowing them in advance."),
    Separator(123),
};

// What a section placement needs beyond the group it goes into. Placements are not setting_row
// entries because AddSectionPlacementSetting creates them and not AddSettingRows.
struct placement_row
{
    // Shares one id space with the other settings of the file group, so it must differ from the
    // ids in FileRows and from the type tags.
    uint32_t Id;
    const char* Name;
};

// Placements that are not tied to a single record type, created in this order. The gap at 131 is
// deliberate use of the id by the separator that follows this block.
static const placement_row NamedPlacements[] = {
    {125, "Types default"}, {126, "Objects default"},     {127, "Rigid vertices"},
    {128, "Rigid indices"}, {129, "Deformable vertices"}, {130, "Deformable indices"},
    {132, "Pixel data"},
};

// A table of its own because it has to be created between two runs of placements, which come from
// other functions.
static const setting_row PlacementSeparatorRows[] = {
    Separator(131),
};

// The row count is deduced from the array, so a row added to the table is picked up without
// changing a number. The function returns false at the first placement that fails and leaves the
// earlier ones in the group.
template <size_t N>
static bool AddPlacements(MemoryArena* arena, StackAllocator* requesterPool, StackAllocator* settingPool,
                          requester* group, const placement_row (&rows)[N])
{
    for (const placement_row& row : rows)
    {
        if (!AddSectionPlacementSetting(arena, requesterPool, settingPool, group, row.Id, row.Name))
            return false;
    }
    return true;
}

// One placement per exported record type, in table order: the tag is the
// setting id and the type's name the setting's name.
static void AddTypePlacements(MemoryArena* arena, StackAllocator* requesterPool, StackAllocator* settingPool,
                              requester* group)
{
    // The list follows ExportedTypeTable, so a type added there gets its setting without a change
    // here. Its tag must not equal an id already used in this group, such as 94 or 125, or two
    // settings would answer to the same id. With no exported types the loop adds nothing and the
    // group ends with the separator.
    for (uint32_t row = 0; row < CountExportedTypes(); ++row)
    {
        const ExportedType& type = ExportedTypeTable[row];
        // Stopping is enough and no result is returned, because this is the last step of the file
        // group and nothing after it depends on completion.
        if (!AddSectionPlacementSetting(arena, requesterPool, settingPool, group, type.Tag, type.Name))
            return;
    }
}

requester* BuildFileSettingsTemplate(MemoryArena* arena, StackAllocator* requesterPool,
                                     StackAllocator* settingPool)
{
    requester* group = NewGroup(
        arena, requesterPool, settingPool, FileSettingsGroupId, "File settings",
        "These are settings that affect the entire file, such as what type of file "
        "compression should be used, and how separate file records should be aligned.");
    // The order of the operands is the order in the window: general rows, named placements,
    // separator, then one placement for each type. Because && stops at the first false, a failed
    // step also skips the steps after it, and the group is returned with what was created so far.
    if (AddSettingRows(group, Rows(FileRows)) &&
        AddPlacements(arena, requesterPool, settingPool, group, NamedPlacements) &&
        AddSettingRows(group, Rows(PlacementSeparatorRows)))
        AddTypePlacements(arena, requesterPool, settingPool, group);
    return group;
}
