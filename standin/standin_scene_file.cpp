/*
 * Loads a scene file in two stages: ReadSceneText turns the bytes into plain records, then
 * scene_builder makes the live objects from them. The records refer to each other by index, and
 * materials_, meshes_ and nodes_ are filled in file order so that the same indices find the built
 * objects. A kind must therefore be built before the kinds that refer to it. The reader has
 * already checked indices and list lengths, so the builder uses them without checks. Images are
 * decoded before any object is made, and a failed load leaves the scene empty.
 */
#include "standin/standin_scene_file.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "standin/max_interface.h"
#include "standin/max_objects.h"
#include "standin/standin_scene.h"
#include "standin/standin_scene_text.h"
#include "standin/standin_tga_file.h"

namespace standin {

namespace {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    // Binary mode, because the same function reads images, whose bytes must not go through newline
    // translation.
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    uint8_t buffer[65536];
    size_t got = 0;
    // A count of 0 means the end or a read error alike, which is why ferror is asked after the
    // loop. The bytes are appended, so the caller passes an empty vector.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// The folder of a path with its separator, or nothing for a bare name.
std::string FolderOf(const std::string& path)
{
    // Both kinds of slash count, and the last one is kept so that a file name can be appended
    // directly: "scenes/room.txt" gives "scenes/".
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Map names are full paths with the host's separators, as the host keeps them.
std::string ImagePath(const std::string& folder, const std::string& file)
{
    // A leading separator or a colon, as in a drive letter, makes the name stand alone. Otherwise
    // folder "scenes/" and file "tex/wood.tga" give "scenes\tex\wood.tga". Registering an image
    // and naming a material's map both go through here, so the two names agree.
    const bool absolute = !file.empty() &&
                          (file[0] == '/' || file[0] == '\\' || file.find(':') != std::string::npos);
    std::string path = absolute ? file : folder + file;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

Point3 PointAt(const std::vector<float>& values, size_t i)
{
    // Point i takes floats 3i to 3i + 2; point 2 takes entries 6, 7 and 8.
    return Point3(values[3 * i], values[3 * i + 1], values[3 * i + 2]);
}

Color ColorOf(const float* rgb) { return Color(rgb[0], rgb[1], rgb[2]); }

// Builds one parsed scene, once: the lists below start empty and grow along with the records.
// Build is the entry, and the other methods rely on the order in which it calls them.
class scene_builder
{
public:
    scene_builder(const scene_text& scene, std::string folder) : scene_(scene), folder_(std::move(folder)) {}

    bool Build();
    const std::string& Error() const { return error_; }

private:
    void TimeAndUnits();
    bool RegisterImage(const std::string& path);
    Mtl* BuildMaterial(const scene_text_material& material);
    TriObject* BuildMesh(const scene_text_mesh& mesh);
    void BuildNode(const scene_text_node& node);
    void BuildSkin(const scene_text_skin& skin);
    void BuildMorph(const scene_text_morph& morph);

    // Held by reference, so the parsed scene has to outlive the builder.
    const scene_text& scene_;
    std::string folder_;
    std::string error_;
    // Full image path to whether it could be decoded, so that a file shared by several maps is
    // read and registered once.
    std::map<std::string, bool> images_;
    std::vector<Mtl*> materials_;
    std::vector<TriObject*> meshes_;
    std::vector<INode*> nodes_;
};

void scene_builder::TimeAndUnits()
{
    SetTicksPerFrame(scene_.TicksPerFrame);
    SetFrameRate(scene_.FrameRate);
    // The range is given in ticks: frames 0 to 100 at 160 ticks per frame become 0 to 16000.
    GetCOREInterface()->SetAnimRange(
        Interval(scene_.StartFrame * scene_.TicksPerFrame, scene_.EndFrame * scene_.TicksPerFrame));
    // The position in SceneTextUnits is the host's unit code, so "meters" at index 5 sets code 5.
    for (int code = 0; code < 7; ++code)
        if (scene_.Unit == SceneTextUnits[code])
            SetMasterScale(scene_.UnitCount, code);
}

bool scene_builder::RegisterImage(const std::string& path)
{
    if (images_.count(path))
        return images_[path];
    std::vector<uint8_t> bytes;
    tga_image image;
    const bool ok = ReadWholeFile(path, bytes) && DecodeTga(bytes.data(), bytes.size(), image);
    images_[path] = ok;
    if (!ok)
    {
        error_ = "the image " + path + " cannot be read as a TGA file";
        return false;
    }
    RegisterImageFile(MSTR_from_8bit(path.c_str()).data(), image.Width, image.Height, image.Rgba.data(),
                      image.HasAlpha);
    return true;
}

Mtl* scene_builder::BuildMaterial(const scene_text_material& material)
{
    const MSTR name = MSTR_from_8bit(material.Name.c_str());
    if (material.Multi)
    {
        MultiMtl* multi = NewDefaultMultiMtl();
        multi->SetName(name);
        // The slots must exist before they are filled. A slot of -1 gets no material, and the
        // others find theirs in materials_ because a multi-material refers to earlier materials
        // only.
        multi->SetNumSubMtls(int(material.SubMaterials.size()));
        for (size_t slot = 0; slot < material.SubMaterials.size(); ++slot)
            if (material.SubMaterials[slot] >= 0)
                multi->SetSubMtl(int(slot), materials_[size_t(material.SubMaterials[slot])]);
        return multi;
    }
    StdMat* standard = NewDefaultStdMat();
    standard->SetName(name);
    standard->diffuse = ColorOf(material.Diffuse);
    standard->ambient = ColorOf(material.Ambient);
    standard->specular = ColorOf(material.Specular);
    standard->shininess = material.Shininess;
    standard->shinStr = material.ShininessStrength;
    standard->opacity = material.Opacity;
    standard->SetTwoSided(material.TwoSided);
    for (const scene_text_material::map_slot& slot : material.Maps)
    {
        const std::string path = ImagePath(folder_, slot.File);
        BitmapTex* map = NewDefaultBitmapTex();
        // The map is named after the file as written in the scene, while its map name is the full
        // path under which the image was registered.
        map->SetName(MSTR_from_8bit(slot.File.c_str()));
        map->SetMapName(MSTR_from_8bit(path.c_str()).data());
        map->mapChannel = slot.Channel;
        standard->SetSubTexmap(slot.Slot, map);
    }
    return standard;
}

void FillChannel(Mesh& mesh, const scene_text_map_channel& channel)
{
    // The channel has to be switched on and sized before its arrays are fetched, since resizing
    // can move them.
    mesh.setMapSupport(channel.Channel, 1);
    const int count = int(channel.Vertices.size() / 3);
    mesh.setNumMapVerts(channel.Channel, count);
    UVVert* vertices = mesh.mapVerts(channel.Channel);
    for (int i = 0; i < count; ++i)
        vertices[i] = PointAt(channel.Vertices, size_t(i));
    TVFace* faces = mesh.mapFaces(channel.Channel);
    // The reader has made sure that the channel holds three corners for each face of the mesh, in
    // the same face order.
    for (int f = 0; f < mesh.getNumFaces(); ++f)
        faces[f].setTVerts(channel.Faces[3 * f], channel.Faces[3 * f + 1], channel.Faces[3 * f + 2]);
}

void FillNormals(Mesh& mesh, const scene_text_mesh& source)
{
    // Creates the normal specification that the next line fetches.
    mesh.SpecifyNormals();
    MeshNormalSpec* normals = mesh.GetSpecifiedNormals();
    const int count = int(source.Normals.size() / 3);
    normals->SetNumNormals(count);
    for (int i = 0; i < count; ++i)
        normals->Normal(i) = PointAt(source.Normals, size_t(i));
    normals->SetNumFaces(mesh.getNumFaces());
    // Normals have indices of their own, apart from the vertex indices: corner 1 of face 2 reads
    // NormalFaces[7].
    for (int f = 0; f < mesh.getNumFaces(); ++f)
        for (int corner = 0; corner < 3; ++corner)
            normals->Face(f).SetNormalID(corner, source.NormalFaces[size_t(3 * f + corner)]);
}

TriObject* scene_builder::BuildMesh(const scene_text_mesh& source)
{
    std::vector<Point3> positions;
    for (int i = 0; i < source.VertexCount(); ++i)
        positions.push_back(PointAt(source.Positions, size_t(i)));
    TriObject* object = NewMeshObject(source.VertexCount(), positions.data(), source.FaceCount(),
                                      source.Faces.data());
    Mesh& mesh = object->mesh;
    // NewMeshObject takes positions and corners; smoothing groups and material ids are added to
    // its faces here.
    for (int f = 0; f < source.FaceCount(); ++f)
    {
        mesh.faces[f].setSmGroup(source.SmoothingGroups[size_t(f)]);
        // The reader keeps ids within 0 to 65535, so the cast loses nothing.
        mesh.faces[f].setMatID((unsigned short)source.MaterialIds[size_t(f)]);
    }
    // Without normals in the file no specification is made, and shading is left to the smoothing
    // groups.
    if (!source.Normals.empty())
        FillNormals(mesh, source);
    for (const scene_text_map_channel& channel : source.Channels)
        FillChannel(mesh, channel);
    return object;
}

Matrix3 MatrixOf(const float* m)
{
    // Four rows of three: the axes first, then the translation in m[9] to m[11].
    return Matrix3(Point3(m[0], m[1], m[2]), Point3(m[3], m[4], m[5]), Point3(m[6], m[7], m[8]),
                   Point3(m[9], m[10], m[11]));
}

void scene_builder::BuildNode(const scene_text_node& node)
{
    // A mesh index of -1 makes a helper node. Nodes with the same mesh index share one object, and
    // a modifier added later wraps it for its own node without touching the others.
    Object* object = node.Mesh >= 0 ? static_cast<Object*>(meshes_[size_t(node.Mesh)]) : NewDummyObject();
    INode* parent = node.Parent >= 0 ? nodes_[size_t(node.Parent)] : nullptr;
    INode* built = AddNode(MSTR_from_8bit(node.Name.c_str()).data(), object, parent);
    for (const scene_text_key& key : node.Keys)
        SetLocalTransformKey(built, key.Frame * scene_.TicksPerFrame, MatrixOf(key.Matrix));
    if (node.Material >= 0)
        built->SetMtl(materials_[size_t(node.Material)]);
    // Appended for each record in file order, which lets later records use the file's node index
    // as the position here.
    nodes_.push_back(built);
}

void scene_builder::BuildSkin(const scene_text_skin& skin)
{
    SkinModifier* modifier = NewSkinModifier();
    // The order matters: an influence names its bone by position in this list, not by node index.
    for (int bone : skin.Bones)
        modifier->AddBone(nodes_[size_t(bone)]);
    std::vector<int> counts;
    std::vector<SkinInfluence> influences;
    for (const std::vector<scene_text_influence>& vertex : skin.Vertices)
    {
        // The influences go into one flat list, with a count per vertex to cut it up again. Counts
        // 2, 0, 1 give the first two influences to vertex 0, none to vertex 1 and the third to
        // vertex 2, so unweighted vertices need their 0.
        counts.push_back(int(vertex.size()));
        for (const scene_text_influence& influence : vertex)
            influences.push_back(SkinInfluence{influence.Bone, influence.Weight});
    }
    modifier->SetAllVertexInfluences(int(counts.size()), counts.data(), influences.data());
    AddModifier(nodes_[size_t(skin.Node)], modifier);
}

void scene_builder::BuildMorph(const scene_text_morph& morph)
{
    // The node is sure to have a mesh, because the reader refuses a morph on a node without one.
    const scene_text_mesh& mesh = scene_.Meshes[size_t(scene_.Nodes[size_t(morph.Node)].Mesh)];
    std::vector<Point3> base, target;
    for (int i = 0; i < mesh.VertexCount(); ++i)
        base.push_back(PointAt(mesh.Positions, size_t(i)));
    MorphModifier* modifier = NewMorphModifier();
    for (const scene_text_morph_channel& channel : morph.Channels)
    {
        MorphChannel* built = modifier->AddChannel(MSTR_from_8bit(channel.Name.c_str()).data());
        target.clear();
        for (int i = 0; i < mesh.VertexCount(); ++i)
            target.push_back(PointAt(channel.Target, size_t(i)));
        // Base and target have the same length, one point per mesh vertex, and the target points
        // are positions rather than offsets.
        built->SetTarget(mesh.VertexCount(), base.data(), target.data());
        // Keys are stored as frame and percentage; the frame is turned into ticks here.
        for (const std::pair<int, float>& key : channel.Weights)
            built->SetWeight(key.first * scene_.TicksPerFrame, key.second);
    }
    AddModifier(nodes_[size_t(morph.Node)], modifier);
}

bool scene_builder::Build()
{
    // Images first: a scene whose images cannot be read is not built at all.
    for (const scene_text_material& material : scene_.Materials)
        for (const scene_text_material::map_slot& slot : material.Maps)
            if (!RegisterImage(ImagePath(folder_, slot.File)))
                return false;
    // Time and units come before the objects, and then materials, meshes and nodes in that order,
    // since a node looks up the other two by index.
    TimeAndUnits();
    for (const scene_text_material& material : scene_.Materials)
        materials_.push_back(BuildMaterial(material));
    for (const scene_text_mesh& mesh : scene_.Meshes)
        meshes_.push_back(BuildMesh(mesh));
    for (const scene_text_node& node : scene_.Nodes)
        BuildNode(node);
    // The Morpher sits below the Skin, as the host's users stack them.
    for (const scene_text_morph& morph : scene_.Morphs)
        BuildMorph(morph);
    for (const scene_text_skin& skin : scene_.Skins)
        BuildSkin(skin);
    // Lists each material once, in the order nodes first use it: nodes with materials 2, 0, 2 add
    // material 2 and then 0. One reached only through a multi-material is not listed by itself.
    std::vector<bool> listed(materials_.size(), false);
    for (const scene_text_node& node : scene_.Nodes)
        if (node.Material >= 0 && !listed[size_t(node.Material)])
        {
            listed[size_t(node.Material)] = true;
            AddSceneMaterial(materials_[size_t(node.Material)]);
        }
    return true;
}

void CopyError(const std::string& text, char* error, size_t errorSize)
{
    // A size of 0 has no room even for the terminator, and errorSize - 1 would wrap around to a
    // huge length.
    if (errorSize == 0)
        return;
    // One byte is kept for the terminator: a buffer of 8 takes at most 7 characters.
    const size_t length = text.size() < errorSize - 1 ? text.size() : errorSize - 1;
    text.copy(error, length);
    error[length] = 0;
}

} // namespace

bool LoadSceneFile(const char* path, char* error, size_t errorSize)
{
    // Emptied before the file is opened, so that a missing or faulty file also leaves no earlier
    // scene behind.
    ResetScene();
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes))
    {
        CopyError(std::string("cannot read ") + path, error, errorSize);
        return false;
    }
    scene_text scene;
    std::string fault;
    if (!ReadSceneText(reinterpret_cast<const char*>(bytes.data()), bytes.size(), scene, fault))
    {
        CopyError(std::string(path) + ": " + fault, error, errorSize);
        return false;
    }
    scene_builder builder(scene, FolderOf(path));
    if (!builder.Build())
    {
        // Images ahead of the faulty one were registered by now, so the scene is reset again
        // before the fault is reported.
        ResetScene();
        CopyError(builder.Error(), error, errorSize);
        return false;
    }
    // Set last, once the build has succeeded, because ResetScene clears the path.
    SetSceneFilePath(MSTR_from_8bit(path).data());
    return true;
}

} // namespace standin
