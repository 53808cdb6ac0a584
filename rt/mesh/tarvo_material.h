#pragma once
// Materials as a file stores them: a host material or texture map with the slots that lead
// to other exported materials and maps, and, for a texture map, the texture made from it.

#include <cstdint>

#include "rt/tv2/tarvo_record_types.h"
#include "rt/tv2/tarvo_type_system.h"

#pragma pack(push, 4)
struct material
{
    const char* Name;
    uint32_t MapCount;
    material_map* Maps;
    texture* Texture; // null but for a texture map
    VariantReference ExtendedData;
};

// One slot of a material.
struct material_map
{
    const char* Usage; // the slot's name in the host
    material* Map;
};
#pragma pack(pop)
