// The image files of an imported scene: every texture the model refers to, copied next to
// the scene file when it is a TGA file the stand-in reads, converted to one otherwise, and
// named in the scene file relative to it.
#pragma once

#include <map>
#include <string>

struct aiScene;

class import_textures
{
public:
    // `modelFolder` is where the model's own texture paths start; `outputFolder` and
    // `prefix` say where the image files go and how their names start.
    import_textures(const aiScene* scene, std::string modelFolder, std::string outputFolder,
                    std::string prefix);

    // The scene file's name for the texture the model names by `path` (a file, or "*N" for
    // the scene's N-th embedded texture); empty, with a warning printed, when it cannot be
    // read.
    std::string Place(const std::string& path);
    int Written() const { return written_; }

private:
    std::string Unique(const std::string& stem);
    bool WriteEmbedded(unsigned index, const std::string& name);
    bool WriteFile(const std::string& source, const std::string& name);

    const aiScene* scene_;
    std::string model_folder_, output_folder_, prefix_;
    std::map<std::string, std::string> placed_;
    std::map<std::string, int> taken_;
    int written_ = 0;
};
