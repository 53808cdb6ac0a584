// The stand-in scene file: its text read back exactly, its faults found with their line, and
// a file loaded as the scene the host's SDK then shows, images and modifiers included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "standin/max.h"
#include "standin/standin_scene.h"
#include "standin/standin_scene_file.h"
#include "standin/standin_scene_text.h"
#include "standin/standin_tga_file.h"

namespace {

using standin::scene_text;

const char kHeader[] = "tarvo-scene 1\n";

// Puts the header in front of the body and gives back the reader's error. A successful read
// becomes the marker text, so the table can hold good and bad bodies and compare one string for
// both.
std::string ReadFault(const std::string& body)
{
    scene_text scene;
    std::string error;
    const std::string text = kHeader + body;
    if (standin::ReadSceneText(text.data(), text.size(), scene, error))
        return "(read)";
    return error;
}

const char kTriangle[] = "mesh\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2 1 0\nend\n";

TEST(SceneText, FaultsAreFoundWithTheirLine)
{
    // References may only point backwards, and -1 stands for none. A node line gives parent, mesh
    // and material: with one mesh read, "-1 1 -1" asks for mesh 1 and fails on the node's own
    // line. Counts can only be judged once a record is complete, so those faults carry the line of
    // its end: the morph row has node at 8, end at 9, morph at 10, channel at 11, its single point
    // at 12, and is refused at 13.
    const struct
    {
        std::string Body;
        const char* Error;
    } cases[] = {
        {"", "(read)"},
        {"mesh\nv 0 0 0\nf 0 0 1 1 0\nend\n", "line 4: refers to nothing before it"},
        {std::string(kTriangle) + "node \"a\" 1 0 -1\nend\n", "line 8: refers to nothing before it"},
        {std::string(kTriangle) + "node \"a\" -1 1 -1\nend\n", "line 8: refers to nothing before it"},
        {"node \"a\" -1 -1 -1\nend\nskin 0\nend\n", "line 4: a modifier on a node without a mesh"},
        {std::string(kTriangle) + "node \"a\" -1 0 -1\nend\nmorph 0\nchannel \"c\"\np 1 1 1\nend\n",
         "line 13: a morph target without a point for every vertex"},
        {std::string(kTriangle) + "node \"a\" -1 0 -1\nend\nskin 0\nbone 0\nw 3 0 1\nend\n",
         "line 12: refers to nothing before it"},
        {std::string(kTriangle) + "node \"a\" -1 0 -1\nend\nskin 0\nw 0 0 1\nend\n",
         "line 11: refers to nothing before it"},
        {"material multi \"m\"\nsub 0 0\nend\n", "line 3: refers to nothing before it"},
        {"node \"a\" -1 -1 -1\nkey 2 1 0 0 0 1 0 0 0 1 0 0 0\nkey 1 1 0 0 0 1 0 0 0 1 0 0 0\nend\n",
         "line 4: keys out of frame order"},
        {"node \"a\" -1 -1 -1\nkey 0 1 0 0 0 1 0 0 0 1 0 0 nan\nend\n", "line 3: not a number"},
        {"units 1 cubits\n", "line 2: an unknown unit"},
        {"node \"a -1 -1 -1\n", "line 2: a name without its closing quote"},
        {"mesh\nv 0 0 0\n", "line 3: the file ends inside a record"},
        {"mesh\nv 0 0 0\nv 0 0 0\nv 0 0 0\nf 0 1 2 1 0\nn 0 0 1\nend\n",
         "line 8: normals without a face for every face"},
        {"end\n", "line 2: an end of nothing"},
        {"range 5 1\n", "line 2: a range that ends before it starts"},
    };
    // The body is printed on a mismatch because the rows have no names of their own.
    for (const auto& row : cases)
        EXPECT_EQ(ReadFault(row.Body), row.Error) << row.Body;

    scene_text scene;
    std::string error;
    // The version is checked on the header itself, so this text bypasses ReadFault, which would
    // put a valid header first.
    const std::string other = "tarvo-scene 2\n";
    EXPECT_FALSE(standin::ReadSceneText(other.data(), other.size(), scene, error));
    EXPECT_EQ(error, "line 1: a version of the scene file this reader does not know");
    // Empty text has no header and must be refused too; its message is left open.
    EXPECT_FALSE(standin::ReadSceneText("", 0, scene, error));
}

// The values are picked to be hard to carry through text, and both the round trip and the load
// test depend on them. Changing an index, frame or weight here changes the numbers expected in
// those tests.
scene_text SmallScene()
{
    scene_text scene;
    // Backslashes and quotes inside a quoted name have to survive the writer's quoting and the
    // reader's search for the closing quote.
    scene.Source = "C:\\models\\a \"quoted\" name.dae";
    scene.StartFrame = 2;
    scene.EndFrame = 12;
    scene.FrameRate = 24;
    scene.TicksPerFrame = 200;
    scene.UnitCount = 2.5;
    scene.Unit = "centimeters";
    standin::scene_text_material paint;
    paint.Name = "Paint";
    paint.Diffuse[0] = 0.1f;
    paint.Shininess = 0.3f;
    paint.Opacity = 0.75f;
    paint.TwoSided = true;
    // Slot 1, map channel 2, and a path relative to the scene file; the load test expects it
    // joined to the scene's folder with a backslash.
    paint.Maps.push_back({1, 2, "images/paint.tga"});
    scene.Materials.push_back(paint);
    standin::scene_text_material multi;
    multi.Name = "Both";
    multi.Multi = true;
    // Indices into Materials, where -1 is an empty slot. Slots 0 and 2 share the paint material,
    // which has to come earlier in the list.
    multi.SubMaterials = {0, -1, 0};
    scene.Materials.push_back(multi);
    standin::scene_text_mesh mesh;
    // Four vertices of three numbers each. One third has no exact decimal form, so it shows
    // whether enough digits are written to get the same float back.
    mesh.Positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1.0f / 3.0f, 1, 0};
    mesh.Faces = {0, 1, 2, 2, 1, 3};
    // One group mask for each face. The second has only the top bit set, which does not fit a
    // signed 32-bit number.
    mesh.SmoothingGroups = {1, 0x80000000u};
    mesh.MaterialIds = {0, 2};
    mesh.Normals = {0, 0, 1, 0, 0.6f, 0.8f};
    // Normals have indices of their own, one per face corner: face 0 uses normal 0 throughout and
    // face 1 uses normal 1.
    mesh.NormalFaces = {0, 0, 0, 1, 1, 1};
    // A map channel also has separate vertices and faces. Three map vertices serve four mesh
    // vertices, but there must still be two faces to match the mesh.
    mesh.Channels.push_back({1, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2, 2, 1, 0}});
    scene.Meshes.push_back(mesh);
    standin::scene_text_node root;
    root.Name = "Root";
    root.Keys.push_back({});
    root.Keys.push_back({});
    root.Keys[0].Frame = 2;
    root.Keys[1].Frame = 12;
    // Elements 9 to 11 are the translation, so the root moves 10 along x between frames 2 and 12.
    root.Keys[1].Matrix[9] = 10;
    scene.Nodes.push_back(root);
    standin::scene_text_node body;
    body.Name = "Body";
    body.Parent = 0;
    body.Mesh = 0;
    body.Material = 1;
    body.Keys.push_back({});
    body.Keys[0].Matrix[11] = 5;
    scene.Nodes.push_back(body);
    // Node 1 is bound to the single bone, node 0. There is one weight list for each of the four
    // vertices, and the empty ones hold the place of vertices 1 and 3.
    scene.Skins.push_back({1, {0}, {{{0, 1.0f}}, {}, {{0, 0.5f}}, {}}});
    standin::scene_text_morph morph;
    morph.Node = 1;
    // The weight goes from 0 to 100 over frames 2 to 12. The points are whole target positions,
    // not offsets, and there must be one for each mesh vertex.
    morph.Channels.push_back({"Smile", {{2, 0.0f}, {12, 100.0f}}, {0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1}});
    scene.Morphs.push_back(morph);
    return scene;
}

