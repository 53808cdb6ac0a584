/*
 * Checks the names and keys derived from a scene: bone names made unique within a skeleton, mesh
 * names and full paths, the pick of the scene root bone, and track keys hashed from names. It also
 * covers raw settings chunks on host objects. The naming tests build nodes, call Walk and then
 * question the tool object, with a log capture placed before the walk where a message is expected.
 */
#include "max_scene_fixture.h"

#include "export/max/tarvo_max_settings_store.h"
#include "rt/base/tarvo_crc32.h"
#include "tests/rt/log_capture.h"

#include <cstdio>

namespace {

// Counts messages that begin with the text: rfind with position 0 can match only at the start, and
// each comparison adds 0 or 1.
size_t CountMessages(const LogCapture& log, const char* start)
{
    size_t count = 0;
    for (const CapturedMessage& m : log.Messages())
        count += m.Text.rfind(start, 0) == 0;
    return count;
}

// Builds the address form of a bone name. The path "|Twin" gives the address followed by "||Twin",
// and an empty path gives the address and a single bar, which serves as a prefix to compare with.
std::string AddressPrefixed(INode* node, const char* path)
{
    char text[64];
    snprintf(text, sizeof(text), "%p|%s", (void*)node, path);
    return text;
}

} // namespace

// Three bones called Hand share the Spine skeleton, so each takes its parent's name in front. The
// fourth hangs below Other, a separate skeleton, and keeps the plain name because uniqueness is
// judged per skeleton.
TEST_F(MaxSceneTest, BoneNamesAreUniqueWithinOneSkeleton)
{
    INode* spine = AddDummy(_M("Spine"));
    AddDummy(_M("Hand"), AddDummy(_M("L_Arm"), spine));
    AddDummy(_M("Hand"), AddDummy(_M("R_Arm"), spine));
    INode* third = AddDummy(_M("Hand"), spine);
    INode* lone = AddDummy(_M("Hand"), AddDummy(_M("Other")));
    Walk();
    std::vector<std::string> names;
    // The Hands below the two arms are checked through this list, since Node("Hand") would give
    // only one of the four.
    for (node_iterator it = FirstNodeRecord(Graph); it.Current; NextNodeRecord(&it))
        names.push_back(ToolGetBoneName(Tool, it.Current, Strings));
    EXPECT_EQ(BoneName("Spine"), "Spine");
    EXPECT_EQ(ToolGetBoneName(Tool, FindNodeRecord(Tool, third), Strings), std::string("Spine|Hand"));
    EXPECT_EQ(ToolGetBoneName(Tool, FindNodeRecord(Tool, lone), Strings), std::string("Hand"));
    EXPECT_NE(std::find(names.begin(), names.end(), "L_Arm|Hand"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "R_Arm|Hand"), names.end());
    node_record* spineRecord = Node("Spine");
    // Note track 0 carries the bare bone name; a higher index is appended, so 2 gives
    // "Spine|Notes_2".
    EXPECT_EQ(std::string(ToolGetNoteTrackName(Tool, Strings, spineRecord, 0)), "Spine");
    EXPECT_EQ(std::string(ToolGetNoteTrackName(Tool, Strings, spineRecord, 2)), "Spine|Notes_2");
}

TEST_F(MaxSceneTest, RootLevelTwinsBelowTheSceneRootBoneTakeTheirAddresses)
{
    // The scene root bone brings both twins into one skeleton. Neither has a named parent in its
    // path, so the path cannot tell them apart and the node address has to.
    AddDummy(_M("TarvoRootBone"));
    INode* a = AddDummy(_M("Twin"));
    INode* b = AddDummy(_M("Twin"));
    LogCapture log;
    Walk();
    EXPECT_EQ(ToolGetBoneName(Tool, FindNodeRecord(Tool, a), Strings), AddressPrefixed(a, "|Twin"));
    EXPECT_EQ(ToolGetBoneName(Tool, FindNodeRecord(Tool, b), Strings), AddressPrefixed(b, "|Twin"));
    // At least one message per twin is required; further lookups may repeat the report.
    EXPECT_GE(CountMessages(log, "Duplicate FQN for bone found: Twin"), 2u);
}

