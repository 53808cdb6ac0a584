/*
 * Checks which records a walk makes from the nodes, meshes, materials and maps of a scene, and how
 * nodes are joined into groups. Most tests build a small scene, call Walk and compare record
 * counts, groups and parents; one calls the node classification directly as well, and the last
 * builds a graph from a chosen list of nodes. Names serve to find records, while host pointers
 * settle identity.
 */
#include "max_scene_fixture.h"

#include "export/max/tarvo_max_materials_walk.h"

namespace {

// Goes through all parameters of the group but counts only those whose owner is this very record,
// since several nodes can share a group.
uint32_t OwnedParameters(const node_group* group, const node_record* owner)
{
    uint32_t count = 0;
    for (parameter_iterator it = FirstGroupParameterRecord(group); it.Current; NextParameterRecord(&it))
        count += it.Current->OwnerNode == owner;
    return count;
}

GenLight* ProjectingLight()
{
    GenLight* light = standin::NewLightObject();
    BitmapTex* projector = NewDefaultBitmapTex();
    projector->SetMapName(_M("c:\\maps\\gobo.tga"));
    light->SetProjMap(projector);
    return light;
}

} // namespace

TEST_F(MaxSceneTest, NodeKindsDecideTheRecords)
{
    // The two flags state which records a kind must produce. Meshes and the three primitive shapes
    // give both, cameras, lights and helpers only a node record, and the skipped class neither. A
    // node without an object still gets a node record.
    struct kind_case
    {
        const MCHAR* Name;
        Object* Object;
        tool_node_kind Kind;
        bool Mesh;
        bool Node;
    } cases[] = {
        {_M("Mesh"), standin::NewMeshObject(0, nullptr, 0, nullptr), NodeKindMesh, true, true},
        {_M("Ball"), standin::NewSphereObject(1), NodeKindSphere, true, true},
        {_M("Crate"), standin::NewBoxObject(1, 1, 1), NodeKindBox, true, true},
        {_M("Pill"), standin::NewCapsuleObject(1, 2), NodeKindCapsule, true, true},
        {_M("Cam"), standin::NewCameraObject(), NodeKindCamera, false, true},
        {_M("Lamp"), ProjectingLight(), NodeKindLight, false, true},
        {_M("Helper"), standin::NewDummyObject(), NodeKindOther, false, true},
        {_M("Listed"), standin::NewObjectOfClass(SUPER_CLASS_GEOMETRIC, Class_ID(0x1040, 0), _M("Listed")),
         NodeKindListedClass, false, true},
        {_M("Own"),
         standin::NewObjectOfClass(SUPER_CLASS_HELPER, Class_ID(0x3A22708B, 0x2DB14ACC), _M("Own")),
         NodeKindSkipped, false, false},
        {_M("Empty"), nullptr, NodeKindOther, false, true},
    };
    for (const kind_case& c : cases)
        standin::AddNode(c.Name, c.Object);
    // A target takes the kind of what looks at it, or 6 alone.
    Object* targetObject = standin::NewObjectOfClass(SUPER_CLASS_GEOMETRIC, Class_ID(0x1020, 0),
                                                     _M("Target"));
    INode* target = standin::AddNode(_M("Cam.Target"), targetObject);
    // The link runs from the camera to its target, so classifying the target means finding the
    // node that looks at it.
    GetCOREInterface()->GetINodeByName(_M("Cam"))->SetTarget(target);
    INode* lonely = standin::AddNode(
        _M("Lonely.Target"),
        standin::NewObjectOfClass(SUPER_CLASS_GEOMETRIC, Class_ID(0x1020, 0), _M("Target")));
    EXPECT_EQ(ClassifyNode(target), NodeKindCamera);
    EXPECT_EQ(ClassifyNode(lonely), NodeKindOther);
    INode* ringA = standin::AddNode(
        _M("RingA"), standin::NewObjectOfClass(SUPER_CLASS_GEOMETRIC, Class_ID(0x1020, 0), _M("Target")));
    INode* ringB = standin::AddNode(
        _M("RingB"), standin::NewObjectOfClass(SUPER_CLASS_GEOMETRIC, Class_ID(0x1020, 0), _M("Target")));
    // The two targets look at each other. Classification has to end on such a ring instead of
    // following it for ever, and settles on NodeKindOther.
    ringA->SetTarget(ringB);
    ringB->SetTarget(ringA);
    EXPECT_EQ(ClassifyNode(ringA), NodeKindOther);
    // A skipped node's children are still walked.
    INode* own = GetCOREInterface()->GetINodeByName(_M("Own"));
    AddDummy(_M("UnderOwn"), own);
    // All nodes must exist by now, including the child of the skipped one, because the checks
    // below read this one graph.
    Walk();
    for (const kind_case& c : cases)
    {
        std::string name = Narrow(c.Name);
        SCOPED_TRACE(name);
        EXPECT_EQ(ClassifyNode(GetCOREInterface()->GetINodeByName(c.Name)), c.Kind);
        EXPECT_EQ(Mesh(name.c_str()) != nullptr, c.Mesh);
        EXPECT_EQ(Node(name.c_str()) != nullptr, c.Node);
    }
    EXPECT_TRUE(Node("UnderOwn"));
    EXPECT_EQ(OwnedParameters(Node("Cam")->Group, Node("Cam")), 6u);
    EXPECT_EQ(OwnedParameters(Node("Lamp")->Group, Node("Lamp")), 13u);
    // The light's projector map is collected with its image.
    EXPECT_EQ(Graph->MaterialCount, 1u);
    // The map was named with backslashes and is found by the form with forward slashes.
    EXPECT_TRUE(FindTextureRecordByName(Graph, "c:/maps/gobo.tga"));

    // A transform controller of a non-bone class makes even a box kind 6.
    KeyedTransformControl* control = NewKeyedTransformControl();
    control->SetClassID(Class_ID(0x9154, 0));
    INode* crate = GetCOREInterface()->GetINodeByName(_M("Crate"));
    // No new walk is needed, as ClassifyNode reads the host node itself and not the records.
    crate->SetTMController(control);
    EXPECT_EQ(ClassifyNode(crate), NodeKindOther);
}

