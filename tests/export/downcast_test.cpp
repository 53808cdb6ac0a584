// Attribute casting on scenes built in code: the accuracy of cast normals, heights and
// colours against their analytic values, read back from the written files by ImageMagick,
// and the run's cases (naming, slots, mirroring, coordinates, misses, cancels) as they show
// in the log, the files and the tool's handles.

#include "export/tarvo_cast_inputs.h"
#include "export/tarvo_downcast.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/base/tarvo_string_table.h"
#include "rt/io/tarvo_file_operations.h"

#include "tests/export/cast_fake_scene.h"
#include "tests/export/hole_fill_reference.h"
#include "tests/rt/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numeric>

namespace {

constexpr float kPi = 3.14159265358979f;

// The name is appended directly, so the directory path has to end with its separator.
std::string TempPath(const std::string& name) { return std::string(GetTempDirectoryPath()) + name; }

bool FileExists(const std::string& path) { return std::ifstream(path).good(); }

// Whether a logged message holds the text.
bool Logged(const LogCapture& log, const std::string& text)
{
    // A plain substring search, so callers can leave out the parts of a message that vary.
    for (const CapturedMessage& m : log.Messages())
        if (m.Text.find(text) != std::string::npos)
            return true;
    return false;
}

// An engine for the extraction alone, with its arena and string table.
struct extraction_engine
{
    cast_engine Engine = {};
    // Sets up what the extraction functions need without running a whole cast. Parameters start at
    // their defaults and a test changes them before it calls ExtractLowResMeshes. The progress
    // window may be null. The scene has to outlive the engine, which keeps a pointer to its tool.
    explicit extraction_engine(FakeCastScene* scene, progress_window* progress = nullptr)
    {
        InitCastParameters(&Engine.Parameters);
        Engine.Tool = &scene->Tool;
        Engine.Progress = progress;
        Engine.Strings = StringTableCreate();
        Engine.Arena = MemoryArenaCreate();
        MemoryArenaSetAlignment(Engine.Arena, 16);
    }
    ~extraction_engine()
    {
        MemoryArenaDestroy(Engine.Arena);
        StringTableDestroy(Engine.Strings);
    }
    // A copy would hold the same arena and string table, and both destructors would then destroy
    // them.
    extraction_engine(const extraction_engine&) = delete;
    extraction_engine& operator=(const extraction_engine&) = delete;
};

// An image read back from a written file, four bytes a pixel. A width of 0 means that reading
// failed, so the tests assert the width before they call At, which does not check its coordinates.
struct read_image
{
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Pixels; // red, green, blue, alpha
    const uint8_t* At(int32_t x, int32_t y) const { return &Pixels[4 * (size_t(y) * Width + x)]; }
};

// A grid over the unit square, z from the height function, texture coordinates (x, y).
template <class HeightFunction, class NormalFunction>
fake_mesh Grid(const char* name, int32_t cells, HeightFunction height, NormalFunction normal)
{
    fake_mesh mesh;
    mesh.Name = name;
    for (int32_t j = 0; j < cells; ++j)
        for (int32_t i = 0; i < cells; ++i)
        {
            float corners[4][2] = {{float(i) / float(cells), float(j) / float(cells)},
                                   {float(i + 1) / float(cells), float(j) / float(cells)},
                                   {float(i + 1) / float(cells), float(j + 1) / float(cells)},
                                   {float(i) / float(cells), float(j + 1) / float(cells)}};
            // Both halves share the diagonal from corner 0 to corner 2, the line x = y in a grid
            // of one cell. Tests that count texel pieces or lay an edge across the quad depend on
            // that direction.
            const int32_t halves[2][3] = {{0, 1, 2}, {0, 2, 3}};
            for (const auto& half : halves)
            {
                int32_t vertices[3];
                float normals[9], uvs[6];
                for (int32_t c = 0; c < 3; ++c)
                {
                    float x = corners[half[c]][0], y = corners[half[c]][1];
                    // Each triangle adds its own three vertices, even where neighbours meet. A
                    // grid of n cells a side thus has 2n² faces and 6n² vertices, while normals
                    // and texture coordinates are kept per face corner.
                    vertices[c] = mesh.AddVertex(x, y, height(x, y));
                    normal(x, y, normals + 3 * c);
                    uvs[2 * c] = x;
                    uvs[2 * c + 1] = y;
                }
                mesh.AddFace(vertices, normals, uvs);
            }
        }
    return mesh;
}

auto Flat(float z)
{
    return [z](float, float) { return z; };
}
void Up(float, float, float* n)
{
    n[0] = n[1] = 0.0f;
    n[2] = 1.0f;
}

#ifndef _WIN32
// Back through ImageMagick, so that the writers' files are judged by another reader.
read_image ReadWithImageMagick(const std::string& path)
{
    read_image image;
    // The quotes keep a path with spaces in one piece for the shell, and error output is dropped
    // because a failure shows as a width of 0.
    std::string identify = "/usr/bin/identify -format '%w %h' '" + path + "' 2>/dev/null";
    FILE* pipe = popen(identify.c_str(), "r");
    if (!pipe || std::fscanf(pipe, "%d %d", &image.Width, &image.Height) != 2)
        image.Width = image.Height = 0;
    if (pipe)
        pclose(pipe);
    if (image.Width <= 0)
        return image;
    // Four bytes a pixel, to match the rgba output asked for below. The byte count read is
    // compared with this size.
    image.Pixels.resize(size_t(image.Width) * image.Height * 4);
    // TGA and BMP store their rows bottom-up; ImageMagick only notes that unless asked to
    // turn the image upright.
    std::string convert = "/usr/bin/convert '" + path + "' -auto-orient -depth 8 rgba:- 2>/dev/null";
    pipe = popen(convert.c_str(), "r");
    size_t got = pipe ? std::fread(image.Pixels.data(), 1, image.Pixels.size(), pipe) : 0;
    if (pipe)
        pclose(pipe);
    // A short read would leave zeros in the rest of the pixels. Setting the size to 0 makes the
    // caller's width check fail instead of letting it judge them.
    if (got != image.Pixels.size())
        image.Width = image.Height = 0;
    return image;
}

void Decode(const uint8_t* pixel, float* n)
{
    // Maps 0 to -1 and 255 to 1. Zero has no exact byte: 128 gives about 0.004, so the vector is
    // brought back to unit length afterwards.
    for (int32_t i = 0; i < 3; ++i)
        n[i] = float(pixel[i]) / 127.5f - 1.0f;
    float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int32_t i = 0; i < 3; ++i)
        n[i] /= length;
}

float AngleDegrees(const float* a, const float* b)
{
    float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos gives NaN.
    // The clamp turns that into an angle of 0.
    return std::acos(std::clamp(dot, -1.0f, 1.0f)) * 180.0f / kPi;
}

struct angle_summary
{
    float Mean;
    float P95;
    float Max;
};

angle_summary Summarise(std::vector<float> angles)
{
    // Sorting gives the percentile and the maximum by position; the list comes by value, so the
    // caller's order stays. It must not be empty. With 11 angles the percentile index is 0.95 x 10
    // = 9.5, cut to 9, the tenth smallest.
    std::sort(angles.begin(), angles.end());
    float sum = std::accumulate(angles.begin(), angles.end(), 0.0f);
    return {sum / float(angles.size()), angles[size_t(0.95 * double(angles.size() - 1))], angles.back()};
}

