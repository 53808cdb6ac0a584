/*
 * Answers the tool interface from plain containers instead of a running host program. A test fills
 * a FakeCastScene, which creates records in two node graphs and files the data for them in
 * max_tool_interface under the record's address. The Tool functions look a record up there and
 * hand out small heap handles that point back at that data, raising a counter on opening and
 * lowering it on closing. Handles refer to the scene's data without copying it, so the scene must
 * outlive them and stay unchanged while they are open. Progress and dialog calls are recorded in
 * progress_window and in the global g_fakeUser, where a test also sets the answers beforehand.
 */
#pragma once
// A scene built in code behind the tool interface, for casting's tests, fuzzer and benchmark:
// meshes with their faces, materials with map slots, texture maps with images, and a
// progress window and user dialogs that record what they are asked and answer as told.
// Every handle the tool hands out is counted, so that a test can see each one given back.
// Include it from one source file of a program: it defines the tool's functions.

#include "export/shared/tarvo_progress.h"
#include "export/shared/tarvo_user_dialogs.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_format.h"
#include "rt/base/tarvo_string_table.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Rows follow each other without padding, four bytes a pixel, so Pixels needs Width * Height * 4
// bytes: 24 for a 3 by 2 image. Nothing here checks that the sizes agree.
struct fake_image
{
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Pixels; // red, green, blue, alpha
};

struct fake_texture
{
    std::string Name;
    std::string FileName = "<unknown>";
    // When false, ToolReadTextureImage gives null. A texture left with its default image still
    // reads, as one of 0 by 0.
    bool Readable = true;
    fake_image Image;
};

struct fake_material
{
    std::string Name;
    texture_record* Texture = nullptr; // set for a texture map
    // A list and not a map: slots keep the order they were added in, and one name may occur twice.
    std::vector<std::pair<std::string, material_record*>> Slots;
    std::map<std::string, std::string> Attributes;
};

// What a mesh's host material is: the records its ids pick.
struct fake_host_material
{
    // Must not be empty when an id is looked up, since the id is taken modulo its size. AddMesh
    // makes a host material only for a list with entries.
    std::vector<material_record*> Subs;
};

// Normals and texture coordinates belong to the corner, so two faces can share a vertex and still
// differ there. Material is the id that picks a record from the mesh's host material.
struct fake_face
{
    int32_t Vertex[3];
    float Normal[3][3];
    float UV[3][4];
    int32_t Material;
};

struct fake_mesh
{
    std::string Name;
    // Three floats a vertex, one vertex after another; the vertex count is the size divided by 3.
    std::vector<float> Positions;
    std::vector<fake_face> Faces;
    int32_t UVChannels = 1;
    // Reported as set here and not derived from the faces or the host material: a test that uses
    // more ids sets it itself.
    int32_t Materials = 1;
    // Points into the HostMaterials of the tool; null means that the mesh has no material.
    fake_host_material* Material = nullptr;
    bool Openable = true;

    int32_t AddVertex(float x, float y, float z)
    {
        Positions.insert(Positions.end(), {x, y, z});
        // The index of the vertex just added: 0 after the first, when three floats are stored.
        // Equal positions are not merged.
        return int32_t(Positions.size() / 3 - 1);
    }
    // Corners with the vertex's own normal and texture coordinates.
    void AddFace(const int32_t* vertices, const float* normals, const float* uvs, int32_t material = 0)
    {
        // Starting from zero leaves the third and fourth texture coordinates at 0, as only two a
        // corner are passed in.
        fake_face face = {};
        face.Material = material;
        for (int32_t c = 0; c < 3; ++c)
        {
            face.Vertex[c] = vertices[c];
            std::memcpy(face.Normal[c], normals + 3 * c, sizeof(face.Normal[c]));
            face.UV[c][0] = uvs[2 * c];
            face.UV[c][1] = uvs[2 * c + 1];
        }
        Faces.push_back(face);
    }
};