TEST_F(MaxSceneTest, OverlongPathsFallBackToTheAddressPrefix)
{
    // 3000 elements with the terminator in the last one leave 2999 characters. The path of the
    // first nested node is then 3 + 1 + 2999 + 1 + 2999 = 7003 characters long.
    std::vector<MCHAR> longName(3000, MCHAR('x'));
    longName.back() = 0;
    INode* top = AddDummy(_M("Top"));
    INode* first = AddDummy(longName.data(), AddDummy(longName.data(), top));
    AddDummy(longName.data(), AddDummy(longName.data(), top));
    AddDummy(longName.data(), first);
    Walk();
    std::string name = ToolGetBoneName(Tool, FindNodeRecord(Tool, first), Strings);
    // Only the length limit and the leading address are checked, since a path this long cannot
    // appear whole.
    EXPECT_LT(name.size(), size_t(NodePathCapacity));
    EXPECT_EQ(name.rfind(AddressPrefixed(first, ""), 0), 0u);
}

TEST_F(MaxSceneTest, MeshNamesAndFullPaths)
{
    INode* box = AddBox(_M("Box01"), AddDummy(_M("Group01")));
    Walk();
    mesh_record* mesh = Mesh("Box01");
    ASSERT_TRUE(mesh);
    // The last argument picks the form: 0 gives the node's own name, 1 the path from its topmost
    // parent, equal to NodeFullPath.
    EXPECT_EQ(std::string(ToolGetMeshName(Tool, mesh, Strings, 0)), "Box01");
    EXPECT_EQ(std::string(ToolGetMeshName(Tool, mesh, Strings, 1)), "Group01|Box01");
    EXPECT_EQ(std::string(NodeFullPath(Tool, Strings, box)), "Group01|Box01");
}

TEST_F(MaxSceneTest, SceneRootBoneChoiceAndLocalMode)
{
    // Both names count as root bones, so the pattern is found anywhere inside a name. A later
    // match in the list replaces an earlier one.
    AddDummy(_M("xTarvoRootBoney"));
    AddDummy(_M("TarvoRootBone"));
    {
        LogCapture log;
        Walk();
        EXPECT_EQ(CountMessages(log, "Found two SRBs in the scene."), 1u);
        // The list runs newest first: the first node added matches last.
        EXPECT_EQ(Tool->SceneRootBone, Node("xTarvoRootBoney"));
        EXPECT_EQ(Tool->LocalRootMode, 0);
    }
    // Tool and Graph still describe the old scene here, so no record may be looked up until the
    // next Walk replaces them.
    standin::ResetScene();
    // The match ignores case, and the "local" ending switches local mode on although Walk passes 0
    // for it.
    INode* srb = AddDummy(_M("tarvorootbonelocal"));
    INode* hip = AddDummy(_M("Hip"));
    AddDummy(_M("Lone"));
    srb->AttachChild(AddDummy(_M("Child")));
    (void)hip;
    Walk();
    EXPECT_EQ(Tool->LocalRootMode, 1);
    EXPECT_EQ(ToolGetParentNode(Tool, Node("Child")), Node("tarvorootbonelocal"));
    // In local mode only true descendants belong to the root bone: Child was attached to it, while
    // Hip stays a root with a group of its own.
    EXPECT_EQ(ToolGetParentNode(Tool, Node("Hip")), nullptr);
    EXPECT_NE(Node("Hip")->Group, Node("Child")->Group);
    // A given name wins over the default pattern and keeps the given mode.
    Walk(0, "Hip", 0);
    EXPECT_EQ(Tool->SceneRootBone, Node("Hip"));
    EXPECT_EQ(Tool->LocalRootMode, 0);
    // Outside local mode the other root-level nodes are treated as children of the scene root
    // bone, so Lone gets Hip as its parent.
    EXPECT_EQ(ToolGetParentNode(Tool, Node("Lone")), Node("Hip"));
}