// Barycentric coordinates of p in the triangle, and its distance inside the nearest edge.
void Barycentric(const float* a, const float* b, const float* c, const float* p, float* w, float* inside)
{
    // Twice the signed area. The weights divide one signed area by another, so they come out the
    // same for either winding, and a point outside gets a negative one. The triangle must not be
    // degenerate.
    float area = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
    const float* corners[3] = {a, b, c};
    *inside = 1e30f;
    for (int32_t i = 0; i < 3; ++i)
    {
        const float* e0 = corners[(i + 1) % 3];
        const float* e1 = corners[(i + 2) % 3];
        float sub = (e1[0] - e0[0]) * (p[1] - e0[1]) - (p[0] - e0[0]) * (e1[1] - e0[1]);
        w[i] = sub / area;
        // A weight times the triangle's height over that edge is the distance from it, and twice
        // the area divided by the edge length is that height. For (0,0), (4,0), (0,4) and the
        // point (1,1), the weights are 0.5, 0.25 and 0.25 and the smallest distance is 1.
        float edge = std::hypot(e1[0] - e0[0], e1[1] - e0[1]);
        *inside = std::min(*inside, w[i] * std::fabs(area) / edge);
    }
}

cast_parameters SingleFile(const std::string& path, int32_t format, int32_t side)
{
    cast_parameters p;
    InitCastParameters(&p);
    // The parameters hold a bare pointer, so the text must outlive this call. There is one such
    // string for the whole function: a second call changes the path that earlier results point to.
    static std::string s_path;
    s_path = path;
    p.writeToFile = s_path.c_str();
    p.outputFormat = format;
    p.uPixels = p.vPixels = side;
    p.overwrite = 1;
    return p;
}

// A material whose "Bump" slot asks for the normal or bump output.
material_record* NormalOutputMaterial(FakeCastScene* scene, const std::string& name)
{
    material_record* material = scene->AddMaterial(name);
    scene->SetSlot(material, "Bump", scene->AddTextureMap(name + "Bump", "bump.tga"));
    return material;
}

// Casts a fine sphere onto a coarse one and compares each decoded texel with an exact answer. For
// a texel inside a chart, the ray is rebuilt from the coarse triangle's interpolated position and
// normal and cut with the unit sphere by solving a quadratic.
TEST(CastAccuracy, SphereNormalsInObjectSpace)
{
    FakeCastScene scene;
    std::vector<std::array<float, 6>> charts;
    fake_mesh low = Sphere(6, 12, true, &charts);
    // The mesh is moved into the scene on the next line, but its positions and normals are needed
    // later to rebuild the rays.
    fake_mesh lowCopy = low;
    scene.AddMesh(scene.Low, std::move(low), {NormalOutputMaterial(&scene, "Coarse")});
    scene.AddMesh(scene.High, Sphere(200, 200, false), {});
    const int32_t side = 512;
    std::string path = TempPath("tarvo_cast_sphere.tga");
    cast_parameters p = SingleFile(path, CastOutputObjectSpaceNormalMap, side);
    // With filling and the ray normal both off, a texel that no ray hit keeps its neutral grey,
    // and the coverage count below can find it.
    p.fillUncastPixels = 0;
    p.useRayNormalForMisses = 0;
    progress_window progress;
    CastAttributes(&scene.Tool, scene.Low, scene.High, &p, &progress);
    read_image image = ReadWithImageMagick(path);
    ASSERT_EQ(side, image.Width);

    std::vector<float> angles;
    int32_t inside = 0, covered = 0;
    for (size_t t = 0; t < charts.size(); ++t)
    {
        float corner[3][2];
        // Chart corners are scaled to texels, so the margin from Barycentric is in texels too.
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t i = 0; i < 2; ++i)
                corner[c][i] = charts[t][2 * c + i] * float(side);
        const fake_face& face = lowCopy.Faces[t];
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x)
            {
                float centre[2] = {float(x) + 0.5f, float(y) + 0.5f}, w[3], margin;
                Barycentric(corner[0], corner[1], corner[2], centre, w, &margin);
                if (margin < 0.0f)
                    continue;
                ++inside;
                const uint8_t* pixel = image.At(x, y);
                // A unit vector has at least one component of 0.577 or more in size, so a cast
                // normal cannot encode as 128 in all three channels. This grey therefore marks a
                // texel without a hit.
                if (pixel[0] == 128 && pixel[1] == 128 && pixel[2] == 128)
                    continue;
                ++covered;
                // Texels within one texel of an edge count towards coverage, but their normals are
                // not judged.
                if (margin < 1.0f)
                    continue;
                float origin[3] = {}, direction[3] = {};
                for (int32_t c = 0; c < 3; ++c)
                    for (int32_t i = 0; i < 3; ++i)
                    {
                        origin[i] += w[c] * lowCopy.Positions[3 * size_t(face.Vertex[c]) + i];
                        direction[i] += w[c] * face.Normal[c][i];
                    }
                // |o + s d| = 1, the root nearest the surface.
                float a = direction[0] * direction[0] + direction[1] * direction[1] +
                          direction[2] * direction[2];
                float b = 2.0f *
                          (origin[0] * direction[0] + origin[1] * direction[1] + origin[2] * direction[2]);
                float c = origin[0] * origin[0] + origin[1] * origin[1] + origin[2] * origin[2] - 1.0f;
                float root = std::sqrt(b * b - 4.0f * a * c);
                float s1 = (-b + root) / (2.0f * a), s2 = (-b - root) / (2.0f * a);
                float s = std::fabs(s1) < std::fabs(s2) ? s1 : s2;
                float expected[3], cast[3];
                // The point found lies on the unit sphere round the origin, so its position is
                // also the surface normal there and needs no further scaling.
                for (int32_t i = 0; i < 3; ++i)
                    expected[i] = origin[i] + s * direction[i];
                Decode(pixel, cast);
                angles.push_back(AngleDegrees(expected, cast));
            }
    }
    angle_summary summary = Summarise(angles);
    EXPECT_LT(summary.Mean, 0.5f);
    EXPECT_LT(summary.P95, 1.0f);
    EXPECT_LT(summary.Max, 3.0f);
    // At most one inside texel in 200 may have been missed.
    EXPECT_GE(double(covered), 0.995 * double(inside));
    EXPECT_EQ(0, scene.Tool.OpenMeshes + scene.Tool.OpenIterators + scene.Tool.OpenLists +
                     scene.Tool.OpenImages);
}

constexpr float kHeightAmplitude = 0.04f;
// Two full waves across the unit square. The steepest slope is 0.04 x 4π, about 0.5, which leans
// the normals by up to some 27 degrees.
constexpr float kHeightWaves = 2.0f * 2.0f * kPi;

float Height(float x, float y)
{
    return kHeightAmplitude * std::sin(kHeightWaves * x) * std::sin(kHeightWaves * y);
}

