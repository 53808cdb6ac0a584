// Node properties, instances, and the host classes a scene needs for their identity or
// their published interfaces.
#include <gtest/gtest.h>

#include <vector>

#include "standin/max.h"
#include "standin/standin_scene.h"

namespace {

// The scene is shared by the whole process. Resetting it on both sides of a test keeps nodes and
// materials from leaking into the next one, even if a check ends the test early.
class HostClassesTest : public testing::Test
{
protected:
    void SetUp() override { standin::ResetScene(); }
    void TearDown() override { standin::ResetScene(); }
};

TEST_F(HostClassesTest, NodePropertiesStartAsTheHostsAndChange)
{
    INode* node = standin::AddNode(_M("Props"));
    struct Case
    {
        NodeProperty property;
        int initial;
    } cases[] = {{NODE_HIDE, 0},       {NODE_FREEZE, 0},       {NODE_FROZEN_WITH_MATERIAL, 0},
                 {NODE_RENDERABLE, 1}, {NODE_CAST_SHADOWS, 1}, {NODE_RENDER_OCCLUDED, 0}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(node->GetNodeProperty(c.property), c.initial) << c.property;
        // Each property is flipped from its initial value, so a setter that ignores the call or
        // writes to another property's slot shows up.
        node->SetNodeProperty(c.property, !c.initial);
        EXPECT_EQ(node->GetNodeProperty(c.property), !c.initial) << c.property;
    }
    // The loop left NODE_HIDE at 1, and IsHidden has to read that same state.
    EXPECT_TRUE(node->IsHidden());
    // The count is used as an index just past the properties, which must read as 0 and not fail.
    EXPECT_EQ(node->GetNodeProperty(NodeProperty(NODE_PROPERTY_COUNT)), 0);
    node->SetGBufID(7);
    node->SetMotionBlur(MOTION_BLUR_IMAGE);
    node->SetImageBlurMultiplier(0, 0.5f);
    EXPECT_EQ(node->GetGBufID(), 7u);
    EXPECT_EQ(node->MotionBlur(), MOTION_BLUR_IMAGE);
    EXPECT_EQ(node->GetImageBlurMultiplier(0), 0.5f);
}

// A and B hold the shared object directly and C holds it through a derived object, so all three
// are instances. B also sits below a group, which must not hide it from the search.
TEST_F(HostClassesTest, TheInstanceManagerListsNodesSharingABaseObject)
{
    Object* shared = standin::NewBoxObject(1, 1, 1);
    INode* a = standin::AddNode(_M("A"), shared);
    INode* group = standin::AddNode(_M("Group"));
    INode* b = standin::AddNode(_M("B"), shared, group);
    INode* reference = standin::AddNode(_M("C"), CreateDerivedObject(shared));
    INode* alone = standin::AddNode(_M("Alone"), standin::NewBoxObject(1, 1, 1));
    auto* manager = static_cast<IInstanceManager*>(
        GetCOREInterface()->GetInterface(INSTANCE_MANAGER_INTERFACE));
    ASSERT_NE(manager, nullptr);
    Tab<INode*> instances;
    // Asking through B returns the whole set, B included, in the order in which the nodes were
    // added.
    ASSERT_EQ(manager->GetInstances(*b, instances), 3);
    EXPECT_EQ(instances[0], a);
    EXPECT_EQ(instances[1], b);
    EXPECT_EQ(instances[2], reference);
    // C refers to its own derived object, so comparing object references alone would have missed
    // it.
    EXPECT_NE(instances[2]->GetObjectRef(), b->GetObjectRef());
    // A node that shares its object with no other still counts itself.
    EXPECT_EQ(manager->GetInstances(*alone, instances), 1);
    // An unknown interface id yields null, which is why callers check the result before using it.
    EXPECT_EQ(GetCOREInterface()->GetInterface(Interface_ID(1, 2)), nullptr);
}

TEST_F(HostClassesTest, ObjectsOfAnyClassKeepTheirIdentity)
{
    Object* target = standin::NewObjectOfClass(SUPER_CLASS_GEOMETRIC, Class_ID(0x1020, 0), _M("Target"));
    Modifier* modifier = standin::NewModifierOfClass(Class_ID(0x2E6A0C09, 0x43D5C9C0), _M("Something"));
    Mtl* composite = standin::NewMaterialOfClass(Class_ID(0x61DC0CD7, 0x13640AF6), _M("Composite"));
    Texmap* noise = standin::NewTexmapOfClass(Class_ID(0x234, 0), _M("Noise"));
    INode* node = standin::AddNode(_M("Identified"), target);
    standin::AddModifier(node, modifier);
    node->SetMtl(composite);
    composite->SetSubTexmap(0, noise);

    EXPECT_EQ(target->SuperClassID(), SUPER_CLASS_GEOMETRIC);
    EXPECT_EQ(target->ClassID(), Class_ID(0x1020, 0));
    // Being geometric is not enough: an object of such a class refuses conversion to a triangle
    // mesh, so callers have to ask first.
    EXPECT_FALSE(target->CanConvertToType(CLASS_TRIOBJECT));
    EXPECT_EQ(modifier->SuperClassID(), SUPER_CLASS_MODIFIER);
    EXPECT_EQ(composite->SuperClassID(), SUPER_CLASS_MATERIAL);
    EXPECT_EQ(noise->SuperClassID(), SUPER_CLASS_TEXMAP);
    MSTR name;
    composite->GetClassName(name);
    EXPECT_EQ(MSTR_to_8bit(name), CStr("Composite"));
    // The modifier has no effect of its own, so evaluation ends at the very object the node was
    // given.
    EXPECT_EQ(node->EvalWorldState(0).obj, target);
}

TEST_F(HostClassesTest, TargetsKnowTheNodeThatLooksAtThem)
{
    INode* spot = standin::AddNode(_M("Spot"));
    INode* target = standin::AddTarget(spot, _M("Spot.Target"));
    EXPECT_EQ(target->GetObjectRef()->ClassID(), CLASS_TARGET);
    EXPECT_EQ(spot->GetTarget(), target);
    EXPECT_EQ(target->GetLookatNode(), spot);
    // The link has a direction: the node that looks is not itself looked at.
    EXPECT_EQ(spot->GetLookatNode(), nullptr);
    // A second owner takes the target over.
    INode* camera = standin::AddNode(_M("Camera"));
    camera->SetTarget(target);
    EXPECT_EQ(target->GetLookatNode(), camera);
    // The old owner has to let go as well, otherwise two nodes would claim one target.
    EXPECT_EQ(spot->GetTarget(), nullptr);
    // Resets while the camera still holds its target. TearDown then resets once more, so an
    // already empty scene has to accept that too.
    standin::ResetScene();
}

TEST_F(HostClassesTest, PipelinesAreVisitedFromTheTopDownToTheBase)
{
    struct Recorder : GeomPipelineEnumProc
    {
        // Notes each stop with its index and asks to go on, so that the walk reaches the base.
        int proc(ReferenceTarget* object, IDerivedObject* derived, int index) override
        {
            seen.push_back({object, index});
            return PIPE_ENUM_CONTINUE;
        }
        std::vector<std::pair<ReferenceTarget*, int>> seen;
    } recorder;
    Object* base = standin::NewBoxObject(1, 1, 1);
    INode* node = standin::AddNode(_M("Stacked"), base);
    Modifier* lower = standin::NewModifierOfClass(Class_ID(1, 1), _M("Lower"));
    Modifier* upper = standin::NewModifierOfClass(Class_ID(2, 2), _M("Upper"));
    standin::AddModifier(node, lower);
    standin::AddModifier(node, upper);
    // The walk itself returns PIPE_ENUM_CONTINUE when no callback has stopped it.
    EXPECT_EQ(EnumGeomPipeline(&recorder, node->GetObjectRef()), PIPE_ENUM_CONTINUE);
    ASSERT_EQ(recorder.seen.size(), 3u);
    // Indices count from the top: the modifier added last is 0 and the one below it is 1.
    EXPECT_EQ(recorder.seen[0], std::make_pair(static_cast<ReferenceTarget*>(upper), 0));
    EXPECT_EQ(recorder.seen[1], std::make_pair(static_cast<ReferenceTarget*>(lower), 1));
    // For the base only the object is compared; its index is left open.
    EXPECT_EQ(recorder.seen[2].first, base);
}

// The reference keeps a class identity of its own, while evaluation passes through it to the box
// inside.
TEST_F(HostClassesTest, CrossReferencedObjectsNameTheirSourceAndProxy)
{
    Object* xref = standin::NewXRefObject(standin::NewBoxObject(1, 1, 1), _M("C:\\a.max"),
                                          _M("C:\\a_proxy.max"), _M("Box01"), _M("Proxy01"));
    INode* node = standin::AddNode(_M("Linked"), xref);
    EXPECT_EQ(xref->SuperClassID(), SUPER_CLASS_XREF_OBJECT);
    EXPECT_EQ(xref->ClassID(), CLASS_XREF_OBJECT);
    auto* names = static_cast<IXRefObject*>(xref->GetInterface(XREF_OBJECT_INTERFACE));
    ASSERT_NE(names, nullptr);
    // The argument selects the side: false names the source, true the proxy.
    EXPECT_EQ(MSTR_to_8bit(names->GetFileName(false)), CStr("C:\\a.max"));
    EXPECT_EQ(MSTR_to_8bit(names->GetFileName(true)), CStr("C:\\a_proxy.max"));
    EXPECT_EQ(MSTR_to_8bit(names->GetObjectName(true)), CStr("Proxy01"));
    EXPECT_EQ(node->EvalWorldState(0).obj->ClassID(), CLASS_BOX);
}

TEST_F(HostClassesTest, BitmapListsHandOutInfosAndLoadedBitmaps)
{
    uint8_t pixel[4] = {1, 2, 3, 4};
    standin::RegisterImageFile(_M("list_a.png"), 1, 1, pixel, true);
    // One slot each for a file that loads, an empty entry, and a name with no registered image
    // behind it.
    const MCHAR* files[3] = {_M("list_a.png"), nullptr, _M("list_missing.png")};
    Texmap* map = standin::NewBitmapListTexmap(3, files);
    standin::AddSceneMaterial(map);
    auto* list = static_cast<IBitmapList*>(map->GetInterface(BITMAP_LIST_INTERFACE));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->NumBitmaps(), 3);
    // Bitmaps appear only after LoadMapFiles; until then even the registered image gives null.
    EXPECT_EQ(list->GetBitmap(0), nullptr);
    map->LoadMapFiles(0);
    ASSERT_NE(list->GetBitmap(0), nullptr);
    // An empty slot has no info at all, whereas a missing file has an info but no bitmap. Code
    // that reports missing files depends on this difference.
    EXPECT_EQ(list->GetBitmapInfo(1), nullptr);
    EXPECT_NE(list->GetBitmapInfo(2), nullptr);
    EXPECT_EQ(list->GetBitmap(2), nullptr);
    // Index 3 is one past the last slot and gives null.
    EXPECT_EQ(list->GetBitmapInfo(3), nullptr);
}

