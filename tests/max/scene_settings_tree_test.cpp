/*
 * Builds the settings tree for a walked graph and checks its shape, its defaults and its way
 * through the scene's stored chunks. The order is scene, Walk, Build: the build links records of
 * the graph to their items through pointers such as SettingsItem. To read stored values back, a
 * test walks and builds a second time, so that the values can come only from the scene. Items live
 * in the current Context and must not be used after the next Build.
 */
#include "max_scene_fixture.h"

#include "export/max/tarvo_max_settings_store.h"
#include "export/tarvo_scene_settings_tree.h"
#include "export/tarvo_settings_item_block.h"
#include "tests/export/settings_fixture.h"
#include "tests/rt/log_capture.h"

#include <memory>

namespace {

// Setting 8 of the mesh settings ("bones per vertex") and a texture setting.
constexpr uint32_t MeshSettingId = 8;

class SceneSettingsTreeTest : public MaxSceneTest
{
protected:
    // Needs a Graph from Walk. Assigning the new context destroys the previous one, and with it
    // the arena and item lists of the earlier tree.
    settings_item* Build()
    {
        Context = std::make_unique<SettingsContext>();
        return BuildSettingsItemTree(Context->Strings, Graph, Tool, Context->Arena, &Context->Items,
                                     &Context->Requesters, &Context->Settings);
    }
    // The base version must still run, since it frees the tool and graph and empties the scene.
    void TearDown() override
    {
        Context.reset();
        MaxSceneTest::TearDown();
    }
    // One item of each kind that is stored as a requester block.
    std::vector<settings_item*> ItemsOfEveryKind(settings_item* root)
    {
        node_record* spine = Node("Spine");
        return {root->FirstChild,
                Mesh("Crate")->SettingsItem,
                FirstTextureRecord(Graph)->SettingsItem,
                FirstMaterialRecord(Graph).Current->SettingsItem,
                spine->Group->ModelSettingsItem,
                spine->BoneSettingsItem,
                spine->BoneAnimationSettingsItem,
                spine->Group->TrackGroupSettingsItem,
                FirstAnimationRecord(Graph)->SettingsItem};
    }
    std::unique_ptr<SettingsContext> Context;
};

// Searches direct children only and returns the first match or null, so nested items are reached
// one level at a time.
settings_item* Child(settings_item* item, const char* name)
{
    for (settings_item* at = item->FirstChild; at; at = at->NextSibling)
        if (std::string(at->Name) == name)
            return at;
    return nullptr;
}

} // namespace

TEST_F(SceneSettingsTreeTest, TreeFollowsTheGraph)
{
    // Body is skinned to Spine and shares its model, while Face stands alone with a morph
    // modifier. This gives two groups and one morph record.
    INode* spine = AddDummy(_M("Spine"));
    AddBox(_M("Body"));
    SkinTo(GetCOREInterface()->GetINodeByName(_M("Body")), {spine});
    AddBox(_M("Face"));
    standin::AddModifier(GetCOREInterface()->GetINodeByName(_M("Face")), standin::NewMorphModifier());
    Walk();
    settings_item* root = Build();
    ASSERT_TRUE(root);
    const char* categories[] = {"File", "Textures", "Materials", "Meshes", "Models", "Animations"};
    settings_item* at = root->FirstChild;
    for (const char* name : categories)
    {
        ASSERT_TRUE(at);
        EXPECT_STREQ(at->Name, name);
        at = at->NextSibling;
    }
    settings_item* meshes = Child(root, "Meshes");
    ASSERT_TRUE(Child(meshes, "Body") && Child(meshes, "Face"));
    EXPECT_EQ(Mesh("Body")->SettingsItem, Child(meshes, "Body"));
    // Never exported: the object holds its own copy of the category's values.
    EXPECT_NE(Mesh("Body")->SettingsItem->Requester, meshes->Requester);
    EXPECT_EQ(GetItemSettingInt(Mesh("Body")->SettingsItem, MeshSettingId),
              GetItemSettingInt(meshes, MeshSettingId));
    settings_item* models = Child(root, "Models");
    // The model item takes the name of its root bone, so "Spine" appears twice: as the model and
    // as the bone below it.
    settings_item* model = Child(models, "Spine");
    ASSERT_TRUE(model);
    EXPECT_STREQ(model->Label, "Bones");
    EXPECT_TRUE(Child(model, "Spine"));
    EXPECT_EQ(Node("Spine")->BoneSettingsItem, Child(model, "Spine"));
    settings_item* animation = Child(root, "Animations")->FirstChild;
    ASSERT_TRUE(animation);
    EXPECT_STREQ(animation->Label, "Track Groups");
    // Every group gets a track group: the skeleton and the face's own.
    EXPECT_EQ(CountChildItems(animation), Graph->GroupCount + Graph->MorphCount);
    // Two groups and one morph record make three track groups, and the morph's item hangs beside
    // those of the groups, under the same animation.
    EXPECT_EQ(GetMorphRecord(Graph, 0)->SettingsItem->Parent, animation);
}