// Skinning ties Body to Spine and so to the whole skeleton, although it has no parent there. Prop
// joins the same group through the hierarchy alone.
TEST_F(MaxSceneTest, SkinnedMeshJoinsItsBonesAndLosesItsOwnNodeRecord)
{
    INode* pelvis = AddDummy(_M("Pelvis"));
    INode* spine = AddDummy(_M("Spine"), pelvis);
    INode* body = AddBox(_M("Body"));
    SkinTo(body, {spine});
    INode* prop = AddBox(_M("Prop"), spine); // unskinned, in the hierarchy
    AddDummy(_M("Loose"));
    Walk();

    // The skinned mesh is represented by its mesh record only; its node record is dropped.
    EXPECT_EQ(Node("Body"), nullptr);
    ASSERT_TRUE(Mesh("Body") && Node("Spine") && Node("Pelvis") && Mesh("Prop"));
    node_group* model = Node("Pelvis")->Group;
    EXPECT_EQ(Mesh("Body")->Group, model);
    EXPECT_EQ(Mesh("Prop")->Group, model);
    EXPECT_EQ(Node("Prop")->Group, model);
    // Body and Prop are the two meshes; Pelvis, Spine and Prop are the three nodes. Loose forms
    // the second group of the graph.
    EXPECT_EQ(model->MeshCount, 2u);
    EXPECT_EQ(model->NodeCount, 3u);
    EXPECT_NE(Node("Loose")->Group, model);
    EXPECT_EQ(Graph->GroupCount, 2u);
    EXPECT_EQ(ToolGetMeshNode(Tool, Mesh("Prop")), Node("Prop"));
    EXPECT_EQ(ToolFindGroupRoot(Tool, model), Node("Pelvis"));
    EXPECT_EQ(ToolGetParentNode(Tool, Node("Prop")), Node("Spine"));
    // Depth counts the steps up to the root: Pelvis is 0, Spine 1 and Prop 2.
    EXPECT_EQ(BoneDepth(Tool, Node("Prop")), 2);
    EXPECT_EQ(prop, Node("Prop")->HostNode);
}

