// Scenes built in code answer the SDK's queries consistently at every time.
#include <gtest/gtest.h>

#include <cmath>

#include "standin/max.h"
#include "standin/standin_sample.h"
#include "standin/standin_scene.h"

namespace {

// Builds small scenes through the creation helpers, then reads them back through the SDK's own
// classes and compares the answers with values worked out by hand. Nodes, objects, modifiers and
// materials join one scene shared by the process, which the fixture empties before and after each
// test. Set-up also records the number of live host blocks, so a test can prove that a reset
// released everything it made. Computed positions are compared within a tolerance, whereas values
// that should pass through untouched are compared exactly.
constexpr float kTolerance = 1e-4f;

void expect_near(const Point3& a, const Point3& b)
{
    EXPECT_NEAR(a.x, b.x, kTolerance);
    EXPECT_NEAR(a.y, b.y, kTolerance);
    EXPECT_NEAR(a.z, b.z, kTolerance);
}

// Compares all four rows: three for the axes and the last for the translation.
void expect_near(const Matrix3& a, const Matrix3& b)
{
    for (int row = 0; row < 4; ++row)
        expect_near(a[row], b[row]);
}

class SceneTest : public testing::Test
{
protected:
    void SetUp() override
    {
        standin::ResetScene();
        // Counted after the reset, so leftovers of an earlier test don't enter the baseline.
        blocks_before_ = MAX_live_blocks();
    }
    void TearDown() override { standin::ResetScene(); }
    size_t blocks_before_ = 0;
};

TEST_F(SceneTest, WorldTransformsFollowKeysThroughTheHierarchy)
{
    int frame = GetTicksPerFrame();
    INode* parent = standin::AddNode(_M("Parent"));
    INode* child = standin::AddNode(_M("Child"), nullptr, parent);
    // With keys at frames 0 and 10, the parent's position is held before the first key and after
    // the last and is linear between them: frame 5 gives x = 5, frame 20 still gives 10.
    standin::SetLocalTransformKey(parent, 0, TransMatrix(Point3(0, 0, 0)));
    standin::SetLocalTransformKey(parent, 10 * frame, TransMatrix(Point3(10, 0, 0)));
    Matrix3 turn = standin::MakeTransform(Point3(0, 5, 0), Point3(0.0f, 0.0f, 1.5707963f), Point3(1, 1, 1));
    standin::SetLocalTransformKey(child, 0, turn);

    struct Case
    {
        TimeValue t;
        Point3 parent_at;
    } cases[] = {{-frame, Point3(0, 0, 0)},
                 {0, Point3(0, 0, 0)},
                 {5 * frame, Point3(5, 0, 0)},
                 {10 * frame, Point3(10, 0, 0)},
                 {20 * frame, Point3(10, 0, 0)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.t);
        expect_near(parent->GetNodeTM(c.t).GetTrans(), c.parent_at);
        // Vectors are rows, so the local transform stands on the left and the parent's on the
        // right. Swapping them would turn the parent's movement by the child's rotation.
        expect_near(child->GetNodeTM(c.t), turn * parent->GetNodeTM(c.t));
        expect_near(child->GetParentTM(c.t), parent->GetNodeTM(c.t));
        // The child's x axis turned a quarter about z.
        expect_near(child->GetNodeTM(c.t).GetRow(0), Point3(0, 1, 0));
    }
    EXPECT_EQ(child->GetParentNode(), parent);
    // A node added without a parent hangs from the scene root rather than from nothing.
    EXPECT_EQ(parent->GetParentNode(), GetCOREInterface()->GetRootNode());
    EXPECT_TRUE(GetCOREInterface()->GetRootNode()->IsRootNode());
}

// Between keys the position and the scale move linearly and the rotation turns evenly, as a
// host's keys do: in-between transforms of rigid keys stay rigid. Blending the matrices element
// by element would shrink them (to cos 45 degrees halfway through a quarter turn).
TEST_F(SceneTest, BetweenKeysPositionAndScaleMoveLinearlyAndTheRotationTurnsEvenly)
{
    const int frame = GetTicksPerFrame();
    const float quarter = 1.5707963f;
    // The cases cover a rigid turn, a turn with changing scale and a mirrored turn. In the last,
    // both keys are mirrored on x, so the transforms between them must stay mirrored too.
    struct Case
    {
        Point3 scale_from, scale_to, mirror;
    } cases[] = {{Point3(1, 1, 1), Point3(1, 1, 1), Point3(1, 1, 1)},
                 {Point3(1, 2, 1), Point3(3, 2, 5), Point3(1, 1, 1)},
                 {Point3(1, 1, 1), Point3(1, 1, 1), Point3(-1, 1, 1)}};
    for (const Case& c : cases)
    {
        INode* node = standin::AddNode(_M("Turning"));
        const Point3 from_scale(c.scale_from.x * c.mirror.x, c.scale_from.y, c.scale_from.z);
        const Point3 to_scale(c.scale_to.x * c.mirror.x, c.scale_to.y, c.scale_to.z);
        standin::SetLocalTransformKey(node, 0, standin::MakeTransform(Point3(0, 0, 0), Point3(), from_scale));
        // The end key is turned by three quarters, which is the same orientation as one quarter
        // backwards. The rotation must take that shorter way.
        standin::SetLocalTransformKey(
            node, 12 * frame, standin::MakeTransform(Point3(12, 6, 0), Point3(0, 0, 3 * quarter), to_scale));
        for (int k = 1; k < 12; ++k)
        {
            SCOPED_TRACE(testing::Message()
                         << "scale " << c.scale_to.x << ", mirror " << c.mirror.x << ", frame " << k);
            // Halfway, at k = 6, the blend is 0.5: the position is (6, 3, 0), the rotation is
            // minus 45 degrees about z, and the second case's scale is (2, 2, 3).
            const float blend = float(k) / 12;
            const Point3 scale = c.scale_from * (1 - blend) + c.scale_to * blend;
            const Matrix3 wanted = standin::MakeTransform(Point3(float(k), 0.5f * float(k), 0),
                                                          Point3(0, 0, blend * -quarter),
                                                          Point3(scale.x * c.mirror.x, scale.y, scale.z));
            expect_near(node->GetNodeTM(k * frame), wanted);
        }
    }
}

TEST_F(SceneTest, ReparentingKeepsTheWorldTransformAtEveryKey)
{
    int frame = GetTicksPerFrame();
    INode* a = standin::AddNode(_M("A"));
    INode* b = standin::AddNode(_M("B"));
    standin::SetLocalTransformKey(a, 0, TransMatrix(Point3(1, 2, 3)));
    // The first key carries a rotation and a scale besides the position, so attaching must convert
    // whole transforms and not just offsets.
    standin::SetLocalTransformKey(
        b, 0, standin::MakeTransform(Point3(4, 0, 0), Point3(0.3f, 0, 0), Point3(2, 2, 2)));
    standin::SetLocalTransformKey(b, 8 * frame, TransMatrix(Point3(0, 6, 0)));
    // A controller standing in for another class keeps its class through the move.
    static_cast<KeyedTransformControl*>(b->GetTMController())->SetClassID(Class_ID(0x9154, 0));
    // Both world transforms are read before the move, since attaching rewrites the local keys.
    Matrix3 at_start = b->GetNodeTM(0), at_end = b->GetNodeTM(8 * frame);
    // The 1 asks for the world position to be kept. With the new parent at (1, 2, 3), the key that
    // was at (0, 6, 0) needs the local position (-1, 4, -3) to stay where it is.
    a->AttachChild(b, 1);
    expect_near(b->GetNodeTM(0), at_start);
    expect_near(b->GetNodeTM(8 * frame), at_end);
    EXPECT_EQ(b->GetTMController()->ClassID(), Class_ID(0x9154, 0));
    ASSERT_EQ(a->NumberOfChildren(), 1);
    // The root loses the moved node and keeps only its new parent.
    EXPECT_EQ(GetCOREInterface()->GetRootNode()->NumberOfChildren(), 1);
}

TEST_F(SceneTest, ObjectTransformAddsTheObjectOffsetAndMirrorsShowInParity)
{
    INode* node = standin::AddNode(_M("Mirrored"));
    standin::SetLocalTransformKey(node, 0,
                                  standin::MakeTransform(Point3(0, 0, 1), Point3(), Point3(-1, 1, 1)));
    // The offset applies before the node's transform. Its y of 2 isn't touched by the mirror on x,
    // and the node then adds z = 1, which gives (0, 2, 1).
    node->SetObjectOffset(TransMatrix(Point3(0, 2, 0)));
    expect_near(node->GetObjectTM(0).GetTrans(), Point3(0, 2, 1));
    // There is no world-space modifier on this node, so the transform after that stage equals the
    // object transform.
    expect_near(node->GetObjTMAfterWSM(0), node->GetObjectTM(0));
    // A mirror on one axis reverses handedness, which parity reports as 1; the identity gives 0.
    EXPECT_EQ(node->GetNodeTM(0).Parity(), 1);
    EXPECT_EQ(Matrix3().Parity(), 0);
    expect_near(Inverse(node->GetObjectTM(0)) * node->GetObjectTM(0), Matrix3());
}

TEST_F(SceneTest, TheMeshAtATimeFollowsMorphWeightsWithoutChangingTheBase)
{
    int frame = GetTicksPerFrame();
    Point3 base[3] = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)};
    Point3 target[3] = {Point3(0, 0, 2), Point3(1, 0, 2), Point3(0, 1, 2)};
    int corners[3] = {0, 1, 2};
    TriObject* tri = standin::NewMeshObject(3, base, 1, corners);
    INode* node = standin::AddNode(_M("Face"), tri);
    MorphModifier* morph = standin::NewMorphModifier();
    standin::AddModifier(node, morph);
    MorphChannel* smile = morph->AddChannel(_M("Smile"));
    smile->SetTarget(3, base, target);
    // Weights are percentages. At frame 5 the weight is 50, so vertices whose target lies 2 higher
    // rise by 1.
    smile->SetWeight(0, 0);
    smile->SetWeight(10 * frame, 100);
    // An inactive channel without a target must leave the result alone.
    morph->AddChannel(_M("Off"))->SetActive(false);

    struct Case
    {
        TimeValue t;
        float z;
    } cases[] = {{0, 0.0f}, {5 * frame, 1.0f}, {10 * frame, 2.0f}};
    Object* evaluated[3];
    for (int i = 0; i < 3; ++i)
    {
        ObjectState state = node->EvalWorldState(cases[i].t);
        ASSERT_NE(state.obj, nullptr);
        ASSERT_TRUE(state.obj->CanConvertToType(CLASS_TRIOBJECT));
        evaluated[i] = state.obj->ConvertToType(cases[i].t, CLASS_TRIOBJECT);
        // The evaluated object is already a triangle mesh, so converting it returns the same
        // pointer and there is nothing extra to delete.
        EXPECT_EQ(evaluated[i], state.obj);
        EXPECT_NEAR(smile->WeightBlock()->GetFloat(0, cases[i].t), cases[i].z * 50.0f, kTolerance);
    }
    // What an evaluation handed out stays valid across evaluations at other times.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(static_cast<TriObject*>(evaluated[i])->mesh.verts[1].z, cases[i].z, kTolerance);
    // Asking again for a time already evaluated gives the same object, not a new one.
    EXPECT_EQ(node->EvalWorldState(0).obj, evaluated[0]);
    // Converting the modifier stack itself makes a separate mesh, which the caller has to delete.
    Object* copy = node->GetObjectRef()->ConvertToType(0, CLASS_TRIOBJECT);
    EXPECT_NE(copy, evaluated[0]);
    copy->DeleteThis();
    // Exact comparison: evaluation works on copies, so the base vertex still holds the value it
    // was built with.
    EXPECT_EQ(tri->mesh.verts[1].z, 0.0f);
    // Adding a modifier put a derived object between the node and its mesh. Code that wants the
    // original mesh has to go through the stack to its base.
    IDerivedObject* stack = static_cast<IDerivedObject*>(node->GetObjectRef());
    EXPECT_EQ(stack->SuperClassID(), SUPER_CLASS_DERIVED_OBJECT);
    EXPECT_EQ(stack->NumModifiers(), 1);
    EXPECT_EQ(stack->GetModifier(0)->ClassID(), CLASS_MORPHER);
    EXPECT_EQ(stack->GetObjRef(), tri);
    EXPECT_EQ(stack->FindBaseObject(), tri);
}

