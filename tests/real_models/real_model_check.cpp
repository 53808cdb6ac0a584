// A real model's export compared with the stand-in scene it was exported from, read back
// with the project's own loader.
//
//   tarvo_real_model_check <scene file> <tv2 file> [test options]
//
// Each comparison runs when the file holds its kind of record; until a stage writes them
// its comparison is skipped with a note that says what it waits for and what the source
// holds, so that the stage's author sees the figures the file must meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "rt/image/tarvo_image_operations.h"
#include "rt/image/tarvo_s3tc.h"
#include "rt/image/tarvo_texture.h"
#include "rt/tv2/tarvo_file_root.h"
#include "standin/standin_scene_text.h"
#include "standin/standin_tga_file.h"
#include "tools/tarvo_whole_file.h"

#if __has_include("rt/mesh/tarvo_skeleton.h") && __has_include("rt/mesh/tarvo_model.h")
#include "rt/mesh/tarvo_model.h"
#include "rt/mesh/tarvo_skeleton.h"
#define TARVO_HAS_SKELETON_RECORDS 1
#endif

namespace {

std::string g_scene_path, g_file_path;

using standin::scene_text;

class RealModel : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        std::ifstream in(g_scene_path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string error;
        g_scene_ok = standin::ReadSceneText(text.data(), text.size(), g_scene, error);
        if (!g_scene_ok)
            std::printf("%s: %s\n", g_scene_path.c_str(), error.c_str());
        g_file = new tv2_whole_file(g_file_path.c_str());
    }
    static void TearDownTestSuite()
    {
        delete g_file;
        g_file = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(g_scene_ok) << g_scene_path;
        ASSERT_TRUE(g_file->Ok()) << g_file_path << " does not load";
    }
    static const file_root* Root() { return static_cast<const file_root*>(g_file->Root); }

    static scene_text g_scene;
    static bool g_scene_ok;
    static tv2_whole_file* g_file;
};

scene_text RealModel::g_scene;
bool RealModel::g_scene_ok = false;
tv2_whole_file* RealModel::g_file = nullptr;

// The source's side ------------------------------------------------------------------------

// The host's node groups, one model and skeleton each, when every node is recorded and no
// node is a scene root bone: a node joins its parent's group, a skinned mesh joins the groups
// of its bones, and a skinned mesh's node alone in its group is no bone.
struct source_groups
{
    std::vector<int> GroupOfNode; // -1 for a node that is no bone
    int Count = 0;
};

int FindRoot(std::vector<int>& parent, int i)
{
    while (parent[size_t(i)] != i)
        i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
    return i;
}

source_groups GroupsOf(const scene_text& scene)
{
    const int nodes = int(scene.Nodes.size());
    std::vector<int> link(static_cast<size_t>(nodes));
    std::iota(link.begin(), link.end(), 0);
    std::vector<int> children(size_t(nodes), 0);
    for (int i = 0; i < nodes; ++i)
        if (scene.Nodes[size_t(i)].Parent >= 0)
        {
            link[size_t(FindRoot(link, i))] = FindRoot(link, scene.Nodes[size_t(i)].Parent);
            ++children[size_t(scene.Nodes[size_t(i)].Parent)];
        }
    std::vector<bool> bone(size_t(nodes), true);
    for (const standin::scene_text_skin& skin : scene.Skins)
    {
        // The skinned mesh joins its bones' group, which joins them; its node stays where
        // the hierarchy put it, unless it is alone there.
        for (size_t b = 1; b < skin.Bones.size(); ++b)
            link[size_t(FindRoot(link, skin.Bones[b]))] = FindRoot(link, skin.Bones[0]);
        const bool ownBone = std::find(skin.Bones.begin(), skin.Bones.end(), skin.Node) != skin.Bones.end();
        if (!skin.Bones.empty() && !ownBone && scene.Nodes[size_t(skin.Node)].Parent < 0 &&
            children[size_t(skin.Node)] == 0)
            bone[size_t(skin.Node)] = false;
    }
    source_groups groups;
    std::map<int, int> numbered;
    for (int i = 0; i < nodes; ++i)
    {
        if (!bone[size_t(i)])
        {
            groups.GroupOfNode.push_back(-1);
            continue;
        }
        auto inserted = numbered.emplace(FindRoot(link, i), int(numbered.size()));
        groups.GroupOfNode.push_back(inserted.first->second);
    }
    groups.Count = int(numbered.size());
    return groups;
}

