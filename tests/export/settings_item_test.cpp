/*
 * Checks how settings items find, change, pass on and serialise their settings. Each test builds a
 * top-level tree in its own SettingsContext, adds items below the categories, changes a few
 * settings and reads them back through the item functions. An item without a requester reads and
 * writes through the nearest one above it, while AddObjectItem copies the category's requester so
 * that the two can differ. The block tests put nested item blocks together by hand and compare
 * requester bytes before and after a read.
 */
#include "settings_fixture.h"

#include "export/shared/tarvo_requester_lookup.h"
#include "export/tarvo_settings_item_block.h"
#include "tests/rt/log_capture.h"

#include <gtest/gtest.h>

// The item "chair" has no requester, so the values read through it are those of the Meshes
// category.
TEST(SettingsItem, GettersFollowTheNearestRequester)
{
    SettingsContext context;
    top_level_tree tree = BuildTopLevelTree(context);
    settings_item* bare = context.NewItem("chair", tree.Meshes);
    EXPECT_STREQ(bare->Name, "chair");
    // Compares addresses, not text: a new item's label is the very string that holds its name.
    EXPECT_EQ(bare->Label, bare->Name);
    EXPECT_EQ(FindNearestRequester(bare), tree.Meshes->Requester);
    requester* group = nullptr;
    settings_item* owner = nullptr;
    EXPECT_TRUE(FindNearestItemRequester(bare, &group, &owner));
    EXPECT_EQ(owner, tree.Meshes);
    EXPECT_EQ(GetItemSettingInt(bare, 8), 4);
    EXPECT_EQ(GetItemSettingFloat(bare, 211), 75.0f);
    EXPECT_TRUE(GetItemSettingBool(bare, 81));
    FindSettingById(tree.Meshes->Requester, 99)->Locked = 1;
    // The count does not climb as the getters do: the lock on the category's setting 99 counts for
    // the category and not for the item below it.
    EXPECT_EQ(CountLockedSettings(bare), 0u);
    EXPECT_EQ(CountLockedSettings(tree.Meshes), 1u);
    // The write lands in the category's setting, the nearest one, and is clamped there: 99 becomes
    // the maximum 16.
    SetItemSettingInt(bare, 8, 99);
    EXPECT_EQ(GetItemSettingInt(tree.Meshes, 8), 16);
    // The name is matched without regard to case, and both lookups return the same setting object.
    EXPECT_EQ(FindItemSettingByName(bare, "bones PER vertex"), FindItemSettingById(bare, 8));

    EXPECT_EQ(CountChildItems(tree.Root), 6u);
    EXPECT_EQ(FindChildItemByRequesterId(tree.Root, 6), tree.Meshes);
    // The child search compares a child's own requester and does not climb, otherwise "chair"
    // would match through its parent's id 6.
    EXPECT_EQ(FindChildItemByRequesterId(tree.Meshes, 6), nullptr); // the bare item has none
    EXPECT_EQ(FindNearestRequester(nullptr), nullptr);
    // A missing item or an unknown id yields zero or false instead of an error.
    EXPECT_EQ(GetItemSettingInt(nullptr, 8), 0);
    EXPECT_FALSE(GetItemSettingBool(tree.Meshes, 12345));
}