TEST_F(SceneTest, PrimitivesConvertToMeshesOfTheirSizes)
{
    // The capsule's last argument decides what its height means. With 1, the 6 is the whole
    // length; with 0, a cap of radius 1 is added at each end, which gives 8. The sphere's extent
    // is twice its radius.
    struct Case
    {
        Object* object;
        Class_ID id;
        float extent_z;
    } cases[] = {{standin::NewBoxObject(4, 2, 3), CLASS_BOX, 3.0f},
                 {standin::NewSphereObject(2, 8), CLASS_SPHERE, 4.0f},
                 {standin::NewCapsuleObject(1, 6, 1), CLASS_CAPSULE, 6.0f},
                 {standin::NewCapsuleObject(1, 6, 0), CLASS_CAPSULE, 8.0f}};
    for (const Case& c : cases)
    {
        standin::AddNode(_M("Primitive"), c.object);
        EXPECT_EQ(c.object->ClassID(), c.id);
        ASSERT_TRUE(c.object->CanConvertToType(CLASS_TRIOBJECT));
        // The cast relies on the check above. The mesh is separate from the primitive in the
        // scene, so it is deleted at the end of each pass.
        TriObject* tri = static_cast<TriObject*>(c.object->ConvertToType(0, CLASS_TRIOBJECT));
        Box3 box;
        tri->GetLocalBoundBox(0, nullptr, nullptr, box);
        EXPECT_NEAR(box.pmax.z - box.pmin.z, c.extent_z, 1e-3f);
        EXPECT_GT(tri->mesh.getNumFaces(), 0);
        tri->DeleteThis();
    }
    EXPECT_EQ(cases[0].object->GetParamBlock(0)->GetFloat(0), 4.0f);
}