void HeightNormal(float x, float y, float* n)
{
    // The partial derivatives of Height. The normal of z = h(x, y) is (-dx, -dy, 1) scaled to unit
    // length, so both functions must change together.
    float dx = kHeightAmplitude * kHeightWaves * std::cos(kHeightWaves * x) * std::sin(kHeightWaves * y);
    float dy = kHeightAmplitude * kHeightWaves * std::sin(kHeightWaves * x) * std::cos(kHeightWaves * y);
    float length = std::sqrt(dx * dx + dy * dy + 1.0f);
    n[0] = -dx / length;
    n[1] = -dy / length;
    n[2] = 1.0f / length;
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The tangent, binormal and normal of the low mesh's first built vertex, as the cast uses them.
void BuiltFrame(FakeCastScene& scene, float* frame)
{
    // Runs a separate extraction of the same low mesh. The frame is copied out because the
    // extraction engine is destroyed on return.
    extraction_engine extraction(&scene);
    ExtractLowResMeshes(&extraction.Engine, scene.Low);
    const float* v = extraction.Engine.Low[0].Mesh.Vertices;
    // Six floats in one copy: the binormal is stored straight after the tangent.
    std::memcpy(frame, v + CastVertexTangent, 6 * sizeof(float));
    std::memcpy(frame + 6, v + CastVertexNormal, 3 * sizeof(float));
}

TEST(CastAccuracy, HeightFieldNormalsInTangentSpaceAndItsBumpMap)
{
    FakeCastScene scene;
    scene.AddMesh(scene.Low, Grid("Quad", 1, Flat(0.0f), Up), {NormalOutputMaterial(&scene, "Flat")});
    scene.AddMesh(scene.High, Grid("Field", 157, Height, HeightNormal), {});
    const int32_t side = 256;
    std::string path = TempPath("tarvo_cast_field.tga");
    cast_parameters p = SingleFile(path, CastOutputTangentSpaceNormalMap, side);
    CastAttributes(&scene.Tool, scene.Low, scene.High, &p, nullptr);
    read_image normals = ReadWithImageMagick(path);
    ASSERT_EQ(side, normals.Width);
    // One frame serves for the whole image, because the low quad is flat and its texture
    // coordinates run evenly across it.
    float frame[9];
    BuiltFrame(scene, frame);
    std::vector<float> angles;
    for (int32_t y = 1; y < side - 1; ++y)
        for (int32_t x = 1; x < side - 1; ++x)
        {
            float n[3], cast[3];
            HeightNormal((float(x) + 0.5f) / float(side), (float(y) + 0.5f) / float(side), n);
            // Dot products with the three axes turn the object-space normal into the low mesh's
            // tangent space, which is what the texel stores.
            float expected[3] = {Dot(n, frame), Dot(n, frame + 3), Dot(n, frame + 6)};
            Decode(normals.At(x, y), cast);
            angles.push_back(AngleDegrees(expected, cast));
        }
    angle_summary summary = Summarise(angles);
    EXPECT_LT(summary.Mean, 1.0f);
    EXPECT_LT(summary.P95, 2.5f);

    // The second cast goes to the same path, which overwrite allows. The normals have already been
    // read into memory.
    p.outputFormat = CastOutputBumpMap;
    CastAttributes(&scene.Tool, scene.Low, scene.High, &p, nullptr);
    read_image bump = ReadWithImageMagick(path);
    ASSERT_EQ(side, bump.Width);
    std::vector<double> h, g;
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x)
        {
            h.push_back(Height((float(x) + 0.5f) / float(side), (float(y) + 0.5f) / float(side)));
            g.push_back(bump.At(x, y)[0]);
        }
    double mh = std::accumulate(h.begin(), h.end(), 0.0) / double(h.size());
    double mg = std::accumulate(g.begin(), g.end(), 0.0) / double(g.size());
    double shg = 0, shh = 0, sgg = 0;
    for (size_t i = 0; i < h.size(); ++i)
    {
        shg += (h[i] - mh) * (g[i] - mg);
        shh += (h[i] - mh) * (h[i] - mh);
        sgg += (g[i] - mg) * (g[i] - mg);
    }
    // The correlation ignores the scale and offset between heights and grey values, so the test
    // needs no knowledge of how the bump map maps its range. An image of one single grey would
    // make the quotient NaN, and the comparison would fail.
    EXPECT_GT(shg / std::sqrt(shh * sgg), 0.99);
}

void SmoothColour(float u, float v, float* rgb)
{
    // The channels stay between 0.1 and 0.9, or 0.2 and 0.8 for blue, so no byte is clipped and
    // the error measured later comes from the cast.
    rgb[0] = 0.5f + 0.4f * std::sin(2.0f * kPi * u);
    rgb[1] = 0.5f + 0.4f * std::cos(2.0f * kPi * v);
    rgb[2] = 0.5f + 0.3f * std::sin(2.0f * kPi * (u + v));
}

fake_image ProceduralImage(int32_t side)
{
    fake_image image;
    image.Width = image.Height = side;
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x)
        {
            float rgb[3];
            // Sampled at the texel's centre, as the comparison in the test does. Adding 0.5 before
            // the cast rounds to the nearest byte.
            SmoothColour((float(x) + 0.5f) / float(side), (float(y) + 0.5f) / float(side), rgb);
            for (float c : rgb)
                image.Pixels.push_back(uint8_t(c * 255.0f + 0.5f));
            image.Pixels.push_back(255);
        }
    return image;
}

TEST(CastAccuracy, ColourMovesToAnotherLayout)
{
    FakeCastScene scene;
    // The low quad's layout is the high one's transposed and shrunk.
    fake_mesh quad = Grid("Quad", 1, Flat(0.0f), Up);
    for (fake_face& face : quad.Faces)
        for (auto& uv : face.UV)
        {
            // Both are copied first, since the first assignment overwrites the u that the second
            // one needs. The corner (1, 0) moves to (0.05, 0.95).
            float u = uv[0], v = uv[1];
            uv[0] = 0.05f + 0.9f * v;
            uv[1] = 0.05f + 0.9f * u;
        }
    material_record* lowMaterial = scene.AddMaterial("Painted");
    scene.SetSlot(lowMaterial, "Diffuse", scene.AddTextureMap("PaintedDiffuse", "painted.tga"));
    scene.AddMesh(scene.Low, std::move(quad), {lowMaterial});
    material_record* highMaterial = scene.AddMaterial("Source");
    scene.SetSlot(highMaterial, "Diffuse",
                  scene.AddTextureMap("SourceDiffuse", "source.tga", ProceduralImage(512)));
    scene.AddMesh(scene.High, Grid("Plane", 61, Flat(0.01f), Up), {highMaterial});
    const int32_t side = 256;
    std::string path = TempPath("tarvo_cast_colour.bmp");
    cast_parameters p = SingleFile(path, CastOutputTangentSpaceNormalMap, side);
    CastAttributes(&scene.Tool, scene.Low, scene.High, &p, nullptr);
    read_image image = ReadWithImageMagick(path);
    ASSERT_EQ(side, image.Width);
    double squares = 0;
    int32_t count = 0;
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x)
        {
            float u = (float(x) + 0.5f) / float(side), v = (float(y) + 0.5f) / float(side);
            // Undoes the layout change to find the point on the high plane: the texel at u = 0.5,
            // v = 0.95 looks at x = 1, y = 0.5. The margin is one and a half texels in the plane's
            // units, about 0.0065, and keeps the border of the chart out of the measure.
            float hx = (v - 0.05f) / 0.9f, hy = (u - 0.05f) / 0.9f, margin = 1.5f / (0.9f * float(side));
            if (hx < margin || hy < margin || hx > 1.0f - margin || hy > 1.0f - margin)
                continue;
            float rgb[3];
            SmoothColour(hx, hy, rgb);
            for (int32_t i = 0; i < 3; ++i)
            {
                double d = double(image.At(x, y)[i]) - double(rgb[i]) * 255.0;
                squares += d * d;
            }
            count += 3;
        }
    // The peak signal-to-noise ratio over the three channels. The limit of 35 dB allows a root
    // mean square error of about 4.5 levels out of 255.
    double psnr = 10.0 * std::log10(255.0 * 255.0 / (squares / count));
    EXPECT_GT(psnr, 35.0);
    EXPECT_EQ(0, scene.Tool.OpenImages);
}

