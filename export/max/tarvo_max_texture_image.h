#pragma once
// Texture pixels as the tool interface hands them out: 8-bit RGBA read from the bitmap the
// host loaded, rendered by the map when it loaded none, or taken from a DDS source file.

#include "export/tarvo_tool_interface.h"

#include <cstdint>

// One block: this header, then the pixels.
#pragma pack(push, 4)
struct tool_image
{
    uint8_t HasAlpha; // the source declares alpha or some pixel's alpha is below 255
    int32_t Width;
    int32_t Height;
    uint8_t* Pixels; // red, green, blue, alpha; rows of Width * 4 bytes, top row first
    char* SourceName; // host heap; null when the map names no file
};
#pragma pack(pop)