TEST_F(SceneTest, AppDataChunksLiveOnTheHostHeapWithTheirObject)
{
    INode* node = standin::AddNode(_M("Carrier"));
    Class_ID owner(0x11, 0x22);
    // Chunk data must come from the host's allocator, because the object that receives it takes
    // ownership and releases it. The length 4 passed below counts three letters and the
    // terminator.
    auto chunk_of = [](const char* text) {
        void* data = MAX_malloc(std::strlen(text) + 1);
        std::memcpy(data, text, std::strlen(text) + 1);
        return data;
    };
    node->AddAppDataChunk(owner, SUPER_CLASS_SCENE_EXPORT, 1, 4, chunk_of("one"));
    node->AddAppDataChunk(owner, SUPER_CLASS_SCENE_EXPORT, 2, 4, chunk_of("two"));
    // The same owner, super class and sub-id as the first chunk, so this replaces its data and the
    // count stays at 2.
    node->AddAppDataChunk(owner, SUPER_CLASS_SCENE_EXPORT, 1, 4, chunk_of("new"));
    EXPECT_EQ(node->AppDataChunkCount(), 2);
    AppDataChunk* first = node->GetAppDataChunk(owner, SUPER_CLASS_SCENE_EXPORT, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(static_cast<const char*>(first->data), "new");
    EXPECT_EQ(first->length, 4u);
    // The super class is part of the key, so the right owner and sub-id alone don't find the
    // chunk.
    EXPECT_EQ(node->GetAppDataChunk(owner, SUPER_CLASS_MATERIAL, 1), nullptr);
    EXPECT_TRUE(node->RemoveAppDataChunk(owner, SUPER_CLASS_SCENE_EXPORT, 2));
    EXPECT_FALSE(node->RemoveAppDataChunk(owner, SUPER_CLASS_SCENE_EXPORT, 2));
    Mtl* material = NewDefaultStdMat();
    node->SetMtl(material);
    material->AddAppDataChunk(owner, SUPER_CLASS_MATERIAL, 3, 4, chunk_of("mat"));
    // The reset has to release the node, the material and their remaining chunks, including those
    // stored by replacement, for the count to return to its start.
    standin::ResetScene();
    EXPECT_EQ(MAX_live_blocks(), blocks_before_);
}

TEST_F(SceneTest, MeshesCarryMapChannelsSmoothingMaterialIdsAndSpecifiedNormals)
{
    Point3 p[4] = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0)};
    int corners[6] = {0, 1, 2, 2, 3, 0};
    TriObject* tri = standin::NewMeshObject(4, p, 2, corners);
    Mesh& mesh = tri->mesh;
    mesh.faces[1].setMatID(3);
    mesh.faces[1].setSmGroup(6);
    mesh.setMapSupport(1);
    mesh.setNumMapVerts(1, 4);
    for (int i = 0; i < 4; ++i)
        mesh.mapVerts(1)[i] = UVVert(p[i].x, p[i].y, 0.0f);
    // Map faces take over the vertex indices, so map vertex i belongs to mesh vertex i. The second
    // face's corners are 2, 3, 0, which is why its corner 1 reads 3 below.
    for (int f = 0; f < 2; ++f)
        mesh.mapFaces(1)[f] = *reinterpret_cast<TVFace*>(&mesh.faces[f].v);
    // Map channels may have negative numbers, and switching one on doesn't switch on others.
    mesh.setMapSupport(-2);
    // Creates the specified normals that the interface query on the next line hands out.
    mesh.SpecifyNormals();
    MeshNormalSpec* normals = static_cast<MeshNormalSpec*>(mesh.GetInterface(MESH_NORMAL_SPEC_INTERFACE));
    ASSERT_NE(normals, nullptr);
    normals->SetNumNormals(1);
    // Deliberately of length 2, while the normal read back below must have unit length.
    normals->Normal(0) = Point3(0, 0, 2);
    normals->SetNumFaces(2);
    normals->BuildNormals();
    normals->CheckNormals();
    standin::AddNode(_M("Quad"), tri);

    EXPECT_EQ(mesh.faces[1].getMatID(), 3);
    EXPECT_EQ(mesh.faces[1].getSmGroup(), 6u);
    EXPECT_TRUE(mesh.mapSupport(1));
    EXPECT_TRUE(mesh.mapSupport(-2));
    EXPECT_FALSE(mesh.mapSupport(0));
    EXPECT_FALSE(mesh.mapSupport(5));
    EXPECT_EQ(mesh.mapFaces(1)[1].t[1], 3u);
    expect_near(mesh.getFaceNormal(0), Point3(0, 0, 1));
    expect_near(normals->GetNormal(1, 2), Point3(0, 0, 1));

    // A copied mesh owns its own normals and map data. Sharing the pointer would tie the copy to
    // the life of the original.
    Mesh copy = mesh;
    EXPECT_NE(copy.GetSpecifiedNormals(), mesh.GetSpecifiedNormals());
    EXPECT_EQ(copy.GetSpecifiedNormals()->GetNumFaces(), 2);
    EXPECT_EQ(copy.mapVerts(1)[2].x, 1.0f);
}

