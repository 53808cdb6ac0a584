#pragma once
// Attribute casting bakes the surface detail of high-resolution meshes into the texture space
// of low-resolution ones: every texel a low-resolution triangle covers shoots a ray along the
// interpolated normal, and what the nearest high-resolution triangle holds there (its normal,
// a height, the colours of its material's maps) is averaged per texel and written as images.
#include "export/tarvo_voxel_grid.h"

#include <cstdint>

struct max_tool_interface;
struct tool_node_graph;
struct progress_window;

enum : int32_t
{
    CastOutputObjectSpaceNormalMap = 0,
    CastOutputTangentSpaceNormalMap = 1,
    CastOutputBumpMap = 2,
};

// Texts belong to the caller and are only read; null means not set. Bools are 32-bit words.
struct cast_parameters
{
    const char* debug; // folder for the source bitmaps of the high-resolution materials
    const char* attrib; // string attribute of maps that allows the cast and names its file
    uint32_t overwrite;
    int32_t supersampling; // jittered samples per texel piece; below 2 one at its centre
    uint32_t alpha; // channels carry four values
    int32_t channelCount;
    const char* const* channel; // slot names that may be cast; empty: all
    int32_t materialCount;
    const char* const* material; // low-resolution material names that may be cast; empty: all
    uint32_t mirrorOn;
    float mirrorPlane[4]; // nx, ny, nz, d: only triangles on its positive side take part
    int32_t uPixels;
    int32_t vPixels;
    const char* suffix;
    const char* extension; // also chooses the image format
    uint32_t useRayNormalForMisses;
    uint32_t fillUncastPixels;
    int32_t outputFormat; // CastOutput...
    float bumpHeight;
    uint32_t wrapToTexture;
    const char* writeToFile; // everything into this one image
    uint32_t autoClose;
    uint32_t forceChannels; // channels from the channel list instead of the material's slots
    const char* bumpMapChannelName; // null: "normalCamera" and "Bump"
    float uMultiplier;
    float vMultiplier;
    float nMultiplier;
    float tangentMergeTolerance; // degrees
    uint32_t allowFallback;
    cast_ray_settings primary;
    cast_ray_settings fallback;
};

void InitCastParameters(cast_parameters* parameters);
// "objectSpaceNormalMap"/"object", "tangentSpaceNormalMap"/"tangent", "bumpMap"/"bump",
// ignoring case; false, with the format unchanged, for anything else.
bool ParseCastOutputFormat(const char* text, int32_t* format);

// One whole cast. The caller learns of a cancel by polling the progress window.
void CastAttributes(max_tool_interface* tool, tool_node_graph* lowRes, tool_node_graph* highRes,
                    const cast_parameters* parameters, progress_window* progress);

// The jitter of supersampling is one state for the whole library, never reset, so that
// successive casts go on with the sequence.
constexpr uint32_t CastJitterInitialState = 2390209;
uint32_t GetCastJitterState();
void SetCastJitterState(uint32_t state);
int32_t NextCastJitter(); // 0 to 32767
