#pragma once
// Materials as the export stages read them: the map slots of a material or map that lead to
// other records, the texture of a texture map's record, and the material a mesh's face ids
// pick.

#include "export/tarvo_tool_interface.h"

#include <cstdint>

struct map_list_entry
{
    material_record* Target; // null when the walk made no record for the slot's object
    const char* SlotName; // interned
};

// One block: this header, then Capacity entries of which Count are filled.
struct map_list
{
    uint32_t Capacity;
    uint32_t Count;
    map_list_entry* Entries;
};