TEST_F(SceneTest, MaterialsMapsAndBitmapsWithTestPixels)
{
    // Four bytes a pixel in the order red, green, blue, alpha: the top row is red and
    // half-transparent green, the bottom row blue and white.
    uint8_t pixels[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 255};
    standin::RegisterImageFile(_M("C:\\Maps\\Skin.tga"), 2, 2, pixels, true);

    MultiMtl* multi = NewDefaultMultiMtl();
    StdMat* skin = NewDefaultStdMat();
    skin->SetName(_M("Skin"));
    BitmapTex* map = NewDefaultBitmapTex();
    // Differs from the registered path in letter case and slash direction; the lookup must treat
    // both as the same file.
    map->SetMapName(_M("c:/maps/skin.TGA"));
    skin->SetSubTexmap(8, map);
    // Makes two slots but fills only the second, so readers must expect null for an empty slot.
    multi->SetNumSubMtls(2);
    multi->SetSubMtl(1, skin);
    INode* node = standin::AddNode(_M("Painted"), standin::NewBoxObject(1, 1, 1));
    node->SetMtl(multi);
    standin::AddSceneMaterial(multi);

    EXPECT_TRUE(multi->IsMultiMtl());
    EXPECT_EQ(multi->NumSubMtls(), 2);
    EXPECT_EQ(multi->GetSubMtl(0), nullptr);
    EXPECT_EQ(multi->GetSubMtl(1), skin);
    EXPECT_EQ(MSTR_to_8bit(skin->GetSubTexmapSlotName(8)), CStr("Bump"));
    EXPECT_EQ(skin->GetSubTexmap(8)->ClassID(), CLASS_BITMAP_TEXTURE);
    EXPECT_EQ(GetCOREInterface()->GetSceneMtls()->Count(), 1);

    // Setting a name loads nothing: the bitmap stays null until the map files are loaded.
    ASSERT_EQ(map->GetBitmap(0), nullptr);
    EXPECT_TRUE(map->LoadMapFiles(0));
    Bitmap* bitmap = map->GetBitmap(0);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Storage()->Width(), 2);
    EXPECT_TRUE(bitmap->Storage()->HasAlpha());
    BMM_Color_64 row[2];
    ASSERT_TRUE(bitmap->GetPixels(0, 0, 2, row));
    EXPECT_EQ(row[0].r, 65535);
    // Eight-bit values widen to sixteen bits by a factor of 257, which takes 255 to exactly 65535
    // and 128 to 32896.
    EXPECT_EQ(row[1].a, 128 * 257);
    // Two pixels starting at x = 1 would run past a row of width 2, so the read is refused.
    EXPECT_FALSE(bitmap->GetPixels(1, 0, 2, row));

    BitmapInfo info;
    info.SetWidth(4);
    info.SetHeight(4);
    info.SetType(BMM_TRUE_64);
    info.SetFlags(MAP_HAS_ALPHA);
    Bitmap* rendered = TheManager->Create(&info);
    map->RenderBitmap(0, rendered);
    // The 2 by 2 image is stretched over 4 by 4, so the last pixel falls in the white corner. The
    // buffer still held red with green 0, so a read that wrote nothing would fail the check.
    rendered->GetPixels(3, 3, 1, row);
    EXPECT_EQ(row[0].g, 65535);
    rendered->DeleteThis();

    BitmapTex* missing = NewDefaultBitmapTex();
    missing->SetMapName(_M("C:\\Maps\\Missing.tga"));
    EXPECT_FALSE(missing->LoadMapFiles(0));
    // This map was never attached to a material, so a scene reset wouldn't own it.
    missing->DeleteThis();
}

