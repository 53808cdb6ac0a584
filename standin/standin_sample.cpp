#include "standin/standin_sample.h"

#include "standin/max_control.h"
#include "standin/max_interface.h"
#include "standin/max_morph.h"
#include "standin/max_notes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace standin {

namespace {

void AddProperty(int set, PROPID id, const wchar_t* name, const PROPVARIANT& value)
{
    PROPSPEC spec{};
    spec.ulKind = name ? PRSPEC_LPWSTR : PRSPEC_PROPID;
    if (name)
        spec.lpwstr = const_cast<wchar_t*>(name);
    else
        spec.propid = id;
    AddFileProperty(set, &spec, &value);
}

// The file's title and author, and a property of each kind the user may define.
void AddDocumentProperties()
{
    PROPVARIANT value{};
    value.vt = VT_LPSTR;
    value.pszVal = const_cast<char*>("Sample");
    AddProperty(PROPSET_SUMMARYINFO, 2, nullptr, value);
    value.vt = VT_LPWSTR;
    value.pwszVal = const_cast<wchar_t*>(L"Zo\u00EB Tarvo");
    AddProperty(PROPSET_SUMMARYINFO, 4, nullptr, value);
    value = PROPVARIANT{};
    value.vt = VT_I4;
    value.lVal = 3;
    AddProperty(PROPSET_USERDEFINED, 0, L"Level", value);
    value.vt = VT_R8;
    value.dblVal = 0.25;
    AddProperty(PROPSET_USERDEFINED, 0, L"Scale", value);
    value.vt = VT_BOOL;
    value.boolVal = VARIANT_TRUE;
    AddProperty(PROPSET_USERDEFINED, 0, L"Final", value);
    value.vt = VT_FILETIME;
    const uint64_t reviewed = 127237287070000000ull; // 2004/03/14 09:05:07
    value.filetime.dwLowDateTime = DWORD(reviewed & 0xFFFFFFFFu);
    value.filetime.dwHighDateTime = DWORD(reviewed >> 32);
    AddProperty(PROPSET_USERDEFINED, 0, L"Reviewed", value);
}

// Game data the user attached to the spine's box and, as the same instance, the left arm's.
void AddSharedAttribute(Object* first, Object* second)
{
    CustomAttribute* game = AddCustomAttribute(first, _M("GameData"));
    ParamBlock* block = AddParamBlock(game);
    block->AddParam(0, PARAM_FLOAT, _M("Health"), _M("health"));
    block->AddParam(1, PARAM_STRING, _M("Team"), _M("team"));
    block->SetFloat(0, 100.0f);
    block->SetString(1, _M("Blue"));
    second->AllocCustAttribContainer();
    second->GetCustAttribContainer()->AppendCustAttrib(game);
}

BitmapTex* NewBitmapMap(const MCHAR* name, const MCHAR* file)
{
    BitmapTex* map = NewDefaultBitmapTex();
    map->SetName(name);
    map->SetMapName(file);
    return map;
}

// The skin's diffuse map: a 64 x 48 image whose alpha fades towards its edges, registered as
// the file the map names.
void AddSkinTexture(StdMat* skin)
{
    constexpr int width = 64, height = 48;
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            const int edge = std::min(std::min(x, width - 1 - x), std::min(y, height - 1 - y));
            p[0] = uint8_t(200 + x / 2);
            p[1] = uint8_t(150 + y);
            p[2] = uint8_t(120 + (x + y) / 4);
            p[3] = uint8_t(edge < 8 ? 135 + edge * 15 : 255);
        }
    const MCHAR* file = _M("C:\\Scenes\\maps\\skin.tga");
    RegisterImageFile(file, width, height, pixels.data(), true);
    skin->SetSubTexmap(1, NewBitmapMap(_M("SkinMap"), file)); // "Diffuse Color"
}