// The high plane's bump image rises along u: every normal turns against it by the gradient in
// the plane's own tangent frame, which is built only because that image is there.
TEST(CastAccuracy, AHighResBumpImageTurnsTheNormalsByItsGradient)
{
    FakeCastScene scene;
    scene.AddMesh(scene.Low, Grid("Quad", 1, Flat(0.0f), Up), {NormalOutputMaterial(&scene, "Flat")});
    // Red grows by 2 a texel, from 0 to 126, and the four rows are alike, so the gradient is the
    // same along u and zero along v.
    fake_image ramp;
    ramp.Width = 64;
    ramp.Height = 4;
    for (int32_t y = 0; y < ramp.Height; ++y)
        for (int32_t x = 0; x < ramp.Width; ++x)
            ramp.Pixels.insert(ramp.Pixels.end(), {uint8_t(2 * x), 0, 0, 255});
    material_record* highMaterial = scene.AddMaterial("Ramp");
    scene.SetSlot(highMaterial, "Bump", scene.AddTextureMap("RampBump", "ramp.tga", std::move(ramp)));
    scene.AddMesh(scene.High, Grid("Plane", 8, Flat(0.01f), Up), {highMaterial});
    const int32_t side = 32;
    std::string path = TempPath("tarvo_cast_ramp.tga");
    cast_parameters p = SingleFile(path, CastOutputObjectSpaceNormalMap, side);
    p.bumpHeight = 20.0f;
    CastAttributes(&scene.Tool, scene.Low, scene.High, &p, nullptr);
    read_image image = ReadWithImageMagick(path);
    ASSERT_EQ(side, image.Width);
    // The plane's built frame is tangent (-1, 0, 0), binormal (0, -1, 0): the normal gains
    // height x gradient along +x, the gradient 2 / 255 a texel.
    float slope = p.bumpHeight * 2.0f / 255.0f, length = std::sqrt(slope * slope + 1.0f);
    // The slope is 20 x 2 / 255, about 0.157, which turns the normal by almost 9 degrees. A cast
    // that ignored the bump image would give (0, 0, 1) and miss the limit of 1 degree by far.
    float expected[3] = {slope / length, 0.0f, 1.0f / length};
    for (int32_t y = 2; y < side - 2; ++y)
        for (int32_t x = 2; x < side - 2; ++x)
        {
            float cast[3];
            Decode(image.At(x, y), cast);
            EXPECT_LT(AngleDegrees(expected, cast), 1.0f) << x << " " << y;
        }
    std::remove(path.c_str());
}
#endif

// ---- Cases of a run ----

// A quad onto a slightly raised one, the low material with the given slots.
struct QuadScene
{
    FakeCastScene Scene;
    material_record* LowMaterial;
    material_record* HighMaterial;
    // The high quad lies 0.02 above the low one and covers the same square, so with default rays
    // the texels find a hit. Slots are added by the test before it calls Cast.
    QuadScene()
    {
        LowMaterial = Scene.AddMaterial("Low");
        HighMaterial = Scene.AddMaterial("High");
        Scene.AddMesh(Scene.Low, Grid("LowQuad", 1, Flat(0.0f), Up), {LowMaterial});
        Scene.AddMesh(Scene.High, Grid("HighQuad", 2, Flat(0.02f), Up), {HighMaterial});
    }
    void Cast(const cast_parameters& p, progress_window* progress)
    {
        CastAttributes(&Scene.Tool, Scene.Low, Scene.High, &p, progress);
    }
};

cast_parameters Small()
{
    cast_parameters p;
    InitCastParameters(&p);
    p.uPixels = p.vPixels = 8;
    // Lets repeated runs replace their files. A test about the overwrite question or about output
    // names sets this back to 0.
    p.overwrite = 1;
    return p;
}

TEST(CastRun, JitterGoesOnFromCastToCast)
{
    // The jitter state is shared by the whole process. It is put back at the end so that this test
    // does not change the samples of later casts.
    uint32_t saved = GetCastJitterState();
    SetCastJitterState(CastJitterInitialState);
    // Six values in a row from the initial state pin the sequence itself: the state must move on
    // with each call, and a changed generator would show here.
    const int32_t first[] = {6671, 14202, 28582, 24586, 9618, 11409};
    for (int32_t value : first)
        EXPECT_EQ(value, NextCastJitter());
    SetCastJitterState(saved);
}

TEST(CastRun, NoMaterialWarnsAndWritesNothing)
{
    FakeCastScene scene;
    scene.AddMesh(scene.Low, Grid("Bare", 1, Flat(0.0f), Up), {});
    scene.AddMesh(scene.High, Grid("High", 1, Flat(0.1f), Up), {});
    cast_parameters p = Small();
    progress_window progress;
    CastAttributes(&scene.Tool, scene.Low, scene.High, &p, &progress);
    EXPECT_TRUE(progress.HasLine("Warning: Low-res mesh \"Bare\" has no material assigned"));
    EXPECT_EQ("Casting complete", progress.Statuses.back());
    // The mesh without a material still counts as progress, and the run ends with its usual
    // status.
    EXPECT_EQ(1, progress.Current);
}

TEST(CastRun, OutputNamesComeFromTheSourceFile)
{
    struct NameCase
    {
        const char* Source;
        const char* Output;
    };
    // Forward slashes become backslashes, and characters such as &, ?, < and > become underscores.
    // The extension goes at the last dot of the file part: rock.diffuse keeps its first dot, and
    // the dot in the directory my.maps is left alone. Then _TarvoCast.tga is appended.
    const NameCase cases[] = {
        {"C:/maps/rock.diffuse.tga", "C:\\maps\\rock.diffuse_TarvoCast.tga"},
        {"a&b?.png", "a_b__TarvoCast.tga"},
        {"<unknown>", "_unknown__TarvoCast.tga"},
        {"C:/my.maps/rock", "C:\\my.maps\\rock_TarvoCast.tga"},
    };
    for (const NameCase& c : cases)
    {
        QuadScene quad;
        quad.Scene.SetSlot(quad.LowMaterial, "Diffuse", quad.Scene.AddTextureMap("Rock", c.Source));
        cast_parameters p = Small();
        p.overwrite = 0;
        g_fakeUser = {};
        progress_window progress;
        // The name is judged before the file is written: the user refuses to overwrite an
        // existing one, and a missing one would be written, so cancel before writing.
        progress.CancelAtPoll = 1000000;
        extraction_engine extraction(&quad.Scene, &progress);
        cast_engine& engine = extraction.Engine;
        // Replaces the whole block that the constructor filled in, so this must come before the
        // extraction reads it.
        engine.Parameters = p;
        ExtractLowResMeshes(&engine, quad.Scene.Low);
        ASSERT_EQ(1, engine.LowCount) << c.Source;
        const cast_material_outputs& outputs = LowMaterials(&engine.Low[0])[0];
        ASSERT_EQ(1, outputs.ChannelOutputCount) << c.Source;
        EXPECT_STREQ(c.Output, outputs.ChannelOutputs[0].FileName) << c.Source;
        EXPECT_TRUE(progress.HasLine(std::string("Texture \"Rock\" set to cast to \"") + c.Output + "\""));
    }
}