// A latitude-longitude sphere of radius 1, outward winding, with normals from the centre;
// every triangle its own chart in a grid of cells (atlas), else the latitude and longitude.
inline fake_mesh Sphere(int32_t rings, int32_t segments, bool atlas,
                        std::vector<std::array<float, 6>>* charts = nullptr)
{
    fake_mesh mesh;
    mesh.Name = atlas ? "LowSphere" : "HighSphere";
    auto point = [&](int32_t ring, int32_t segment, float* p) {
        float theta = 3.14159265358979f * float(ring) / float(rings);
        float phi = 2.0f * 3.14159265358979f * float(segment) / float(segments);
        p[0] = std::sin(theta) * std::cos(phi);
        p[1] = std::sin(theta) * std::sin(phi);
        p[2] = std::cos(theta);
    };
    // The full quad of a ring and segment gives two triangles. At either pole one of them would
    // have two corners on the same point, so the first ring and the last give one each. With 4
    // rings and 8 segments that is 8 + 16 + 16 + 8 = 48 triangles.
    std::vector<std::array<int32_t, 6>> triangles; // (ring, segment) of three corners
    for (int32_t r = 0; r < rings; ++r)
        for (int32_t s = 0; s < segments; ++s)
        {
            if (r > 0)
                triangles.push_back({r, s, r + 1, s, r, s + 1});
            if (r < rings - 1)
                triangles.push_back({r, s + 1, r + 1, s, r + 1, s + 1});
        }
    // The smallest square grid with a cell for every triangle: 48 triangles need 7 by 7 cells.
    int32_t cells = int32_t(std::ceil(std::sqrt(double(triangles.size()))));
    for (size_t t = 0; t < triangles.size(); ++t)
    {
        int32_t vertices[3];
        float normals[9], uvs[6];
        for (int32_t c = 0; c < 3; ++c)
        {
            // On a sphere of radius 1 about the origin the position is also the normal, so one
            // computed point serves for both. Triangles do not share vertices: triangle t owns 3t
            // to 3t + 2.
            point(triangles[t][2 * c], triangles[t][2 * c + 1], normals + 3 * c);
            vertices[c] = mesh.AddVertex(normals[3 * c], normals[3 * c + 1], normals[3 * c + 2]);
            // At the seam the segment is not wrapped to 0, so with 8 segments the last column runs
            // from 7/8 to 1 and not back across the whole texture.
            uvs[2 * c] = float(triangles[t][2 * c + 1]) / float(segments);
            uvs[2 * c + 1] = float(triangles[t][2 * c]) / float(rings);
        }
        if (atlas)
        {
            // The margin of 8 percent on each side keeps neighbouring charts apart. In a grid of
            // 7, triangle 9 falls in column 2, row 1, and its chart starts at about (0.297, 0.154)
            // with sides of 0.12.
            float cell = 1.0f / float(cells), margin = 0.08f * cell;
            float u0 = float(t % size_t(cells)) * cell + margin,
                  v0 = float(t / size_t(cells)) * cell + margin;
            float side = cell - 2.0f * margin;
            // A right triangle over half the cell, its right angle at the first corner.
            float chart[6] = {u0, v0, u0, v0 + side, u0 + side, v0};
            std::memcpy(uvs, chart, sizeof(chart));
            // Charts are pushed in the order of the faces, so charts[t] belongs to face t. Without
            // atlas the vector is left untouched.
            if (charts)
                charts->push_back({chart[0], chart[1], chart[2], chart[3], chart[4], chart[5]});
        }
        mesh.AddFace(vertices, normals, uvs);
    }
    return mesh;
}

struct max_tool_interface
{
    // Lookups use operator[], so a record that was never filed gets a default entry, with an empty
    // name, instead of failing.
    std::map<const mesh_record*, fake_mesh> Meshes;
    std::map<const material_record*, fake_material> Materials;
    std::map<const texture_record*, fake_texture> Textures;
    // A deque because meshes keep pointers to its elements: push_back leaves those in place, where
    // a vector could move them.
    std::deque<fake_host_material> HostMaterials;
    // The four Open counters are back at 0 once all handles have been returned. ImagesRead only
    // rises, so it shows whether an image was read more than once.
    int32_t OpenMeshes = 0;
    int32_t OpenIterators = 0;
    int32_t OpenLists = 0;
    int32_t OpenImages = 0;
    int32_t ImagesRead = 0;
};

// Each handle carries its tool because closing receives the handle without it and still has to
// lower the counter.
struct mesh_handle
{
    max_tool_interface* Tool;
    const fake_mesh* Mesh;
};

// A position in the mesh's face list; it is past the end when Face equals the number of faces.
struct face_iterator
{
    max_tool_interface* Tool;
    const fake_mesh* Mesh;
    size_t Face;
};

struct map_list
{
    max_tool_interface* Tool;
    const fake_material* Material;
};

struct tool_image
{
    max_tool_interface* Tool;
    const fake_image* Image;
};