// The exception to dropping a skinned mesh's node record: this one's name makes it the scene root
// bone, which other nodes need as their parent.
TEST_F(MaxSceneTest, SkinnedMeshThatIsTheSceneRootBoneKeepsItsRecord)
{
    INode* spine = AddDummy(_M("Spine"));
    INode* body = AddBox(_M("TarvoRootBone_Body"));
    SkinTo(body, {spine});
    Walk();
    // Must hold before the group is read through the pointer.
    ASSERT_TRUE(Tool->SceneRootBone);
    EXPECT_EQ(Tool->SceneRootBone, Node("TarvoRootBone_Body"));
    EXPECT_EQ(Tool->SceneRootBone->Group, Mesh("TarvoRootBone_Body")->Group);
    EXPECT_EQ(ToolGetParentNode(Tool, Node("Spine")), Tool->SceneRootBone);
}

// Hand brings in its ancestors Arm and Top, both with their meshes. Body brings in the bone it is
// skinned to, but only as a node: SkinBone is a box, yet its mesh is left out because it was not
// selected.
TEST_F(MaxSceneTest, SelectedOnlyTakesAncestorsAndSkinBones)
{
    INode* top = AddBox(_M("Top"));
    INode* arm = AddBox(_M("Arm"), top);
    INode* hand = AddDummy(_M("Hand"), arm);
    INode* other = AddBox(_M("Other"));
    INode* skinBone = AddBox(_M("SkinBone"));
    INode* body = AddBox(_M("Body"));
    SkinTo(body, {skinBone});
    standin::SetSelected(hand, true);
    standin::SetSelected(body, true);
    Walk(1);
    EXPECT_TRUE(Node("Hand"));
    EXPECT_TRUE(Node("Arm") && Mesh("Arm"));
    EXPECT_TRUE(Node("Top") && Mesh("Top"));
    EXPECT_FALSE(Node("Other") || Mesh("Other"));
    EXPECT_TRUE(Node("SkinBone"));
    EXPECT_FALSE(Mesh("SkinBone"));
    EXPECT_TRUE(Mesh("Body"));

    // Hidden nodes are walked like any other.
    other->Hide(1);
    // This walk takes the whole scene again, so Other appears although it is neither selected nor
    // visible.
    Walk();
    EXPECT_TRUE(Node("Other") && Mesh("Other"));
}

TEST_F(MaxSceneTest, MaterialsMapsAndSharedTextures)
{
    // The middle entry has no file. It gives no texture record but keeps its place, so the third
    // entry is recorded with index 2 and not 1.
    const MCHAR* files[] = {_M("c:\\maps\\a.tga"), nullptr, _M("c:\\maps\\b.tga")};
    StdMat* first = NewDefaultStdMat();
    first->SetName(_M("First"));
    BitmapTex* diffuse = NewDefaultBitmapTex();
    diffuse->SetMapName(_M("C:\\Maps\\Skin.tga"));
    BitmapTex* bump = NewDefaultBitmapTex();
    bump->SetMapName(_M("c:\\maps\\bumps.tga"));
    first->SetSubTexmap(1, diffuse);
    first->SetSubTexmap(8, bump);
    first->SetTwoSided(1);
    StdMat* second = NewDefaultStdMat();
    BitmapTex* sameFile = NewDefaultBitmapTex();
    // Differs from the first map's path only in letter case, so both stand for one texture while
    // records are shared.
    sameFile->SetMapName(_M("c:\\maps\\skin.TGA"));
    second->SetSubTexmap(1, sameFile);
    second->SetSubTexmap(8, bump); // one map in two materials: one record
    second->SetSubTexmap(2, standin::NewBitmapListTexmap(3, files));
    // Two maps without a file are not merged with each other, although neither has a name to tell
    // them apart.
    BitmapTex* nameless = NewDefaultBitmapTex();
    BitmapTex* alsoNameless = NewDefaultBitmapTex();
    second->SetSubTexmap(3, nameless);
    second->SetSubTexmap(4, alsoNameless);
    MultiMtl* multi = NewDefaultMultiMtl();
    multi->SetNumSubMtls(2);
    multi->SetSubMtl(0, first);
    multi->SetSubMtl(1, second);
    AddBox(_M("Crate"))->SetMtl(multi);

    // The graph holds two materials and six map objects: the two skins, the bump map, the list and
    // the two without a file. The bump map is used twice but counted once. Textures come to six
    // when shared: skin, bumps, a, b and the two without a file; separate records add a second
    // skin.
    for (uint8_t separate : {0, 1})
    {
        SCOPED_TRACE(int(separate));
        separate_texture_records = separate;
        Walk();
        // The switch is global, so it is put back straight after the walk and before any ASSERT
        // can leave the test.
        separate_texture_records = 0;
        // The multi-material has none; its two materials and their maps do.
        EXPECT_EQ(Graph->MaterialCount, 2u + 6u);
        material_record* firstRecord = nullptr;
        // Maps are in this list too, so the material is picked out by its host pointer.
        for (material_iterator it = FirstMaterialRecord(Graph); it.Current; NextMeshOrMaterialRecord(&it))
            if (it.Current->HostMaterial == first)
                firstRecord = it.Current;
        ASSERT_TRUE(firstRecord);
        EXPECT_EQ(firstRecord->TwoSided, 1);
        // Skin (shared unless separate), bumps, two list entries, two maps without a file.
        EXPECT_EQ(Graph->TextureCount, separate ? 7u : 6u);
        texture_record* bumps = FindTextureRecordByName(Graph, "c:/maps/bumps.tga");
        ASSERT_TRUE(bumps);
        // Only the map in slot 8 is marked as bump; the skin map in slot 1 must stay unmarked.
        EXPECT_EQ(bumps->UsedAsBump, 1);
        texture_record* skin = FindTextureRecordByName(Graph, "c:/maps/skin.tga");
        ASSERT_TRUE(skin);
        EXPECT_EQ(skin->UsedAsBump, 0);
        texture_record* listB = FindTextureRecordByName(Graph, "c:/maps/b.tga");
        ASSERT_TRUE(listB);
        EXPECT_EQ(listB->SubIndex, 2);
    }
}