TEST(CastRun, ANameThatDoesNotFitIsSkipped)
{
    QuadScene quad;
    std::string longName(600, 'a');
    quad.Scene.SetSlot(quad.LowMaterial, "Diffuse", quad.Scene.AddTextureMap("Long", longName + ".tga"));
    // The output name replaces the 4 characters of .tga by 14 of suffix and extension, so it would
    // have 514 characters. This one is also expected to be refused, with the same message as the
    // longer one.
    std::string fitting(500, 'b');
    quad.Scene.SetSlot(quad.LowMaterial, "Specular",
                       quad.Scene.AddTextureMap("AlmostLong", fitting + ".tga"));
    LogCapture log;
    progress_window progress;
    cast_parameters p = Small();
    p.debug = "/nonexistent";
    quad.Cast(p, &progress);
    EXPECT_TRUE(Logged(log, "Output file name for texture \"Long\" is too long - skipping"));
    EXPECT_TRUE(Logged(log, "Output file name for texture \"AlmostLong\" is too long - skipping"));
    // Both slots were skipped, so the material has no output left and is passed over as a whole.
    EXPECT_TRUE(progress.HasLine("Material \"Low\" has no castable textures - skipping"));
}

TEST(CastRun, TheSeventeenthSlotIsNotCast)
{
    QuadScene quad;
    // The names count from 0, so Slot16 is the seventeenth. The first 16 are kept, and the two
    // after them each log a message.
    for (int32_t i = 0; i < 18; ++i)
        quad.Scene.SetSlot(quad.LowMaterial, "Slot" + std::to_string(i),
                           quad.Scene.AddTextureMap("Map" + std::to_string(i), "m.tga"));
    LogCapture log;
    extraction_engine extraction(&quad.Scene);
    cast_engine& engine = extraction.Engine;
    ExtractLowResMeshes(&engine, quad.Scene.Low);
    EXPECT_EQ(16, LowMaterials(&engine.Low[0])[0].ChannelOutputCount);
    EXPECT_TRUE(Logged(log, "Out of texture slots for castable texture channel \"Slot16\""));
    EXPECT_TRUE(Logged(log, "Out of texture slots for castable texture channel \"Slot17\""));

    // Forced channels of one repeated name stop at the room of a material too.
    std::vector<const char*> names(20, "Diffuse");
    extraction_engine forcedExtraction(&quad.Scene);
    cast_engine& forced = forcedExtraction.Engine;
    forced.Parameters.forceChannels = 1;
    forced.Parameters.channelCount = int32_t(names.size());
    forced.Parameters.channel = names.data();
    forced.Parameters.writeToFile = "forced.tga";
    ExtractLowResMeshes(&forced, quad.Scene.Low);
    EXPECT_EQ(16, LowMaterials(&forced.Low[0])[0].ChannelOutputCount);
    EXPECT_EQ(1, forced.Slots.Count);
}

// The low-resolution coordinates after extraction, and the warnings they raised.
std::vector<float> FixedCoordinates(const std::vector<float>& us, bool wrap)
{
    FakeCastScene scene;
    fake_mesh mesh = Grid("Strip", 1, Flat(0.0f), Up);
    // A single triangle is left, and its three U values are replaced by those given, so the list
    // needs at least three entries. V stays as the grid made it.
    mesh.Faces.resize(1);
    for (int32_t c = 0; c < 3; ++c)
        mesh.Faces[0].UV[c][0] = us[size_t(c)];
    scene.AddMesh(scene.Low, std::move(mesh), {scene.AddMaterial("M")});
    extraction_engine extraction(&scene);
    cast_engine& engine = extraction.Engine;
    engine.Parameters.wrapToTexture = wrap;
    ExtractLowResMeshes(&engine, scene.Low);
    std::vector<float> fixed;
    const cast_mesh& cast = engine.Low[0].Mesh;
    // Read through the index list, so the result follows the order of the corners and not that in
    // which the vertices were built.
    for (int32_t t = 0; t < 3; ++t)
        fixed.push_back(cast.Vertices[size_t(cast.Indices[t]) * CastVertexFloats + CastVertexUV]);
    return fixed;
}

TEST(CastRun, LowResCoordinatesAreClampedOrWrapped)
{
    LogCapture log;
    EXPECT_EQ((std::vector<float>{0.0f, 1.0f, 0.5f}), FixedCoordinates({-0.25f, 1.5f, 0.5f}, false));
    auto logged = [&](const char* text) { return Logged(log, text); };
    EXPECT_TRUE(logged("has invalid U coordinate coordinate (-0.250000) - clamped to 0"));
    EXPECT_TRUE(logged("has invalid U coordinate coordinate (1.500000) - clamped to 1"));
    // Wrapping keeps the fraction above the next lower whole number: 1.25 gives 0.25, -0.25 gives
    // 0.75, and exactly 1 gives 0.
    std::vector<float> wrapped = FixedCoordinates({1.25f, 1.0f, -0.25f}, true);
    EXPECT_FLOAT_EQ(0.25f, wrapped[0]);
    EXPECT_FLOAT_EQ(0.0f, wrapped[1]);
    EXPECT_FLOAT_EQ(0.75f, wrapped[2]);
    // Cleared so that the count of three below belongs to the odd values alone, one message for
    // each.
    log.Clear();
    std::vector<float> odd = FixedCoordinates({NAN, INFINITY, -INFINITY}, true);
    EXPECT_EQ((std::vector<float>{0.0f, 0.0f, 0.0f}), odd);
    EXPECT_EQ(3u, log.Messages().size());
    // Clamping sends an infinite coordinate to 0 as well, unlike 1.5, which goes to 1. NaN and the
    // infinities are handled apart from ordinary values that are out of range.
    odd = FixedCoordinates({NAN, INFINITY, -INFINITY}, false);
    EXPECT_EQ((std::vector<float>{0.0f, 0.0f, 0.0f}), odd);
}

TEST(CastRun, MirroringKeepsThePositiveSide)
{
    struct MirrorCase
    {
        float X[3];
        uint8_t Kept;
    };
    // The expected results follow the sign of the mean x. The first triangle has two corners on
    // the positive side, yet its mean is -0.1 and it is dropped. The second has a mean of about
    // 0.17 and is kept, though one corner is negative.
    const MirrorCase cases[] = {{{-1.0f, 0.5f, 0.2f}, 0}, {{1.0f, -0.5f, 0.0f}, 1}};
    for (const MirrorCase& c : cases)
    {
        FakeCastScene scene;
        fake_mesh mesh;
        mesh.Name = "Tri";
        int32_t v[3];
        float normals[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1}, uvs[6] = {0, 0, 1, 0, 0, 1};
        for (int32_t i = 0; i < 3; ++i)
            v[i] = mesh.AddVertex(c.X[i], float(i), 0.0f);
        mesh.AddFace(v, normals, uvs);
        scene.AddMesh(scene.Low, std::move(mesh), {scene.AddMaterial("M")});
        extraction_engine extraction(&scene);
        cast_engine& engine = extraction.Engine;
        // Switched on directly, so the plane is the default one from InitCastParameters.
        engine.Parameters.mirrorOn = 1;
        ExtractLowResMeshes(&engine, scene.Low);
        ExtractHighResMeshes(&engine, scene.High);
        // The bounds start inside out, so that the first point added replaces both ends.
        float minimum[3] = {1e30f, 1e30f, 1e30f}, maximum[3] = {-1e30f, -1e30f, -1e30f};
        MarkCastTriangles(&engine, minimum, maximum);
        EXPECT_EQ(c.Kept, engine.Low[0].Mesh.Kept[0]);
    }
}