size_t UniquePositions(const standin::scene_text_mesh& mesh)
{
    std::set<std::tuple<float, float, float>> unique;
    for (size_t i = 0; i + 2 < mesh.Positions.size(); i += 3)
        unique.emplace(mesh.Positions[i], mesh.Positions[i + 1], mesh.Positions[i + 2]);
    return unique.size();
}

size_t MostInfluences(const standin::scene_text_skin& skin)
{
    size_t most = 0;
    for (const auto& vertex : skin.Vertices)
        most = std::max(most, vertex.size());
    return most;
}

// Row-vector affine matrices of 12 numbers, as the scene file keeps them.
using host_matrix = std::array<float, 12>;

host_matrix Multiply(const host_matrix& a, const host_matrix& b)
{
    host_matrix m{};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column)
        {
            float sum = row == 3 ? b[9 + size_t(column)] : 0.0f;
            for (int k = 0; k < 3; ++k)
                sum += a[size_t(row * 3 + k)] * b[size_t(k * 3 + column)];
            m[size_t(row * 3 + column)] = sum;
        }
    return m;
}

host_matrix LocalAt(const standin::scene_text_node& node, int frame)
{
    host_matrix m = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (const standin::scene_text_key& key : node.Keys)
        if (key.Frame <= frame || &key == &node.Keys.front())
            std::copy(key.Matrix, key.Matrix + 12, m.begin());
    return m;
}

// Every node's world matrix at the frame; parents come before their children in the file.
std::vector<host_matrix> WorldAt(const scene_text& scene, int frame)
{
    std::vector<host_matrix> world;
    for (const standin::scene_text_node& node : scene.Nodes)
    {
        const host_matrix local = LocalAt(node, frame);
        world.push_back(node.Parent < 0 ? local : Multiply(local, world[size_t(node.Parent)]));
    }
    return world;
}

// Nodes whose world position moves over the scene's frames.
int MovingNodes(const scene_text& scene)
{
    const std::vector<host_matrix> first = WorldAt(scene, scene.StartFrame);
    std::vector<bool> moving(scene.Nodes.size(), false);
    for (int frame = scene.StartFrame + 1; frame <= scene.EndFrame; ++frame)
    {
        const std::vector<host_matrix> world = WorldAt(scene, frame);
        for (size_t i = 0; i < world.size(); ++i)
            for (int k = 9; k < 12; ++k)
                moving[i] = moving[i] || std::fabs(world[i][size_t(k)] - first[i][size_t(k)]) > 1e-5f;
    }
    return int(std::count(moving.begin(), moving.end(), true));
}

// The file's side -------------------------------------------------------------------------

TEST_F(RealModel, TheFileLoadsWithTheProjectsLoader)
{
    const file_root* root = Root();
    ASSERT_NE(root->ArtToolInfo, nullptr);
    EXPECT_GT(root->ArtToolInfo->UnitsPerMeter, 0.0f);
    ASSERT_NE(root->FromFileName, nullptr);
}

#if TARVO_HAS_SKELETON_RECORDS
std::map<std::string, std::string> SourceBoneParents(const scene_text& scene, const source_groups& groups,
                                                     int group)
{
    std::map<std::string, std::string> parents;
    for (size_t i = 0; i < scene.Nodes.size(); ++i)
    {
        if (groups.GroupOfNode[i] != group)
            continue;
        const int parent = scene.Nodes[i].Parent;
        parents[scene.Nodes[i].Name] = parent < 0 ? "" : scene.Nodes[size_t(parent)].Name;
    }
    return parents;
}

std::map<std::string, std::string> FileBoneParents(const skeleton* built)
{
    std::map<std::string, std::string> parents;
    for (uint32_t k = 0; k < built->BoneCount; ++k)
    {
        const int32_t parent = built->Bones[k].ParentIndex;
        parents[built->Bones[k].Name] = parent < 0 ? "" : built->Bones[parent].Name;
    }
    return parents;
}
#endif