// A tube along x from 0 to `length`, `rings` rings of `segments` points, smooth all round.
// Its texture coordinates wrap once around: the seam's points are shared, but the faces on
// either side of it give them u = 0 and u = 1.
TriObject* NewSeamedCylinder(float radius, float length, int rings, int segments)
{
    const float pi = 3.14159265f;
    std::vector<Point3> points;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            float angle = 2 * pi * float(s) / float(segments);
            points.push_back(Point3(length * float(r) / float(rings - 1), radius * std::cos(angle),
                                    radius * std::sin(angle)));
        }
    std::vector<int> corners;
    for (int r = 0; r + 1 < rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            int a = r * segments + s, b = r * segments + (s + 1) % segments;
            int c = a + segments, d = b + segments;
            corners.insert(corners.end(), {a, b, d, d, c, a});
        }
    TriObject* tube = NewMeshObject(int(points.size()), points.data(), int(corners.size() / 3),
                                    corners.data());
    Mesh& mesh = tube->GetMesh();
    mesh.setMapSupport(1);
    mesh.setNumMapVerts(1, rings * (segments + 1));
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s <= segments; ++s)
            mesh.Map(1).tv[r * (segments + 1) + s] = UVVert(float(s) / float(segments),
                                                            float(r) / float(rings - 1), 0);
    int face = 0;
    for (int r = 0; r + 1 < rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            int a = r * (segments + 1) + s, b = a + 1, c = a + segments + 1, d = b + segments + 1;
            mesh.Map(1).tf[face++].setTVerts(a, b, d);
            mesh.Map(1).tf[face++].setTVerts(d, c, a);
        }
    return tube;
}

// A square grid of cells in the xy plane from 0 to size, raised by z = height(u, v), with
// texture coordinates u = x / size and v = y / size on the grid's own points.
template <class Height>
TriObject* NewUVGrid(int cells, float size, Height height)
{
    const int side = cells + 1;
    std::vector<Point3> points;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
        {
            const float u = float(i) / float(cells), v = float(j) / float(cells);
            points.push_back(Point3(size * u, size * v, height(u, v)));
        }
    std::vector<int> corners;
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i)
        {
            const int a = j * side + i, b = a + 1, c = a + side + 1, d = a + side;
            corners.insert(corners.end(), {a, b, c, a, c, d});
        }
    const int faces = int(corners.size() / 3);
    TriObject* grid = NewMeshObject(int(points.size()), points.data(), faces, corners.data());
    Mesh& mesh = grid->GetMesh();
    mesh.setMapSupport(1);
    mesh.setNumMapVerts(1, int(points.size()));
    for (size_t k = 0; k < points.size(); ++k)
        mesh.Map(1).tv[k] = UVVert(points[k].x / size, points[k].y / size, 0);
    for (int f = 0; f < faces; ++f)
        mesh.Map(1).tf[f].setTVerts(corners[3 * f], corners[3 * f + 1], corners[3 * f + 2]);
    return grid;
}

// A side x side image of the colour that colour(x, y) gives, registered as the file.
template <class Colour>
void RegisterGeneratedImage(const MCHAR* file, int side, Colour colour)
{
    std::vector<uint8_t> pixels;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const Color c = colour(x, y);
            pixels.insert(pixels.end(), {uint8_t(255 * c.r + 0.5f), uint8_t(255 * c.g + 0.5f),
                                         uint8_t(255 * c.b + 0.5f), 255});
        }
    RegisterImageFile(file, side, side, pixels.data(), false);
}