TEST(SettingsItem, OptionSettingsOfTheSelectedOptionOnly)
{
    SettingsContext context;
    top_level_tree tree = BuildTopLevelTree(context);
    settings_item* animation = AddObjectItem(context, tree.Animations, "walk");
    EXPECT_EQ(GetItemComboboxSelection(animation, 185), 178u);
    // Setting 158 belongs to option 177. While 178 is selected the option getter answers 0, and
    // after the switch to 177 it answers 10.
    EXPECT_EQ(GetItemOptionSettingInt(animation, 185, 158), 0);
    setting* rootMotion = FindItemSettingById(animation, 185);
    // The new selection is looked up in the combobox's own container, since it has to be one of
    // its options.
    SetComboboxSelection(rootMotion, FindChildRequesterById(rootMotion->Value.Combobox.Options, 177));
    EXPECT_EQ(GetItemOptionSettingInt(animation, 185, 158), 10);
    EXPECT_EQ(GetItemComboboxSelection(animation, 97), 0u); // not a combobox
    EXPECT_EQ(GetItemOptionSettingInt(animation, 97, 158), 0);

    settings_item* texture = AddObjectItem(context, tree.Textures, "bricks");
    setting* alpha = FindItemSettingById(texture, 36);
    // Several options hold a setting 24, so the search starts at the selected option of combobox
    // 36. A search from the whole texture would stop at the one under combobox 19.
    FindSettingById(alpha->Value.Combobox.Selection, 24)->Value.Range.Index = 40;
    EXPECT_EQ(GetItemOptionSettingInt(texture, 36, 24), 40);
    EXPECT_EQ(GetItemSettingInt(texture, 24), 15); // the first 24, under "No alpha"
    // Both comboboxes have option 134 selected, yet setting 106 differs: each combobox has its own
    // copy of the option.
    EXPECT_TRUE(GetItemOptionSettingBool(texture, 19, 106));
    EXPECT_FALSE(GetItemOptionSettingBool(texture, 103, 106));
}

TEST(SettingsItem, InclusionTests)
{
    SettingsContext context;
    top_level_tree tree = BuildTopLevelTree(context);
    settings_item* mesh = AddObjectItem(context, tree.Meshes, "box");
    struct
    {
        int32_t Reference;
        int32_t Data;
        bool ReferenceIncluded;
        bool DataIncluded;
    } cases[] = {{1, 1, true, true}, {1, 0, true, false}, {0, 1, false, false}, {0, 0, false, false}};
    for (const auto& row : cases)
    {
        SetItemSettingInt(mesh, 75, row.Reference);
        SetItemSettingInt(mesh, 2, row.Data);
        EXPECT_EQ(IsItemReferenceIncluded(mesh), row.ReferenceIncluded);
        EXPECT_EQ(IsItemDataIncluded(mesh), row.DataIncluded);
        EXPECT_EQ(IsItemIncluded(mesh), row.DataIncluded);
    }
    // The last row left settings 75 and 2 at 0, so this answer does not depend on either of them.
    EXPECT_TRUE(IsArtToolDataIncluded(mesh));
    EXPECT_FALSE(IsUserAttributesOnly(mesh));

    // Without a setting 75, setting 2 alone decides.
    requester* plain = context.NewGroup(500, "plain");
    setting* data = NewBoolSetting(plain, 2, 0, "data", 1, nullptr);
    settings_item* item = context.NewItem("plain", nullptr, plain);
    EXPECT_TRUE(IsItemIncluded(item));
    // The two tests part ways here: without setting 75 the item counts as included, but its data
    // does not.
    EXPECT_FALSE(IsItemDataIncluded(item));
    SetSettingInt(data, 0);
    EXPECT_FALSE(IsItemIncluded(item));
    EXPECT_FALSE(IsItemIncluded(nullptr));
}