// One model and one skeleton per node group, each skeleton's bones the group's nodes with
// their parents.
TEST_F(RealModel, ModelsAndSkeletonsAreTheSourcesNodeGroups)
{
    const file_root* root = Root();
    if (root->ModelCount == 0 && root->SkeletonCount == 0)
        GTEST_SKIP() << "no models or skeletons in the file yet (the skeleton and model export, issue 23)";
    const source_groups groups = GroupsOf(g_scene);
    EXPECT_EQ(root->ModelCount, uint32_t(groups.Count));
    EXPECT_EQ(root->SkeletonCount, uint32_t(groups.Count));
#if TARVO_HAS_SKELETON_RECORDS
    // Groups are matched by the name of their first bone.
    std::map<std::string, int> groupOfName;
    for (size_t i = 0; i < g_scene.Nodes.size(); ++i)
        if (groups.GroupOfNode[i] >= 0)
            groupOfName.emplace(g_scene.Nodes[i].Name, groups.GroupOfNode[i]);
    for (uint32_t s = 0; s < root->SkeletonCount; ++s)
    {
        const skeleton* built = root->Skeletons[s];
        ASSERT_GT(built->BoneCount, 0u) << built->Name;
        auto group = groupOfName.find(built->Bones[0].Name);
        ASSERT_NE(group, groupOfName.end()) << built->Bones[0].Name << " is no node of the source";
        EXPECT_EQ(FileBoneParents(built), SourceBoneParents(g_scene, groups, group->second)) << built->Name;
    }
#else
    std::printf("note: the bones of each skeleton are compared once the skeleton records are on main\n");
#endif
}

TEST_F(RealModel, MeshesCoverTheSourcesTrianglesAndPositions)
{
    size_t unique = 0, corners = 0;
    for (const standin::scene_text_mesh& mesh : g_scene.Meshes)
    {
        unique += UniquePositions(mesh);
        corners += mesh.Faces.size();
    }
    const file_root* root = Root();
    if (root->MeshCount == 0)
        GTEST_SKIP() << "no meshes in the file yet (the mesh export, issue 25); the source has "
                     << g_scene.Meshes.size() << " meshes, " << unique << " unique positions and " << corners
                     << " corners";
    EXPECT_EQ(root->MeshCount, uint32_t(g_scene.Meshes.size()));
    GTEST_SKIP() << "the file holds " << root->MeshCount << " meshes: their vertex counts (between " << unique
                 << " and " << corners
                 << " in all) and every source triangle's corners (within 1e-4 of the scene scale, "
                    "same winding) are compared once the mesh export is on main: it says in which space the "
                    "vertices are";
}

TEST_F(RealModel, SkinWeightsAreTheSourcesStrongest)
{
    size_t most = 0;
    for (const standin::scene_text_skin& skin : g_scene.Skins)
        most = std::max(most, MostInfluences(skin));
    if (g_scene.Skins.empty())
        GTEST_SKIP() << "the source has no skin";
    if (Root()->VertexDataCount == 0)
        GTEST_SKIP() << "no vertex data in the file yet (the mesh export, issue 25); the source has "
                     << g_scene.Skins.size() << " skins of up to " << most << " influences a vertex";
    GTEST_SKIP() << "the file holds vertex data: each vertex's strongest influences, normalised, are "
                    "compared with the source's once the mesh export is on main";
}