// A cast whose every ray misses (each hit lies below the floor), into one file.
std::string CastOnlyMisses(const std::string& extension, bool useRayNormal)
{
    QuadScene quad;
    quad.Scene.SetSlot(quad.LowMaterial, "Bump", quad.Scene.AddTextureMap("B", "b.tga"));
    std::string path = TempPath("tarvo_cast_miss." + extension);
    cast_parameters p = Small();
    p.writeToFile = path.c_str();
    // Without this, a ray that missed could be tried again with the fallback settings and still
    // find the plane.
    p.allowFallback = 0;
    // The high quad is just 0.02 away, well below a floor of 1, so its hits are refused.
    p.primary.floorDistance = 1.0f;
    p.useRayNormalForMisses = useRayNormal;
    p.fillUncastPixels = useRayNormal;
    quad.Cast(p, nullptr);
    // The caller gets the path of the written file and has to remove it.
    return path;
}

TEST(CastRun, EveryExtensionWritesItsKindAndMissesEncodeStraightUpOrStayUncast)
{
    const char* kinds[][2] = {{"tga", "\0\0\2"}, {"bmp", "BM"}, {"dds", "DDS"}, {"tif", "II*"}};
    for (const auto& kind : kinds)
        for (bool useRayNormal : {true, false})
        {
            std::string path = CastOnlyMisses(kind[0], useRayNormal);
            std::ifstream file(path, std::ios::binary);
            char head[3] = {};
            file.read(head, 3);
            // The first signature begins with a zero byte, so strlen would give 0 and the
            // comparison would pass on no bytes at all. It is therefore compared over its three
            // bytes, the others over their own length.
            size_t length = kind[1][0] ? std::strlen(kind[1]) : 3;
            EXPECT_EQ(0, std::memcmp(head, kind[1], length)) << kind[0];
#ifndef _WIN32
            read_image image = ReadWithImageMagick(path);
            ASSERT_EQ(8, image.Width) << kind[0];
            // A miss that takes the ray's normal points straight up and is written as 128, 128,
            // 255. With that switched off the texel keeps 128 in all three channels.
            for (int32_t i = 0; i < 3; ++i)
                EXPECT_EQ(i == 2 && useRayNormal ? 255 : 128, image.At(3, 3)[i]) << kind[0];
#endif
            // Closed before removal, since Windows does not delete a file that is open.
            file.close();
            std::remove(path.c_str());
        }
}

#ifndef _WIN32
// Half the low quad under a uniformly coloured triangle, four jittered samples a texel: the
// texels along its edge mix hits with misses, and a miss has no colour to give.
TEST(CastRun, MissesGiveTheirNormalButNoColour)
{
    FakeCastScene scene;
    material_record* low = scene.AddMaterial("Low");
    material_record* high = scene.AddMaterial("High");
    scene.SetSlot(low, "Diffuse", scene.AddTextureMap("LowDiffuse", "low.tga"));
    // With one colour throughout, any blend of hits gives that colour again, and a deviation can
    // only come from the misses.
    fake_image uniform;
    uniform.Width = uniform.Height = 2;
    for (int32_t i = 0; i < 4; ++i)
        uniform.Pixels.insert(uniform.Pixels.end(), {200, 100, 50, 255});
    scene.SetSlot(high, "Diffuse", scene.AddTextureMap("HighDiffuse", "high.tga", std::move(uniform)));
    scene.AddMesh(scene.Low, Grid("LowQuad", 1, Flat(0.0f), Up), {low});
    // Across the low quad's own diagonal, so that pieces of texels fall on both sides.
    fake_mesh half;
    half.Name = "HalfQuad";
    int32_t v[3];
    float normals[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1}, uvs[6] = {0, 0, 1, 0, 0, 1};
    for (int32_t i = 0; i < 3; ++i)
        v[i] = half.AddVertex(uvs[2 * i], uvs[2 * i + 1], 0.02f);
    half.AddFace(v, normals, uvs);
    scene.AddMesh(scene.High, std::move(half), {high});
    std::string path = TempPath("tarvo_cast_half.bmp");
    cast_parameters p = Small();
    p.writeToFile = path.c_str();
    p.supersampling = 4;
    // Filling would colour the texels without a hit and hide the difference between them and the
    // mixed ones.
    p.fillUncastPixels = 0;
    ASSERT_TRUE(p.useRayNormalForMisses);
    CastAttributes(&scene.Tool, scene.Low, scene.High, &p, nullptr);
    read_image image = ReadWithImageMagick(path);
    ASSERT_EQ(8, image.Width);
    int32_t coloured = 0;
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
        {
            const uint8_t* pixel = image.At(x, y);
            if (pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0)
                continue; // misses alone
            ++coloured;
            // If a miss counted as black, a texel with one miss in four samples would have a red
            // of about 150. Staying within 1 of 200 shows that the misses are left out of the
            // average.
            EXPECT_NEAR(200, pixel[0], 1) << x << " " << y;
            EXPECT_NEAR(100, pixel[1], 1) << x << " " << y;
            EXPECT_NEAR(50, pixel[2], 1) << x << " " << y;
        }
    EXPECT_GT(coloured, 28); // the 28 texels wholly under the triangle, and mixed ones
    EXPECT_EQ(0, scene.Tool.OpenImages);
    std::remove(path.c_str());
}

// The colour a row of the high plane's image gives: the rows differ, so a texel's colour
// tells which rows it came from.
void RowColour(int32_t row, uint8_t* rgb)
{
    // For rows 0 to 31 red runs from 40 to 195, green from 220 down to 96 and blue from 60 to 153,
    // so no byte overflows. Neighbouring rows differ by 5, 4 and 3, more than the tolerance of 1
    // used when colours are compared.
    rgb[0] = uint8_t(40 + 5 * row);
    rgb[1] = uint8_t(220 - 4 * row);
    rgb[2] = uint8_t(60 + 3 * row);
}

// What a hole-filled texel of an 8-bit image holds: the cast texels are kept (weight 1, their
// colour), the others gather from them as the fill does.
template <class CastFunction>
read_image FilledLikeHoles(const read_image& image, CastFunction isCast)
{
    // Builds the expected image from the cast texels of the image under test, so the comparison
    // concerns the filling and not the cast colours themselves.
    std::unique_ptr<float_texture, decltype(&FreeFloatTexture)> texture(
        FloatTextureCreate(image.Width, image.Height, 3), FreeFloatTexture);
    for (int32_t y = 0; y < image.Height; ++y)
        for (int32_t x = 0; x < image.Width; ++x)
        {
            if (!isCast(x, y))
                continue;
            float* texel = FloatTextureTexel(texture.get(), x, y);
            for (int32_t i = 0; i < 3; ++i)
                texel[i] = float(image.At(x, y)[i]) / 255.0f;
            *FloatTextureWeight(texture.get(), texel) = 1.0f;
        }
    // A reference fill that the tests carry, applied to the same input.
    hole_fill_reference::FillHoles(texture.get());
    // The copy provides the size and a pixel buffer, into which the filled colours are then
    // written.
    read_image filled = image;
    FloatTextureToColour(texture.get(), filled.Pixels.data(), 0);
    return filled;
}

