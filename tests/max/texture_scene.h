#pragma once
// Images for texture tests: pixels registered under a file name for the host's bitmap manager,
// DXT files written to the temporary folder, and bitmap textures in a material's slots.

#include <cstdio>
#include <string>
#include <vector>

#include "rt/image/tarvo_s3tc.h"
#include "rt/image/tarvo_texture.h"
#include "rt/io/tarvo_file_operations.h"
#include "tests/rt/gradient_pixels.h"
#include "standin/max.h"
#include "standin/standin_scene.h"

inline void RegisterImage(const char* name, int32_t w, int32_t h, const std::vector<uint8_t>& pixels,
                          bool alpha)
{
    standin::RegisterImageFile(MSTR_from_8bit(name).data(), w, h, pixels.data(), alpha);
}

// A bitmap texture of the file in the material's map slot.
inline BitmapTex* AddBitmap(MtlBase* material, int slot, const char* file, const MCHAR* name = _M("Map"))
{
    BitmapTex* map = NewDefaultBitmapTex();
    map->SetName(name);
    map->SetMapName(MSTR_from_8bit(file).data());
    material->SetSubTexmap(slot, map);
    return map;
}

// A DXT1 (blocks of 3 colours where alpha is 0) or DXT5 file of the pixels, as other tools
// write them; the path is in the temporary folder.
inline std::string WriteDXTFile(const char* stem, int32_t w, int32_t h, const std::vector<uint8_t>& pixels,
                                bool dxt5)
{
    const std::string path = std::string(GetTempDirectoryPath()) + stem +
                             std::to_string(GetCurrentProcessId()) + ".dds";
    std::vector<uint8_t> blocks(size_t(S3TCImageBytes(dxt5 ? S3TCFormatDXT5 : S3TCFormatDXT1Alpha, w, h)));
    if (dxt5)
        EncodeDXT5Image(blocks.data(), pixels.data(), w * 4, w, h);
    else
        EncodeDXT1AlphaImage(blocks.data(), pixels.data(), w * 4, w, h);
    uint8_t header[128] = {'D', 'D', 'S', ' '};
    auto put = [&header](size_t at, uint32_t value) {
        for (int b = 0; b < 4; ++b)
            header[at + b] = uint8_t(value >> (8 * b));
    };
    put(4, 124);
    put(8, 0x81007); // caps, height, width, pixel format, linear size
    put(12, uint32_t(h));
    put(16, uint32_t(w));
    put(20, uint32_t(blocks.size()));
    put(76, 32);
    put(80, 4); // the FourCC names the format
    header[84] = 'D', header[85] = 'X', header[86] = 'T', header[87] = dxt5 ? '5' : '1';
    put(108, 0x1000);
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(header, 1, sizeof(header), file);
    std::fwrite(blocks.data(), 1, blocks.size(), file);
    std::fclose(file);
    return path;
}