TEST_F(SceneTest, ParameterBlocksGiveTypedValuesTablesAndNames)
{
    INode* node = standin::AddNode(_M("Owner"));
    standin::ParamBlock* block = standin::AddParamBlock(node);
    block->AddParam(1, PARAM_FLOAT, _M("Weight"));
    // The table flag is combined with the element type, and the type read back carries both.
    block->AddParam(2, ParamType2(PARAM_INT | PARAM_TABLE), _M("Ids"));
    block->AddParam(3, PARAM_RGBA, _M("Tint"));
    block->AddParam(4, PARAM_BITMAP, _M("Picture"), _M("map1"));
    block->AddParam(5, PARAM_INODE, _M("Target"));
    block->AddParam(6, PARAM_STRING, _M("texture"));
    block->SetFloatKey(1, 0, 0.0f);
    block->SetFloatKey(1, 100, 1.0f);
    // Sets the table's size before its elements are written at 0, 1 and 2, which hold 10, 11 and
    // 12.
    block->SetCount(2, 3);
    for (int i = 0; i < 3; ++i)
        block->SetInt(2, 10 + i, i);
    block->SetPoint3(3, Point3(1.0f, 0.5f, 0.0f));
    // A bitmap parameter without a file still yields a value; only the bitmap inside it is null.
    block->SetBitmapFile(4, nullptr);
    block->SetNode(5, node);
    block->SetString(6, _M("stone"));

    EXPECT_EQ(node->NumParamBlocks(), 1);
    EXPECT_EQ(block->NumParams(), 6);
    // Parameters are reached by id, which here starts at 1, while positions start at 0: position 1
    // holds id 2.
    EXPECT_EQ(block->IndextoID(1), 2);
    EXPECT_EQ(block->GetParameterType(2), PARAM_INT | PARAM_TABLE);
    EXPECT_EQ(block->Count(2), 3);
    EXPECT_EQ(block->GetInt(2, 0, 2), 12);
    // Keys of 0 at tick 0 and 1 at tick 100 give one half at tick 50.
    EXPECT_FLOAT_EQ(block->GetFloat(1, 50), 0.5f);
    EXPECT_FLOAT_EQ(block->GetFloat(1, 0), 0.0f);
    EXPECT_NE(block->GetController(1), nullptr);
    EXPECT_EQ(block->GetColor(3).g, 0.5f);
    EXPECT_EQ(MSTR_to_8bit(block->GetLocalName(1)), CStr("Weight"));
    // The internal name is kept apart from the displayed one and can differ from it.
    EXPECT_EQ(MSTR_to_8bit(block->GetParamDef(4).int_name), CStr("map1"));
    EXPECT_EQ(block->GetINode(5), node);
    EXPECT_EQ(MSTR_to_8bit(block->GetStr(6)), CStr("stone"));
    PBBitmap* picture = nullptr;
    Interval valid = FOREVER;
    ASSERT_TRUE(block->GetValue(4, 0, picture, valid));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->bm, nullptr);
    // A value of the wrong kind is refused.
    const MCHAR* text = nullptr;
    EXPECT_FALSE(block->GetValue(1, 0, text, valid));
    EXPECT_FALSE(block->GetValue(2, 0, text, valid, 3));

    // A custom attribute carries parameter blocks of its own, reached through the node's attribute
    // container and not through the node's block list.
    standin::CustomAttribute* game = standin::AddCustomAttribute(node, _M("Game"));
    standin::AddParamBlock(game)->AddParam(0, PARAM_STRING, _M("Tag"));
    ICustAttribContainer* attributes = node->GetCustAttribContainer();
    ASSERT_NE(attributes, nullptr);
    ASSERT_EQ(attributes->GetNumCustAttribs(), 1);
    EXPECT_EQ(MSTR_to_8bit(attributes->GetCustAttrib(0)->GetName()), CStr("Game"));
    EXPECT_EQ(attributes->GetCustAttrib(0)->NumParamBlocks(), 1);
}

