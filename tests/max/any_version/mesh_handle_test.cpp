// Mesh handles read host meshes as triangles in world space: mirrored nodes, smoothing groups
// and explicit normals, map channels as coordinates or colours, per-face data, materials, and
// morph targets that leave the scene's mesh alone.
#include <cmath>
#include <string>
#include <vector>

#include "export/tarvo_tool_interface.h"
#include "max_scene_fixture.h"
#include "tests/rt/log_capture.h"

namespace {

struct vec
{
    float x, y, z;
};

vec Cross(vec a, vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
vec Minus(vec a, vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(vec a, vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec Unit(vec a)
{
    const float length = std::sqrt(Dot(a, a));
    return {a.x / length, a.y / length, a.z / length};
}

// A fan of three faces round an apex at vertex 0, each leaning its own way.
TriObject* NewFan()
{
    const Point3 points[5] = {Point3(0, 0, 1), Point3(1, 0, 0), Point3(0, 1, 0), Point3(-1, 0, 0),
                              Point3(0, -1, 0)};
    const int corners[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    return standin::NewMeshObject(5, points, 3, corners);
}

// A mesh record for any node, as the walk would make one for a mesh.
mesh_record RecordOf(INode* node)
{
    mesh_record record = {};
    record.HostNode = node;
    return record;
}

class MeshHandles : public MaxSceneTest
{
protected:
    mesh_handle* Open(const char* name)
    {
        mesh_record* record = Mesh(name);
        EXPECT_NE(record, nullptr) << name;
        return record ? ToolOpenMesh(Tool, record) : nullptr;
    }
    static vec Position(mesh_handle* handle, int face, int corner)
    {
        float p[3];
        ToolGetFaceCornerPosition(handle, face, corner, p);
        return {p[0], p[1], p[2]};
    }
    static vec Normal(mesh_handle* handle, int face, int corner)
    {
        float n[3];
        ToolGetFaceCornerNormal(handle, face, corner, n);
        return {n[0], n[1], n[2]};
    }
    static vec FaceNormal(mesh_handle* handle, int face)
    {
        const vec a = Position(handle, face, 0), b = Position(handle, face, 1), c = Position(handle, face, 2);
        return Unit(Cross(Minus(b, a), Minus(c, a)));
    }
    static void ExpectSame(vec a, vec b, const char* what)
    {
        EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
        EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
        EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
    }
};

TEST_F(MeshHandles, AMirroredNodeReadsItsCornersTheOtherWayRoundAndStaysOutward)
{
    TriObject* fan = NewFan();
    ::Mesh& mesh = fan->GetMesh();
    mesh.setMapSupport(1);
    mesh.setNumMapVerts(1, 5);
    for (int v = 0; v < 5; ++v)
        mesh.Map(1).tv[v] = UVVert(0.1f * float(v), 0.2f, 0);
    for (int f = 0; f < 3; ++f)
        mesh.Map(1).tf[f].setTVerts(mesh.faces[f].v[0], mesh.faces[f].v[1], mesh.faces[f].v[2]);
    INode* mirrored = standin::AddNode(_M("Mirrored"), fan);
    standin::SetLocalTransformKey(mirrored, 0, ScaleMatrix(Point3(-1, 1, 1)));
    Walk();
    mesh_handle* handle = Open("Mirrored");
    ASSERT_NE(handle, nullptr);
    face_iterator* faces = ToolOpenFaceIterator(handle);
    ASSERT_NE(faces, nullptr);
    for (int f = 0; ToolFaceIteratorValid(faces); ToolNextFace(faces), ++f)
    {
        EXPECT_EQ(ToolGetCornerVertex(faces, 0), int32_t(mesh.faces[f].v[2]));
        EXPECT_EQ(ToolGetCornerVertex(faces, 2), int32_t(mesh.faces[f].v[0]));
        EXPECT_EQ(ToolGetWindingCorner(faces, 0), 2);
        float uv[4];
        ToolGetCornerUV(faces, 0, 0, uv);
        EXPECT_FLOAT_EQ(uv[0], 0.1f * float(mesh.faces[f].v[2]));
        EXPECT_FLOAT_EQ(uv[1], 0.8f);
        // The corners as read wind round the normal as read.
        const vec a = Position(handle, f, 0), b = Position(handle, f, 1), c = Position(handle, f, 2);
        const vec n = Normal(handle, f, 0);
        EXPECT_GT(Dot(Cross(Minus(b, a), Minus(c, a)), n), 0.0f) << f;
        EXPECT_NEAR(a.x, -mesh.verts[int(mesh.faces[f].v[2])].x, 1e-6f);
    }
    ToolCloseFaceIterator(faces);
    ToolCloseMesh(handle);
}

TEST_F(MeshHandles, SmoothingGroupsJoinFacesThatShareABitWhateverTheirOrder)
{
    struct
    {
        DWORD Bits[3];
        bool OneNormal; // all three faces share the apex's normal
    } const cases[] = {{{1, 3, 2}, true}, {{1, 2, 3}, true}, {{3, 1, 2}, true}, {{1, 2, 4}, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.Bits[0] << c.Bits[1] << c.Bits[2]);
        standin::ResetScene();
        TriObject* fan = NewFan();
        for (int f = 0; f < 3; ++f)
            fan->GetMesh().faces[f].setSmGroup(c.Bits[f]);
        standin::AddNode(_M("Fan"), fan);
        Walk();
        mesh_handle* handle = Open("Fan");
        ASSERT_NE(handle, nullptr);
        const vec first = Normal(handle, 0, 0), second = Normal(handle, 1, 0), third = Normal(handle, 2, 0);
        EXPECT_EQ(Dot(first, third) > 0.99999f && Dot(first, second) > 0.99999f, c.OneNormal);
        if (c.OneNormal) // every face's own normal counts in the apex's
        {
            vec sum = {0, 0, 0};
            for (int f = 0; f < 3; ++f)
            {
                const vec own = FaceNormal(handle, f);
                sum = {sum.x + own.x, sum.y + own.y, sum.z + own.z};
            }
            ExpectSame(first, Unit(sum), "apex");
        }
        ToolCloseMesh(handle);
    }
}

TEST_F(MeshHandles, AFaceWithoutSmoothingKeepsItsOwnNormal)
{
    TriObject* fan = NewFan();
    fan->GetMesh().faces[0].setSmGroup(1);
    fan->GetMesh().faces[1].setSmGroup(0);
    fan->GetMesh().faces[2].setSmGroup(1);
    standin::AddNode(_M("Fan"), fan);
    Walk();
    mesh_handle* handle = Open("Fan");
    ASSERT_NE(handle, nullptr);
    const vec own = FaceNormal(handle, 1);
    for (int corner = 0; corner < 3; ++corner)
        ExpectSame(Normal(handle, 1, corner), own, "face 1");
    EXPECT_GT(Dot(Normal(handle, 0, 0), own), 0.0f);
    EXPECT_LT(Dot(Normal(handle, 0, 0), own), 0.999f);
    ToolCloseMesh(handle);
}

TEST_F(MeshHandles, ExplicitNormalsCountOnlyWhenTheyCoverEveryFace)
{
    for (int specified : {3, 2})
    {
        SCOPED_TRACE(specified);
        standin::ResetScene();
        TriObject* fan = NewFan();
        ::Mesh& mesh = fan->GetMesh();
        mesh.SpecifyNormals();
        MeshNormalSpec* normals = mesh.GetSpecifiedNormals();
        normals->SetNumNormals(1);
        normals->Normal(0) = Point3(1, 0, 0);
        normals->SetNumFaces(specified);
        standin::AddNode(_M("Fan"), fan);
        Walk();
        mesh_handle* handle = Open("Fan");
        ASSERT_NE(handle, nullptr);
        const vec n = Normal(handle, 0, 1);
        if (specified == 3)
            ExpectSame(n, {1, 0, 0}, "specified");
        else
            EXPECT_LT(n.x, 0.9f);
        ToolCloseMesh(handle);
    }
}

TEST_F(MeshHandles, ChannelsWithDepthCountAsColoursOnlyWithDetection)
{
    TriObject* fan = NewFan();
    ::Mesh& mesh = fan->GetMesh();
    for (int channel : {1, 2, 3})
    {
        mesh.setMapSupport(channel);
        mesh.setNumMapVerts(channel, 5);
        for (int v = 0; v < 5; ++v)
            mesh.Map(channel).tv[v] = UVVert(0.25f * float(channel), 0.5f, 0);
        for (int f = 0; f < 3; ++f)
            mesh.Map(channel).tf[f].setTVerts(mesh.faces[f].v[0], mesh.faces[f].v[1], mesh.faces[f].v[2]);
    }
    mesh.Map(2).tv[4].z = 0.5f; // one point with depth
    standin::AddNode(_M("Fan"), fan);
    Walk();
    mesh_handle* handle = Open("Fan");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ToolCountUVChannels(handle), 3);
    EXPECT_EQ(ToolCountColorChannels(handle), 0);
    float color[4];
    ToolGetFaceCornerColor(handle, 0, 0, 0, color);
    EXPECT_EQ(std::vector<float>(color, color + 4), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_STREQ(ToolGetUVChannelName(handle, Strings, 1), "MaxChannel_2");

    ToolSetColorMapHeuristic(handle, 1);
    EXPECT_EQ(ToolCountUVChannels(handle), 2);
    ASSERT_EQ(ToolCountColorChannels(handle), 1);
    EXPECT_STREQ(ToolGetUVChannelName(handle, Strings, 1), "MaxChannel_3");
    EXPECT_STREQ(ToolGetUVChannelName(handle, Strings, 2), "InsertedChannel_2");
    ToolGetFaceCornerColor(handle, 0, 0, 0, color);
    EXPECT_EQ(std::vector<float>(color, color + 4), (std::vector<float>{0.5f, 0.5f, 0, 1}));
    float uv[4];
    ToolGetFaceCornerUV(handle, 0, 0, 1, uv);
    EXPECT_EQ(std::vector<float>(uv, uv + 4), (std::vector<float>{0.75f, 0.5f, 0, 0}));
    ToolGetFaceCornerUV(handle, 0, 0, 2, uv);
    EXPECT_EQ(std::vector<float>(uv, uv + 4), (std::vector<float>{0, 0, 0, 0}));
    ToolCloseMesh(handle);
}

TEST_F(MeshHandles, VertexColoursTakeTheirAlphaFromTheAlphaChannel)
{
    TriObject* fan = NewFan();
    ::Mesh& mesh = fan->GetMesh();
    for (int channel : {0, -2})
    {
        mesh.setMapSupport(channel);
        mesh.setNumMapVerts(channel, 1);
        mesh.Map(channel).tv[0] = channel == 0 ? UVVert(1, 0.5f, 0.25f) : UVVert(0.75f, 0.75f, 0.75f);
        for (int f = 0; f < 3; ++f)
            mesh.Map(channel).tf[f].setTVerts(0, 0, 0);
    }
    standin::AddNode(_M("Fan"), fan);
    Walk();
    mesh_handle* handle = Open("Fan");
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(ToolCountColorChannels(handle), 1);
    float color[4];
    ToolGetFaceCornerColor(handle, 2, 1, 0, color);
    EXPECT_EQ(std::vector<float>(color, color + 4), (std::vector<float>{1, 0.5f, 0.25f, 0.75f}));
    ToolCloseMesh(handle);
}

TEST_F(MeshHandles, OnlyTriangleMeshesOpenAndEachKindIsTold)
{
    INode* fan = standin::AddNode(_M("Fan"), NewFan());
    INode* patch = standin::AddNode(_M("Patch"), standin::NewPatchObject());
    INode* line = standin::AddNode(_M("Line"), standin::NewSplineObject());
    INode* dummy = standin::AddNode(_M("Dummy"), standin::NewDummyObject());
    Walk();
    struct
    {
        INode* Node;
        int32_t Kind;
        bool Opens;
    } const cases[] = {{fan, ToolMeshKindTriangles, true},
                       {patch, ToolMeshKindPatch, true},
                       {line, ToolMeshKindSpline, false},
                       {dummy, ToolMeshKindNone, false}};
    for (const auto& c : cases)
    {
        mesh_record record = RecordOf(c.Node);
        EXPECT_EQ(ToolGetMeshKind(Tool, &record), c.Kind) << c.Kind;
        mesh_handle* handle = ToolOpenMesh(Tool, &record);
        EXPECT_EQ(handle != nullptr, c.Opens) << c.Kind;
        ToolCloseMesh(handle);
    }
}

TEST_F(MeshHandles, AMultiMaterialWithoutSubMaterialsGivesOneMaterial)
{
    INode* fan = standin::AddNode(_M("Fan"), NewFan());
    MultiMtl* empty = NewDefaultMultiMtl();
    empty->SetNumSubMtls(0);
    fan->SetMtl(empty);
    static_cast<TriObject*>(fan->GetObjectRef())->GetMesh().faces[1].setMatID(5);
    Walk();
    mesh_handle* handle = Open("Fan");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ToolCountMeshMaterials(handle), 1);
    face_iterator* faces = ToolOpenFaceIterator(handle);
    ToolNextFace(faces);
    EXPECT_EQ(ToolGetFaceMaterialIndex(faces), 0);
    LogCapture log;
    EXPECT_EQ(ToolIsFaceTwoSided(faces, Tool, ToolGetMeshMaterial(Tool, Mesh("Fan"))), 0);
    EXPECT_EQ(log.Messages().size(), 1u);
    ToolCloseFaceIterator(faces);
    ToolCloseMesh(handle);
}

TEST_F(MeshHandles, AColourAnnotationIsOpaque)
{
    TriObject* fan = NewFan();
    FaceDataChannel* tint = fan->GetMesh().AddFaceDataChannel(_M("Tint"), 2 | 0x2000);
    const float red[3] = {1, 0.25f, 0};
    tint->SetValue(0, red);
    standin::AddNode(_M("Fan"), fan);
    Walk();
    mesh_handle* handle = Open("Fan");
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(ToolCountTriangleAnnotations(handle), 1);
    EXPECT_STREQ(ToolGetTriangleAnnotationName(handle, 0, Strings), "Tint");
    face_iterator* faces = ToolOpenFaceIterator(handle);
    float value[4] = {9, 9, 9, 9};
    ASSERT_TRUE(ToolGetTriangleAnnotation(faces, 0, value));
    EXPECT_EQ(std::vector<float>(value, value + 4), (std::vector<float>{1, 0.25f, 0, 1}));
    ToolNextFace(faces);
    EXPECT_FALSE(ToolGetTriangleAnnotation(faces, 0, value)); // face 1 was given none
    ToolCloseFaceIterator(faces);
    ToolCloseMesh(handle);
}

TEST_F(MeshHandles, AMorphTargetMovesACopyAndNoMoreVerticesThanTheMeshHas)
{
    INode* fan = standin::AddNode(_M("Fan"), NewFan());
    MorphModifier* morpher = standin::NewMorphModifier();
    MorphChannel* off = morpher->AddChannel(_M("Off"));
    off->SetActive(false);
    MorphChannel* lift = morpher->AddChannel(_M("Lift"));
    std::vector<Point3> base, target;
    for (int v = 0; v < 7; ++v) // two points more than the mesh
    {
        base.push_back(Point3(0, 0, 0));
        target.push_back(Point3(0, 0, float(v + 1)));
    }
    lift->SetTarget(7, base.data(), target.data());
    standin::AddModifier(fan, morpher);
    Walk();
    mesh_record* record = Mesh("Fan");
    EXPECT_EQ(ToolCountMeshMorphChannels(Tool, record), 1);
    EXPECT_STREQ(ToolGetMeshMorphChannelName(Tool, record, Strings, 0), "Lift");
    float before[3], moved[3], after[3];
    mesh_handle* handle = ToolOpenMesh(Tool, record);
    ToolGetVertexPosition(handle, 4, before);
    ToolCloseMesh(handle);
    LogCapture log;
    mesh_handle* morphed = ToolOpenMeshMorphTarget(Tool, record, 0);
    ASSERT_NE(morphed, nullptr);
    EXPECT_EQ(log.Messages().size(), 1u);
    ToolGetVertexPosition(morphed, 4, moved);
    EXPECT_FLOAT_EQ(moved[2], before[2] + 5);
    ToolCloseMesh(morphed);
    EXPECT_EQ(ToolOpenMeshMorphTarget(Tool, record, 1), nullptr);
    handle = ToolOpenMesh(Tool, record);
    ToolGetVertexPosition(handle, 4, after);
    EXPECT_EQ(after[2], before[2]);
    ToolCloseMesh(handle);
}

} // namespace
