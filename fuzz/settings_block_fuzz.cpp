// Requester blocks of every settings template and the item block of the
// top-level tree, from outside input. After a read every value must lie
// within its setting's limits, every selection be one of its options or
// none, and writing what was read then reading it back must change nothing.
//
// The first byte chooses the template (or the tree); the rest is the block.

#include "export/shared/tarvo_requester_lookup.h"
#include "export/tarvo_settings_item_block.h"
#include "tests/export/settings_fixture.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Feeds untrusted bytes to the settings readers and checks the state they leave behind. The first
// byte picks one template or the whole item tree, which is built fresh and then filled from the
// remaining bytes. CheckValues then walks the settings, and a round trip writes the state, reads
// it back and writes it again. The round trip starts from the state and not from the input, so it
// also runs when the input was cut short or refused.
settings_template_builder* const Builders[] = {
    BuildRootSettingsTemplate,       BuildFileSettingsTemplate,       BuildAnimationSettingsTemplate,
    BuildTrackGroupSettingsTemplate, BuildMorphTrackSettingsTemplate, BuildBoneAnimationSettingsTemplate,
    BuildMeshSettingsTemplate,       BuildMaterialSettingsTemplate,   BuildTextureSettingsTemplate,
    BuildBoneSettingsTemplate,       BuildModelSettingsTemplate,
};
// One past the last builder stands for the tree. With eleven builders the first byte is taken
// modulo 12: 11 and 23 choose the tree, 12 chooses Builders[0] again.
constexpr size_t TreeChoice = sizeof(Builders) / sizeof(Builders[0]);

void Require(bool holds)
{
    if (!holds)
        __builtin_trap();
}

void CheckValues(const requester* group)
{
    for (const setting* at = group->FirstSetting; at; at = at->Next)
    {
        Require(at->Locked <= 1);
        switch (at->Kind)
        {
        case bool_setting:
            Require(at->Value.Bool.Value <= 1);
            break;
        case number_setting:
            Require(at->Value.Number.Value >= at->Value.Number.Minimum &&
                    at->Value.Number.Value <= at->Value.Number.Maximum);
            break;
        case range_setting:
            Require(at->Value.Range.Index >= at->Value.Range.Minimum &&
                    at->Value.Range.Index <= at->Value.Range.Maximum);
            break;
        case combobox_setting:
            // No selection is allowed, but one that is set must be found among this combobox's own
            // options.
            Require(!at->Value.Combobox.Selection ||
                    IsOptionOf(at->Value.Combobox.Options, at->Value.Combobox.Selection));
            // The options form a requester of their own, so the settings below every option are
            // checked, selected or not.
            if (at->Value.Combobox.Options)
                CheckValues(at->Value.Combobox.Options);
            break;
        default:
            break;
        }
    }
    for (const requester* child = group->FirstChild; child; child = child->NextSibling)
        CheckValues(child);
}

void CheckRequesterRoundTrip(requester* group)
{
    std::vector<uint8_t> first(RequesterBlockSize(group));
    // The writer returns the end of what it wrote, which must agree with the size computed
    // beforehand; the reader must likewise stop exactly there.
    Require(WriteRequesterBlock(group, first.data()) == first.data() + first.size());
    Require(ReadRequesterBlock(group, first.data(), (uint32_t)first.size()) == first.data() + first.size());
    std::vector<uint8_t> second(RequesterBlockSize(group));
    WriteRequesterBlock(group, second.data());
    // Comparing the vectors compares their sizes too, so a read that changes the block's length is
    // caught as well.
    Require(first == second);
}

void CheckTreeRoundTrip(settings_item* root)
{
    std::vector<uint8_t> first(ItemBlockSize(root, 1));
    Require(WriteItemBlock(root, 1, first.data()) == first.data() + first.size());
    Require(ReadItemBlock(root, first.data(), (uint32_t)first.size()));
    std::vector<uint8_t> second(ItemBlockSize(root, 1));
    WriteItemBlock(root, 1, second.data());
    Require(first == second);
}

void FuzzTemplate(SettingsContext& settings, settings_template_builder* builder, const uint8_t* data,
                  uint32_t size)
{
    requester* group = settings.Build(builder);
    // The result is ignored on purpose: a block that is refused halfway must still leave every
    // value within its limits.
    ReadRequesterBlock(group, data, size);
    CheckValues(group);
    CheckRequesterRoundTrip(group);
}

void FuzzTree(SettingsContext& settings, const uint8_t* data, uint32_t size)
{
    top_level_tree tree = BuildTopLevelTree(settings);
    settings_item* box = AddObjectItem(settings, tree.Meshes, "box");
    ReadItemBlock(tree.Root, data, size);
    // CheckValues follows requesters, not items, so each item's requester has to be handed to it
    // here.
    for (const settings_item* item : {tree.Root, tree.File, tree.Textures, tree.Materials, tree.Meshes,
                                      tree.Models, tree.Animations, box})
        CheckValues(item->Requester);
    CheckTreeRoundTrip(tree.Root);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The upper limit of 1 MiB also keeps the casts to uint32_t below exact.
    if (size < 1 || size > 0x100000)
        return 0;
    SettingsContext settings;
    size_t choice = data[0] % (TreeChoice + 1);
    if (choice == TreeChoice)
        FuzzTree(settings, data + 1, (uint32_t)(size - 1));
    else
        FuzzTemplate(settings, Builders[choice], data + 1, (uint32_t)(size - 1));
    return 0;
}
