// Stand-in scene files and their TGA images come from other tools through the importer,
// or from anyone's hands: any bytes must be refused or read within bounds, and a scene that
// reads must write the same text again after a round trip.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "standin/standin_scene_text.h"
#include "standin/standin_tga_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    standin::tga_image image;
    if (standin::DecodeTga(data, size, image) &&
        image.Rgba.size() != size_t(image.Width) * size_t(image.Height) * 4)
        std::abort();

    standin::scene_text scene;
    std::string error;
    if (!standin::ReadSceneText(reinterpret_cast<const char*>(data), size, scene, error))
        return 0;
    const std::string text = standin::WriteSceneText(scene);
    standin::scene_text back;
    if (!standin::ReadSceneText(text.data(), text.size(), back, error) ||
        standin::WriteSceneText(back) != text)
        std::abort();
    return 0;
}
