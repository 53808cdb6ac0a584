// TarvoCast through the plug-in, as a script calls it, on the sample scene's cast pair: the
// height field cast onto the flat quad as a tangent-space normal map, a bump map and its
// painted colours, each checked against the field and the paint it came from and kept in the
// build folder's cast-images to look at; the overwrite question answered in its box; and
// every argument error with its text, the casting help page and no block left behind.
#include "box_press.h"
#include "script_fixture.h"

#include "export/max/tarvo_max_scene_walk.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/tarvo_cast_inputs.h"
#include "export/tarvo_downcast.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/base/tarvo_string_table.h"
#include "standin/standin_sample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

constexpr char kCastingPage[] = "https://docs.tarvo.example/tarvo/casting.html";
constexpr double kPi = 3.14159265358979;

// An image file read back into rows in the order the cast filled them (texture row 0 first),
// three bytes red, green, blue per texel; no pixels when the file is not one the cast writes.
struct cast_image_file
{
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Pixels;
    const uint8_t* At(int x, int y) const { return &Pixels[3 * (size_t(y) * size_t(Width) + size_t(x))]; }
};

int Word(const std::string& bytes, size_t at)
{
    return int(uint8_t(bytes[at])) | int(uint8_t(bytes[at + 1])) << 8;
}

// Rows of BGR or BGRA texels from `first`; the file's first row is texture row 0 unless the
// rows are stored bottom-up.
cast_image_file ReadRows(const std::string& bytes, size_t first, int width, int height, int bytesPerPixel,
                         size_t rowBytes, bool bottomUp)
{
    cast_image_file image;
    if (width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4) ||
        bytes.size() < first + rowBytes * size_t(height))
        return image;
    image.Width = width;
    image.Height = height;
    for (int y = 0; y < height; ++y)
    {
        const size_t row = first + rowBytes * size_t(bottomUp ? height - 1 - y : y);
        for (int x = 0; x < width; ++x)
        {
            const char* texel = &bytes[row + size_t(x) * size_t(bytesPerPixel)];
            image.Pixels.insert(image.Pixels.end(),
                                {uint8_t(texel[2]), uint8_t(texel[1]), uint8_t(texel[0])});
        }
    }
    return image;
}

// An uncompressed true-colour TGA; bit 5 of its descriptor set means the top row comes first.
cast_image_file ReadTga(const std::string& bytes)
{
    if (bytes.size() < 18 || bytes[2] != 2)
        return {};
    const int width = Word(bytes, 12), height = Word(bytes, 14), bytesPerPixel = uint8_t(bytes[16]) / 8;
    return ReadRows(bytes, 18 + uint8_t(bytes[0]), width, height, bytesPerPixel,
                    size_t(width) * size_t(bytesPerPixel), !(bytes[17] & 0x20));
}

// A 24-bit BMP, its rows padded to four bytes; a positive height stores them bottom-up.
cast_image_file ReadBmp(const std::string& bytes)
{
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0 || Word(bytes, 28) != 24)
        return {};
    const int width = Word(bytes, 18) | Word(bytes, 20) << 16;
    const int height = Word(bytes, 22) | Word(bytes, 24) << 16;
    const size_t first = size_t(Word(bytes, 10) | Word(bytes, 12) << 16);
    return ReadRows(bytes, first, width, std::abs(height), 3, (size_t(width) * 3 + 3) & ~size_t(3),
                    height > 0);
}

// The texture coordinate of the centre of texel `i` of `count`.
double TexelCentre(int i, int count) { return (double(i) + 0.5) / double(count); }

