// Imports a model of any format the asset library reads as a stand-in scene file, for the
// stand-in host to load in place of its sample (standin_host <plugin> --scene <file> ...).
// The model's textures are written beside the scene file as TGA files.
//
//   tarvo_import <model> <scene file> [--frame-rate <n>] [--keep-axes]
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "standin/standin_scene_text.h"
#include "tools/tarvo_import_scene.h"
#include "tools/tarvo_import_textures.h"

namespace {

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string StemOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool ParseOptions(int argc, char** argv, import_options& options)
{
    for (int i = 3; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--keep-axes"))
            options.KeepAxes = true;
        else if (!std::strcmp(argv[i], "--frame-rate") && i + 1 < argc && std::atoi(argv[i + 1]) > 0)
            options.FrameRate = std::atoi(argv[++i]);
        else
            return false;
    }
    return true;
}

size_t CountVertices(const standin::scene_text& scene)
{
    size_t count = 0;
    for (const auto& mesh : scene.Meshes)
        count += size_t(mesh.VertexCount());
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    import_options options;
    if (argc < 3 || !ParseOptions(argc, argv, options))
    {
        std::fprintf(stderr, "usage: tarvo_import <model> <scene file> [--frame-rate <n>] [--keep-axes]\n");
        return 2;
    }
    const std::string model = argv[1], target = argv[2];
    Assimp::Importer importer;
    // Triangles only, every vertex indexed once, and normals where the model has none.
    const unsigned steps = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_SortByPType |
                           aiProcess_GenSmoothNormals | aiProcess_ValidateDataStructure;
    const aiScene* scene = importer.ReadFile(model, steps);
    if (!scene || !scene->mRootNode)
    {
        std::fprintf(stderr, "tarvo_import: %s: %s\n", model.c_str(), importer.GetErrorString());
        return 1;
    }
    import_textures textures(scene, FolderOf(model), FolderOf(target), StemOf(target) + "_");
    standin::scene_text out;
    ImportScene(scene, options, textures, out);
    out.Source = model;
    std::ofstream file(target, std::ios::binary);
    file << standin::WriteSceneText(out);
    if (!file.flush())
    {
        std::fprintf(stderr, "tarvo_import: cannot write %s\n", target.c_str());
        return 1;
    }
    std::printf(
        "%s: %zu nodes, %zu meshes (%zu vertices), %zu materials, %d textures, %zu skins, %zu morphs, "
        "frames %d to %d\n",
        target.c_str(), out.Nodes.size(), out.Meshes.size(), CountVertices(out), out.Materials.size(),
        textures.Written(), out.Skins.size(), out.Morphs.size(), out.StartFrame, out.EndFrame);
    return 0;
}
