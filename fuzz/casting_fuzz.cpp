// The casting command's options in any order and with any values, then a whole cast of a
// small scene whose positions, normals and texture coordinates come from the input (any float
// bits, not-a-number and infinities included). Sides must stay inside what a cast holds,
// lists inside their room, and a cast must give back every tool handle and leave no block.
//
// The first byte picks how many option pairs follow (three bytes each: key, value, value);
// the rest are floats for the two meshes.

#include "export/tarvo_downcast.h"
#include "export/tarvo_cast_options.h"
#include "rt/base/tarvo_memory.h"
#include "rt/io/tarvo_file_operations.h"

#include "tests/export/cast_fake_scene.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

void Require(bool holds)
{
    if (!holds)
        __builtin_trap();
}

struct byte_reader
{
    const uint8_t* Data;
    size_t Size;
    size_t At = 0;
    uint8_t Byte() { return At < Size ? Data[At++] : 0; }
    float Float()
    {
        uint32_t bits = 0;
        for (int32_t i = 0; i < 4; ++i)
            bits = bits << 8 | Byte();
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
};

const char* const kTexts[] = {"bump", "tangent", "object", "normal", "Diffuse", "Bump", "tga", "dds"};

int32_t CountOptionRows()
{
    int32_t rows = 0;
    while (CastOptionKeys[rows].Text)
        ++rows;
    return rows;
}

void ApplyOptions(byte_reader* in, cast_parameters* p, cast_option_state* state)
{
    static const int32_t rows = CountOptionRows();
    int32_t pairs = in->Byte() % 16;
    for (int32_t i = 0; i < pairs; ++i)
    {
        const script_key& key = CastOptionKeys[in->Byte() % rows];
        uint8_t a = in->Byte(), b = in->Byte();
        cast_option_value value = {int32_t(int8_t(a)) * int32_t(b) * 300, float(int8_t(a)) / 8.0f,
                                   uint8_t(b & 1), kTexts[b % 8]};
        ApplyCastOption(p, state, key.Role, value);
        Require(p->uPixels >= 1 && p->uPixels <= CastSideLimit && p->vPixels >= 1 &&
                p->vPixels <= CastSideLimit);
        Require(p->channelCount <= state->Capacity && p->materialCount <= state->Capacity);
    }
}

// Triangles from the input, each corner a position, a normal and texture coordinates.
fake_mesh MeshFrom(byte_reader* in, const char* name, int32_t triangles, int32_t materials)
{
    fake_mesh mesh;
    mesh.Name = name;
    mesh.Materials = materials;
    for (int32_t t = 0; t < triangles; ++t)
    {
        int32_t vertices[3];
        float normals[9], uvs[6];
        for (int32_t c = 0; c < 3; ++c)
        {
            float x = in->Float(), y = in->Float(), z = in->Float();
            vertices[c] = mesh.AddVertex(x, y, z);
            for (int32_t i = 0; i < 3; ++i)
                normals[3 * c + i] = in->Float();
            uvs[2 * c] = in->Float();
            uvs[2 * c + 1] = in->Float();
        }
        mesh.AddFace(vertices, normals, uvs, in->Byte() % 3);
    }
    return mesh;
}

fake_image SmallImage(byte_reader* in)
{
    fake_image image;
    image.Width = 1 + in->Byte() % 4;
    image.Height = 1 + in->Byte() % 4;
    for (int32_t i = 0; i < 4 * image.Width * image.Height; ++i)
        image.Pixels.push_back(in->Byte());
    return image;
}

void CastScene(byte_reader* in, cast_parameters p)
{
    FakeCastScene scene;
    material_record* low = scene.AddMaterial("Low");
    material_record* high = scene.AddMaterial("High");
    scene.SetSlot(low, "Bump", scene.AddTextureMap("LowBump", "lowbump.tga"));
    scene.SetSlot(low, "Diffuse", scene.AddTextureMap("LowDiffuse", "lowdiffuse.tga"));
    scene.SetSlot(high, "Bump", scene.AddTextureMap("HighBump", "b.tga", SmallImage(in)));
    scene.SetSlot(high, "Diffuse", scene.AddTextureMap("HighDiffuse", "d.tga", SmallImage(in)));
    int32_t lowTriangles = 1 + in->Byte() % 4, highTriangles = 1 + in->Byte() % 8;
    scene.AddMesh(scene.Low, MeshFrom(in, "LowMesh", lowTriangles, 1 + in->Byte() % 2), {low});
    scene.AddMesh(scene.High, MeshFrom(in, "HighMesh", highTriangles, 1 + in->Byte() % 2), {high, low});
    static const std::string path = std::string(GetTempDirectoryPath()) + "tarvo_casting_fuzz.tga";
    p.writeToFile = (in->Byte() & 1) ? path.c_str() : nullptr;
    p.overwrite = 1;
    p.debug = nullptr;
    p.uPixels = 1 + p.uPixels % 16;
    p.vPixels = 1 + p.vPixels % 16;
    p.supersampling = p.supersampling % 5;
    progress_window progress;
    void* mark = PlaceLeakMark();
    CastAttributes(&scene.Tool, scene.Low, scene.High, &p, &progress);
    Require(ReportLeaksSinceMark(mark));
    const max_tool_interface& tool = scene.Tool;
    Require(tool.OpenImages == 0 && tool.OpenMeshes == 0 && tool.OpenIterators == 0 && tool.OpenLists == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    byte_reader in = {data, size};
    cast_parameters p;
    InitCastParameters(&p);
    const char* channels[4] = {};
    const char* materials[4] = {};
    cast_option_state state = {channels, materials, 4, 1.0f};
    ApplyOptions(&in, &p, &state);
    // Derived names would land in the working folder: every output goes to one file or none.
    p.attrib = nullptr;
    p.forceChannels = 0;
    p.materialCount = 0;
    CastScene(&in, p);
    return 0;
}
