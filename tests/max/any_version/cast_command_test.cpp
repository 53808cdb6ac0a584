// TarvoCast through the plug-in, as a script calls it: a height field with a textured material
// cast onto a flat quad, the images written where the script says (and kept in the build
// folder's cast-images to look at), the overwrite question answered in its box, and every
// argument error with its text, the casting help page and no block left behind.
#include "box_press.h"
#include "script_fixture.h"
#include "texture_scene.h"

#include <cmath>

namespace {

constexpr char kCastingPage[] = "https://docs.tarvo.example/tarvo/casting.html";

// A square grid of cells in the xy plane from 0 to size, raised by the height function, with
// texture coordinates over the square and one smoothing group.
template <class Height>
TriObject* GridObject(int cells, float size, Height height)
{
    const int side = cells + 1;
    std::vector<Point3> positions;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            positions.push_back(Point3(size * float(i) / float(cells), size * float(j) / float(cells),
                                       height(float(i) / float(cells), float(j) / float(cells))));
    std::vector<int> corners;
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i)
        {
            const int a = j * side + i, b = a + 1, c = a + side + 1, d = a + side;
            corners.insert(corners.end(), {a, b, c, a, c, d});
        }
    const int faces = int(corners.size() / 3);
    TriObject* object = standin::NewMeshObject(int(positions.size()), positions.data(), faces,
                                               corners.data());
    Mesh& mesh = object->GetMesh();
    mesh.setMapSupport(1);
    mesh.setNumMapVerts(1, int(positions.size()));
    for (size_t v = 0; v < positions.size(); ++v)
        mesh.mapVerts(1)[v] = UVVert(positions[v].x / size, positions[v].y / size, 0.0f);
    for (int f = 0; f < faces; ++f)
    {
        mesh.mapFaces(1)[f].setTVerts(corners[3 * f], corners[3 * f + 1], corners[3 * f + 2]);
        mesh.faces[f].smGroup = 1;
    }
    return object;
}

float Bumps(float u, float v) { return 1.5f * std::sin(12.566f * u) * std::sin(12.566f * v); }

// A smooth colour image registered under the file name.
void RegisterColours(const char* file)
{
    const int side = 64;
    std::vector<uint8_t> pixels;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            pixels.insert(pixels.end(),
                          {uint8_t(60 + 3 * x), uint8_t(60 + 3 * y), uint8_t(200 - 2 * x), 255});
    RegisterImage(file, side, side, pixels, false);
}

class CastCommandTest : public ScriptCommandTest
{
protected:
    void SetUp() override
    {
        ScriptCommandTest::SetUp();
        StdMat* flat = NewDefaultStdMat();
        flat->SetName(_M("Flat"));
        AddBitmap(flat, 8, "C:\\Scenes\\maps\\flat_normals.tga", _M("FlatNormals")); // "Bump"
        AddBitmap(flat, 1, "C:\\Scenes\\maps\\flat_colour.tga", _M("FlatColour")); // "Diffuse Color"
        INode* quad = standin::AddNode(_M("LowQuad"),
                                       GridObject(1, 20.0f, [](float, float) { return 0.0f; }));
        quad->SetMtl(flat);
        standin::AddSceneMaterial(flat);
        StdMat* field = NewDefaultStdMat();
        field->SetName(_M("Field"));
        RegisterColours("C:\\Scenes\\maps\\field.tga");
        AddBitmap(field, 1, "C:\\Scenes\\maps\\field.tga", _M("FieldColour"));
        INode* high = standin::AddNode(_M("HeightField"), GridObject(48, 20.0f, Bumps));
        high->SetMtl(field);
        standin::AddSceneMaterial(field);
        CreateDirectoryA("cast-images", nullptr);
    }

    // The TGA's width and height, 0 when it is none.
    static std::pair<int, int> TgaSize(const std::string& path)
    {
        const std::string bytes = ReadFile(path);
        if (bytes.size() < 18 || bytes[2] != 2)
            return {0, 0};
        auto word = [&](size_t at) { return int(uint8_t(bytes[at])) | int(uint8_t(bytes[at + 1])) << 8; };
        return {word(12), word(14)};
    }
};

