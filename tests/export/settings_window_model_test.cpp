/*
 * Checks the model behind a settings window without opening one: the text and sort order of its
 * rows, the requester merged from the selected items, the edits carried back to those items, the
 * layout, and the snapshot that puts values back. The item tests build a tree in a SettingsContext
 * and set values directly on the settings they look up by id. Merged requesters come from a second
 * context, so the edited copy stays separate from the items until ApplyPaneEdit writes a change
 * into them.
 */
#include "settings_fixture.h"

#include "export/shared/tarvo_requester_lookup.h"
#include "export/tarvo_settings_window_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Follows Next from the first setting, so comparing the result checks the order as well as the set
// of ids. Settings inside a combobox's options are not visited.
std::vector<uint32_t> SettingIds(const requester* group)
{
    std::vector<uint32_t> ids;
    for (const setting* at = group->FirstSetting; at; at = at->Next)
        ids.push_back(at->Id);
    return ids;
}

void SetInclusion(settings_item* item, bool reference, bool data)
{
    FindSettingById(item->Requester, IncludeReferenceSettingId)->Value.Bool.Value = reference;
    FindSettingById(item->Requester, IncludeDataSettingId)->Value.Bool.Value = data;
}

} // namespace

TEST(SettingsWindowModel, LocationAndColumns)
{
    SettingsContext context;
    top_level_tree tree = BuildTopLevelTree(context);
    settings_item* box = AddObjectItem(context, tree.Meshes, "Box01");
    char location[64];
    BuildLocationText(box, location, sizeof(location));
    EXPECT_STREQ(location, "Settings\\Meshes\\Box01");
    BuildLocationText(tree.Root, location, sizeof(location));
    EXPECT_STREQ(location, "Settings");
    // Ten bytes hold the nine characters of "Settings\" and the terminator, so a path that does
    // not fit is cut at its end and stays terminated.
    BuildLocationText(box, location, 10);
    EXPECT_STREQ(location, "Settings\\");

    struct
    {
        bool Reference, Data;
        const char* Text;
        uint32_t Score;
    } inclusion[] = {{true, true, "yes", 2}, {true, false, "name only", 1}, {false, false, "", 0}};
    char text[32];
    for (const auto& c : inclusion)
    {
        SetInclusion(box, c.Reference, c.Data);
        FormatContentsColumn(box, IncludedColumn, text, sizeof(text));
        EXPECT_STREQ(text, c.Text);
        EXPECT_EQ(InclusionScore(box), c.Score);
    }
    FindSettingById(box->Requester, 99)->Locked = 1;
    FindSettingById(box->Requester, 75)->Locked = 1;
    FormatContentsColumn(box, LockedColumn, text, sizeof(text));
    EXPECT_STREQ(text, "2");
    FormatContentsColumn(tree.Root, SubItemsColumn, text, sizeof(text));
    EXPECT_STREQ(text, "6");
    FormatContentsColumn(box, NameColumn, text, sizeof(text));
    EXPECT_STREQ(text, "Box01");
}

TEST(SettingsWindowModel, SortingEveryColumnConsistently)
{
    SettingsContext context;
    top_level_tree tree = BuildTopLevelTree(context);
    settings_item* full = AddObjectItem(context, tree.Meshes, "beta");
    settings_item* named = AddObjectItem(context, tree.Meshes, "Alpha");
    settings_item* none = AddObjectItem(context, tree.Meshes, "gamma");
    SetInclusion(full, true, true);
    SetInclusion(named, true, false);
    SetInclusion(none, false, false);
    FindSettingById(none->Requester, 99)->Locked = 1;
    AddObjectItem(context, named, "child");

    std::vector<settings_item*> rows = {none, full, named};
    auto sorted = [&](uint32_t column) {
        std::vector<settings_item*> order = rows;
        // std::stable_sort needs a strict weak ordering, hence the test for below zero. Rows that
        // compare equal keep the order they have in rows.
        std::stable_sort(order.begin(), order.end(), [column](settings_item* a, settings_item* b) {
            return CompareContentsRows(a, b, column) < 0;
        });
        return order;
    };
    EXPECT_EQ(sorted(NameColumn), (std::vector<settings_item*>{named, full, none}));
    // Higher scores and counts come first: 2, 1, 0 here. For the next two columns just the first
    // row is checked, because the other two tie.
    EXPECT_EQ(sorted(IncludedColumn), (std::vector<settings_item*>{full, named, none}));
    EXPECT_EQ(sorted(LockedColumn)[0], none);
    EXPECT_EQ(sorted(SubItemsColumn)[0], named);
    // Swapping the arguments must swap the sign. With a and b the same row this also demands 0,
    // since a result cannot be below and above zero at once.
    for (uint32_t column = 0; column < 4; ++column)
        for (settings_item* a : rows)
            for (settings_item* b : rows)
                EXPECT_EQ(CompareContentsRows(a, b, column) < 0, CompareContentsRows(b, a, column) > 0)
                    << column;
}