// The field's unit normal at (u, v): normalize(-dh/dx, -dh/dy, 1), in the pair's own frame.
void FieldNormal(double u, double v, double* n)
{
    const double k = 2 * kPi * standin::kHeightFieldWaves;
    const double slope = standin::kHeightFieldAmplitude * k / standin::kCastPairSize;
    const double dx = slope * std::cos(k * u) * std::sin(k * v);
    const double dy = slope * std::sin(k * u) * std::cos(k * v);
    const double length = std::sqrt(dx * dx + dy * dy + 1);
    n[0] = -dx / length;
    n[1] = -dy / length;
    n[2] = 1 / length;
}

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The angle between an encoded normal and a unit vector, in degrees.
double AngleDegrees(const uint8_t* encoded, const double* expected)
{
    double n[3];
    for (int i = 0; i < 3; ++i)
        n[i] = double(encoded[i]) / 127.5 - 1;
    const double cosine = Dot(n, expected) / std::sqrt(Dot(n, n));
    return std::acos(std::clamp(cosine, -1.0, 1.0)) * 180 / kPi;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    const double ma = std::accumulate(a.begin(), a.end(), 0.0) / double(a.size());
    const double mb = std::accumulate(b.begin(), b.end(), 0.0) / double(b.size());
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

// The flat quad's built vertices, seen from the cast: one tangent frame for all of it (three
// doubles each for tangent, binormal and normal), and the affine map from its texture
// coordinates to positions, taken from its first triangle.
struct built_quad
{
    double Frame[9] = {};
    double Corner[3] = {}, AlongU[3] = {}, AlongV[3] = {};
    double CornerUV[2] = {};

    built_quad() = default;
    explicit built_quad(const cast_mesh& mesh)
    {
        const float* v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = mesh.Vertices + CastVertexFloats * mesh.Indices[k];
        for (int i = 0; i < 6; ++i)
            Frame[i] = v[0][CastVertexTangent + i];
        for (int i = 0; i < 3; ++i)
            Frame[6 + i] = v[0][CastVertexNormal + i];
        const double du1 = v[1][CastVertexUV] - v[0][CastVertexUV],
                     dv1 = v[1][CastVertexUV + 1] - v[0][CastVertexUV + 1];
        const double du2 = v[2][CastVertexUV] - v[0][CastVertexUV],
                     dv2 = v[2][CastVertexUV + 1] - v[0][CastVertexUV + 1];
        const double det = du1 * dv2 - du2 * dv1;
        for (int i = 0; i < 3; ++i)
        {
            const double d1 = v[1][i] - v[0][i], d2 = v[2][i] - v[0][i];
            Corner[i] = v[0][i];
            AlongU[i] = (dv2 * d1 - dv1 * d2) / det;
            AlongV[i] = (du1 * d2 - du2 * d1) / det;
        }
        CornerUV[0] = v[0][CastVertexUV];
        CornerUV[1] = v[0][CastVertexUV + 1];
    }

    // The height field's own (u, v) under the quad's texture coordinate (u, v).
    void FieldUV(double u, double v, double* field) const
    {
        for (int i = 0; i < 2; ++i)
        {
            const double p = Corner[i] + (u - CornerUV[0]) * AlongU[i] + (v - CornerUV[1]) * AlongV[i];
            field[i] = (p - double(standin::kCastPairOrigin[i])) / double(standin::kCastPairSize);
        }
    }
};

class CastCommandTest : public ScriptCommandTest
{
protected:
    void SetUp() override
    {
        ScriptCommandTest::SetUp();
        standin::BuildSampleScene();
        CreateDirectoryA("cast-images", nullptr);
    }

    // The quad as this program's own copy of the exporter builds it for a cast: its first
    // vertex's frame, and where a texture coordinate of it lies on the height field.
    static built_quad BuildQuad()
    {
        built_quad quad;
        max_tool_interface* tool = ToolCreateObject(0, nullptr, 0);
        INodeTab nodes;
        INode* node = GetCOREInterface()->GetINodeByName(_M("LowQuad"));
        nodes.Append(1, &node);
        tool_node_graph* graph = ToolBuildNodeGraphFromNodes(tool, nodes);
        cast_engine engine = {};
        InitCastParameters(&engine.Parameters);
        engine.Tool = tool;
        engine.Strings = StringTableCreate();
        engine.Arena = MemoryArenaCreate();
        MemoryArenaSetAlignment(engine.Arena, 16);
        ExtractLowResMeshes(&engine, graph);
        EXPECT_EQ(1, engine.LowCount);
        if (engine.LowCount == 1 && engine.Low[0].Mesh.TriangleCount > 0)
            quad = built_quad(engine.Low[0].Mesh);
        MemoryArenaDestroy(engine.Arena);
        StringTableDestroy(engine.Strings);
        ToolFreeNodeGraph(tool, graph);
        ToolFreeObject(tool);
        return quad;
    }

    // Keeps a written image in the build folder's cast-images.
    static void Keep(const std::string& path, const char* name)
    {
        EXPECT_TRUE(CopyFileA(path.c_str(), (std::string("cast-images\\") + name).c_str(), FALSE)) << name;
    }
};

TEST_F(CastCommandTest, TheSampleHeightFieldCastsOntoItsQuadAsAScriptAsks)
{
    const int side = 128;
    const std::string normals = Path("sample_tangent_normals.tga");
    const script_outcome cast = Call("TarvoCast", {"@", ":toMesh", "$LowQuad", ":fromMesh", "$HeightField",
                                                   ":wtf", normals.c_str(), ":u", "=128", ":V", "=128",
                                                   ":atc", "true", ":ovw", "true"});
    EXPECT_EQ(ScriptError::none, cast.Error) << cast.Message;
    EXPECT_EQ("true", cast.Result);
    const cast_image_file map = ReadTga(ReadFile(normals));
    ASSERT_EQ(side, map.Width);
    ASSERT_EQ(side, map.Height);
    Keep(normals, "sample_tangent_normals.tga");
    const built_quad quad = BuildQuad();
    std::vector<double> angles;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            double field[2], n[3];
            quad.FieldUV(TexelCentre(x, side), TexelCentre(y, side), field);
            FieldNormal(field[0], field[1], n);
            const double expected[3] = {Dot(n, quad.Frame), Dot(n, quad.Frame + 3), Dot(n, quad.Frame + 6)};
            angles.push_back(AngleDegrees(map.At(x, y), expected));
        }
    std::sort(angles.begin(), angles.end());
    const double mean = std::accumulate(angles.begin(), angles.end(), 0.0) / double(angles.size());
    EXPECT_LT(mean, 1.0);
    EXPECT_LT(angles[size_t(0.95 * double(angles.size() - 1))], 2.5);
    EXPECT_LT(angles.back(), 10.0);

    // The same pair as a bump map: its greys follow the field's height.
    const std::string bumps = Path("sample_bumps.tga");
    const script_outcome bump = Call("TarvoCast",
                                     {"@", ":t", "$LowQuad", ":f", "$HeightField", ":wtf", bumps.c_str(),
                                      ":of", "bump", ":u", "=128", ":v", "=128", ":atc", "true"});
    EXPECT_EQ("true", bump.Result) << bump.Message;
    const cast_image_file greys = ReadTga(ReadFile(bumps));
    ASSERT_EQ(side, greys.Width);
    Keep(bumps, "sample_bumps.tga");
    std::vector<double> heights, grey;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            double field[2];
            quad.FieldUV(TexelCentre(x, side), TexelCentre(y, side), field);
            heights.push_back(standin::SampleHeightField(float(field[0]), float(field[1])));
            grey.push_back(greys.At(x, y)[0]);
        }
    EXPECT_GT(Correlation(heights, grey), 0.99);
    ExpectNoUnfreedBlocks();
}