TEST_F(SceneTest, SkinGivesBonesAndWeightsThroughItsInterface)
{
    INode* bone_a = standin::AddNode(_M("BoneA"));
    INode* bone_b = standin::AddNode(_M("BoneB"));
    INode* body = standin::AddNode(_M("Body"), standin::NewBoxObject(1, 1, 1));
    SkinModifier* skin = standin::NewSkinModifier();
    standin::AddModifier(body, skin);
    skin->AddBone(bone_a);
    skin->AddBone(bone_b);
    // Each influence pairs a bone index with a weight. The index is the bone's place in the order
    // of the AddBone calls.
    SkinInfluence both[2] = {{0, 0.25f}, {1, 0.75f}};
    skin->SetVertexInfluences(2, 2, both);

    ISkin* published = static_cast<ISkin*>(skin->GetInterface(I_SKIN));
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published->GetNumBones(), 2);
    EXPECT_EQ(published->GetBone(1), bone_b);
    ISkinContextData* data = published->GetContextInterface(body);
    // Setting vertex 2 extends the data to cover vertices 0 to 2. The two before it exist with no
    // bones assigned.
    EXPECT_EQ(data->GetNumPoints(), 3);
    EXPECT_EQ(data->GetNumAssignedBones(0), 0);
    EXPECT_EQ(data->GetNumAssignedBones(2), 2);
    EXPECT_EQ(data->GetAssignedBone(2, 1), 1);
    EXPECT_FLOAT_EQ(data->GetBoneWeight(2, 0), 0.25f);
    skin->SetOffersInterface(false);
    EXPECT_EQ(skin->GetInterface(I_SKIN), nullptr);
}