TEST_F(CastCommandTest, AHeightFieldCastsOntoTheQuadAsAScriptAsks)
{
    const std::string normals = Path("field_normals.tga");
    const script_outcome cast = Call("TarvoCast", {"@", ":toMesh", "$LowQuad", ":f", "$HeightField", ":wtf",
                                                   normals.c_str(), ":u", "=64", ":V", "=32", ":atc", "true",
                                                   ":ovw", "true"});
    EXPECT_EQ(ScriptError::none, cast.Error) << cast.Message;
    EXPECT_EQ("true", cast.Result);
    EXPECT_EQ(std::make_pair(64, 32), TgaSize(normals));
    CopyFileA(normals.c_str(), "cast-images\\field_tangent_normals.tga", FALSE);

    const std::string colours = Path("field_colours.bmp");
    const script_outcome colour = Call("TarvoCast",
                                       {"@", ":t", "$LowQuad", ":fromMesh", "$HeightField", ":wtf",
                                        colours.c_str(), ":ch", "Diffuse Color", ":atc", "true"});
    EXPECT_EQ("true", colour.Result) << colour.Message;
    EXPECT_EQ("BM", ReadFile(colours).substr(0, 2));
    CopyFileA(colours.c_str(), "cast-images\\field_colours.bmp", FALSE);

    // The same file again without overwrite: the question comes, and No keeps the file.
    const std::string before = ReadFile(normals);
    {
        box_presser no("Tarvo Query", IDNO);
        const script_outcome again = Call("TarvoCast", {"@", ":t", "$LowQuad", ":f", "$HeightField", ":wtf",
                                                        normals.c_str(), ":of", "bump", ":atc", "true"});
        EXPECT_EQ("true", again.Result);
        EXPECT_TRUE(no.Wait());
    }
    EXPECT_EQ(before, ReadFile(normals));
    {
        box_presser yes("Tarvo Query", IDYES);
        Call("TarvoCast", {"@", ":t", "$LowQuad", ":f", "$HeightField", ":wtf", normals.c_str(), ":of",
                           "bump", ":u", "=64", ":v", "=32", ":atc", "true"});
        EXPECT_TRUE(yes.Wait());
    }
    EXPECT_NE(before, ReadFile(normals));
    CopyFileA(normals.c_str(), "cast-images\\field_bumps.tga", FALSE);
    EXPECT_EQ(0, standin::GetHostRecord().shellOpenCount);
    ExpectNoUnfreedBlocks();
}

struct cast_error
{
    std::initializer_list<const char*> Arguments;
    const char* Message;
    const char* Listener;
};

TEST_F(CastCommandTest, ArgumentErrorsOpenTheHelpPage)
{
    const char keyed[] = "TarvoCast accepts only keyed arguments (arguments of the form <type>:<object>).";
    const cast_error errors[] = {
        {{}, keyed, ""},
        {{"$LowQuad"}, keyed, ""},
        {{"$LowQuad", "@", ":t", "$LowQuad"}, keyed, ""},
        {{"@", ":t", "$LowQuad", ":u"}, keyed, ""},
        {{"@", ":t", "$LowQuad", ":bogus", "=1"}, "Unrecognized option", "Unrecognized option \"bogus\"\n"},
        {{"@", ":t", "$LowQuad", ":outputFormat", "normal"}, "Unrecognized bump output format", ""},
        {{"@", ":fromMesh", "$HeightField"}, "TarvoCast requires at least one lowres mesh", ""},
        {{"@", ":t", "$LowQuad", ":uPixels", "=0"}, "uPixels and vPixels take 1 to 32767 texels", ""},
        {{"@", ":t", "$LowQuad", ":v", "=40000"}, "uPixels and vPixels take 1 to 32767 texels", ""},
        {{"@", ":t", "$LowQuad", ":u", "=-2147483648"}, "uPixels and vPixels take 1 to 32767 texels", ""},
    };
    for (const cast_error& e : errors)
    {
        standin::ResetHostRecord();
        const script_outcome outcome = Call("TarvoCast", e.Arguments);
        EXPECT_EQ(ScriptError::runtime, outcome.Error) << e.Message;
        EXPECT_EQ(e.Message, outcome.Message);
        EXPECT_EQ(e.Listener, outcome.Listener);
        const standin::HostRecord record = standin::GetHostRecord();
        ASSERT_EQ(1, record.shellOpenCount) << e.Message;
        EXPECT_STREQ(kCastingPage, record.shellOpens[0]);
    }
    ExpectNoUnfreedBlocks();
}

} // namespace