TEST(SettingsWindowModel, MergeKeepsWhatEverySelectedItemHas)
{
    SettingsContext context;
    top_level_tree tree = BuildTopLevelTree(context);
    settings_item* mesh = AddObjectItem(context, tree.Meshes, "Box01");
    settings_item* texture = AddObjectItem(context, tree.Textures, "Bricks");
    FindSettingById(mesh->Requester, 75)->Value.Bool.Value = 0;

    SettingsContext pools;
    settings_item* both[] = {mesh, texture};
    requester* merged = MergeSelectedRequesters(pools.Arena, &pools.Requesters, &pools.Settings, both, 2);
    ASSERT_NE(merged, nullptr);
    // Setting 99 is absent: the mesh has it and the texture does not, and a merge keeps what both
    // have.
    EXPECT_EQ(SettingIds(merged), (std::vector<uint32_t>{75, 2, 66, 251, 80}));
    EXPECT_EQ(FindSettingById(merged, 75)->Value.Bool.Value, 0) << "the first item's values";
    EXPECT_EQ(merged->RequesterPool, &pools.Requesters) << "the window's pools, not the item's";
    // DependsOn must lead to the merged requester's own setting 75. A pointer copied from the mesh
    // would still name the mesh's setting, and the dependency would follow the wrong value.
    EXPECT_EQ(FindSettingById(merged, 2)->DependsOn, FindSettingById(merged, 75));

    settings_item* one[] = {mesh};
    requester* single = MergeSelectedRequesters(pools.Arena, &pools.Requesters, &pools.Settings, one, 1);
    EXPECT_EQ(RequesterBytes(single), RequesterBytes(mesh->Requester));
    EXPECT_EQ(MergeSelectedRequesters(pools.Arena, &pools.Requesters, &pools.Settings, one, 0), nullptr);
}

TEST(SettingsWindowModel, EditsReachSelectedItemsAndRespectSubItemLocks)
{
    SettingsContext context;
    top_level_tree tree = BuildTopLevelTree(context);
    settings_item* a = AddObjectItem(context, tree.Meshes, "A");
    settings_item* b = AddObjectItem(context, tree.Meshes, "B");
    settings_item* locked = AddObjectItem(context, tree.Meshes, "Locked");
    // Two locks with different effects: this one, on a sub-item, must keep the value out; the next
    // one, on the selected item itself, must not.
    FindSettingById(locked->Requester, 99)->Locked = 1;
    FindSettingById(tree.Meshes->Requester, 99)->Locked = 1; // the selected item's own lock

    SettingsContext pools;
    settings_item* category[] = {tree.Meshes};
    requester* merged = MergeSelectedRequesters(pools.Arena, &pools.Requesters, &pools.Settings, category, 1);
    setting* tangents = FindSettingById(merged, 99);
    // The edit is made in the merged copy first. ApplyPaneEdit then finds the matching setting in
    // each selected item by the path of ids and carries the value on to the sub-items.
    tangents->Value.Bool.Value = 1;
    uint32_t path[] = {99};
    ApplyPaneEdit(tangents, 1, path, false, category, 1);
    EXPECT_TRUE(GetItemSettingBool(tree.Meshes, 99)) << "the selected item's lock is overridden";
    EXPECT_TRUE(GetItemSettingBool(a, 99));
    EXPECT_TRUE(GetItemSettingBool(b, 99));
    EXPECT_FALSE(GetItemSettingBool(locked, 99));

    // A lock toggle writes the lock and the value into every sub-item.
    tangents->Locked = 0;
    // The fourth argument is now true, for a lock toggle. The copy still holds the value 1, so the
    // locked sub-item ends up with value 1 and its lock cleared, where the earlier call left it
    // alone.
    ApplyPaneEdit(tangents, 1, path, true, category, 1);
    EXPECT_TRUE(GetItemSettingBool(locked, 99));
    EXPECT_EQ(FindSettingById(locked->Requester, 99)->Locked, 0);

    // Several selected objects each take the change, options' settings by their path.
    settings_item* pair[] = {a, b};
    requester* animation = context.Build(BuildAnimationSettingsTemplate);
    settings_item* walk = context.NewItem("Walk", tree.Animations, animation);
    settings_item* run = AddObjectItem(context, tree.Animations, "Run");
    settings_item* animations[] = {walk, run};
    requester* mergedAnimation = MergeSelectedRequesters(pools.Arena, &pools.Requesters, &pools.Settings,
                                                         animations, 2);
    setting* rootMotion = FindSettingById(mergedAnimation, 185);
    requester* cme = FindChildRequesterById(rootMotion->Value.Combobox.Options, 177);
    setting* tolerance = FindSettingById(cme, 158);
    ASSERT_NE(tolerance, nullptr);
    SetSettingFloat(tolerance, 0.25f);
    // Ids alternate between setting and option requester, from the outside in, and the 3 passed
    // along is their count.
    uint32_t optionPath[] = {185, 177, 158};
    ApplyPaneEdit(tolerance, 3, optionPath, false, animations, 2);
    for (settings_item* item : animations)
    {
        requester* option = FindChildRequesterById(
            FindSettingById(item->Requester, 185)->Value.Combobox.Options, 177);
        EXPECT_FLOAT_EQ(GetSettingFloat(FindSettingById(option, 158)), 0.25f) << item->Name;
    }
    // merged was made from the Meshes category, yet the change goes to a and b: the items written
    // are the ones passed in, matched by the path.
    SetSettingInt(FindSettingById(merged, 75), 0);
    ApplyPaneEdit(FindSettingById(merged, 75), 1, (const uint32_t[]){75}, false, pair, 2);
    EXPECT_FALSE(IsItemReferenceIncluded(a));
    EXPECT_FALSE(IsItemReferenceIncluded(b));
}