// The two graphs of a cast and the scene behind them.
class FakeCastScene
{
public:
    FakeCastScene() : Low(CreateToolNodeGraph(nullptr)), High(CreateToolNodeGraph(nullptr)) {}
    ~FakeCastScene()
    {
        // The tool's maps use the records only as keys and do not follow them, so the graphs can
        // go first.
        DeleteToolNodeGraph(Low);
        DeleteToolNodeGraph(High);
    }
    // A copy would hold the same two graphs and delete them a second time.
    FakeCastScene(const FakeCastScene&) = delete;
    FakeCastScene& operator=(const FakeCastScene&) = delete;

    mesh_record* AddMesh(tool_node_graph* graph, fake_mesh mesh, std::vector<material_record*> materials)
    {
        mesh_record* record = NewMeshRecord(graph);
        // Without materials the host material stays null and ToolCountSubMaterials answers 0.
        if (!materials.empty())
        {
            Tool.HostMaterials.push_back({std::move(materials)});
            mesh.Material = &Tool.HostMaterials.back();
        }
        Tool.Meshes[record] = std::move(mesh);
        return record;
    }
    material_record* AddMaterial(const std::string& name)
    {
        // Material and texture records are made in the High graph, even when a mesh of Low uses
        // them.
        material_record* record = NewMaterialRecord(High);
        Tool.Materials[record].Name = name;
        return record;
    }
    // A texture map whose texture comes from fileName, with an image when one is given.
    material_record* AddTextureMap(const std::string& name, const std::string& fileName,
                                   fake_image image = {})
    {
        // A texture map is a material record whose Texture is set, so it can be the target of a
        // slot like any other material. Two records arise, one for the map and one for its
        // texture, both with the same name.
        material_record* map = AddMaterial(name);
        texture_record* texture = NewTextureRecord(High, name.c_str());
        fake_texture& t = Tool.Textures[texture];
        t.Name = name;
        t.FileName = fileName;
        t.Image = std::move(image);
        Tool.Materials[map].Texture = texture;
        return map;
    }
    void SetSlot(material_record* material, const std::string& slot, material_record* target)
    {
        // Appends without looking for the name: setting a slot twice leaves two entries, the older
        // one first.
        Tool.Materials[material].Slots.push_back({slot, target});
    }
    // Meant for records from AddTextureMap. A plain material has a null Texture, which would
    // create and return an entry under the null key.
    fake_texture& TextureOf(material_record* map) { return Tool.Textures[Tool.Materials[map].Texture]; }

    max_tool_interface Tool;
    tool_node_graph* Low;
    tool_node_graph* High;
};

// ---- The tool interface ----

const char* ToolGetMeshName(max_tool_interface* tool, mesh_record* record, StringTable* strings, uint8_t)
{
    return StringTableIntern(strings, tool->Meshes[record].Name.c_str());
}
const char* ToolGetMaterialName(max_tool_interface* tool, material_record* record, StringTable* strings)
{
    return StringTableIntern(strings, tool->Materials[record].Name.c_str());
}
const char* ToolGetTextureName(max_tool_interface* tool, texture_record* record, StringTable* strings)
{
    return StringTableIntern(strings, tool->Textures[record].Name.c_str());
}
const char* ToolGetTextureFileName(max_tool_interface* tool, texture_record* record, StringTable* strings)
{
    return StringTableIntern(strings, tool->Textures[record].FileName.c_str());
}
const char* ToolGetMaterialStringAttribute(max_tool_interface* tool, material_record* record,
                                           const char* name, StringTable* strings)
{
    const auto& attributes = tool->Materials[record].Attributes;
    auto found = attributes.find(name);
    // Null tells a missing attribute from one that is set to an empty text.
    return found == attributes.end() ? nullptr : StringTableIntern(strings, found->second.c_str());
}

void* ToolGetMeshMaterial(max_tool_interface* tool, mesh_record* record)
{
    // Handed out untyped; the two functions below cast it back to fake_host_material.
    return tool->Meshes[record].Material;
}
int32_t ToolCountSubMaterials(void* material)
{
    return material ? int32_t(static_cast<fake_host_material*>(material)->Subs.size()) : 0;
}
material_record* ToolGetMaterialForId(max_tool_interface*, void* material, int32_t id)
{
    const auto& subs = static_cast<fake_host_material*>(material)->Subs;
    // Ids beyond the list wrap round: with 3 records id 4 picks record 1. The material must not be
    // null here, unlike in ToolCountSubMaterials.
    return subs[size_t(id) % subs.size()];
}