TEST(SceneText, WhatIsWrittenReadsBackExactly)
{
    const std::string text = standin::WriteSceneText(SmallScene());
    scene_text back;
    std::string error;
    ASSERT_TRUE(standin::ReadSceneText(text.data(), text.size(), back, error)) << error << "\n" << text;
    // Writing again compares everything the format holds in one go. A field dropped by both the
    // writer and the reader would still match, so some fields are also checked directly below.
    EXPECT_EQ(standin::WriteSceneText(back), text);
    EXPECT_EQ(back.Source, SmallScene().Source);
    // Compared for equality and not nearness, since the format promises the same bits.
    EXPECT_EQ(back.Meshes[0].Positions[9], 1.0f / 3.0f);
    EXPECT_EQ(back.Meshes[0].SmoothingGroups[1], 0x80000000u);
    EXPECT_EQ(back.Materials[1].SubMaterials, (std::vector<int>{0, -1, 0}));
    // The size is asserted first because the next checks index into the list.
    ASSERT_EQ(back.Skins[0].Vertices.size(), 4u);
    EXPECT_TRUE(back.Skins[0].Vertices[1].empty());
    EXPECT_EQ(back.Skins[0].Vertices[2][0].Weight, 0.5f);
}

// A TGA file as the stand-in reads them: BGR(A) pixels, bottom row first unless the
// descriptor says otherwise.
std::vector<uint8_t> Tga(int type, int bits, bool topFirst, const std::vector<uint8_t>& data, int width,
                         int height)
{
    // TGA headers are 18 bytes. Fields not set below stay zero, including the high bytes of width
    // and height, so sizes must be under 256.
    std::vector<uint8_t> file(18 + data.size(), 0);
    file[2] = uint8_t(type);
    file[12] = uint8_t(width);
    file[14] = uint8_t(height);
    file[16] = uint8_t(bits);
    // Bit 0x20 marks the top row as first, and the low bits give the number of alpha bits, 8 for a
    // 32-bit pixel.
    file[17] = uint8_t((topFirst ? 0x20 : 0) | (bits == 32 ? 8 : 0));
    std::copy(data.begin(), data.end(), file.begin() + 18);
    return file;
}