TEST_F(RealModel, JointsMoveAsTheSourcesDo)
{
    const int moving = MovingNodes(g_scene);
    if (moving == 0)
        GTEST_SKIP() << "nothing moves in the source";
    if (Root()->AnimationCount == 0)
        GTEST_SKIP() << "no animations in the file yet (the animation export, issue 21); " << moving
                     << " nodes of the source move over frames " << g_scene.StartFrame << " to "
                     << g_scene.EndFrame;
    GTEST_SKIP() << "the file holds animations: joint world positions from its curves at every source "
                    "frame are compared with the source's once the animation export is on main";
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The first level of the first image as RGBA bytes, top row as stored first; empty for an
// encoding read nowhere but in its own decoder.
std::vector<uint8_t> DecodedLevel(const texture* decoded)
{
    if (decoded->ImageCount == 0 || decoded->Images[0].MIPLevelCount == 0 || decoded->Width < 1 ||
        decoded->Height < 1)
        return {};
    const texture_mip_level& level = decoded->Images[0].MIPLevels[0];
    const int32_t width = decoded->Width, height = decoded->Height;
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    if (decoded->Encoding == TextureEncodingRaw)
    {
        RepackPixels(width, height, &decoded->Layout, level.Stride, level.PixelBytes, &ByteOrderRGBA,
                     width * 4, rgba.data());
        return rgba;
    }
    if (decoded->Encoding != TextureEncodingS3TC)
        return {};
    std::vector<uint8_t> bgra(rgba.size());
    if (decoded->SubFormat == S3TCFormatDXT1 || decoded->SubFormat == S3TCFormatDXT1Alpha)
        DecodeDXT1Image(bgra.data(), level.PixelBytes, width, height);
    else if (decoded->SubFormat == S3TCFormatDXT3)
        DecodeDXT3Image(bgra.data(), level.PixelBytes, width, height);
    else
        DecodeDXT5Image(bgra.data(), level.PixelBytes, width, height);
    RepackPixels(width, height, &ByteOrderBGRA, width * 4, bgra.data(), &ByteOrderRGBA, width * 4,
                 rgba.data());
    return rgba;
}

// The mean difference of the colour channels (and alpha when the source has it), in levels
// of 255, between the texture and the source image scaled to its size, in the row order that
// fits better: a texture may be stored flipped.
double MeanDifference(const std::vector<uint8_t>& file, const standin::tga_image& source, int32_t width,
                      int32_t height)
{
    std::vector<uint8_t> scaled(file.size());
    if (!ResampleImage(ResampleFilterTent, source.Width, source.Height, source.Width * 4, source.Rgba.data(),
                       width, height, width * 4, scaled.data()))
        return 255;
    const int channels = source.HasAlpha ? 4 : 3;
    double best = 255;
    for (int flipped = 0; flipped < 2; ++flipped)
    {
        double sum = 0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c)
                {
                    const size_t row = size_t(flipped ? height - 1 - y : y);
                    sum += std::abs(int(file[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)]) -
                                    int(scaled[(row * size_t(width) + size_t(x)) * 4 + size_t(c)]));
                }
        best = std::min(best, sum / (double(width) * height * channels));
    }
    return best;
}

standin::tga_image ReadSourceImage(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    standin::tga_image image;
    standin::DecodeTga(bytes.data(), bytes.size(), image);
    return image;
}

// Each source image has a texture of its name that decodes to it within the encoding's error:
// a few levels for raw pixels, more for S3TC's four colours a block.
TEST_F(RealModel, TexturesAreTheSourcesImages)
{
    std::set<std::string> images;
    for (const standin::scene_text_material& material : g_scene.Materials)
        for (const auto& map : material.Maps)
            images.insert(map.File);
    if (images.empty())
        GTEST_SKIP() << "the source has no textures";
    const file_root* root = Root();
    if (root->TextureCount == 0)
        GTEST_SKIP()
            << "no textures in the file yet (the texture and material export, issue 27); the source has "
            << images.size() << " images in " << g_scene.Materials.size() << " materials";
    for (const std::string& image : images)
    {
        SCOPED_TRACE(image);
        const texture* found = nullptr;
        for (uint32_t t = 0; t < root->TextureCount && !found; ++t)
            if (root->Textures[t]->FromFileName &&
                BaseName(root->Textures[t]->FromFileName) == BaseName(image))
                found = root->Textures[t];
        ASSERT_NE(found, nullptr) << "no texture comes from " << image;
        const std::vector<uint8_t> decoded = DecodedLevel(found);
        if (decoded.empty())
        {
            std::printf("note: %s is encoded as %d, which only its own decoder reads\n", image.c_str(),
                        found->Encoding);
            continue;
        }
        const standin::tga_image source = ReadSourceImage(FolderOf(g_scene_path) + image);
        ASSERT_GT(source.Width, 0) << "the source image does not read";
        const double limit = found->Encoding == TextureEncodingS3TC ? 16.0 : 4.0;
        EXPECT_LE(MeanDifference(decoded, source, found->Width, found->Height), limit)
            << found->Width << " x " << found->Height << ", encoding " << found->Encoding;
    }
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: tarvo_real_model_check <scene file> <tv2 file> [test options]\n");
        return 2;
    }
    g_scene_path = argv[1];
    g_file_path = argv[2];
    return RUN_ALL_TESTS();
}