// The high plane, its normals leaning, stops short of the low quad, whose texture space ends
// before the texture's does: rays from the right part of the low quad miss.
struct MissBandScene
{
    // The low quad ends at 0.8 x 32 = 25.6 texels, so it touches columns 0 to 25, which makes 26.
    // These numbers and the widths in the constructor must be changed together.
    static constexpr int32_t Side = 32, HitColumns = 17, LowColumns = 26;
    FakeCastScene Scene;
    material_record* Low;

    // With the normal output, each output is written to a file of its own, named by an
    // attribute of the low textures; without it, the colours go into one file.
    explicit MissBandScene(bool normalOutput)
    {
        // The plane's width is 17.5 / 32 / 0.8, about 0.684. In the texture its edge falls at 17.5
        // texels, the middle of column 17, so columns 0 to 16 are covered wholly and column 17
        // holds hits and misses.
        const float lowWidth = 0.8f, highWidth = (float(HitColumns) + 0.5f) / float(Side) / lowWidth;
        Low = Scene.AddMaterial("Low");
        if (normalOutput)
            Scene.SetSlot(Low, "Bump", CastTo(Scene.AddTextureMap("LowBump", "bump.tga"), NormalsPath()));
        Scene.SetSlot(Low, "Diffuse", CastTo(Scene.AddTextureMap("LowDiffuse", "low.tga"), ColoursPath()));
        fake_image rows;
        // One texel wide and as high as the output, so a colour depends on the row alone and a hit
        // can be judged without its exact column.
        rows.Width = 1;
        rows.Height = Side;
        for (int32_t y = 0; y < Side; ++y)
        {
            uint8_t rgb[3];
            RowColour(y, rgb);
            rows.Pixels.insert(rows.Pixels.end(), {rgb[0], rgb[1], rgb[2], 255});
        }
        material_record* high = Scene.AddMaterial("High");
        Scene.SetSlot(high, "Diffuse", Scene.AddTextureMap("HighDiffuse", "high.tga", std::move(rows)));
        fake_mesh quad = Grid("LowQuad", 1, Flat(0.0f), Up);
        for (fake_face& face : quad.Faces)
            for (auto& uv : face.UV)
                uv[0] *= lowWidth;
        Scene.AddMesh(Scene.Low, std::move(quad), {Low});
        // A unit vector that leans along x. A hit can then be told from a miss, whose ray normal
        // points straight up.
        fake_mesh plane = Grid("Plane", 8, Flat(0.02f), [](float, float, float* n) {
            n[0] = 0.6f;
            n[1] = 0.0f;
            n[2] = 0.8f;
        });
        // The step of 3 touches the x of each position and leaves y and z.
        for (size_t i = 0; i < plane.Positions.size(); i += 3)
            plane.Positions[i] *= highWidth;
        Scene.AddMesh(Scene.High, std::move(plane), {high});
    }
    material_record* CastTo(material_record* map, const std::string& path)
    {
        Scene.Tool.Materials[map].Attributes["castTo"] = path;
        // The map is returned so that the call fits inside SetSlot.
        return map;
    }
    static std::string NormalsPath() { return TempPath("tarvo_cast_band_normals.tga"); }
    static std::string ColoursPath() { return TempPath("tarvo_cast_band_colours.tga"); }
    void Cast(bool singleFile)
    {
        std::string single = TempPath("tarvo_cast_band_single.tga");
        cast_parameters p = SingleFile(single, CastOutputTangentSpaceNormalMap, Side);
        // Without a single file the outputs go to the paths stored in the attribute named by
        // attrib.
        if (!singleFile)
            p.writeToFile = nullptr;
        p.attrib = "castTo";
        p.supersampling = 4;
        EXPECT_TRUE(p.useRayNormalForMisses && p.fillUncastPixels);
        CastAttributes(&Scene.Tool, Scene.Low, Scene.High, &p, nullptr);
        EXPECT_EQ(0, Scene.Tool.OpenImages);
        // The colours of the single-file cast are moved to the path used by the other mode, so
        // that the test reads both from one place.
        if (singleFile)
            std::rename(single.c_str(), ColoursPath().c_str());
    }
    static read_image Take(const std::string& path)
    {
        read_image image = ReadWithImageMagick(path);
        // Removed at once, so that the next cast cannot pass on a file left by the one before.
        std::remove(path.c_str());
        return image;
    }
};

// Texels that misses alone reached take the ray's normal, but for colour they are holes like
// the texels no triangle covers, filled from the hits around them; so in a cast of normals
// and colours together and in a cast of colours into one file.
TEST(CastRun, TexelsOnlyMissesReachFillTheirColourButKeepTheRayNormal)
{
    const int32_t side = MissBandScene::Side, hitColumns = MissBandScene::HitColumns;
    // The second cast starts from the same jitter state and so takes the same samples. That is
    // needed because the hits found in the normals of the first cast are used to judge the colours
    // of both.
    uint32_t jitter = GetCastJitterState();
    MissBandScene both(true);
    both.Cast(false);
    read_image normals = MissBandScene::Take(MissBandScene::NormalsPath());
    read_image colours[2] = {MissBandScene::Take(MissBandScene::ColoursPath())};
    SetCastJitterState(jitter);
    MissBandScene single(false);
    single.Cast(true);
    colours[1] = MissBandScene::Take(MissBandScene::ColoursPath());
    ASSERT_EQ(side, normals.Width);

    // Columns up to hitColumns - 1 lie wholly over the plane; the next one is under its edge,
    // and its texels that a hit reached lean. The columns after it up to the low quad's edge
    // only miss, and the rest of the texture is uncast.
    auto straightUp = [&](int32_t x, int32_t y) {
        const uint8_t* n = normals.At(x, y);
        return n[0] == 128 && n[1] == 128 && n[2] == 255;
    };
    for (int32_t y = 0; y < side; ++y)
    {
        // Column 0 must lean. This shows that hits and misses really look different in the normals
        // before the rest relies on it.
        EXPECT_FALSE(straightUp(0, y)) << y;
        for (int32_t x = hitColumns + 1; x < MissBandScene::LowColumns; ++x)
            EXPECT_TRUE(straightUp(x, y)) << x << " " << y;
    }
    // In the column under the plane's edge, a lean shows that at least one sample hit. The columns
    // before it need no such look.
    auto hit = [&](int32_t x, int32_t y) { return x < hitColumns || (x == hitColumns && !straightUp(x, y)); };
    std::vector<std::array<uint8_t, 3>> sourceRows(side);
    for (int32_t y = 0; y < side; ++y)
        RowColour(y, sourceRows[size_t(y)].data());
    auto near = [](const uint8_t* a, const uint8_t* b) {
        return std::abs(a[0] - b[0]) <= 1 && std::abs(a[1] - b[1]) <= 1 && std::abs(a[2] - b[2]) <= 1;
    };
    for (const read_image& image : colours)
    {
        ASSERT_EQ(side, image.Width);
        read_image expected = FilledLikeHoles(image, hit);
        int32_t black = 0, filled = 0;
        for (int32_t y = 0; y < side; ++y)
        {
            // Column 0 is a sure hit and must match some row of the source image. It then stands
            // for its whole row, since the source does not vary along x.
            const uint8_t* row = image.At(0, y);
            EXPECT_TRUE(std::any_of(sourceRows.begin(), sourceRows.end(),
                                    [&](const std::array<uint8_t, 3>& c) { return near(c.data(), row); }))
                << y;
            for (int32_t x = 0; x < side; ++x)
            {
                const uint8_t* got = image.At(x, y);
                if (hit(x, y))
                {
                    EXPECT_TRUE(near(row, got)) << x << " " << y;
                    continue;
                }
                ++filled;
                black += got[0] == 0 && got[1] == 0 && got[2] == 0;
                EXPECT_TRUE(near(expected.At(x, y), got)) << x << " " << y;
            }
        }
        // Columns 18 to 31 hold no hits, so at least 14 x 32 = 448 texels must have been filled. A
        // loop that found no holes would fail here.
        EXPECT_GE(filled, (side - hitColumns - 1) * side);
        // None of the source rows is near black, so a black texel would be a hole that was left
        // open.
        EXPECT_EQ(0, black);
    }
}
#endif

