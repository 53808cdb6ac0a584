/*
 * Flattens the library's scene graph into lists of nodes, meshes, materials, skins and morphs that
 * refer to one another by list position. The tree walk runs first, baking transforms into keys and
 * noting each node's index by name; meshes come second, because bone names are resolved through
 * that table. For a node with triangles, its parts are merged into one mesh, and the welded vertex
 * indices made on the way also place its morph targets and skin weights. Materials are made last
 * and cached. Since indices are list positions, entries may be appended but not moved or removed
 * while the import runs.
 */
#include "tools/tarvo_import_scene.h"

#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "tools/tarvo_import_textures.h"

using standin::scene_text;
using standin::scene_text_influence;
using standin::scene_text_material;
using standin::scene_text_mesh;
using standin::scene_text_node;

namespace {

// The standard material's map slots the library's texture kinds go to.
struct map_kind
{
    aiTextureType Type;
    int Slot;
};
// The order matters where two kinds share a slot: the first one whose texture can be placed takes
// it. DIFFUSE thus wins slot 1 over BASE_COLOR, which still gets its turn when the diffuse texture
// is absent or unreadable.
const map_kind kMapKinds[] = {{aiTextureType_DIFFUSE, 1},  {aiTextureType_BASE_COLOR, 1},
                              {aiTextureType_SPECULAR, 2}, {aiTextureType_SHININESS, 4},
                              {aiTextureType_EMISSIVE, 5}, {aiTextureType_OPACITY, 6},
                              {aiTextureType_NORMALS, 8},  {aiTextureType_HEIGHT, 8}};

// The host's matrix of the library's: the host keeps axes as rows, the library as columns.
void HostRows(const aiMatrix4x4& m, float* rows)
{
    // Listed column by column, so the translation a4, b4, c4 lands in the last three floats. The
    // library's bottom row is dropped, which loses nothing for an affine transform. The caller
    // must give room for 12 floats.
    const float values[12] = {m.a1, m.b1, m.c1, m.a2, m.b2, m.c2, m.a3, m.b3, m.c3, m.a4, m.b4, m.c4};
    std::memcpy(rows, values, sizeof values);
}

// Y up to Z up: x stays, y goes to z, z to -y.
aiMatrix4x4 UpAxisTurn() { return aiMatrix4x4(1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1); }

// Gives the last key at or before the time, or key 0 when the time is earlier than all of them.
// With keys at 0, 10 and 20, time 10 gives 1 and time 25 gives 2. Keys must be in ascending time,
// and a count of 0 also gives 0, so callers rule out empty lists first.
template <class Key>
unsigned KeyBefore(const Key* keys, unsigned count, double time)
{
    unsigned i = 0;
    while (i + 1 < count && keys[i + 1].mTime <= time)
        ++i;
    return i;
}

// The fraction of the way between two key times, clamped so that times outside the pair hold the
// nearer end: from 10 to 20, time 15 gives 0.5 and time 5 gives 0. Equal times give 0 rather than
// a division by zero, which MorphWeights relies on at its last key.
double Blend(double from, double to, double time)
{
    return to > from ? std::clamp((time - from) / (to - from), 0.0, 1.0) : 0.0;
}

aiVector3D Interpolated(const aiVector3D& from, const aiVector3D& to, float t)
{
    return from + (to - from) * t;
}

// Spherical interpolation, normalized again so that rounding does not put a scale into the matrix
// built from the rotation.
aiQuaternion Interpolated(const aiQuaternion& from, const aiQuaternion& to, float t)
{
    aiQuaternion out;
    aiQuaternion::Interpolate(out, from, to, t);
    return out.Normalize();
}

// The keys' value at the time, held before the first key and after the last.
template <class Key, class Value>
Value Sample(const Key* keys, unsigned count, double time, Value fallback)
{
    // A channel may key just some of scale, rotation and position; the rest come from the
    // fallback.
    if (count == 0)
        return fallback;
    const unsigned i = KeyBefore(keys, count, time);
    // The last key has no successor to blend with, so this test must come before keys[i + 1] is
    // read.
    if (i + 1 == count)
        return keys[i].mValue;
    return Interpolated(keys[i].mValue, keys[i + 1].mValue,
                        float(Blend(keys[i].mTime, keys[i + 1].mTime, time)));
}

// One triangle mesh of a node, on its way to being merged with the node's others.
struct mesh_part
{
    const aiMesh* Mesh;
    unsigned FirstVertex; // of the parts' vertices together
    // Counts triangle parts alone. MaterialOf filters the same way, so this is also the part's
    // place among the sub-materials.
    int MaterialId;
};

// Does one import. It keeps references to the scene, the textures and the output, so all three
// must outlive it.
class scene_importer
{
public:
    scene_importer(const aiScene* scene, const import_options& options, import_textures& textures,
                   scene_text& out)
        : scene_(scene), options_(options), textures_(textures), out_(out)
    {}
    void Run();

private:
    void Nodes(const aiNode* node, int parent, const aiMatrix4x4& above);
    void Keys(const aiNode* node, const aiMatrix4x4& above, scene_text_node& out);
    const aiNodeAnim* ChannelOf(const aiNode* node) const;
    int MeshOf(const aiNode* node, int nodeIndex);
    int MaterialOf(const aiNode* node);
    int StandardMaterial(unsigned index);
    void Morph(const aiNode* node, int nodeIndex, const std::vector<mesh_part>& parts,
               const std::vector<std::vector<int>>& welded);
    void MorphWeights(const aiNode* node, standin::scene_text_morph& morph) const;
    int FrameCount() const;