TEST_F(SceneSettingsTreeTest, SettingsRoundTripThroughTheScene)
{
    INode* spine = AddDummy(_M("Spine"));
    AddBox(_M("Crate"), spine);
    BitmapTex* map = NewDefaultBitmapTex();
    map->SetMapName(_M("c:\\maps\\wood.tga"));
    StdMat* wood = NewDefaultStdMat();
    wood->SetName(_M("Wood"));
    wood->SetSubTexmap(1, map);
    GetCOREInterface()->GetINodeByName(_M("Crate"))->SetMtl(wood);
    Walk();
    settings_item* root = Build();
    ASSERT_TRUE(root);
    // Every kind of item, edited away from its defaults and stored.
    std::vector<settings_item*> edited = ItemsOfEveryKind(root);
    // Holds the bytes of each edited item, because the tree they came from is gone when the loaded
    // values are compared.
    std::vector<std::vector<uint8_t>> blocks;
    for (settings_item* item : edited)
    {
        ASSERT_TRUE(item && item->Requester);
        // Values moved off their defaults make a lost setting visible: after loading it would show
        // its default and the blocks would differ.
        ScrambleValues(item->Requester);
        std::vector<uint8_t> block(RequesterBlockSize(item->Requester));
        WriteRequesterBlock(item->Requester, block.data());
        blocks.push_back(block);
    }
    // Stores from the tree and the graph of the same walk, since the items are tied to that
    // graph's records.
    StoreAllSettingsToScene(root, Context->Arena, Graph, Tool, Context->Strings);

    // A new graph and a new tree carry nothing over from the edited items, so equal blocks prove
    // that the values went through the scene.
    Walk();
    root = Build();
    ASSERT_TRUE(root);
    std::vector<settings_item*> loaded = ItemsOfEveryKind(root);
    for (size_t i = 0; i < loaded.size(); ++i)
    {
        // Names the position in the list of kinds when a comparison fails.
        SCOPED_TRACE(i);
        ASSERT_TRUE(loaded[i] && loaded[i]->Requester);
        std::vector<uint8_t> block(RequesterBlockSize(loaded[i]->Requester));
        WriteRequesterBlock(loaded[i]->Requester, block.data());
        EXPECT_EQ(block, blocks[i]);
    }
}