TEST(SceneText, TgaFilesOfEveryKindReadTopRowFirst)
{
    // Two pixels a row, two rows: red, green above blue, white.
    const std::vector<uint8_t> expected = {255, 0, 0,   255, 0,   255, 0,   255,
                                           0,   0, 255, 255, 255, 255, 255, 255};
    // The first three files hold the same picture. The bottom-first one stores blue and white
    // before red and green, so it only matches if the rows are turned over.
    const struct
    {
        std::vector<uint8_t> File;
        bool Alpha;
    } cases[] = {
        {Tga(2, 24, true, {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255}, 2, 2), false},
        {Tga(2, 24, false, {255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0}, 2, 2), false},
        {Tga(2, 32, true, {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255}, 2, 2), true},
        // Run-length coded: a raw packet of two pixels, then a run of two.
        {Tga(10, 24, true, {1, 0, 0, 255, 0, 255, 0, 0x81, 255, 0, 0, 0x80, 255, 255, 255}, 2, 2), false},
    };
    for (const auto& row : cases)
    {
        standin::tga_image image;
        ASSERT_TRUE(standin::DecodeTga(row.File.data(), row.File.size(), image));
        EXPECT_EQ(image.Width, 2);
        EXPECT_EQ(image.HasAlpha, row.Alpha);
        // The coded file's second row is blue, blue.
        if (row.File[2] == 10)
            EXPECT_EQ(std::vector<uint8_t>(image.Rgba.begin(), image.Rgba.begin() + 8),
                      std::vector<uint8_t>(expected.begin(), expected.begin() + 8));
        else
            EXPECT_EQ(image.Rgba, expected);
    }
    // Grey has one byte a pixel, which is repeated for red, green and blue with full alpha added.
    const std::vector<uint8_t> grey = Tga(3, 8, true, {7, 8}, 2, 1);
    standin::tga_image image;
    ASSERT_TRUE(standin::DecodeTga(grey.data(), grey.size(), image));
    EXPECT_EQ(image.Rgba, (std::vector<uint8_t>{7, 7, 7, 255, 8, 8, 8, 255}));

    // Five bytes where a 2 by 2 picture needs twelve.
    const std::vector<uint8_t> cut = Tga(2, 24, true, {0, 0, 255, 0, 255}, 2, 2);
    // 0x83 is a run of four pixels in a picture of two, which would write past the end if it were
    // followed.
    const std::vector<uint8_t> overrun = Tga(10, 24, true, {0x83, 1, 2, 3}, 2, 1);
    const std::vector<uint8_t> palette = Tga(1, 8, true, {0, 0}, 2, 1);
    for (const std::vector<uint8_t>* bad : {&cut, &overrun, &palette})
        EXPECT_FALSE(standin::DecodeTga(bad->data(), bad->size(), image));
}

