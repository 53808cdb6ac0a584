/*
 * Pins down what the settings template builders produce: ids, order, texts, limits, defaults and
 * dependencies. Templates are built in a SettingsContext, and their settings are then looked up by
 * id and compared with literal tables. Most lookups use FindSettingById, which also searches
 * options that are not selected and returns the first match, so where ids recur the search starts
 * at a particular option. The last test builds with tiny pools and checks that a partly built tree
 * is still consistent.
 */
#include "settings_fixture.h"

#include "export/shared/tarvo_requester_lookup.h"
#include "export/tarvo_settings_vocabulary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Lists the group's own settings in order, without going into combobox options or child
// requesters.
std::vector<uint32_t> DirectIds(const requester* group)
{
    std::vector<uint32_t> ids;
    for (const setting* at = group->FirstSetting; at; at = at->Next)
        ids.push_back(at->Id);
    return ids;
}

// The setting must be a combobox with a container, because neither is checked here. The order of
// the result is the order in which the options are linked.
std::vector<uint32_t> OptionIds(const setting* combobox)
{
    std::vector<uint32_t> ids;
    for (const requester* option = combobox->Value.Combobox.Options->FirstChild; option;
         option = option->NextSibling)
        ids.push_back(option->Id);
    return ids;
}

// These five open nine of the eleven templates; the root and file templates do without them. The
// material and bone templates consist of nothing else.
const std::vector<uint32_t> InclusionIds = {75, 2, 66, 251, 80};

// The first list is taken by value, so the shared constants stay unchanged. In nested calls the
// innermost list comes first in the result.
std::vector<uint32_t> Join(std::vector<uint32_t> a, const std::vector<uint32_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The curve settings are split where the templates differ. Animation, track group, morph track and
// bone animation share the common, vector and tail parts. The morph track leaves out the transform
// part, and bone animation has no 261, 245 and 252 before the tail.
const std::vector<uint32_t> CurveCommon = {68, 52, 219, 220, 263, 227};
const std::vector<uint32_t> CurveTransform = {53,  149, 114, 152, 115, 153, 55,  56,  150, 117, 154,
                                              118, 155, 58,  59,  151, 120, 156, 121, 157, 61};
const std::vector<uint32_t> CurveVector = {221, 222, 225, 223, 226, 224};
const std::vector<uint32_t> CurveTail = {262, 229};

} // namespace

TEST(SettingsVocabulary, GroupsHaveTheirIdsNamesAndOrderOfSettings)
{
    std::vector<uint32_t> fileIds = {94, 66,  212, 136, 281, 144, 145, 146, 70,  74, 87,
                                     95, 123, 125, 126, 127, 128, 129, 130, 132, 131};
    // Adds 30 ids: the 32 tags from 0x10001 to 0x10020 without 0x1000F and 0x10010. With the 21
    // ids above, the file template has 51 direct settings.
    for (uint32_t tag = 0x10001; tag <= 0x10020; ++tag)
    {
        if (tag != 0x1000F && tag != 0x10010)
            fileIds.push_back(tag);
    }
    const std::vector<uint32_t> meshIds = Join(
        InclusionIds, {246, 247, 174, 76,  143, 186, 287, 290, 7,   8,   255, 286, 81, 82, 88, 83, 244, 243,
                       84,  85,  89,  259, 86,  249, 250, 99,  100, 101, 211, 98,  77, 90, 91, 92, 93,  237});
    const std::vector<uint32_t> textureIds = Join(
        InclusionIds,
        {12, 13, 11, 15, 16, 14, 27, 253, 28, 233, 234, 235, 248, 19, 79, 36, 102, 103, 104, 105});
    struct
    {
        settings_template_builder* Builder;
        std::vector<uint32_t> Ids;
    } cases[] = {
        {BuildRootSettingsTemplate, {147, 148, 67, 228}},
        {BuildFileSettingsTemplate, fileIds},
        {BuildAnimationSettingsTemplate,
         Join(Join(Join(Join(Join(Join(InclusionIds, {284, 173, 260, 254, 97, 185, 62}), CurveCommon),
                             CurveTransform),
                        CurveVector),
                   {261, 245, 252}),
              CurveTail)},
        {BuildTrackGroupSettingsTemplate,
         Join(Join(Join(Join(Join(Join(InclusionIds, {97, 185, 62}), CurveCommon), CurveTransform),
                        CurveVector),
                   {261, 245, 252}),
              CurveTail)},
        {BuildMorphTrackSettingsTemplate,
         Join(Join(Join(Join(Join(InclusionIds, {62}), CurveCommon), CurveVector), {261, 245, 252}),
              CurveTail)},
        {BuildBoneAnimationSettingsTemplate,
         Join(Join(Join(Join(Join(InclusionIds, {62}), CurveCommon), CurveTransform), CurveVector),
              CurveTail)},
        {BuildMeshSettingsTemplate, meshIds},
        {BuildMaterialSettingsTemplate, InclusionIds},
        {BuildTextureSettingsTemplate, textureIds},
        {BuildBoneSettingsTemplate, InclusionIds},
        {BuildModelSettingsTemplate, Join(InclusionIds, {97})},
    };
    SettingsContext context;
    // The two tables are paired by index, so this one must not have more rows than AllTemplates
    // and must keep its order. A row added only to AllTemplates at the end is not compared here.
    for (size_t index = 0; index < std::size(cases); ++index)
    {
        const template_row& row = AllTemplates()[index];
        // Stops at the first mismatch, since the rows after it would be compared with the wrong
        // template.
        ASSERT_EQ(row.Builder, cases[index].Builder);
        requester* group = context.Build(row.Builder);
        ASSERT_NE(group, nullptr) << row.Name;
        EXPECT_EQ(group->Id, row.Id) << row.Name;
        EXPECT_STREQ(group->Name, row.Name);
        // The help text is only required to exist, while id, name and order of settings are
        // compared exactly.
        EXPECT_NE(group->Help, nullptr) << row.Name;
        EXPECT_EQ(DirectIds(group), cases[index].Ids) << row.Name;
    }
}