mesh_handle* ToolOpenMesh(max_tool_interface* tool, mesh_record* record)
{
    const fake_mesh& mesh = tool->Meshes[record];
    // Refused before the counter rises, so a failed opening leaves nothing to close.
    if (!mesh.Openable)
        return nullptr;
    ++tool->OpenMeshes;
    return new mesh_handle{tool, &mesh};
}
void ToolCloseMesh(mesh_handle* handle)
{
    // Null is accepted, so a caller may close whatever ToolOpenMesh gave it.
    if (!handle)
        return;
    --handle->Tool->OpenMeshes;
    delete handle;
}
int32_t ToolCountMeshVertices(const mesh_handle* handle)
{
    return int32_t(handle->Mesh->Positions.size() / 3);
}
int32_t ToolCountMeshFaces(const mesh_handle* handle) { return int32_t(handle->Mesh->Faces.size()); }
int32_t ToolCountMeshMaterials(const mesh_handle* handle) { return handle->Mesh->Materials; }
int32_t ToolCountUVChannels(const mesh_handle* handle) { return handle->Mesh->UVChannels; }
void ToolGetVertexPosition(const mesh_handle* handle, int32_t vertex, float* position)
{
    std::memcpy(position, &handle->Mesh->Positions[3 * size_t(vertex)], 3 * sizeof(float));
}

face_iterator* ToolOpenFaceIterator(mesh_handle* handle)
{
    ++handle->Tool->OpenIterators;
    // Takes the mesh and not the handle, so the iterator is counted and closed on its own.
    return new face_iterator{handle->Tool, handle->Mesh, 0};
}
bool ToolFaceIteratorValid(const face_iterator* iterator)
{
    // The getters below index the face list without a check, so this has to hold before they are
    // called and again after each ToolNextFace.
    return iterator && iterator->Face < iterator->Mesh->Faces.size();
}
void ToolNextFace(face_iterator* iterator) { ++iterator->Face; }
void ToolCloseFaceIterator(face_iterator* iterator)
{
    if (!iterator)
        return;
    --iterator->Tool->OpenIterators;
    delete iterator;
}
int32_t ToolGetFaceMaterialIndex(const face_iterator* iterator)
{
    return iterator->Mesh->Faces[iterator->Face].Material;
}
int32_t ToolGetCornerVertex(const face_iterator* iterator, int32_t corner)
{
    return iterator->Mesh->Faces[iterator->Face].Vertex[corner];
}
void ToolGetCornerNormal(const face_iterator* iterator, int32_t corner, float* normal)
{
    std::memcpy(normal, iterator->Mesh->Faces[iterator->Face].Normal[corner], 3 * sizeof(float));
}
void ToolGetCornerUV(const face_iterator* iterator, int32_t corner, int32_t, float* uv)
{
    // The channel is ignored: all channels give the same coordinates. Four floats are written, so
    // the caller's buffer must have room for them.
    std::memcpy(uv, iterator->Mesh->Faces[iterator->Face].UV[corner], 4 * sizeof(float));
}

texture_record* ToolGetMaterialTexture(max_tool_interface* tool, material_record* record)
{
    // Null for a material that is not a texture map.
    return tool->Materials[record].Texture;
}
map_list* ToolOpenMapList(max_tool_interface* tool, material_record* record, StringTable*)
{
    // A material without slots also gets a list, with a count of 0, and that list has to be closed
    // too.
    ++tool->OpenLists;
    return new map_list{tool, &tool->Materials[record]};
}
uint32_t ToolGetMapCount(const map_list* maps) { return uint32_t(maps->Material->Slots.size()); }
material_record* ToolGetMapTarget(max_tool_interface*, const map_list* maps, uint32_t index)
{
    // The index must be below ToolGetMapCount; the target is whatever SetSlot was given.
    return maps->Material->Slots[index].second;
}
const char* ToolGetMapSlotName(const map_list* maps, StringTable* strings, uint32_t index)
{
    return StringTableIntern(strings, maps->Material->Slots[index].first.c_str());
}
void ToolCloseMapList(map_list* maps)
{
    if (!maps)
        return;
    --maps->Tool->OpenLists;
    delete maps;
}