TEST_F(SceneTest, TheMeshAtATimeFollowsItsSkinnedBonesFromTheSceneStart)
{
    int frame = GetTicksPerFrame();
    INode* still = standin::AddNode(_M("Still"));
    INode* mover = standin::AddNode(_M("Mover"));
    standin::SetLocalTransformKey(mover, 0, TransMatrix(Point3(0, 0, 0)));
    standin::SetLocalTransformKey(mover, 10 * frame, TransMatrix(Point3(4, 0, 0)));
    Point3 base[3] = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)};
    int corners[3] = {0, 1, 2};
    INode* node = standin::AddNode(_M("Body"), standin::NewMeshObject(3, base, 1, corners));
    SkinModifier* skin = standin::NewSkinModifier();
    standin::AddModifier(node, skin);
    skin->AddBone(still);
    skin->AddBone(mover);
    // The first vertex follows the still bone, the second the moving one, and the third takes half
    // of each.
    const SkinInfluence onStill = {0, 1}, onMover = {1, 1}, half[2] = {{0, 0.5f}, {1, 0.5f}};
    skin->SetVertexInfluences(0, 1, &onStill);
    skin->SetVertexInfluences(1, 1, &onMover);
    skin->SetVertexInfluences(2, 2, half);

    const Mesh& start = static_cast<TriObject*>(node->EvalWorldState(0).obj)->mesh;
    for (int v = 0; v < 3; ++v)
        EXPECT_EQ(start.verts[v], base[v]) << "the scene start is the bind pose";
    const Mesh& later = static_cast<TriObject*>(node->EvalWorldState(10 * frame).obj)->mesh;
    expect_near(later.verts[0], Point3(0, 0, 0));
    // The moving bone has travelled 4 along x: the second vertex goes from 1 to 5, and the third
    // gets half of that movement, 2.
    expect_near(later.verts[1], Point3(5, 0, 0));
    expect_near(later.verts[2], Point3(2, 1, 0));
}

// Copies the bytes instead of casting the pointer, so neither alignment nor aliasing rules are
// broken. The caller must give an offset that holds a T.
template <class T>
T read_at(const void* object, uint32_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(object) + offset, sizeof(T));
    return value;
}

TEST_F(SceneTest, SkinKeepsItsOwnDataWhereReadersWithoutTheInterfaceLook)
{
    INode* bones[3] = {standin::AddNode(_M("B0")), standin::AddNode(_M("B1")), standin::AddNode(_M("B2"))};
    INode* body = standin::AddNode(_M("Body"), standin::NewBoxObject(1, 1, 1));
    SkinModifier* skin = standin::NewSkinModifier();
    IDerivedObject* stack = standin::AddModifier(body, skin);
    // With the interface switched off, a reader must find bones and weights in the objects'
    // memory, so the data has to be present at the published offsets either way.
    skin->SetOffersInterface(false);
    for (INode* bone : bones)
        skin->AddBone(bone);
    SkinInfluence influences[2] = {{2, 0.4f}, {0, 0.6f}};
    skin->SetVertexInfluences(1, 2, influences);

    constexpr SkinDataLayout layout = skin_data_layout();
    Modifier* modifier = stack->GetModifier(0);
    ASSERT_EQ(read_at<uint32_t>(modifier, layout.bone_count), 3u);
    // The bones form a linked list in the order they were added. Each entry starts with the node
    // pointer, and the last one's link is null.
    const void* entry = read_at<const void*>(modifier, layout.bone_list_head);
    for (INode* bone : bones)
    {
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(read_at<INode*>(entry, 0), bone);
        entry = read_at<const void*>(entry, layout.next_entry);
    }
    EXPECT_EQ(entry, nullptr);

    LocalModData* data = stack->GetModContext(0)->localData;
    ASSERT_NE(data, nullptr);
    const void* vertices = read_at<const void*>(data, layout.vertex_table);
    // A container starts with its count, and its entries follow at a fixed offset. Setting vertex
    // 1 makes two entries, which are pointers to vertex records, so the second lies one pointer
    // further on.
    ASSERT_EQ(read_at<int32_t>(vertices, 0), 2);
    const void* second = read_at<const void*>(vertices, SKIN_CONTAINER_ENTRIES + sizeof(void*));
    const void* table = read_at<const void*>(second, layout.influence_table);
    ASSERT_EQ(read_at<int32_t>(table, 0), 2);
    // Influences are stored inline and in the order given, with the bone index first and the
    // weight 4 bytes later. The second record names bone 0, and the first holds the weight 0.4.
    EXPECT_EQ(read_at<int32_t>(table, SKIN_CONTAINER_ENTRIES + SKIN_INFLUENCE_SIZE), 0);
    EXPECT_FLOAT_EQ(read_at<float>(table, SKIN_CONTAINER_ENTRIES + 4), 0.4f);
    const void* first = read_at<const void*>(vertices, SKIN_CONTAINER_ENTRIES);
    // A vertex without influences still has a table whose count is 0, so a reader can follow the
    // pointer before knowing the count.
    EXPECT_EQ(read_at<int32_t>(read_at<const void*>(first, layout.influence_table), 0), 0);
}

