#pragma once
// The "Meshes" stage's work for one mesh record: the file's mesh with its welded vertex data,
// topology, bone bindings (boxes in each bone's space, per-bone triangles), material bindings
// and extended data, every choice from the mesh's settings item.

struct parse_context;
struct mesh_record;

void ExportMesh(parse_context* context, mesh_record* record);
