// TGA image files, the one image format of the stand-in scene file: true-colour (24 or 32
// bits) or grey (8 bits), stored or run-length coded, either row order. Plain C++ with no
// host types, so that the importer and the real-model checks read them as the host does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace standin {

struct tga_image
{
    int Width = 0;
    int Height = 0;
    bool HasAlpha = false;
    std::vector<uint8_t> Rgba; // four bytes per pixel, top row first
};

// False for a file of another kind, a kind of TGA not listed above, or one cut short.
bool DecodeTga(const uint8_t* bytes, size_t size, tga_image& image);

} // namespace standin