TEST_F(SceneTest, TimeUnitsSelectionNotesAndFilePath)
{
    // At 160 ticks a frame and 30 frames a second, a second has 4800 ticks; the default range
    // below ends at frame 100.
    EXPECT_EQ(GetTicksPerFrame(), 160);
    EXPECT_EQ(GetFrameRate(), 30);
    EXPECT_EQ(GetCOREInterface()->GetAnimRange(), Interval(0, 100 * 160));
    // The default unit is the inch, 0.0254 metres. One unit set to a centimetre then reads as
    // 0.01.
    EXPECT_NEAR(GetMasterScale(UNIT_METERS), 0.0254, 1e-12);
    SetMasterScale(1.0, UNIT_CENTIMETERS);
    EXPECT_NEAR(GetMasterScale(UNIT_METERS), 0.01, 1e-12);
    EXPECT_EQ(MSTR_to_8bit(GetCOREInterface()->GetCurFilePath()), CStr(""));
    standin::SetSceneFilePath(_M("C:\\Scenes\\hero.max"));
    EXPECT_EQ(MSTR_to_8bit(GetCOREInterface()->GetCurFileName()), CStr("hero.max"));

    INode* a = standin::AddNode(_M("A"));
    INode* b = standin::AddNode(_M("B"), nullptr, a);
    standin::SetSelected(b, true);
    EXPECT_FALSE(a->Selected());
    EXPECT_TRUE(b->Selected());
    EXPECT_EQ(GetCOREInterface()->GetSelNodeCount(), 1);
    EXPECT_EQ(GetCOREInterface()->GetINodeByName(_M("B")), b);

    DefNoteTrack* notes = NewDefaultNoteTrack();
    // Added out of time order on purpose: the track keeps its keys sorted, so the note at 160
    // comes first.
    notes->AddNote(320, _M("step"));
    notes->AddNote(160, _M("lift"));
    a->AddNoteTrack(notes);
    ASSERT_EQ(a->NumNoteTracks(), 1);
    EXPECT_EQ(a->GetNoteTrack(0)->ClassID(), CLASS_DEFAULT_NOTE_TRACK);
    EXPECT_EQ(notes->keys[0]->time, 160);
    EXPECT_EQ(MSTR_to_8bit(notes->keys[1]->note), CStr("step"));

    KeyedFloatControl* visibility = NewKeyedFloatControl();
    visibility->SetKey(0, 1.0f);
    visibility->SetKey(160, 0.0f);
    a->SetVisController(visibility);
    // Halfway between the keys 1 and 0 the parent is half visible. The child has no visibility
    // controller and stays at 1, so the parent's value isn't passed down.
    EXPECT_FLOAT_EQ(a->GetVisibility(80), 0.5f);
    EXPECT_FLOAT_EQ(b->GetVisibility(80), 1.0f);
}

TEST_F(SceneTest, TheSampleSceneIsASmallHierarchy)
{
    standin::BuildSampleScene();
    INode* root = GetCOREInterface()->GetRootNode();
    // Stops the test on a wrong count, since the children are read by position from here on.
    ASSERT_EQ(root->NumberOfChildren(), 4);
    INode* pelvis = root->GetChildNode(0);
    EXPECT_EQ(MSTR_to_8bit(pelvis->GetName()), CStr("Pelvis"));
    // The skinned tube stands beside the hierarchy it follows, the cast pair apart from both.
    EXPECT_EQ(MSTR_to_8bit(root->GetChildNode(1)->GetName()), CStr("SkinnedArm"));
    const Point3 pairOrigin(standin::kCastPairOrigin[0], standin::kCastPairOrigin[1],
                            standin::kCastPairOrigin[2]);
    const char* pair[2] = {"LowQuad", "HeightField"};
    for (int k = 0; k < 2; ++k)
    {
        // The cast pair follows the two children checked above, so it starts at position 2; both
        // share one origin.
        INode* node = root->GetChildNode(2 + k);
        EXPECT_EQ(MSTR_to_8bit(node->GetName()), CStr(pair[k]));
        EXPECT_NE(node->GetMtl(), nullptr);
        expect_near(node->GetNodeTM(0).GetTrans(), pairOrigin);
    }
    INode* spine = pelvis->GetChildNode(0);
    ASSERT_NE(spine, nullptr);
    EXPECT_EQ(spine->NumberOfChildren(), 3);
    EXPECT_NE(spine->GetMtl(), nullptr);
    expect_near(spine->GetNodeTM(0).GetTrans(), Point3(0, 0, 45));
    // By frame 100, the end of the default range, the pelvis has moved along y to 20 and keeps its
    // height of 40.
    expect_near(pelvis->GetNodeTM(100 * GetTicksPerFrame()).GetTrans(), Point3(0, 20, 40));
}

} // namespace
