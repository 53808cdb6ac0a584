#include "standin/standin_sample.h"

#include "standin/max_interface.h"

#include <algorithm>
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
    BitmapTex* map = NewDefaultBitmapTex();
    map->SetName(_M("SkinMap"));
    map->SetMapName(file);
    skin->SetSubTexmap(1, map); // "Diffuse Color"
}

} // namespace

void BuildSampleScene()
{
    ResetScene();
    SetSceneFilePath(_M("C:\\Scenes\\sample.max"));
    int frame = GetTicksPerFrame();

    INode* root = AddNode(_M("Pelvis"), NewDummyObject());
    SetLocalTransformKey(root, 0, TransMatrix(Point3(0.0f, 0.0f, 40.0f)));
    SetLocalTransformKey(root, 100 * frame, TransMatrix(Point3(0.0f, 20.0f, 40.0f)));

    INode* spine = AddNode(_M("Spine"), NewBoxObject(10.0f, 20.0f, 30.0f), root);
    SetLocalTransformKey(spine, 0, TransMatrix(Point3(0.0f, 0.0f, 5.0f)));

    INode* head = AddNode(_M("Head"), NewSphereObject(8.0f, 8), spine);
    SetLocalTransformKey(head, 0, TransMatrix(Point3(0.0f, 0.0f, 40.0f)));
    SetLocalTransformKey(head, 50 * frame,
                         MakeTransform(Point3(0.0f, 0.0f, 40.0f), Point3(0.0f, 0.0f, 0.5f), Point3(1, 1, 1)));

    const MCHAR* armNames[2] = {_M("LeftArm"), _M("RightArm")};
    for (int side = 0; side < 2; ++side)
    {
        INode* arm = AddNode(armNames[side], NewCapsuleObject(3.0f, 25.0f), spine);
        SetLocalTransformKey(arm, 0,
                             MakeTransform(Point3(side ? -15.0f : 15.0f, 0.0f, 25.0f),
                                           Point3(0.0f, side ? -1.5708f : 1.5708f, 0.0f), Point3(1, 1, 1)));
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
    AddSkinTexture(skin);
    head->SetMtl(skin);
    spine->SetMtl(skin);
    AddSceneMaterial(skin);
}

} // namespace standin