// What casting bakes into: one flat quad whose material names a normal map in its bump slot
// and a colour map in its diffuse slot. At the same place, what it bakes from: the height
// field on a fine grid, its colours from a smooth painted image.
void AddCastPair()
{
    const Matrix3 place = TransMatrix(Point3(kCastPairOrigin[0], kCastPairOrigin[1], kCastPairOrigin[2]));
    StdMat* flat = NewDefaultStdMat();
    flat->SetName(_M("QuadBake"));
    RegisterGeneratedImage(_M("C:\\Scenes\\maps\\quad_normals.tga"), 4,
                           [](int, int) { return Color(0.5f, 0.5f, 1.0f); });
    RegisterGeneratedImage(_M("C:\\Scenes\\maps\\quad_colour.tga"), 4,
                           [](int, int) { return Color(0.5f, 0.5f, 0.5f); });
    flat->SetSubTexmap(8,
                       NewBitmapMap(_M("QuadNormals"), _M("C:\\Scenes\\maps\\quad_normals.tga"))); // "Bump"
    flat->SetSubTexmap(1, NewBitmapMap(_M("QuadColour"), _M("C:\\Scenes\\maps\\quad_colour.tga")));
    INode* low = AddNode(_M("LowQuad"), NewUVGrid(1, kCastPairSize, [](float, float) { return 0.0f; }));
    SetLocalTransformKey(low, 0, place);
    low->SetMtl(flat);
    AddSceneMaterial(flat);

    StdMat* field = NewDefaultStdMat();
    field->SetName(_M("FieldPaint"));
    RegisterGeneratedImage(_M("C:\\Scenes\\maps\\field_paint.tga"), 64, [](int x, int y) {
        return Color(0.25f + 0.5f * float(x) / 63.0f, 0.3f + 0.4f * float(y) / 63.0f,
                     0.5f + 0.35f * std::sin(0.1f * float(x + y)));
    });
    field->SetSubTexmap(1, NewBitmapMap(_M("FieldColour"), _M("C:\\Scenes\\maps\\field_paint.tga")));
    INode* high = AddNode(_M("HeightField"), NewUVGrid(kHeightFieldCells, kCastPairSize, SampleHeightField));
    SetLocalTransformKey(high, 0, place);
    high->SetMtl(field);
    AddSceneMaterial(field);
}

// The tube follows the spine at its start and the left arm at its end, blended between.
// One channel of a morph modifier, "Smile", raises the lower half of the head.
void AddSmile(INode* head)
{
    Object* object = head->GetObjectRef();
    Object* converted = object->ConvertToType(0, CLASS_TRIOBJECT);
    if (!converted)
        return;
    const Mesh& mesh = static_cast<TriObject*>(converted)->mesh;
    std::vector<Point3> base, smile;
    for (int k = 0; k < mesh.getNumVerts(); ++k)
    {
        base.push_back(mesh.verts[k]);
        smile.push_back(mesh.verts[k] + (mesh.verts[k].z < 0 ? Point3(0.0f, 0.0f, 1.5f) : Point3()));
    }
    if (converted != object)
        converted->DeleteThis();
    MorphModifier* morph = NewMorphModifier();
    morph->AddChannel(_M("Smile"))->SetTarget(int(base.size()), base.data(), smile.data());
    AddModifier(head, morph);
}

void SkinArmTube(INode* tube, INode* spine, INode* arm, int rings, int segments)
{
    SkinModifier* skin = NewSkinModifier();
    skin->AddBone(spine);
    skin->AddBone(arm);
    std::vector<int> counts;
    std::vector<SkinInfluence> influences;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            float along = float(r) / float(rings - 1);
            counts.push_back(2);
            influences.push_back({0, 1 - along});
            influences.push_back({1, along});
        }
    skin->SetAllVertexInfluences(int(counts.size()), counts.data(), influences.data());
    AddModifier(tube, skin);
}

// The walk: forward along y over the 100 frames, bobbing twice per stride, a note at each step.
void AddPelvisWalk(INode* root, int frame)
{
    for (int k = 0; k <= 4; ++k)
    {
        const float bob = k % 2 ? 42.0f : 40.0f;
        SetLocalTransformKey(root, k * 25 * frame, TransMatrix(Point3(0.0f, 5.0f * float(k), bob)));
    }
    DefNoteTrack* steps = NewDefaultNoteTrack();
    steps->AddNote(0, _M("left foot down"));
    steps->AddNote(50 * frame, _M("right foot down"));
    steps->AddNote(100 * frame, _M("left foot down"));
    root->AddNoteTrack(steps);
}