TEST(CastRun, SupersamplingUsesFourJitteredSamplesAPiece)
{
    QuadScene quad;
    quad.Scene.SetSlot(quad.LowMaterial, "Bump", quad.Scene.AddTextureMap("B", "b.tga"));
    std::string path = TempPath("tarvo_cast_super.tga");
    cast_parameters p = Small();
    p.writeToFile = path.c_str();
    p.supersampling = 4;
    uint32_t before = GetCastJitterState();
    SetCastJitterState(before);
    quad.Cast(p, nullptr);
    uint32_t after = GetCastJitterState();
    // Rewinds the state and replays the expected number of draws: 72 pieces x 4 samples x 2 values
    // = 576. Equal end states show that the cast drew just as many.
    SetCastJitterState(before);
    // 64 texels, the 8 on the diagonal in two halves; two values a sample, four samples a piece.
    for (int32_t i = 0; i < (64 + 8) * 4 * 2; ++i)
        NextCastJitter();
    EXPECT_EQ(GetCastJitterState(), after);
    std::remove(path.c_str());
}

TEST(CastRun, ACancelAnywhereGivesBackEveryHandleAndLeavesNoBlock)
{
    // One whole cast in a fresh scene, cancelled at the given poll. It reports how many polls were
    // made and returns the number of images read.
    auto run = [](int32_t cancelAt, int32_t* polls) {
        QuadScene quad;
        fake_image image;
        image.Width = image.Height = 4;
        image.Pixels.assign(64, 200);
        quad.Scene.SetSlot(quad.LowMaterial, "Bump", quad.Scene.AddTextureMap("B", "b.tga"));
        quad.Scene.SetSlot(quad.LowMaterial, "Diffuse", quad.Scene.AddTextureMap("D", "d.tga"));
        // The high material has two bump slots and two diffuse slots that differ in case at most.
        // An uncancelled run is expected to read the image of each, four in all.
        quad.Scene.SetSlot(quad.HighMaterial, "Bump", quad.Scene.AddTextureMap("HB", "hb.tga", image));
        quad.Scene.SetSlot(quad.HighMaterial, "Bump", quad.Scene.AddTextureMap("HB2", "hb2.tga", image));
        quad.Scene.SetSlot(quad.HighMaterial, "Diffuse", quad.Scene.AddTextureMap("HD", "hd.tga", image));
        quad.Scene.SetSlot(quad.HighMaterial, "diffuse", quad.Scene.AddTextureMap("HD2", "hd2.tga", image));
        std::string path = TempPath("tarvo_cast_cancel.tga");
        cast_parameters p = Small();
        p.writeToFile = path.c_str();
        progress_window progress;
        progress.CancelAtPoll = cancelAt;
        // Placed after the scene, the parameters and the progress window exist, so that only
        // blocks the cast itself leaves behind are reported.
        void* mark = PlaceLeakMark();
        quad.Cast(p, &progress);
        EXPECT_TRUE(ReportLeaksSinceMark(mark)) << cancelAt;
        const max_tool_interface& tool = quad.Scene.Tool;
        EXPECT_EQ(0, tool.OpenImages) << cancelAt;
        EXPECT_EQ(0, tool.OpenMeshes + tool.OpenIterators + tool.OpenLists) << cancelAt;
        // A cancelled run ends with the same status as a finished one.
        EXPECT_EQ("Casting complete", progress.Statuses.back());
        *polls = progress.Polls;
        std::remove(path.c_str());
        return tool.ImagesRead;
    };
    int32_t polls = 0;
    // The first run has a cancel point far out of reach, so it goes through to the end and counts
    // the polls for the loop below.
    EXPECT_EQ(4, run(1 << 30, &polls));
    // The end is included, so that the last poll is tried whether polls are counted from 0 or from
    // 1.
    for (int32_t k = 0; k <= polls; ++k)
    {
        int32_t unused = 0;
        run(k, &unused);
    }
}

TEST(CastRun, AWidthBeyondWhatATextureHoldsIsAnError)
{
    QuadScene quad;
    quad.Scene.SetSlot(quad.LowMaterial, "Bump", quad.Scene.AddTextureMap("B", "b.tga"));
    // Negative, zero and too large a width, then a pair whose sides are each within the range of a
    // cast but which together make 1,073,676,289 texels. That size must be turned down as well.
    const int32_t sides[][2] = {{-4, 8}, {0, 8}, {40000, 8}, {32767, 32767}};
    for (const auto& side : sides)
    {
        // Tried with file names taken from the textures and with one given file, since both ways
        // must report the error.
        for (const char* single : {static_cast<const char*>(nullptr), "never.tga"})
        {
            LogCapture log;
            cast_parameters p = Small();
            p.uPixels = side[0];
            p.vPixels = side[1];
            p.writeToFile = single;
            quad.Cast(p, nullptr);
            EXPECT_TRUE(Logged(log, "Unable to allocate casting buffer")) << side[0] << " " << side[1];
            EXPECT_FALSE(FileExists("never.tga"));
        }
    }
}

TEST(CastRun, AnExistingFileIsWrittenOnlyWhenTheUserSaysSo)
{
    std::string path = TempPath("tarvo_cast_existing.tga");
    // The stream is a temporary and closes at the end of the statement, so its 4 bytes are on disk
    // before the cast looks for the file.
    std::ofstream(path) << "keep";
    // The refusal comes first, so the existing file is still there for the second run to ask
    // about.
    for (bool yes : {false, true})
    {
        QuadScene quad;
        quad.Scene.SetSlot(quad.LowMaterial, "Bump", quad.Scene.AddTextureMap("B", "b.tga"));
        cast_parameters p = Small();
        p.overwrite = 0;
        p.writeToFile = path.c_str();
        // Clears the questions of the earlier run, so that the count of one below holds for this
        // run alone.
        g_fakeUser = {};
        g_fakeUser.Yes = yes;
        progress_window progress;
        quad.Cast(p, &progress);
        ASSERT_EQ(1u, g_fakeUser.Questions.size());
        EXPECT_EQ("Are you sure you'd like to overwrite " + path + " with a newly casted version?",
                  g_fakeUser.Questions[0]);
        EXPECT_TRUE(
            progress.HasLine((yes ? "Writing normal map \"" : "Skipping normal map \"") + path + "\""));
    }
    // More than the 4 bytes of the placeholder, so the run with a yes did write its image.
    EXPECT_GT(GetFileSizeByName(path.c_str()), 4u);
    std::remove(path.c_str());
}

} // namespace