// The source is a setting of the Meshes category, applied to the items below it. The last argument
// is the one that overrides locks.
TEST(SettingsItem, PropagationRespectsLocksUnlessForced)
{
    SettingsContext context;
    top_level_tree tree = BuildTopLevelTree(context);
    settings_item* free = AddObjectItem(context, tree.Meshes, "free");
    settings_item* locked = AddObjectItem(context, tree.Meshes, "locked");
    settings_item* between = context.NewItem("group", tree.Meshes);
    settings_item* below = AddObjectItem(context, between, "below");
    // Locks the item's own copy; the category's setting 99 stays unlocked for now.
    FindItemSettingById(locked, 99)->Locked = 1;
    setting* source = FindItemSettingById(tree.Meshes, 99);
    SetSettingInt(source, 1);

    ApplySettingToItemTree(source, tree.Meshes, false, false);
    EXPECT_TRUE(GetItemSettingBool(free, 99));
    EXPECT_FALSE(GetItemSettingBool(locked, 99));
    EXPECT_TRUE(GetItemSettingBool(below, 99)); // through an item without requester

    SetSettingInt(source, 0);
    source->Locked = 1;
    ApplySettingToItemTree(source, tree.Meshes, false, true);
    EXPECT_FALSE(GetItemSettingBool(locked, 99));
    // The source's lock travels with its value, so the item that was unlocked before is locked
    // now.
    EXPECT_EQ(FindItemSettingById(free, 99)->Locked, 1);

    // A whole requester, then a path into an option.
    setting* count = FindItemSettingById(tree.Meshes, 8);
    SetSettingInt(count, 2);
    // Only setting 8 of this item is locked, so applying the whole requester leaves it at the
    // copied 4 while the same setting of the other item becomes 2.
    FindItemSettingById(free, 8)->Locked = 1;
    ApplyRequesterToItemTree(tree.Meshes->Requester, tree.Meshes, false, false);
    EXPECT_EQ(GetItemSettingInt(free, 8), 4);
    EXPECT_EQ(GetItemSettingInt(locked, 8), 2);
    setting* frames = FindItemSettingById(tree.Meshes, 166);
    SetSettingFloat(frames, 33.0f);
    // The path names combobox 237, its option 241 and setting 166 in that option. An id alone can
    // be ambiguous, because options may repeat ids. Option 241 is not the default selection, so
    // the path also reaches into options that are not selected.
    const uint32_t path[] = {237, 241, 166};
    ApplySettingPathToItemTree(frames, tree.Meshes, 3, path, false, false);
    EXPECT_EQ(GetItemSettingFloat(below, 166), 33.0f);
}

TEST(ItemBlock, DepthDecidesWhatIsWritten)
{
    SettingsContext context;
    top_level_tree tree = BuildTopLevelTree(context);
    AddObjectItem(context, tree.Meshes, "box");
    std::vector<uint8_t> shallow(ItemBlockSize(tree.Meshes, 0));
    // The returned end must match the computed size exactly, since the buffer has no spare room.
    ASSERT_EQ(WriteItemBlock(tree.Meshes, 0, shallow.data()), shallow.data() + shallow.size());
    std::vector<uint8_t> requesterBytes = RequesterBytes(tree.Meshes->Requester);
    // Depth 0 writes the magic word, the requester and a child count of 0, although Meshes does
    // have the child "box".
    EXPECT_EQ(shallow, block_words().Word(ItemBlockMagic).Append(requesterBytes).Word(0).Bytes);

    std::vector<uint8_t> deep(ItemBlockSize(tree.Root, 1));
    ASSERT_EQ(WriteItemBlock(tree.Root, 1, deep.data()), deep.data() + deep.size());
    uint32_t rootBytes = RequesterBlockSize(tree.Root->Requester);
    // The child count follows the 4 bytes of the magic word and the requester block. Its lowest
    // byte comes first, so this one byte holds the 6. With a requester block of 100 bytes it would
    // be byte 104.
    EXPECT_EQ(deep[4 + rootBytes], 6); // six categories, no objects
}

TEST(ItemBlock, ReadsMatchingCategoriesAndSkipsTheRest)
{
    SettingsContext context;
    top_level_tree written = BuildTopLevelTree(context);
    // Starts at the root, steps down to its first child and then along the siblings, so the root
    // and its six categories are scrambled.
    for (settings_item* category = written.Root; category;
         category = category == written.Root ? category->FirstChild : category->NextSibling)
        ScrambleValues(category->Requester);
    std::vector<uint8_t> meshes(ItemBlockSize(written.Meshes, 0));
    WriteItemBlock(written.Meshes, 0, meshes.data());
    std::vector<uint8_t> file(ItemBlockSize(written.File, 0));
    WriteItemBlock(written.File, 0, file.data());

    block_words block;
    // After the child count, an entry is a requester id, a size in bytes and that many bytes of
    // nested block. Entry 4242 has 16 bytes, the four words after its size, and the reader must
    // step over them to find entry 6. Meshes comes before File here to show that entries are
    // matched by id and not by position.
    block.Word(ItemBlockMagic)
        .Append(RequesterBytes(written.Root->Requester))
        .Word(3)
        .Word(4242)
        .Word(16)
        .Word(1)
        .Word(2)
        .Word(3)
        .Word(4) // no such category
        .Word(6)
        .Word((uint32_t)meshes.size())
        .Append(meshes)
        .Word(69)
        .Word((uint32_t)file.size())
        .Append(file);
    top_level_tree read = BuildTopLevelTree(context);
    // Textures has no entry in the block, so these default bytes must survive the read.
    std::vector<uint8_t> textures = RequesterBytes(read.Textures->Requester);
    LogCapture log;
    ASSERT_TRUE(ReadItemBlock(read.Root, block.Bytes.data(), block.Size()));
    // Skipping an unknown category is normal and logs nothing.
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_EQ(RequesterBytes(read.Root->Requester), RequesterBytes(written.Root->Requester));
    EXPECT_EQ(RequesterBytes(read.Meshes->Requester), RequesterBytes(written.Meshes->Requester));
    EXPECT_EQ(RequesterBytes(read.File->Requester), RequesterBytes(written.File->Requester));
    EXPECT_EQ(RequesterBytes(read.Textures->Requester), textures);
}

