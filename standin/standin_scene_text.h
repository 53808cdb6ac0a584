// The stand-in scene file: a scene as text, holding what the scene-building calls of
// standin_scene.h make, so that scenes made by other tools (tools/tarvo_import) can be
// loaded into the stand-in host and exported. Plain data and plain C++, with no host types:
// the importer writes it, the host loads it (standin_scene_file.h) and the real-model checks
// compare exported files with it.
//
// One record per line, words separated by blanks, names in double quotes (\" and \\ inside),
// '#' starts a comment line. Materials, meshes and nodes are numbered from 0 in the order
// they appear, each kind by itself, and a record refers only to records before it:
//
//   tarvo-scene 1
//   source "<the model it was made from>"
//   range <start frame> <end frame>
//   frame-rate <frames per second>
//   ticks-per-frame <ticks>
//   units <count> inches|feet|miles|millimeters|centimeters|meters|kilometers
//   material standard "<name>"
//     diffuse|ambient|specular <r> <g> <b>
//     shininess|strength|opacity <value>
//     two-sided 0|1
//     map <slot> <map channel> "<image file, relative to the scene file>"
//   end
//   material multi "<name>"
//     sub <slot> <material>
//   end
//   mesh
//     v <x> <y> <z>                              positions
//     f <a> <b> <c> <smoothing groups> <material id>
//     n <x> <y> <z>                              specified normals
//     nf <a> <b> <c>                             one per face, after every f
//     channel <map channel>                      then its vertices and one face per face
//     t <u> <v> <w>
//     tf <a> <b> <c>
//   end
//   node "<name>" <parent node or -1> <mesh or -1> <material or -1>
//     key <frame> <12 numbers: the x, y and z axes and the translation, relative to the parent>
//   end
//   skin <node>
//     bone <node>
//     w <vertex> <bone> <weight> [<bone> <weight> ...]     bones by their place in the list
//   end
//   morph <node>
//     channel "<name>"
//     weight <frame> <percent>
//     p <x> <y> <z>                              the target, one per mesh vertex
//   end
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

struct scene_text_material
{
    std::string Name;
    bool Multi = false;
    float Diffuse[3] = {0.5f, 0.5f, 0.5f};
    float Ambient[3] = {0, 0, 0};
    float Specular[3] = {0.9f, 0.9f, 0.9f};
    float Shininess = 0.1f;
    float ShininessStrength = 0;
    float Opacity = 1;
    bool TwoSided = false;
    struct map_slot
    {
        int Slot = 0;
        int Channel = 1;
        std::string File;
    };
    std::vector<map_slot> Maps;
    // Multi-materials: the material of each slot, or -1 for an empty slot.
    std::vector<int> SubMaterials;
};

struct scene_text_map_channel
{
    int Channel = 1;
    std::vector<float> Vertices; // three per vertex
    std::vector<int> Faces; // three per mesh face
};

struct scene_text_mesh
{
    std::vector<float> Positions; // three per vertex
    std::vector<int> Faces; // three corners per face
    std::vector<uint32_t> SmoothingGroups; // one per face
    std::vector<int> MaterialIds; // one per face
    std::vector<float> Normals; // three per normal; none when the mesh specifies none
    std::vector<int> NormalFaces; // three per face when there are normals
    std::vector<scene_text_map_channel> Channels;

    int VertexCount() const { return int(Positions.size() / 3); }
    int FaceCount() const { return int(Faces.size() / 3); }
};

struct scene_text_key
{
    int Frame = 0;
    float Matrix[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
};

struct scene_text_node
{
    std::string Name;
    int Parent = -1;
    int Mesh = -1;
    int Material = -1;
    std::vector<scene_text_key> Keys; // in frame order
};

struct scene_text_influence
{
    int Bone = 0; // place in the skin's bone list
    float Weight = 0;
};

struct scene_text_skin
{
    int Node = 0;
    std::vector<int> Bones; // nodes
    // Per mesh vertex; a vertex without a line has no influences.
    std::vector<std::vector<scene_text_influence>> Vertices;
};

struct scene_text_morph_channel
{
    std::string Name;
    std::vector<std::pair<int, float>> Weights; // frame and percent, in frame order
    std::vector<float> Target; // three per mesh vertex
};

struct scene_text_morph
{
    int Node = 0;
    std::vector<scene_text_morph_channel> Channels;
};

struct scene_text
{
    std::string Source;
    int StartFrame = 0;
    int EndFrame = 100;
    int FrameRate = 30;
    int TicksPerFrame = 160;
    double UnitCount = 1;
    std::string Unit = "inches";
    std::vector<scene_text_material> Materials;
    std::vector<scene_text_mesh> Meshes;
    std::vector<scene_text_node> Nodes;
    std::vector<scene_text_skin> Skins;
    std::vector<scene_text_morph> Morphs;
};

// Reads the text into `scene`; on a fault returns false with "line N: what" in `error`.
// Every index a record holds is checked against what it refers to.
bool ReadSceneText(const char* text, size_t size, scene_text& scene, std::string& error);
// The text of the scene, numbers written so that they read back exactly.
std::string WriteSceneText(const scene_text& scene);
// The unit names of the units record, in the host's unit-code order (inches first).
extern const char* const SceneTextUnits[7];

} // namespace standin