TEST_F(HostClassesTest, ScriptedMaterialsExtendADelegate)
{
    StdMat* plain = NewDefaultStdMat();
    MSPluginMtl* scripted = standin::NewScriptedMaterial(Class_ID(0x55, 0x66), _M("GameMaterial"), plain);
    standin::AddSceneMaterial(scripted);
    // Going through the base pointer makes the dynamic_cast a real check at run time, as for a
    // caller who only has an MtlBase.
    MtlBase* as_base = scripted;
    MSPluginMtl* cast = dynamic_cast<MSPluginMtl*>(as_base);
    ASSERT_NE(cast, nullptr);
    EXPECT_EQ(dynamic_cast<Mtl*>(cast->GetDelegate()), plain);
    // The delegate is an ordinary material, so the same cast must fail on it.
    EXPECT_EQ(dynamic_cast<MSPluginMtl*>(static_cast<MtlBase*>(plain)), nullptr);
}

} // namespace

namespace {

TEST_F(HostClassesTest, PerFaceDataTravelsWithTheMeshToTheEvaluatedObject)
{
    Point3 p[4] = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0)};
    // Two triangles, 0-1-2 and 2-3-0, make up the unit square; face data is indexed by triangle.
    int corners[6] = {0, 1, 2, 2, 3, 0};
    TriObject* tri = standin::NewMeshObject(4, p, 2, corners);
    FaceDataChannel* surface = tri->mesh.AddFaceDataChannel(_M("Surface"), 1);
    FaceDataChannel* tint = tri->mesh.AddFaceDataChannel(_M("Tint"), 0x2002);
    int32_t grass = 7;
    // Only face 1 gets a value. Face 0 stays unset so that the two can be told apart below.
    surface->SetValue(1, &grass);
    float red[3] = {1.0f, 0.0f, 0.0f};
    tint->SetValue(0, red);
    INode* node = standin::AddNode(_M("Ground"), tri);
    standin::AddModifier(node, standin::NewModifierOfClass(Class_ID(3, 3), _M("Pass")));
    Object* linked = standin::NewXRefObject(tri, _M("a.max"), _M(""), _M("Ground"), _M(""));
    standin::AddNode(_M("Linked"), linked);

    auto* faces = static_cast<IFaceDataManager*>(GetCOREInterface()->GetInterface(FACE_DATA_INTERFACE));
    ASSERT_NE(faces, nullptr);
    // Evaluates through the modifier and collapses the result, the route on which face data could
    // get lost.
    Object* collapsed = node->EvalWorldState(0).obj->CollapseObject();
    Object* base = Get_Object_Or_XRef_BaseObject(collapsed);
    ASSERT_EQ(faces->NumChannels(base), 2);
    FaceDataChannel* read = faces->GetChannel(base, 0);
    // The evaluated mesh has its own channel object: the values came along, but it is not the one
    // filled above.
    EXPECT_NE(read, surface);
    EXPECT_EQ(MSTR_to_8bit(read->GetName()), CStr("Surface"));
    int32_t value = 0;
    // An unset face is reported by the return value, so a stored 0 and no value at all stay
    // distinct.
    EXPECT_FALSE(read->GetValue(0, &value));
    ASSERT_TRUE(read->GetValue(1, &value));
    EXPECT_EQ(value, 7);
    float colour[3] = {};
    // Three floats of 4 bytes each, the size of the colour written above; a reader needs a buffer
    // at least this large.
    EXPECT_EQ(faces->GetChannel(base, 1)->ValueSize(), 12);
    ASSERT_TRUE(faces->GetChannel(base, 1)->GetValue(0, colour));
    EXPECT_EQ(colour[0], 1.0f);
    EXPECT_EQ(faces->GetChannel(base, 2), nullptr);
    // The base object is found both through a cross reference and, in the next check, through the
    // modifier stack on the node.
    EXPECT_EQ(Get_Object_Or_XRef_BaseObject(linked), tri);
    EXPECT_EQ(Get_Object_Or_XRef_BaseObject(node->GetObjectRef()), tri);
    Object* helper = standin::NewDummyObject();
    // An object without a mesh has no channels, and asking about it is allowed.
    EXPECT_EQ(faces->NumChannels(helper), 0);
    // The helper was never given to a node, so the test deletes it itself.
    helper->DeleteThis();
}

} // namespace