TEST_F(MaxSceneTest, AnimationAndMorphRecordsNeedAFrame)
{
    INode* face = AddBox(_M("Face"));
    standin::AddModifier(face, standin::NewMorphModifier());
    Walk();
    ASSERT_EQ(Graph->AnimationCount, 1u);
    animation_record* animation = FirstAnimationRecord(Graph);
    // The animation that covers the whole scene is tied to the scene's root node.
    EXPECT_EQ(animation->HostNode, GetCOREInterface()->GetRootNode());
    EXPECT_EQ(animation->FrameCount, 100);
    EXPECT_EQ(animation->TicksPerFrame, GetTicksPerFrame());
    EXPECT_EQ(ToolCountMorphRecords(Tool, Graph), 1u);
    EXPECT_EQ(GetMorphRecord(Graph, 0)->HostNode, face);

    // The range ends one tick short of a full frame. Without a whole frame there is no animation
    // record, and the morph record is left out with it.
    GetCOREInterface()->SetAnimRange(Interval(0, GetTicksPerFrame() - 1));
    Walk();
    EXPECT_EQ(Graph->AnimationCount, 0u);
    EXPECT_EQ(Graph->MorphCount, 0u);
}

TEST_F(MaxSceneTest, GraphFromChosenNodesTakesAncestorsAndSceneMaterials)
{
    INode* top = AddDummy(_M("Top"));
    INode* arm = AddBox(_M("Arm"), top);
    AddBox(_M("Elsewhere"));
    StdMat* listed = NewDefaultStdMat();
    standin::AddSceneMaterial(listed);
    // Walk would record the whole scene, so the test fills Tool and Graph itself. Keeping them in
    // the fixture's members lets Node and Mesh work and TearDown free them.
    Tool = ToolCreateObject(0, nullptr, 0);
    ASSERT_TRUE(Tool);
    INodeTab nodes;
    nodes.Append(1, &arm);
    Graph = ToolBuildNodeGraphFromNodes(Tool, nodes);
    ASSERT_TRUE(Graph);
    EXPECT_TRUE(Node("Arm") && Mesh("Arm") && Node("Top"));
    EXPECT_FALSE(Node("Elsewhere"));
    // The material comes from the scene's own list; no node wears it.
    EXPECT_EQ(Graph->MaterialCount, 1u);
    EXPECT_EQ(Graph->AnimationCount, 0u);
    // No merging: the arm keeps a group apart from its parent.
    EXPECT_NE(Node("Arm")->Group, Node("Top")->Group);
    // The parent is found even though the two nodes are in different groups.
    EXPECT_EQ(ToolGetParentNode(Tool, Node("Arm")), Node("Top"));
}