// Each arm hangs out to its side and swings forward and back about x, against the other; it
// starts and ends hanging straight.
void AddArmSwing(INode* arm, int side, int frame)
{
    const float out = side ? -1.5708f : 1.5708f;
    const float forward = side ? -0.4f : 0.4f;
    const float swings[5] = {0.0f, forward, 0.0f, -forward, 0.0f};
    for (int k = 0; k <= 4; ++k)
    {
        const float swing = swings[k];
        SetLocalTransformKey(arm, k * 25 * frame,
                             MakeTransform(Point3(side ? -15.0f : 15.0f, 0.0f, 25.0f),
                                           Point3(swing, out, 0.0f), Point3(1, 1, 1)));
    }
}

} // namespace

void BuildSampleScene()
{
    ResetScene();
    SetSceneFilePath(_M("C:\\Scenes\\sample.max"));
    int frame = GetTicksPerFrame();

    INode* root = AddNode(_M("Pelvis"), NewDummyObject());
    AddPelvisWalk(root, frame);

    INode* spine = AddNode(_M("Spine"), NewBoxObject(10.0f, 20.0f, 30.0f), root);
    SetLocalTransformKey(spine, 0, TransMatrix(Point3(0.0f, 0.0f, 5.0f)));

    INode* head = AddNode(_M("Head"), NewSphereObject(8.0f, 8), spine);
    SetLocalTransformKey(head, 0, TransMatrix(Point3(0.0f, 0.0f, 40.0f)));
    SetLocalTransformKey(head, 50 * frame,
                         MakeTransform(Point3(0.0f, 0.0f, 40.0f), Point3(0.0f, 0.0f, 0.5f), Point3(1, 1, 1)));
    AddSmile(head);

    const MCHAR* armNames[2] = {_M("LeftArm"), _M("RightArm")};
    for (int side = 0; side < 2; ++side)
    {
        INode* arm = AddNode(armNames[side], NewCapsuleObject(3.0f, 25.0f), spine);
        AddArmSwing(arm, side, frame);
    }

    INode* leftArm = spine->GetChildNode(1);
    INode* rightArm = spine->GetChildNode(2);
    AddSharedAttribute(spine->GetObjectRef(), leftArm->GetObjectRef());
    root->SetUserPropBuffer(_M("footprint = left\r\nweight = 2"));
    INode* arms[2] = {leftArm, rightArm};
    AddNamedSelectionSet(_M("Arms"), 2, arms);
    ILayer* limbs = AddLayer(_M("Limbs"));
    SetNodeLayer(leftArm, limbs);
    SetNodeLayer(rightArm, limbs);
    AddDocumentProperties();

    StdMat* skin = NewDefaultStdMat();
    skin->SetName(_M("SampleSkin"));
    skin->diffuse = Color(0.8f, 0.6f, 0.5f);
    skin->diffuse.SetKey(0, Color(0.8f, 0.6f, 0.5f));
    skin->diffuse.SetKey(100 * frame, Color(0.9f, 0.5f, 0.4f));
    KeyedFloatControl* visibility = NewKeyedFloatControl();
    visibility->SetKey(0, 1.0f);
    visibility->SetKey(90 * frame, 0.0f);
    head->SetVisController(visibility);
    AddSkinTexture(skin);
    head->SetMtl(skin);
    spine->SetMtl(skin);
    AddSceneMaterial(skin);

    const int rings = 4, segments = 8;
    INode* tube = AddNode(_M("SkinnedArm"), NewSeamedCylinder(3.0f, 30.0f, rings, segments));
    SetLocalTransformKey(tube, 0, TransMatrix(Point3(0.0f, 0.0f, 70.0f)));
    tube->SetMtl(skin);
    SkinArmTube(tube, spine, leftArm, rings, segments);

    AddCastPair();
}

float SampleHeightField(float u, float v)
{
    const float waves = 2 * 3.14159265f * float(kHeightFieldWaves);
    return kHeightFieldAmplitude * std::sin(waves * u) * std::sin(waves * v);
}

} // namespace standin