TEST_F(MaxSceneTest, SettingsChunksOnHostObjects)
{
    // The second argument plus one fills the upper half and the first argument the lower: (2, 2)
    // gives 0x30002. With -1 the upper half is zero and only the 2 remains.
    EXPECT_EQ(SettingsChunkSubId(2, 2), (3u << 16) ^ 2u);
    EXPECT_EQ(SettingsChunkSubId(2, -1), 2u);
    INode* node = AddDummy(_M("Holder"));
    settings_store* bitmap = ToolOpenSettingsStore(node, TextureSettingsKind, 0);
    settings_store* mesh = ToolOpenSettingsStore(node, MeshSettingsKind, -1);
    ASSERT_TRUE(bitmap && mesh);
    EXPECT_EQ(ToolOpenSettingsStore(nullptr, MeshSettingsKind, -1), nullptr);
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    ToolWriteSettingsStore(bitmap, 3, bytes);
    ToolWriteSettingsStore(mesh, 5, bytes);
    EXPECT_EQ(ToolGetSettingsStoreSize(mesh), 5u);
    uint8_t small[4] = {0};
    // A buffer of 4 bytes cannot take the 5-byte chunk, and the read reports failure.
    EXPECT_FALSE(ToolReadSettingsStore(mesh, small, sizeof(small)));
    uint8_t back[5] = {0};
    EXPECT_TRUE(ToolReadSettingsStore(mesh, back, sizeof(back)));
    EXPECT_EQ(back[4], 5);
    // Writing zero bytes empties the chunk: its size becomes 0 and a later read fails.
    ToolWriteSettingsStore(mesh, 0, bytes);
    EXPECT_EQ(ToolGetSettingsStoreSize(mesh), 0u);
    EXPECT_FALSE(ToolReadSettingsStore(mesh, back, sizeof(back)));
    ToolWriteSettingsStore(mesh, 5, bytes);
    // Clearing the object drops the mesh chunk but leaves the bitmap chunk with its 3 bytes.
    // Stores that are already open see the change at once.
    ToolClearObjectSettings(node);
    EXPECT_EQ(ToolGetSettingsStoreSize(mesh), 0u);
    EXPECT_EQ(ToolGetSettingsStoreSize(bitmap), 3u);
    ToolCloseSettingsStore(bitmap);
    ToolCloseSettingsStore(mesh);

    // A group with neither node nor material records has no track-group store.
    Walk();
    node_group* empty = NewNodeGroup(Graph);
    EXPECT_EQ(ToolOpenTrackGroupSettingsStore(Tool, empty), nullptr);
    EXPECT_EQ(ToolOpenModelSettingsStore(Tool, empty), nullptr);
}

TEST_F(MaxSceneTest, TrackKeysFollowBoneNamesAndParameterNames)
{
    INode* parent = AddDummy(_M("Parent"));
    AddBox(_M("Child"), parent);
    StdMat* material = NewDefaultStdMat();
    standin::ParamBlock* block = standin::AddParamBlock(material);
    block->AddParam(0, PARAM_FLOAT, _M("Gloss"));
    GetCOREInterface()->GetINodeByName(_M("Child"))->SetMtl(material);
    // Looks the child up in the current Graph on each call, so the lambda still works after
    // another Walk. It returns 0 when no parameter has the name.
    auto keyOf = [this](const char* wanted) {
        uint32_t key = 0;
        for (parameter_iterator it = FirstGroupParameterRecord(Node("Child")->Group); it.Current;
             NextParameterRecord(&it))
        {
            parameter_record* p = it.Current;
            // The name comes from the host parameter block, so records without one are passed
            // over.
            if (!p->HostParameterBlock)
                continue;
            MSTR name =
                static_cast<IParamBlock2*>(p->HostParameterBlock)->GetLocalName(ParamID(p->ParameterId));
            if (Narrow(name.data()) == wanted)
                key = ToolGetParameterTrackKey(Tool, p);
        }
        return key;
    };
    Walk();
    // The hashed text is bone name, parent name and parameter name run together with no separator,
    // 17 characters here. The terminator is left out of the length.
    const char text[] = "ChildParentLength";
    EXPECT_EQ(keyOf("Length"), Crc32Of(uint32_t(sizeof(text) - 1), text));
    uint32_t before = keyOf("Length");
    EXPECT_NE(keyOf("Width"), before);
    // Material parameters have no owner node.
    for (material_iterator it = FirstMaterialRecord(Graph); it.Current; NextMeshOrMaterialRecord(&it))
        for (parameter_iterator p = FirstGroupParameterRecord(it.Current->Group); p.Current;
             NextParameterRecord(&p))
            if (p.Current->OwnerMaterial)
            {
                EXPECT_EQ(ToolGetParameterTrackKey(Tool, p.Current), 0u);
            }
    // The parent's name is part of the hashed text, so renaming it changes the child's key once
    // the scene is walked again.
    parent->SetName(_M("Renamed"));
    Walk();
    EXPECT_NE(keyOf("Length"), before);
}