TEST(SettingsVocabulary, EverySettingHasItsTextsAndAValueInsideItsLimits)
{
    SettingsContext context;
    for (const template_row& row : AllTemplates())
    {
        ForEachSetting(context.Build(row.Builder), [&](setting* at) {
            // Adds the template and the setting id to any failure in this visit, as the checks
            // below do not name them.
            SCOPED_TRACE(std::string(row.Name) + " setting " + std::to_string(at->Id));
            // Separators carry no name and detail level 0, so they leave before the text checks.
            if (at->Kind == separator_setting)
            {
                EXPECT_EQ(at->Name, nullptr);
                EXPECT_EQ(at->DetailLevel, 0u);
                return;
            }
            // Inside the lambda a failed ASSERT ends just this visit, and the walk goes on with
            // the next setting. It also keeps a null help text away from strlen.
            ASSERT_NE(at->Name, nullptr);
            ASSERT_NE(at->Help, nullptr);
            // Help needs at least 21 characters, which rules out empty or one-word texts.
            EXPECT_GT(strlen(at->Help), 20u);
            EXPECT_LE(at->DetailLevel, 1u);
            if (at->Kind == number_setting)
            {
                EXPECT_GE(at->Value.Number.Value, at->Value.Number.Minimum);
                EXPECT_LE(at->Value.Number.Value, at->Value.Number.Maximum);
            }
            if (at->Kind == range_setting)
            {
                EXPECT_GE(at->Value.Range.Index, at->Value.Range.Minimum);
                EXPECT_LE(at->Value.Range.Index, at->Value.Range.Maximum);
            }
            if (at->Kind == combobox_setting)
            {
                ASSERT_NE(at->Value.Combobox.Options, nullptr);
                // The selection must be an option of this combobox's own container; an option with
                // the same id elsewhere does not count.
                EXPECT_TRUE(IsOptionOf(at->Value.Combobox.Options, at->Value.Combobox.Selection));
                for (const requester* option = at->Value.Combobox.Options->FirstChild; option;
                     option = option->NextSibling)
                    EXPECT_NE(option->Help, nullptr) << option->Id;
            }
            // A setting that depended on itself would give a walk along DependsOn no end.
            EXPECT_NE(at->DependsOn, at);
        });
    }
}