TEST(ItemBlock, DamageStopsTheItemBlockItIsIn)
{
    SettingsContext context;
    top_level_tree tree = BuildTopLevelTree(context);
    std::vector<uint8_t> rootBefore = RequesterBytes(tree.Root->Requester);
    std::vector<uint8_t> meshesBefore = RequesterBytes(tree.Meshes->Requester);
    std::vector<uint8_t> badRequester = RequesterBytes(tree.Meshes->Requester);
    // Clears the top byte of the requester block's first word, which is enough to have the block
    // refused.
    badRequester[3] = 0;
    std::vector<uint8_t> changedFile = RequesterBytes(tree.File->Requester);
    // The File category's first entry is 94 "Include exporter info": clear it.
    ASSERT_EQ(changedFile[8], 94);
    changedFile[20] = 0;
    std::vector<uint8_t> file = block_words().Word(ItemBlockMagic).Append(changedFile).Word(0).Bytes;
    std::vector<uint8_t> meshes = block_words().Word(ItemBlockMagic).Append(badRequester).Word(0).Bytes;
    block_words block;
    block.Word(ItemBlockMagic)
        .Append(rootBefore)
        .Word(2)
        .Word(6)
        .Word((uint32_t)meshes.size())
        .Append(meshes)
        .Word(69)
        .Word((uint32_t)file.size())
        .Append(file);
    {
        // The inner scope ends this capture before the loop below starts its own.
        LogCapture log;
        // The read still succeeds. The damaged Meshes entry has a correct size, so the reader logs
        // one message, leaves Meshes as it was and goes on to File.
        ASSERT_TRUE(ReadItemBlock(tree.Root, block.Bytes.data(), block.Size()));
        EXPECT_EQ(log.Messages().size(), 1u);
        EXPECT_EQ(RequesterBytes(tree.Meshes->Requester), meshesBefore);
        EXPECT_FALSE(GetItemSettingBool(tree.File, 94)); // read after the damaged entry
    }
    // The same damage in the outermost block makes the whole read fail, unlike in a nested entry.
    std::vector<uint8_t> outer = block_words().Word(ItemBlockMagic).Append(badRequester).Word(0).Bytes;
    std::vector<uint8_t> wrongMagic = block.Bytes;
    wrongMagic[0] = 0;
    for (const std::vector<uint8_t>* bytes : {&outer, &wrongMagic})
    {
        // A fresh tree for each input, because the read above has already changed the first one.
        SettingsContext fresh;
        top_level_tree other = BuildTopLevelTree(fresh);
        std::vector<uint8_t> fileBefore = RequesterBytes(other.File->Requester);
        LogCapture log;
        EXPECT_FALSE(ReadItemBlock(other.Root, bytes->data(), (uint32_t)bytes->size()));
        EXPECT_EQ(log.Messages().size(), 1u);
        // The block with the wrong magic word carries an altered File entry, so an unchanged File
        // shows that reading stopped before the entries.
        EXPECT_EQ(RequesterBytes(other.File->Requester), fileBefore);
    }
    EXPECT_FALSE(ReadItemBlock(tree.Root, nullptr, 0));
}
