#pragma once
// From an open mesh handle into a mesh builder: the vertex type with the tool's names for its
// components, the base vertices with their bone weights, and the triangles corner by corner
// with normals, tool tangents, colours, texture coordinates and triangle annotations.

#include <cstdint>

#include "rt/tv2/tarvo_record_types.h"
#include "rt/tv2/tarvo_type_system.h"

struct max_tool_interface;
struct mesh_handle;
struct skin_handle;
struct mesh_builder;
struct mesh_export_settings;
struct triangle_annotation_dictionary;
struct MemoryArena;
struct StringTable;

struct vertex_layout
{
    TypeDefinition* Type; // null when the arena has no room
    int32_t ColorChannels;
    int32_t TextureChannels;
    int32_t NameCount; // one per member
    const char** Names;
};

// The layout of the mesh's vertices, or with `morph` of its morph targets' (no bone members).
vertex_layout BuildVertexLayout(const mesh_handle* handle, MemoryArena* arena, StringTable* strings,
                                int32_t boneCount, bool morph, const mesh_export_settings* settings);

// Every host vertex with its position and, with a skin, its bone weights.
void FeedMeshVertices(max_tool_interface* tool, const mesh_handle* handle, skin_handle* skin,
                      int32_t vertexCount, mesh_builder* builder);

struct triangle_feed
{
    max_tool_interface* Tool;
    mesh_handle* Handle;
    const mesh_export_settings* Settings;
    const vertex_layout* Layout;
    void* Material; // the host material, may be null
    int32_t AnnotationSetCount;
    tri_annotation_set* AnnotationSets;
    triangle_annotation_dictionary* Dictionary; // null unless the sets are indexed
};

// Every face, and a reversed copy of each two-sided one when the settings double them.
void FeedMeshTriangles(const triangle_feed* feed, mesh_builder* builder);