TEST(SettingsVocabulary, FileSettingsDefaultsAndPlacements)
{
    SettingsContext context;
    requester* file = context.Build(BuildFileSettingsTemplate);
    uint32_t placements = 0;
    for (const setting* at = file->FirstSetting; at; at = at->Next)
    {
        // Keeps comboboxes with ids 125 to 132 or from 0x10001 up. The file template has 8 + 30 =
        // 38 direct settings in these ranges, and the expected 37 shows that the kind check drops
        // one of them.
        if (at->Kind != combobox_setting || at->Id < 125 || (at->Id > 132 && at->Id < 0x10001))
            continue;
        ++placements;
        const requester* container = at->Value.Combobox.Options;
        // The container's id is derived from the setting's: 125 gives 32893, and 0x10001, which is
        // 65537, gives 98305.
        EXPECT_EQ(container->Id, at->Id + 32768);
        EXPECT_STREQ(container->Name, at->Name);
        EXPECT_EQ(OptionIds(at), (std::vector<uint32_t>{124, 0x20000, 0x20001, 0x20002, 0x20003, 0x20004,
                                                        0x20005, 0x20006, 0x20007}));
        // Option 124, the first in the list, is the default for these comboboxes.
        EXPECT_EQ(at->Value.Combobox.Selection->Id, 124u);
    }
    EXPECT_EQ(placements, 37u);
    EXPECT_STREQ(FindSettingById(file, 0x1000A)->Name, "mesh");
    EXPECT_STREQ(FindChildRequesterById(FindSettingById(file, 126)->Value.Combobox.Options, 0x20005)->Name,
                 "5 - StandardTextureSection");

    setting* platform = FindSettingById(file, 212);
    EXPECT_STREQ(platform->Value.Combobox.Options->Name, "Coordinate system");
    EXPECT_STREQ(platform->Value.Combobox.Selection->Name, "32-bit, little endian");
    EXPECT_EQ(FindSettingById(file, 213), nullptr);
    EXPECT_EQ(OptionIds(FindSettingById(file, 281)).size(), 17u);
    EXPECT_EQ(GetSettingInt(FindSettingById(file, 74)), 4);
    EXPECT_EQ(GetSettingInt(FindSettingById(file, 87)), 32);
    EXPECT_EQ(FindSettingById(file, 70)->Value.Combobox.Selection->Id, 133u);

    setting* units = FindSettingById(file, 145);
    EXPECT_EQ(units->DependsOn, FindSettingById(file, 144));
    // The setter clamps to the limits instead of refusing: 0 becomes the minimum 0.0001, and 5000
    // becomes the maximum 1000.
    SetSettingFloat(units, 0.0f);
    EXPECT_FLOAT_EQ(GetSettingFloat(units), 0.0001f);
    SetSettingFloat(units, 5000.0f);
    EXPECT_FLOAT_EQ(GetSettingFloat(units), 1000.0f);
}

TEST(SettingsVocabulary, AnimationGroupsShareTheCurveBlock)
{
    SettingsContext context;
    requester* animation = context.Build(BuildAnimationSettingsTemplate);
    setting* compress = FindSettingById(animation, 52);
    // Turning 52 off disables the 21 transform and 6 vector settings through their dependencies.
    // The four ids in the second loop stay enabled, so they do not hang on it.
    SetSettingInt(compress, 0);
    for (uint32_t id : Join(CurveTransform, CurveVector))
        EXPECT_FALSE(IsSettingEnabled(FindSettingById(animation, id))) << id;
    for (uint32_t id : {68u, 229u, 261u, 245u})
        EXPECT_TRUE(IsSettingEnabled(FindSettingById(animation, id))) << id;
    EXPECT_EQ(GetDependencyDepth(FindSettingById(animation, 152)), 2u);

    // Tolerances of option 177 are found while 178 is selected.
    setting* rootMotion = FindSettingById(animation, 185);
    EXPECT_EQ(rootMotion->Value.Combobox.Selection->Id, 178u);
    EXPECT_EQ(rootMotion->Value.Combobox.Sorted, 1);
    EXPECT_EQ(OptionIds(rootMotion), (std::vector<uint32_t>{176, 177, 178}));
    // FindSettingById searches options whether or not they are selected. GetItemOptionSettingInt
    // looks in the selected option alone and gives 0 for the same setting in this state.
    setting* tolerance = FindSettingById(animation, 158);
    ASSERT_NE(tolerance, nullptr);
    EXPECT_FLOAT_EQ(GetSettingFloat(tolerance), 10.0f);
    EXPECT_FLOAT_EQ(FindSettingById(animation, 163)->Value.Number.Maximum, 360.0f);

    requester* bone = context.Build(BuildBoneAnimationSettingsTemplate);
    // Bone animation shares the curve settings but has none of these five.
    for (uint32_t id : {261u, 245u, 252u, 284u, 185u})
        EXPECT_EQ(FindSettingById(bone, id), nullptr) << id;
    requester* morph = context.Build(BuildMorphTrackSettingsTemplate);
    EXPECT_EQ(FindSettingById(morph, 53), nullptr);
    // Compares pointers, so the dependency must lead to setting 52 of this same group and not to
    // one from another template built in the context.
    EXPECT_EQ(FindSettingById(morph, 221)->DependsOn, FindSettingById(morph, 52));
}