TEST(SettingsWindowModel, LayoutAndDivider)
{
    settings_window_widths widths = {30, 36, 34, 100, 120};
    const int32_t h = 16; // third 5, half 8, row 20
    window_rect client = {0, 0, 800, 600};
    settings_window_layout layout = LayoutSettingsWindow(client, h, 0.5f, widths);
    EXPECT_EQ(layout.RangeStart, 200);
    EXPECT_EQ(layout.RangeEnd, 600);
    // Ratio 0.5 puts the divider's centre at 200 + 0.5 * 400 = 400. The list ends 4 before it, at
    // 396, and the pane starts at 404.
    EXPECT_EQ(layout.List.Right, 200 + 200 - 4);
    EXPECT_EQ(layout.Pane.Left, layout.List.Right + 8);
    EXPECT_EQ(layout.List.Top, 8 + 20 + 5);
    EXPECT_EQ(layout.List.Bottom, 600 - 8 - 20 - 5);
    EXPECT_EQ(layout.Cancel.Right, 795);
    EXPECT_EQ(layout.Cancel.Left, 795 - 76);
    EXPECT_EQ(layout.Accept.Right, layout.Cancel.Left - 8);
    EXPECT_EQ(layout.Detailed.Left, layout.CloseWhenComplete.Right);
    EXPECT_EQ(layout.Location.Left, layout.Back.Right + 8);

    // Dragged to the left edge the list stops 200 pixels from it.
    EXPECT_EQ(DividerRatioAt(-50, 200, 600), 0.0f);
    EXPECT_EQ(DividerRatioAt(900, 200, 600), 1.0f);
    // (300 - 200) / (600 - 200) = 0.25. Positions outside the range are clamped to 0 or 1, as the
    // two checks above show.
    EXPECT_EQ(DividerRatioAt(300, 200, 600), 0.25f);
    EXPECT_EQ(LayoutSettingsWindow(client, h, 0.0f, widths).List.Right, 200 - 4);
    EXPECT_TRUE(IsInsideRect(layout.Divider, layout.Divider.Left + 1, 100));
    EXPECT_FALSE(IsInsideRect(layout.Divider, layout.Divider.Left, 100)) << "strictly inside";
}

TEST(SettingsWindowModel, SnapshotPutsBackEveryItemsOwnValues)
{
    SettingsContext context;
    top_level_tree tree = BuildTopLevelTree(context);
    settings_item* a = AddObjectItem(context, tree.Meshes, "A");
    settings_item* b = AddObjectItem(context, tree.Meshes, "B");
    // A value that differs between a and b, so that restoring one item's values into the other
    // would show.
    FindSettingById(b->Requester, 99)->Value.Bool.Value = 1;
    std::vector<uint8_t> before = RequesterBytes(a->Requester);
    std::vector<uint8_t> beforeB = RequesterBytes(b->Requester);
    settings_snapshot snapshot = TakeSettingsSnapshot(tree.Root);

    ScrambleValues(a->Requester);
    ScrambleValues(b->Requester);
    ScrambleValues(tree.Root->Requester);
    RestoreSettingsSnapshot(tree.Root, snapshot);
    EXPECT_EQ(RequesterBytes(a->Requester), before);
    EXPECT_EQ(RequesterBytes(b->Requester), beforeB);
    // The root was scrambled too, but its bytes were not kept above; a second snapshot compares
    // the tree as a whole.
    EXPECT_EQ(TakeSettingsSnapshot(tree.Root).Bytes, snapshot.Bytes);
}