TEST_F(CastCommandTest, TheFieldsPaintCastsOntoTheQuadAndAnOverwriteIsAsked)
{
    // The paint as the host serves it to the plug-in.
    BitmapInfo info;
    info.SetName(static_cast<BitmapTex*>(FindSceneObject("FieldColour"))->GetMapName());
    Bitmap* paint = TheManager->Load(&info);
    ASSERT_NE(nullptr, paint);
    const int side = paint->Width();
    const std::string colours = Path("sample_colours.bmp");
    const std::string width = "=" + std::to_string(side);
    const script_outcome cast = Call("TarvoCast", {"@", ":t", "$LowQuad", ":fromMesh", "$HeightField", ":wtf",
                                                   colours.c_str(), ":ch", "Diffuse Color", ":u",
                                                   width.c_str(), ":v", width.c_str(), ":atc", "true"});
    EXPECT_EQ("true", cast.Result) << cast.Message;
    const cast_image_file image = ReadBmp(ReadFile(colours));
    ASSERT_EQ(side, image.Width);
    ASSERT_EQ(side, image.Height);
    Keep(colours, "sample_colours.bmp");
    // Texel for texel, since the quad and the field share their texture layout over the
    // square and the image has the paint's size.
    double squares = 0;
    std::vector<BMM_Color_64> row(static_cast<size_t>(side));
    for (int y = 0; y < side; ++y)
    {
        ASSERT_TRUE(paint->GetPixels(0, y, side, row.data()));
        for (int x = 0; x < side; ++x)
        {
            const WORD source[3] = {row[size_t(x)].r, row[size_t(x)].g, row[size_t(x)].b};
            for (int c = 0; c < 3; ++c)
            {
                const double difference = double(image.At(x, y)[c]) - double(source[c]) / 257;
                squares += difference * difference;
            }
        }
    }
    paint->DeleteThis();
    const double meanSquare = squares / (3.0 * side * side);
    EXPECT_GT(10 * std::log10(255.0 * 255.0 / std::max(meanSquare, 1e-12)), 35.0);

    // The same file again without overwrite: the question comes, and No keeps the file.
    const std::string before = ReadFile(colours);
    {
        box_presser no("Tarvo Query", IDNO);
        const script_outcome again = Call("TarvoCast", {"@", ":t", "$LowQuad", ":f", "$HeightField", ":wtf",
                                                        colours.c_str(), ":of", "bump", ":atc", "true"});
        EXPECT_EQ("true", again.Result);
        EXPECT_TRUE(no.Wait());
    }
    EXPECT_EQ(before, ReadFile(colours));
    {
        box_presser yes("Tarvo Query", IDYES);
        Call("TarvoCast", {"@", ":t", "$LowQuad", ":f", "$HeightField", ":wtf", colours.c_str(), ":of",
                           "bump", ":u", "=16", ":v", "=16", ":atc", "true"});
        EXPECT_TRUE(yes.Wait());
    }
    EXPECT_EQ(16, ReadBmp(ReadFile(colours)).Width);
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