tool_image* ToolReadTextureImage(max_tool_interface* tool, texture_record* record)
{
    const fake_texture& texture = tool->Textures[record];
    if (!texture.Readable)
        return nullptr;
    // Counted only for images really handed out; an unreadable texture changes neither number.
    ++tool->OpenImages;
    ++tool->ImagesRead;
    return new tool_image{tool, &texture.Image};
}
void ToolFreeImage(max_tool_interface*, tool_image* image)
{
    if (!image)
        return;
    // Lowers the counter of the tool stored in the image, not of the one passed in.
    --image->Tool->OpenImages;
    delete image;
}
int32_t ToolGetImageWidth(const tool_image* image) { return image->Image->Width; }
int32_t ToolGetImageHeight(const tool_image* image) { return image->Image->Height; }
int32_t ToolGetImageStride(const tool_image* image) { return image->Image->Width * 4; }
const uint8_t* ToolGetImagePixels(const tool_image* image) { return image->Image->Pixels.data(); }

// ---- The progress window: every text it is given, and a cancel at the k-th poll ----

struct progress_window
{
    std::vector<std::string> Lines;
    std::vector<std::string> Statuses;
    // Advances only while CancelAtPoll is not negative; with -1 it stays at 0.
    int32_t Polls = 0;
    int32_t CancelAtPoll = -1; // the poll that first answers cancelled; -1 never
    bool Cancelled = false;
    int32_t Total = 0;
    int32_t Current = 0;
    // With timing on, every status, step setting and log line with the seconds it came at.
    bool Timed = false;
    std::vector<std::pair<std::string, double>> Events;

    void Note(const std::string& event)
    {
        if (Timed)
            Events.push_back(
                {event,
                 std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count()});
    }

    // Matches a whole line, not a part of one.
    bool HasLine(const std::string& line) const
    {
        for (const std::string& l : Lines)
            if (l == line)
                return true;
        return false;
    }
};

void ProgressSetTotal(progress_window* window, int32_t total)
{
    if (window)
        window->Total = total;
}
void ProgressSetTitle(progress_window*, const char*) {}
void ProgressSetStatus(progress_window* window, const char* text)
{
    if (!window)
        return;
    window->Statuses.push_back(text);
    window->Note(std::string("status:") + text);
}
void ProgressSetItem(progress_window* window, const char* name)
{
    // Item names land in the same list as printed lines, but leave no timed event.
    if (window)
        window->Lines.push_back(name ? name : "(unnamed)");
}
void ProgressStepItem(progress_window* window, const char*)
{
    if (window)
        ++window->Current;
}
void ProgressAdvance(progress_window* window, int32_t steps)
{
    if (window)
        window->Current += steps;
}
void ProgressSetCurrent(progress_window* window, int32_t current)
{
    if (!window)
        return;
    window->Current = current;
    window->Note("current");
}
int32_t ProgressGetCurrent(progress_window* window) { return window ? window->Current : 0; }
bool ProgressPoll(progress_window* window)
{
    // Without a window nobody can cancel, so the work goes on.
    if (!window)
        return true;
    // Polls are counted from 0: with CancelAtPoll at 2 the first two polls return true and the
    // third returns false. Cancelled is not cleared again, so later polls return false as well.
    if (window->CancelAtPoll >= 0 && window->Polls++ >= window->CancelAtPoll)
        window->Cancelled = true;
    return !window->Cancelled;
}
void ProgressPrintf(progress_window* window, const char* format, ...)
{
    if (!window)
        return;
    char line[2048];
    va_list arguments;
    va_start(arguments, format);
    FormatStringV(sizeof(line), line, format, arguments);
    va_end(arguments);
    window->Lines.push_back(line);
    window->Note(std::string("line:") + line);
}
void ProgressCancel(progress_window* window)
{
    // The next poll returns false, whatever CancelAtPoll says.
    if (window)
        window->Cancelled = true;
}

// ---- The user's answers ----

struct fake_user
{
    bool Yes = false;
    std::vector<std::string> Questions;
    std::string SaveAs; // empty: the dialog is cancelled
    std::vector<std::string> SaveTitles;
};
// One object for the whole program: answers and recorded texts stay from one test to the next
// until a test resets them.
inline fake_user g_fakeUser;

bool AskUserQuestion(const char* text)
{
    g_fakeUser.Questions.push_back(text);
    return g_fakeUser.Yes;
}
bool AskUserSaveFile(const char* title, uint32_t bufferSize, char* fileName, const char*, const char*)
{
    // The title is recorded even when the answer below is a cancel.
    g_fakeUser.SaveTitles.push_back(title);
    // The name needs room for its terminating zero: a buffer of 260 takes 259 characters. On a
    // refusal fileName is left as it was.
    if (g_fakeUser.SaveAs.empty() || g_fakeUser.SaveAs.size() >= bufferSize)
        return false;
    std::memcpy(fileName, g_fakeUser.SaveAs.c_str(), g_fakeUser.SaveAs.size() + 1);
    return true;
}
