/*
 * Writes a model's textures as TGA files and hands back their names for the material maps. Place
 * is the way in: it looks the path up among earlier results, claims an unused name, then has the
 * image written from the scene's embedded data or from a file on disk. Both ways end in a TGA
 * written from pixels, except that a readable TGA on disk is copied as it is. Failures are
 * remembered like successes, so a path is tried and reported once.
 */
#include "tools/tarvo_import_textures.h"

#include <assimp/scene.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "standin/standin_tga_file.h"

namespace {

// An empty file counts as read and gives no bytes; the decoders then decide.
bool ReadBytes(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// A stored 32-bit TGA of RGBA pixels, top row first.
bool WriteTga(const std::string& path, int width, int height, const uint8_t* rgba)
{
    stbi_write_tga_with_rle = 0;
    return stbi_write_tga(path.c_str(), width, height, 4, rgba) != 0;
}

// Decodes any image stb reads into a TGA file.
bool ConvertImage(const std::vector<uint8_t>& bytes, const std::string& path)
{
    int width = 0, height = 0, channels = 0;
    // The last argument forces four channels whatever the image has, matching what WriteTga
    // expects.
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, 4);
    if (!pixels)
        return false;
    const bool ok = WriteTga(path, width, height, pixels);
    stbi_image_free(pixels);
    return ok;
}

std::string Stem(const std::string& path)
{
    // Models may hold paths with either kind of slash.
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // The last extension goes, but a leading dot is kept: wood.old.png becomes wood.old, and .png
    // stays.
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    for (char& c : name)
        if (c == ' ' || c == '"' || c == ':' || c == '*')
            c = '_';
    return name.empty() ? std::string("texture") : name;
}

} // namespace

import_textures::import_textures(const aiScene* scene, std::string modelFolder, std::string outputFolder,
                                 std::string prefix)
    : scene_(scene), model_folder_(std::move(modelFolder)), output_folder_(std::move(outputFolder)),
      prefix_(std::move(prefix))
{}

// Tells apart textures of the same name from different folders: with prefix room_, two bricks
// become room_brick.tga and room_brick_1.tga. A name stays claimed even if writing fails.
std::string import_textures::Unique(const std::string& stem)
{
    const int seen = taken_[stem]++;
    std::string name = prefix_ + stem;
    if (seen)
        name += '_' + std::to_string(seen);
    return name + ".tga";
}

bool import_textures::WriteEmbedded(unsigned index, const std::string& name)
{
    const aiTexture* texture = scene_->mTextures[index];
    const std::string path = output_folder_ + name;
    // A height of 0 marks a compressed image file held in memory, with mWidth as its size in
    // bytes.
    if (texture->mHeight == 0)
    {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(texture->pcData);
        return ConvertImage(std::vector<uint8_t>(bytes, bytes + texture->mWidth), path);
    }
    std::vector<uint8_t> rgba;
    for (unsigned i = 0; i < texture->mWidth * texture->mHeight; ++i)
    {
        const aiTexel& texel = texture->pcData[i];
        // The library stores texels in blue, green, red, alpha order, so the channels are picked
        // out by name instead of copied as a block.
        rgba.insert(rgba.end(), {texel.r, texel.g, texel.b, texel.a});
    }
    return WriteTga(path, int(texture->mWidth), int(texture->mHeight), rgba.data());
}

bool import_textures::WriteFile(const std::string& source, const std::string& name)
{
    std::vector<uint8_t> bytes;
    if (!ReadBytes(source, bytes))
        return false;
    standin::tga_image image;
    // Decoding here is just a test; the original bytes are what gets written.
    if (standin::DecodeTga(bytes.data(), bytes.size(), image))
        return WriteBytes(output_folder_ + name, bytes);
    return ConvertImage(bytes, output_folder_ + name);
}

std::string import_textures::Place(const std::string& path)
{
    auto known = placed_.find(path);
    if (known != placed_.end())
        return known->second;
    std::string name;
    bool ok = false;
    // Embedded textures go by "*N" or, in some formats, by the file name they came from.
    if (const aiTexture* embedded = scene_->GetEmbeddedTexture(path.c_str()))
    {
        // Path *3 gives the stem embedded3.
        name = Unique(path[0] == '*' ? "embedded" + path.substr(1) : Stem(path));
        for (unsigned i = 0; i < scene_->mNumTextures; ++i)
            if (scene_->mTextures[i] == embedded)
                ok = WriteEmbedded(i, name);
    }
    else
    {
        std::string source = path;
        for (char& c : source)
            if (c == '\\')
                c = '/';
        // Relative paths are taken from the model's folder: textures\wood.png beside art/ becomes
        // art/textures/wood.png.
        if (source.empty() || source[0] != '/')
            source = model_folder_ + source;
        name = Unique(Stem(path));
        ok = WriteFile(source, name);
    }
    if (!ok)
    {
        std::fprintf(stderr, "tarvo_import: the texture %s cannot be read; its map is left out\n",
                     path.c_str());
        // An empty name tells StandardMaterial to add no map.
        name.clear();
    }
    else
    {
        ++written_;
    }
    placed_[path] = name;
    return name;
}