    const aiScene* scene_;
    import_options options_;
    import_textures& textures_;
    scene_text& out_;
    // Null for a scene without animations. Run sets it before anything else, as frame counts and
    // channel lookups depend on it.
    const aiAnimation* animation_ = nullptr;
    // Filled during the tree walk and read when bone names are resolved.
    std::map<std::string, int> node_by_name_;
    std::vector<std::pair<const aiNode*, int>> mesh_nodes_;
    // From the library's material index to the index in the output list.
    std::map<unsigned, int> standard_materials_;
    // Keyed by the parts' material indices in part order, repeats included, so nodes with the same
    // sequence share one multi-material.
    std::map<std::vector<unsigned>, int> multi_materials_;
};

// The number of the last frame, not the count of samples: callers loop from 0 through this value.
// A duration of 50 ticks at 25 ticks per second and 30 frames per second gives 60, so 61 keys.
int scene_importer::FrameCount() const
{
    if (!animation_)
        return 1;
    // A file may leave the tick rate at zero; 25 is used then, here and wherever frames are turned
    // into ticks, and the places must agree.
    const double ticksPerSecond = animation_->mTicksPerSecond > 0 ? animation_->mTicksPerSecond : 25.0;
    // Rounding up keeps the end of the animation inside the range. The small subtraction stops
    // floating-point noise, such as 60.0000000001, from adding a frame.
    const int frames = int(std::ceil(animation_->mDuration / ticksPerSecond * options_.FrameRate - 1e-6));
    return std::max(frames, 1);
}

// Channels are matched to nodes by name; the first match is used, and null means the node is
// still.
const aiNodeAnim* scene_importer::ChannelOf(const aiNode* node) const
{
    if (!animation_)
        return nullptr;
    for (unsigned i = 0; i < animation_->mNumChannels; ++i)
        if (animation_->mChannels[i]->mNodeName == node->mName)
            return animation_->mChannels[i];
    return nullptr;
}

// One key for a still node; one at every frame for an animated one. `above` is what the
// dropped nodes over it and the turn of the axes put before its own transform.
void scene_importer::Keys(const aiNode* node, const aiMatrix4x4& above, scene_text_node& out)
{
    const aiNodeAnim* channel = ChannelOf(node);
    // Zero for a still node, so the inclusive loop below runs once and writes a key at frame 0.
    const int frames = channel ? FrameCount() : 0;
    aiVector3D scale, position;
    aiQuaternion rotation;
    // These parts of the resting transform stand in for whichever kinds of key the channel lacks.
    node->mTransformation.Decompose(scale, rotation, position);
    const double ticksPerSecond = animation_ && animation_->mTicksPerSecond > 0 ? animation_->mTicksPerSecond
                                                                                : 25.0;
    for (int frame = 0; frame <= frames; ++frame)
    {
        // A still node keeps its matrix as it is; rebuilding it from scale, rotation and position
        // would lose any shear.
        aiMatrix4x4 local = node->mTransformation;
        if (channel)
        {
            // Frames to seconds to ticks: frame 15 at 30 frames per second and 25 ticks per second
            // is tick 12.5.
            const double time = double(frame) / options_.FrameRate * ticksPerSecond;
            const aiVector3D s = Sample(channel->mScalingKeys, channel->mNumScalingKeys, time, scale);
            const aiQuaternion r = Sample(channel->mRotationKeys, channel->mNumRotationKeys, time, rotation);
            const aiVector3D p = Sample(channel->mPositionKeys, channel->mNumPositionKeys, time, position);
            local = aiMatrix4x4(s, r, p);
        }
        standin::scene_text_key key;
        key.Frame = frame;
        // The library multiplies column vectors, so the node's own transform applies first and
        // `above` after it.
        HostRows(above * local, key.Matrix);
        out.Keys.push_back(key);
    }
}

// Adds a node and then its subtree, so a parent's index is lower than its children's. A parent of
// -1 marks a top node.
void scene_importer::Nodes(const aiNode* node, int parent, const aiMatrix4x4& above)
{
    scene_text_node out;
    out.Name = node->mName.length ? node->mName.C_Str() : "Node" + std::to_string(out_.Nodes.size());
    out.Parent = parent;
    Keys(node, above, out);
    // Taken before the push and before the recursion, both of which change the list's size.
    const int index = int(out_.Nodes.size());
    // When names repeat, emplace keeps the first node, and bones of that name go to it.
    node_by_name_.emplace(out.Name, index);
    out_.Nodes.push_back(std::move(out));
    if (node->mNumMeshes)
        mesh_nodes_.emplace_back(node, index);
    // `above` is already in this node's keys, so the children start from identity; passing it on
    // would apply it twice.
    for (unsigned i = 0; i < node->mNumChildren; ++i)
        Nodes(node->mChildren[i], index, aiMatrix4x4());
}

// Positions the host would weld: the same place and the same weights.
using weld_key = std::tuple<float, float, float, std::vector<std::pair<int, float>>>;

// Merges equal vertices across all parts of a node, so parts that meet at a seam share their
// positions there. Coordinates and weights are compared exactly, without a tolerance.
class mesh_welder
{
public:
    // Returns the welded index of a vertex, adding it if it is new. A third vertex that equals the
    // first gets index 0 and the lists stay at two entries.
    int Vertex(const aiVector3D& p, const std::vector<scene_text_influence>& influences)
    {
        std::vector<std::pair<int, float>> weights;
        for (const scene_text_influence& influence : influences)
            weights.emplace_back(influence.Bone, influence.Weight);
        // The same influences may arrive in a different order; sorting makes their keys equal.
        std::sort(weights.begin(), weights.end());
        // The proposed index is the count of vertices so far. It is stored if the key is new and
        // ignored if the key exists.
        auto inserted = welded_.emplace(weld_key(p.x, p.y, p.z, std::move(weights)),
                                        int(Positions.size() / 3));
        if (inserted.second)
        {
            Positions.insert(Positions.end(), {p.x, p.y, p.z});
            Influences.push_back(influences);
        }
        return inserted.first->second;
    }
    // Three floats per welded vertex; entry i of Influences belongs to the floats from 3 * i.
    std::vector<float> Positions;
    std::vector<std::vector<scene_text_influence>> Influences;

private:
    std::map<weld_key, int> welded_;
};

// The library's vertices' weights, by the place of each bone's node in `bones`.
std::vector<std::vector<scene_text_influence>>
PartWeights(const aiMesh* mesh, const std::map<std::string, int>& nodeByName, std::vector<int>& bones)
{
    // One list per library vertex, empty where no bone reaches it. `bones` is shared by the node's
    // parts and grows from call to call, so a bone used by two parts keeps one place.
    std::vector<std::vector<scene_text_influence>> weights(mesh->mNumVertices);
    for (unsigned b = 0; b < mesh->mNumBones; ++b)
    {
        const aiBone* bone = mesh->mBones[b];
        auto node = nodeByName.find(bone->mName.C_Str());
        if (node == nodeByName.end())
        {
            std::fprintf(stderr, "tarvo_import: the bone %s is no node; its weights are left out\n",
                         bone->mName.C_Str());
            continue;
        }
        // With bones {4, 7}, node 7 gives place 1, while node 9 is not found, gives place 2 and is
        // appended there.
        const int place = int(std::find(bones.begin(), bones.end(), node->second) - bones.begin());
        if (place == int(bones.size()))
            bones.push_back(node->second);
        // Zero weights are dropped, which also keeps them from telling apart vertices that would
        // otherwise weld.
        for (unsigned w = 0; w < bone->mNumWeights; ++w)
            if (bone->mWeights[w].mVertexId < mesh->mNumVertices && bone->mWeights[w].mWeight > 0)
                weights[bone->mWeights[w].mVertexId].push_back(
                    scene_text_influence{place, bone->mWeights[w].mWeight});
    }
    return weights;
}

// Each corner gets two indices: one to the welded position, one to the unwelded vertex that
// carries its normal and map coordinates. If a part starts at vertex 24, its vertex 3 has normal
// index 27 and position index welded[3].
void AddTriangles(const mesh_part& part, const std::vector<int>& welded, scene_text_mesh& out)
{
    for (unsigned f = 0; f < part.Mesh->mNumFaces; ++f)
    {
        const aiFace& face = part.Mesh->mFaces[f];
        // A mesh's type flags can include points or lines beside triangles, so faces are checked
        // one by one.
        if (face.mNumIndices != 3)
            continue;
        for (int corner = 0; corner < 3; ++corner)
        {
            const unsigned v = face.mIndices[corner];
            out.Faces.push_back(welded[v]);
            out.NormalFaces.push_back(int(part.FirstVertex + v));
        }
        // One entry per face that was kept, in step with the index lists.
        out.SmoothingGroups.push_back(1);
        out.MaterialIds.push_back(part.MaterialId);
    }
}

// Normals and map channels keep one vertex per library vertex; faces index them directly.
void AddCornerData(const std::vector<mesh_part>& parts, scene_text_mesh& out)
{
    // The count carries on from part to part, so it reaches the widest part's channels; parts that
    // lack one are padded with zeros below.
    unsigned channels = 0;
    for (const mesh_part& part : parts)
        while (channels < AI_MAX_NUMBER_OF_TEXTURECOORDS && part.Mesh->HasTextureCoords(channels))
            ++channels;
    for (unsigned c = 0; c < channels; ++c)
    {
        out.Channels.emplace_back();
        out.Channels.back().Channel = int(c) + 1;
    }
    bool normals = false;
    for (const mesh_part& part : parts)
    {
        normals |= part.Mesh->HasNormals();
        for (unsigned v = 0; v < part.Mesh->mNumVertices; ++v)
        {
            // A part without normals still needs an entry per vertex, or the indices of later
            // parts would point at the wrong normals.
            const aiVector3D n = part.Mesh->HasNormals() ? part.Mesh->mNormals[v] : aiVector3D(0, 0, 1);
            out.Normals.insert(out.Normals.end(), {n.x, n.y, n.z});
            for (unsigned c = 0; c < channels; ++c)
            {
                const aiVector3D t = part.Mesh->HasTextureCoords(c) ? part.Mesh->mTextureCoords[c][v]
                                                                    : aiVector3D();
                out.Channels[c].Vertices.insert(out.Channels[c].Vertices.end(), {t.x, t.y, t.z});
            }
        }
    }
    // The channels share the normals' indexing. This copy must precede the clearing below, which
    // would leave the channels without faces.
    for (auto& channel : out.Channels)
        channel.Faces = out.NormalFaces;
    // When no part has normals, the list holds nothing but the filler.
    if (!normals)
    {
        out.Normals.clear();
        out.NormalFaces.clear();
    }
}

// Merges the node's triangle meshes into one output mesh and returns its index, or -1, with
// nothing appended, when there are none.
int scene_importer::MeshOf(const aiNode* node, int nodeIndex)
{
    std::vector<mesh_part> parts;
    unsigned first = 0;
    for (unsigned i = 0; i < node->mNumMeshes; ++i)
    {
        const aiMesh* mesh = scene_->mMeshes[node->mMeshes[i]];
        if (!(mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE))
            continue;
        parts.push_back(mesh_part{mesh, first, int(parts.size())});
        first += mesh->mNumVertices;
    }
    if (parts.empty())
        return -1;
    scene_text_mesh out;
    mesh_welder welder;
    std::vector<int> bones;
    // For each part, the welded index of each library vertex; Morph needs it to find where a
    // target's vertex went.
    std::vector<std::vector<int>> welded;
    for (const mesh_part& part : parts)
    {
        const auto weights = PartWeights(part.Mesh, node_by_name_, bones);
        welded.emplace_back(part.Mesh->mNumVertices);
        for (unsigned v = 0; v < part.Mesh->mNumVertices; ++v)
            welded.back()[v] = welder.Vertex(part.Mesh->mVertices[v], weights[v]);
        AddTriangles(part, welded.back(), out);
    }
    out.Positions = std::move(welder.Positions);
    AddCornerData(parts, out);
    // Must come before Morph, which takes its base shape from the last mesh in the list.
    out_.Meshes.push_back(std::move(out));
    Morph(node, nodeIndex, parts, welded);
    // A skin is written when at least one bone was matched to a node. Its influences run parallel
    // to the welded positions.
    if (!bones.empty())
    {
        standin::scene_text_skin skin;
        skin.Node = nodeIndex;
        skin.Bones = bones;
        skin.Vertices = std::move(welder.Influences);
        out_.Skins.push_back(std::move(skin));
    }
    return int(out_.Meshes.size()) - 1;
}

// The weight of each target at every frame from the animation's morph channel of the node
// (or of its mesh); the targets' own weights when it has none.
void scene_importer::MorphWeights(const aiNode* node, standin::scene_text_morph& morph) const
{
    const aiMeshMorphAnim* channel = nullptr;
    for (unsigned i = 0; animation_ && i < animation_->mNumMorphMeshChannels; ++i)
    {
        // A node's meshes are represented by the first one's name, and if several channels match,
        // the last is used.
        const aiString& name = animation_->mMorphMeshChannels[i]->mName;
        if (name == node->mName || name == scene_->mMeshes[node->mMeshes[0]]->mName)
            channel = animation_->mMorphMeshChannels[i];
    }
    if (!channel || channel->mNumKeys == 0)
        return;
    const double ticksPerSecond = animation_->mTicksPerSecond > 0 ? animation_->mTicksPerSecond : 25.0;
    // Morph has already put each target's own weight at frame 0; it must go, or that frame would
    // have two entries.
    for (auto& target : morph.Channels)
        target.Weights.clear();
    for (int frame = 0; frame <= FrameCount(); ++frame)
    {
        const double time = double(frame) / options_.FrameRate * ticksPerSecond;
        const unsigned i = KeyBefore(channel->mKeys, channel->mNumKeys, time);
        // At the last key both sides are the same key, and the blend of equal times is 0, so its
        // weights are held.
        const unsigned next = i + 1 < channel->mNumKeys ? i + 1 : i;
        const double blend = Blend(channel->mKeys[i].mTime, channel->mKeys[next].mTime, time);
        for (size_t k = 0; k < morph.Channels.size(); ++k)
        {
            // A target that a key does not list counts as 0 there. With weight 0 at tick 0 and 1
            // at tick 10, tick 4 blends to 0.4 and is stored as 40.
            double weight[2] = {0, 0};
            for (int side = 0; side < 2; ++side)
            {
                const aiMeshMorphKey& key = channel->mKeys[side ? next : i];
                for (unsigned v = 0; v < key.mNumValuesAndWeights; ++v)
                    if (key.mValues[v] == k)
                        weight[side] = key.mWeights[v];
            }
            const double value = weight[0] + (weight[1] - weight[0]) * blend;
            morph.Channels[k].Weights.emplace_back(frame, float(value * 100.0));
        }
    }
}

// The morph targets of the parts as Morpher channels: the k-th target of every part is
// channel k, and a part without one keeps its own shape there.
void scene_importer::Morph(const aiNode* node, int nodeIndex, const std::vector<mesh_part>& parts,
                           const std::vector<std::vector<int>>& welded)
{
    unsigned channels = 0;
    for (const mesh_part& part : parts)
        channels = std::max(channels, part.Mesh->mNumAnimMeshes);
    if (channels == 0)
        return;
    standin::scene_text_morph morph;
    morph.Node = nodeIndex;
    // The reference stays valid because no mesh is added while the morph is built.
    const std::vector<float>& base = out_.Meshes.back().Positions;
    for (unsigned k = 0; k < channels; ++k)
    {
        standin::scene_text_morph_channel channel;
        // Starting from the base shape leaves the vertices of parts without this target unmoved.
        channel.Target = base;
        for (size_t p = 0; p < parts.size(); ++p)
        {
            if (k >= parts[p].Mesh->mNumAnimMeshes)
                continue;
            const aiAnimMesh* target = parts[p].Mesh->mAnimMeshes[k];
            if (channel.Name.empty() && target->mName.length)
                channel.Name = target->mName.C_Str();
            // The first part that has the target decides its resting weight, stored times 100 like
            // the animated ones.
            if (channel.Weights.empty())
                channel.Weights.emplace_back(0, target->mWeight * 100.0f);
            for (unsigned v = 0; target->HasPositions() && v < target->mNumVertices && v < welded[p].size();
                 ++v)
            {
                const aiVector3D& at = target->mVertices[v];
                // Welded vertex 5 occupies floats 15 to 17.
                const size_t w = size_t(welded[p][v]) * 3;
                channel.Target[w] = at.x;
                channel.Target[w + 1] = at.y;
                channel.Target[w + 2] = at.z;
            }
        }
        if (channel.Name.empty())
            channel.Name = "Target " + std::to_string(k + 1);
        morph.Channels.push_back(std::move(channel));
    }
    MorphWeights(node, morph);
    out_.Morphs.push_back(std::move(morph));
}

// Returns the fallback when the material lacks the property, since a failed Get leaves the value
// alone. The AI_MATKEY macros expand to key, type and index, hence the three parameters.
float Scalar(const aiMaterial* material, const char* key, unsigned type, unsigned index, float fallback)
{
    float value = fallback;
    material->Get(key, type, index, value);
    return value;
}

// The color already in rgb is the default and stays when the material has none of its own.
void ColorInto(const aiMaterial* material, const char* key, unsigned type, unsigned index, float* rgb)
{
    aiColor3D color(rgb[0], rgb[1], rgb[2]);
    if (material->Get(key, type, index, color) == AI_SUCCESS)
    {
        rgb[0] = color.r;
        rgb[1] = color.g;
        rgb[2] = color.b;
    }
}

// Converts a library material on its first use and returns the same output index afterwards, so
// its textures are placed once.
int scene_importer::StandardMaterial(unsigned index)
{
    auto known = standard_materials_.find(index);
    if (known != standard_materials_.end())
        return known->second;
    const aiMaterial* source = scene_->mMaterials[index];
    scene_text_material material;
    material.Name = source->GetName().length ? source->GetName().C_Str() : "Material" + std::to_string(index);
    ColorInto(source, AI_MATKEY_COLOR_DIFFUSE, material.Diffuse);
    ColorInto(source, AI_MATKEY_COLOR_AMBIENT, material.Ambient);
    ColorInto(source, AI_MATKEY_COLOR_SPECULAR, material.Specular);
    // The library's shininess is a specular exponent; the host's a glossiness of 0 to 1.
    const float exponent = Scalar(source, AI_MATKEY_SHININESS, 0);
    // The base-2 logarithm over 10, capped at 1: exponent 32 gives 0.5 and 1024 gives 1. Exponents
    // up to 1 give 0, which avoids a negative or infinite logarithm.
    material.Shininess = exponent > 1 ? std::min(std::log2(exponent) / 10.0f, 1.0f) : 0.0f;
    // Without a stated strength, the highlight is full if there is an exponent and off if there is
    // none.
    material.ShininessStrength = Scalar(source, AI_MATKEY_SHININESS_STRENGTH, exponent > 0 ? 1.0f : 0.0f);
    material.Opacity = Scalar(source, AI_MATKEY_OPACITY, 1.0f);
    int twoSided = 0;
    source->Get(AI_MATKEY_TWOSIDED, twoSided);
    material.TwoSided = twoSided != 0;
    for (const map_kind& kind : kMapKinds)
    {
        aiString path;
        unsigned channel = 0;
        // Takes the first texture of the kind. The coordinate set stays 0 if none is named, and
        // set 0 is map channel 1, as AddCornerData numbers them.
        if (source->GetTexture(kind.Type, 0, &path, nullptr, &channel) != AI_SUCCESS)
            continue;
        bool taken = false;
        for (const auto& map : material.Maps)
            taken |= map.Slot == kind.Slot;
        // A taken slot skips Place, so no file is written for a map that would not be used.
        const std::string file = taken ? std::string() : textures_.Place(path.C_Str());
        if (!file.empty())
            material.Maps.push_back(scene_text_material::map_slot{kind.Slot, int(channel) + 1, file});
    }
    out_.Materials.push_back(std::move(material));
    return standard_materials_[index] = int(out_.Materials.size()) - 1;
}

// One material: the part's standard material, or a multi-material over the parts'.
int scene_importer::MaterialOf(const aiNode* node)
{
    // Never empty here, since Run asks for a material only after MeshOf found triangles.
    std::vector<unsigned> used;
    for (unsigned i = 0; i < node->mNumMeshes; ++i)
        if (scene_->mMeshes[node->mMeshes[i]]->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)
            used.push_back(scene_->mMeshes[node->mMeshes[i]]->mMaterialIndex);
    if (used.size() == 1)
        return StandardMaterial(used[0]);
    auto known = multi_materials_.find(used);
    if (known != multi_materials_.end())
        return known->second;
    scene_text_material multi;
    multi.Multi = true;
    multi.Name = std::string(node->mName.C_Str()) + " materials";
    // The sub-materials may append to the output list, so the multi-material's own index is taken
    // after its push. Parts using materials 3 and 3 get two entries with the same index.
    for (unsigned index : used)
        multi.SubMaterials.push_back(StandardMaterial(index));
    out_.Materials.push_back(std::move(multi));
    return multi_materials_[used] = int(out_.Materials.size()) - 1;
}

void scene_importer::Run()
{
    animation_ = scene_->mNumAnimations ? scene_->mAnimations[0] : nullptr;
    out_.FrameRate = options_.FrameRate;
    out_.StartFrame = 0;
    out_.EndFrame = FrameCount();
    out_.UnitCount = 1;
    out_.Unit = "meters";
    // The default matrix is identity, which leaves the axes alone.
    const aiMatrix4x4 turn = options_.KeepAxes ? aiMatrix4x4() : UpAxisTurn();
    const aiNode* root = scene_->mRootNode;
    // The library's root is the host's scene root unless it holds something of its own.
    if (root->mNumMeshes || ChannelOf(root))
        Nodes(root, -1, turn);
    else
        for (unsigned i = 0; i < root->mNumChildren; ++i)
            Nodes(root->mChildren[i], -1, turn * root->mTransformation);
    // Meshes after the whole tree, so that every bone has its node.
    for (const auto& [node, index] : mesh_nodes_)
    {
        const int mesh = MeshOf(node, index);
        // Stays -1 for a node whose meshes hold no triangles, and such a node gets no material.
        out_.Nodes[size_t(index)].Mesh = mesh;
        if (mesh >= 0)
            out_.Nodes[size_t(index)].Material = MaterialOf(node);
    }
}

} // namespace

void ImportScene(const aiScene* scene, const import_options& options, import_textures& textures,
                 standin::scene_text& out)
{
    // Clears whatever the caller's scene held, so that its lists start empty.
    out = standin::scene_text();
    scene_importer(scene, options, textures, out).Run();
}