#include "standin/standin_viewport.h"

namespace {

// A helper object of the kind a plug-in defines, living in a scene the host owns.
class ProbeHelper : public HelperObject
{
public:
    Class_ID ClassID() override { return Class_ID(0x77, 0x88); }
    // Only sets the transform and colour and draws no lines; the test reads both back from the
    // recording viewport.
    int Display(TimeValue t, INode* node, ViewExp* vpt, int flags) override
    {
        GraphicsWindow* gw = vpt->getGW();
        gw->setTransform(node->GetObjectTM(t));
        Color c = GetUIColor(node->Selected() ? UI_COLOR_SELECTION : UI_COLOR_WIREFRAME);
        gw->setColor(LINE_COLOR, c.r, c.g, c.b);
        return 0;
    }
    int HitTest(TimeValue t, INode* node, int type, int crossing, int flags, IPoint2* p,
                ViewExp* vpt) override
    {
        HitRegion region;
        // The 4 is the tolerance around the mouse position and ends up as the epsilon of the
        // region.
        MakeHitRegion(region, type, crossing, 4, p);
        vpt->getGW()->setHitRegion(&region);
        // The code is cleared between setting the region and asking, so that a hit from an earlier
        // test does not count.
        vpt->getGW()->clearHitCode();
        return vpt->getGW()->checkHitCode();
    }
};

TEST_F(HostClassesTest, PluginHelpersDrawAndHitTestThroughTheViewport)
{
    ProbeHelper* helper = new ProbeHelper;
    INode* node = standin::AddNode(_M("Probe"), helper);
    standin::SetLocalTransformKey(node, 0, TransMatrix(Point3(1, 2, 3)));
    standin::SetSelected(node, true);
    // The object takes over the buffer and frees it with the host's allocator, so it has to come
    // from MAX_malloc, with the length passed matching the allocation.
    helper->AddAppDataChunk(Class_ID(1, 1), SUPER_CLASS_HELPER, 0, 1, MAX_malloc(1));

    standin::RecordingViewport viewport;
    helper->Display(0, node, &viewport, 0);
    // The key at time 0 has to come through GetObjectTM at the same time.
    EXPECT_EQ(viewport.transform.GetTrans(), Point3(1, 2, 3));
    // The node was selected above, so this is the selection colour and not the wireframe one.
    EXPECT_EQ(viewport.color.r, 1.0f);
    IPoint2 mouse{10, 20};
    // Nothing is drawn during HitTest, so the viewport is told its answer in advance, and 1 must
    // come back unchanged.
    viewport.hit_answer = 1;
    EXPECT_EQ(helper->HitTest(0, node, POINT_RGN, 0, 0, &mouse, &viewport), 1);
    EXPECT_EQ(viewport.region.epsilon, 4);
    EXPECT_EQ(viewport.region.center.y, 20);
    IPoint2 snapped;
    // This viewport maps screen to world one to one, with a depth of 0.
    EXPECT_EQ(viewport.SnapPoint(mouse, snapped, nullptr, SNAP_IN_3D), Point3(10, 20, 0));
    EXPECT_EQ(node->EvalWorldState(0).obj, helper);
    EXPECT_EQ(helper->SuperClassID(), SUPER_CLASS_HELPER);
}

} // namespace