class SceneFile : public testing::Test
{
protected:
    void SetUp() override
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // The process id keeps test programs running at the same time out of each other's folder.
        folder_ = std::string(temp) + "tarvo_scene_file_" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(folder_.c_str(), nullptr);
        CreateDirectoryA((folder_ + "images").c_str(), nullptr);
        scene_ = folder_ + "scene.tss";
        image_ = folder_ + "images\\paint.tga";
    }
    void TearDown() override
    {
        // The scene is shared by the whole program, so it is emptied here or the next test would
        // start with these nodes.
        standin::ResetScene();
        DeleteFileA(scene_.c_str());
        DeleteFileA(image_.c_str());
        // A folder can only be removed when it is empty, so the files go first, then the inner
        // folder, then the outer one.
        RemoveDirectoryA((folder_ + "images").c_str());
        RemoveDirectoryA(folder_.c_str());
    }
    void Write(const std::string& path, const std::string& bytes)
    {
        // Binary mode keeps "\n" from becoming two characters and leaves image bytes alone.
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    std::string Load()
    {
        char error[256] = "";
        return standin::LoadSceneFile(scene_.c_str(), error, sizeof error) ? "" : error;
    }
    std::string folder_, scene_, image_;
};

std::string Narrow(const MCHAR* text) { return MSTR_to_8bit(text).data(); }