TEST(SettingsVocabulary, MeshFormatsAndMorphOptions)
{
    SettingsContext context;
    requester* mesh = context.Build(BuildMeshSettingsTemplate);
    for (uint32_t id : {287u, 290u, 255u})
    {
        setting* format = FindSettingById(mesh, id);
        EXPECT_EQ(format->Kind, combobox_setting);
        // Here the container has the id of the setting itself, unlike the placements in the file
        // template, which add 32768.
        EXPECT_EQ(format->Value.Combobox.Options->Id, id);
    }
    EXPECT_EQ(FindSettingById(mesh, 255)->Value.Combobox.Selection->Id, 256u);
    setting* morphs = FindSettingById(mesh, 237);
    EXPECT_EQ(morphs->Value.Combobox.Selection->Id, 239u);
    // Option 241 is not the selected one, 239 is, so it is fetched by id from the container.
    requester* frames = FindChildRequesterById(morphs->Value.Combobox.Options, 241);
    EXPECT_EQ(DirectIds(frames).size(), 26u);
    // Both lookups start at option 241, which shows that the dependency stays inside the option.
    setting* quantised = FindSettingById(frames, 231);
    EXPECT_EQ(quantised->DependsOn, FindSettingById(frames, 230));
    // The default is 1/1024, which a float holds exactly.
    EXPECT_FLOAT_EQ(GetSettingFloat(FindSettingById(mesh, 205)), 0.0009765625f);
    EXPECT_EQ(GetSettingInt(FindSettingById(mesh, 8)), 4);
    EXPECT_EQ(FindSettingById(mesh, 242)->Value.Bool.Value, 1);
}

TEST(SettingsVocabulary, TextureFormatComboboxes)
{
    SettingsContext context;
    requester* texture = context.Build(BuildTextureSettingsTemplate);
    EXPECT_EQ(GetSettingInt(FindSettingById(texture, 13)), 256);
    // The selected option and its setting 106 vary by combobox: 19 and 103 both select 134, but
    // 106 is 1 under the first and 0 under the second.
    struct
    {
        uint32_t Combobox;
        uint32_t Selected;
        int32_t Yuv;
        size_t Options;
    } cases[] = {{19, 134, 1, 11}, {36, 135, 1, 10}, {103, 134, 0, 11}, {105, 135, 0, 10}};
    for (const auto& row : cases)
    {
        setting* format = FindSettingById(texture, row.Combobox);
        // Unsorted, in contrast to combobox 185 of the animation template, whose Sorted flag is 1.
        EXPECT_EQ(format->Value.Combobox.Sorted, 0) << row.Combobox;
        // The four containers share id 23, so a container's id does not tell which combobox it
        // belongs to.
        EXPECT_EQ(format->Value.Combobox.Options->Id, 23u);
        EXPECT_EQ(OptionIds(format).size(), row.Options) << row.Combobox;
        const requester* selected = format->Value.Combobox.Selection;
        EXPECT_EQ(selected->Id, row.Selected);
        // The search starts at the selected option because ids 24 and 106 recur under the other
        // comboboxes.
        EXPECT_EQ(GetSettingInt(FindSettingById(selected, 106)), row.Yuv) << row.Combobox;
        EXPECT_EQ(GetSettingInt(FindSettingById(selected, 24)), 15);
    }
    // The first 24 is the one of option 134 under "No alpha".
    EXPECT_EQ(FindSettingById(texture, 24),
              FindSettingById(FindSettingById(texture, 19)->Value.Combobox.Selection, 24));
}

TEST(SettingsVocabulary, BuildersStopCleanlyWhenThePoolsRunOut)
{
    // The limits let the pools run dry at different points of a build: before the group exists,
    // within its first settings, or deep among the options.
    for (int32_t limit : {0, 1, 3, 17, 60, 400})
    {
        for (const template_row& row : AllTemplates())
        {
            SettingsContext context;
            // The context's own pools are released before they are set up again, or their memory
            // would be lost. Its destructor later releases the small ones, which is why each pass
            // uses a new context.
            StackAllocatorRelease(&context.Requesters);
            StackAllocatorRelease(&context.Settings);
            ASSERT_TRUE(StackAllocatorInitIndexed(&context.Requesters, sizeof(requester), 1, limit));
            ASSERT_TRUE(StackAllocatorInitIndexed(&context.Settings, sizeof(setting), 1, limit));
            requester* group = context.Build(row.Builder);
            // With limit 0 there is no room for the group itself, so nullptr is required. At the
            // other limits nullptr is accepted, and whatever was built is checked.
            if (limit == 0)
            {
                EXPECT_EQ(group, nullptr);
            }
            if (!group)
                continue;
            EXPECT_EQ(group->Id, row.Id);
            ForEachSetting(group, [](setting* at) {
                // A build that was cut short may leave a combobox without a selection, but one
                // that is set must lie in its own container.
                if (at->Kind == combobox_setting && at->Value.Combobox.Selection)
                {
                    EXPECT_TRUE(IsOptionOf(at->Value.Combobox.Options, at->Value.Combobox.Selection));
                }
            });
            // An incomplete tree must still be writable, and the reader must accept those bytes
            // for the same tree.
            std::vector<uint8_t> bytes = RequesterBytes(group);
            EXPECT_NE(ReadRequesterBlock(group, bytes.data(), (uint32_t)bytes.size()), nullptr);
            // A copy is whole or none.
            if (const requester* copy = context.Copy(group))
            {
                EXPECT_EQ(RequesterBytes(copy), bytes) << row.Name << " " << limit;
            }
        }
    }
}
