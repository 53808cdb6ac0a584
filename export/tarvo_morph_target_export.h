#pragma once
// The morph pass of a mesh's export: its targets read from the host, one per channel of the
// morph modifier or one snapshot per sampled frame, each vertex of a target at the face and
// corner that made the welded vertex; and, once the vertex data is finished, its vertex
// annotation sets (the host's and the vertex morph curves').

#include <cstdint>

struct parse_context;
struct mesh_record;
struct mesh_builder;
struct mesh_handle;
struct skin_handle;
struct mesh;
struct vertex_data;
struct vertex_layout;
struct morph_export_settings;
struct Transform;

// The targets the mesh's settings ask for, reserved on the mesh (one zeroed entry more than
// their count); a mesh without faces, without the morph modifier where its channels are asked
// for, or without the arena's room gets none. Runs while the host is at the scene start.
void ReserveMorphTargets(parse_context* context, mesh_record* record, const morph_export_settings* settings,
                         mesh* mesh);

// What the morph pass reads besides the host: the builder after welding, the base mesh it
// was fed from, and the skin with the bind transforms of the mesh's bone bindings.
struct morph_pass
{
    parse_context* Context;
    mesh_record* Record;
    const morph_export_settings* Settings;
    const mesh_builder* Builder;
    const vertex_layout* Layout; // the morph targets' layout
    mesh* Mesh;
    uint32_t VertexSection;
    const mesh_handle* Base; // the host mesh the builder was fed from
    skin_handle* Skin; // null without one
    int32_t BoneCount;
    const Transform* InverseBinds; // one per bone binding
    bool FlipU, FlipV, DetectColorMaps;
};

// Fills the reserved targets; leaves the host at the scene start.
void ExportMorphTargets(const morph_pass* pass);

// The vertex data's annotation sets: the host's (with the mesh's vertex annotation setting)
// followed by the vertex morph curves' that move.
void BuildVertexAnnotationSets(parse_context* context, const mesh_builder* builder, const mesh_handle* handle,
                               vertex_data* vertices, bool indexed, mesh_record* record,
                               bool includeAnnotation);
