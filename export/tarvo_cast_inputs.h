#pragma once
// What casting turns the two graphs into before it shoots a ray: every low-resolution mesh a
// cast_mesh with welded vertices, tangent frames and fixed texture coordinates, each of its
// materials a list of outputs with their file names; every high-resolution mesh a cast_mesh
// with, per material, the source images of those channels and of its bump map. Everything
// lives in the run's arena and string table; the scene is read through the tool interface.
#include "export/tarvo_downcast.h"

#include <cstdint>

struct MemoryArena;
struct StringTable;
struct material_record;
struct tool_image;
struct tri_topology;
struct vertex_data;

// Position, Normal, Tangent, Binormal (three floats each) and TextureCoordinates0 (two).
enum : int32_t
{
    CastVertexPosition = 0,
    CastVertexNormal = 3,
    CastVertexTangent = 6,
    CastVertexBinormal = 9,
    CastVertexUV = 12,
    CastVertexFloats = 14,
    CastVertexStride = CastVertexFloats * 4,
};

// Room for the castable channels of a run: each slot name gets one index, in order of first
// appearance, shared by every material.
constexpr int32_t CastSlotCapacity = 16;
// Every name a cast derives (outputs, the debug dump) fits this, terminator included.
constexpr uint32_t CastNameBufferSize = 512;

struct cast_slot_table
{
    int32_t Capacity;
    int32_t Count;
    const char** Names;
};

struct cast_mesh
{
    const char* Name;
    vertex_data* VertexData;
    tri_topology* Topology;
    int32_t TriangleCount;
    const int32_t* Indices; // three per triangle
    uint8_t* Kept; // 1 for a triangle that takes part
    int32_t* TriangleMaterials;
    int32_t VertexCount;
    float* Vertices; // CastVertexFloats each
};

struct cast_output
{
    const char* Name; // of the map or material it comes from
    const char* FileName;
    int32_t Slot; // -1 for the normal or bump output
};

struct cast_material_outputs
{
    const char* Name;
    int32_t Width;
    int32_t Height;
    cast_output* NormalOutput; // null when the material has none
    int32_t ChannelOutputCount;
    cast_output* ChannelOutputs; // room for CastSlotCapacity
};

struct cast_image
{
    const char* Name;
    float Colour[4]; // what a blank image casts
    int32_t Width; // 0 without pixels
    int32_t Height;
    int32_t Stride; // in pixels
    const uint8_t* Pixels; // red, green, blue, alpha
    float* Gradient; // two floats a texel, bump images only
    tool_image* Image; // owns the pixels
};

struct cast_source_material
{
    cast_image Bump;
    cast_image* Images; // one per slot of the slot table
};

struct cast_mesh_entry
{
    int32_t MaterialCount;
    void* Materials; // cast_material_outputs (low) or cast_source_material (high)
    cast_mesh Mesh;
};

struct cast_engine
{
    cast_parameters Parameters;
    max_tool_interface* Tool;
    StringTable* Strings;
    MemoryArena* Arena;
    progress_window* Progress;
    cast_slot_table Slots;
    int32_t LowCount;
    cast_mesh_entry* Low;
    int32_t HighCount;
    cast_mesh_entry* High;
    voxel_grid* Grid;
};

inline cast_material_outputs* LowMaterials(const cast_mesh_entry* entry)
{
    return static_cast<cast_material_outputs*>(entry->Materials);
}
inline cast_source_material* HighMaterials(const cast_mesh_entry* entry)
{
    return static_cast<cast_source_material*>(entry->Materials);
}

void ExtractLowResMeshes(cast_engine* engine, tool_node_graph* graph);
void ExtractHighResMeshes(cast_engine* engine, tool_node_graph* graph);
// Keeps the triangles on the mirror plane's positive side with finite corners and widens the
// bounds by their vertices.
void MarkCastTriangles(cast_engine* engine, float* minimum, float* maximum);
void DumpSourceBitmaps(cast_engine* engine, const cast_mesh_entry* entry);
bool MaterialApproved(cast_engine* engine, const char* name);
// Releases every tool image the high-resolution materials hold.
void FreeCastSourceImages(cast_engine* engine);