TEST_F(SceneFile, LoadsAsTheSceneTheSdkShows)
{
    const std::vector<uint8_t> tga = Tga(2, 24, true, {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255}, 2, 2);
    Write(image_, std::string(tga.begin(), tga.end()));
    // The image has to be on disk before the load, which reads it along with the scene.
    Write(scene_, standin::WriteSceneText(SmallScene()));
    ASSERT_EQ(Load(), "");

    Interface* core = GetCOREInterface();
    // Frames become ticks at 200 a frame: 2 gives 400 and 12 gives 2400.
    EXPECT_EQ(core->GetAnimRange().Start(), 400);
    EXPECT_EQ(core->GetAnimRange().End(), 2400);
    EXPECT_EQ(GetFrameRate(), 24);
    EXPECT_EQ(GetTicksPerFrame(), 200);
    // One unit is 2.5 centimeters, or 0.025 meters.
    EXPECT_NEAR(GetMasterScale(UNIT_METERS), 0.025, 1e-9);
    EXPECT_EQ(Narrow(core->GetCurFilePath().data()), scene_);

    INode* body = core->GetINodeByName(_M("Body"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetParentNode(), core->GetINodeByName(_M("Root")));
    // Halfway between the root's keys, 5 above the root.
    const Point3 at = body->GetNodeTM(7 * 200).GetTrans();
    // Frame 7 is (7 - 2) / (12 - 2) = 0.5 of the way, so x is half of 10. The z comes from the
    // body's own single key, which holds at all times.
    EXPECT_FLOAT_EQ(at.x, 5.0f);
    EXPECT_FLOAT_EQ(at.z, 5.0f);

    ObjectState state = body->EvalWorldState(2 * 200);
    ASSERT_TRUE(state.obj->CanConvertToType(CLASS_TRIOBJECT));
    TriObject* tri = static_cast<TriObject*>(state.obj->ConvertToType(2 * 200, CLASS_TRIOBJECT));
    Mesh& mesh = tri->mesh;
    ASSERT_EQ(mesh.getNumVerts(), 4);
    ASSERT_EQ(mesh.getNumFaces(), 2);
    EXPECT_EQ(mesh.faces[1].getVert(2), 3u);
    EXPECT_EQ(mesh.faces[1].getSmGroup(), 0x80000000u);
    EXPECT_EQ(mesh.faces[1].getMatID(), 2);
    ASSERT_NE(mesh.GetSpecifiedNormals(), nullptr);
    EXPECT_FLOAT_EQ(mesh.GetSpecifiedNormals()->GetNormal(1, 0).z, 0.8f);
    ASSERT_TRUE(mesh.mapSupport(1));
    EXPECT_EQ(mesh.mapFaces(1)[1].getTVert(2), 0u);
    EXPECT_FLOAT_EQ(mesh.mapVerts(1)[1].x, 1.0f);
    // The conversion may return the object itself, which the scene still owns, or a new one, which
    // belongs to the caller. Only the new one may be deleted.
    if (tri != state.obj)
        tri->DeleteThis();

    Mtl* both = body->GetMtl();
    ASSERT_NE(both, nullptr);
    EXPECT_TRUE(both->IsMultiMtl());
    ASSERT_EQ(both->NumSubMtls(), 3);
    EXPECT_EQ(both->GetSubMtl(1), nullptr);
    Mtl* paint = both->GetSubMtl(2);
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(Narrow(paint->GetName().data()), "Paint");
    // The SDK gives transparency, the file opacity: 1 - 0.75.
    EXPECT_FLOAT_EQ(paint->GetXParency(), 0.25f);
    auto* map = static_cast<BitmapTex*>(paint->GetSubTexmap(1));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetMapChannel(), 2);
    EXPECT_EQ(Narrow(map->GetMapName()), image_);
    ASSERT_EQ(map->LoadMapFiles(0), 1);
    BMM_Color_64 pixel;
    ASSERT_TRUE(map->GetBitmap(0)->GetPixels(0, 1, 1, &pixel));
    EXPECT_EQ(pixel.b, 65535); // the lower row starts blue
    // Only "Both" is on a node; "Paint" is reached through it and is not counted separately.
    EXPECT_EQ(core->GetSceneMtls()->Count(), 1);

    IDerivedObject* stack = static_cast<IDerivedObject*>(body->GetObjectRef());
    ASSERT_EQ(stack->SuperClassID(), SUPER_CLASS_DERIVED_OBJECT);
    ASSERT_EQ(stack->NumModifiers(), 2);
    // The Skin above the Morpher.
    Modifier* skin = stack->GetModifier(0);
    EXPECT_TRUE(skin->ClassID() == CLASS_SKIN);
    ISkinContextData* weights = static_cast<ISkin*>(skin->GetInterface(I_SKIN))->GetContextInterface(body);
    EXPECT_EQ(weights->GetNumPoints(), 4);
    EXPECT_EQ(weights->GetNumAssignedBones(1), 0);
    EXPECT_FLOAT_EQ(weights->GetBoneWeight(2, 0), 0.5f);
    auto* morph = static_cast<MorphModifier*>(stack->GetModifier(1));
    ASSERT_EQ(morph->ChannelCount(), 1);
    EXPECT_EQ(Narrow(morph->GetChannel(0)->GetName()), "Smile");
    EXPECT_FLOAT_EQ(morph->GetChannel(0)->GetWeight(7 * 200), 50.0f);
    // The target is 1 above the base at vertex 3. Weights are percentages, so the stored delta is
    // a hundredth of that distance.
    EXPECT_FLOAT_EQ(morph->GetChannel(0)->Delta(3).z, 0.01f);
}

TEST_F(SceneFile, AFaultLeavesTheSceneEmptyAndSaysWhy)
{
    // The text is good but the image it names was not written, so the load fails only after the
    // text has been read.
    Write(scene_, standin::WriteSceneText(SmallScene()));
    EXPECT_EQ(Load(), "the image " + image_ + " cannot be read as a TGA file");
    EXPECT_EQ(GetCOREInterface()->GetRootNode()->NumberOfChildren(), 0);

    Write(scene_, "tarvo-scene 1\nmesh\n");
    EXPECT_EQ(Load(), scene_ + ": line 2: the file ends inside a record");
    DeleteFileA(scene_.c_str());
    EXPECT_EQ(Load(), "cannot read " + scene_);
}

} // namespace