TEST_F(SceneSettingsTreeTest, CorruptChunkIsRefusedAndDefaultsStay)
{
    INode* crate = AddBox(_M("Crate"));
    settings_store* store = ToolOpenSettingsStore(crate, MeshSettingsKind, -1);
    // The first word is the correct block magic, so the chunk passes a check of the magic alone
    // and has to be refused for what follows it.
    const uint32_t garbage[] = {RequesterBlockMagic, 0xFFFFFFF0u, 7, 7};
    ToolWriteSettingsStore(store, sizeof(garbage), garbage);
    ToolCloseSettingsStore(store);
    Walk();
    // Capturing starts after Walk, so the refusal must be logged while the tree is being built.
    LogCapture log;
    settings_item* root = Build();
    ASSERT_TRUE(root);
    bool refused = false;
    for (const CapturedMessage& m : log.Messages())
        refused |= m.Text.find(TARVO_CORRUPTED_SETTINGS_TEXT) != std::string::npos;
    EXPECT_TRUE(refused);
    settings_item* meshes = Child(root, "Meshes");
    // After the refusal the mesh still has the value of its category, just as an object without a
    // chunk would.
    EXPECT_EQ(GetItemSettingInt(Mesh("Crate")->SettingsItem, MeshSettingId),
              GetItemSettingInt(meshes, MeshSettingId));
}

TEST_F(SceneSettingsTreeTest, CategoryValuesTravelInTheWholeTreeChunk)
{
    AddBox(_M("Crate"));
    Walk();
    settings_item* root = Build();
    settings_item* meshes = Child(root, "Meshes");
    // One more than the present value is certain to differ from it, so the later comparison cannot
    // succeed through the default.
    int32_t changed = GetItemSettingInt(meshes, MeshSettingId) + 1;
    SetItemSettingInt(meshes, MeshSettingId, changed);
    FindItemSettingById(meshes, MeshSettingId)->Locked = 1;
    // Only the whole tree is stored: the mesh keeps no chunk of its own.
    settings_store* tree = ToolOpenSettingsStore(GetCOREInterface()->GetRootNode(), WholeTreeSettingsKind,
                                                 -1);
    // The size and the write are given the same second argument, as the buffer is sized for
    // exactly that form of the block.
    std::vector<uint8_t> block(ItemBlockSize(root, 1));
    WriteItemBlock(root, 1, block.data());
    ToolWriteSettingsStore(tree, uint32_t(block.size()), block.data());
    ToolCloseSettingsStore(tree);

    // The changed tree exists only as a chunk on the scene's root node by now; this walk and build
    // must find it there.
    Walk();
    root = Build();
    meshes = Child(root, "Meshes");
    EXPECT_EQ(GetItemSettingInt(meshes, MeshSettingId), changed);
    // A new object inherits the stored category value with its lock.
    setting* inherited = FindItemSettingById(Mesh("Crate")->SettingsItem, MeshSettingId);
    EXPECT_EQ(GetSettingInt(inherited), changed);
    EXPECT_EQ(inherited->Locked, 1);
}

TEST_F(SceneSettingsTreeTest, EveryAnimationGetsTrackGroupsAndTheLastOneIsKept)
{
    INode* spine = AddDummy(_M("Spine"));
    AddBox(_M("Prop"));
    Walk();
    animation_record* whole = FirstAnimationRecord(Graph);
    // Added by hand between Walk and Build, so the build meets two animations. Its host node gives
    // its item the name "Spine".
    animation_record* clip = NewAnimationRecord(Graph);
    clip->HostNode = spine;
    settings_item* root = Build();
    ASSERT_TRUE(root);
    // The list runs newest first: the whole-scene animation comes last.
    EXPECT_STREQ(clip->SettingsItem->Name, "Spine");
    for (animation_record* a : {clip, whole})
        EXPECT_EQ(CountChildItems(a->SettingsItem), Graph->GroupCount);
    // A group has a single pointer for its track group item, so each animation handled overwrites
    // the one before. The whole-scene animation is handled last and its item remains.
    EXPECT_EQ(Node("Spine")->Group->TrackGroupSettingsItem->Parent, whole->SettingsItem);
    // A bone's animation item sits two levels below the animation, with the track group in
    // between.
    EXPECT_EQ(Node("Spine")->BoneAnimationSettingsItem->Parent->Parent, whole->SettingsItem);
}
