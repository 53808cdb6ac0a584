#pragma once
// A mesh's morph targets: full copies of its welded vertices in other shapes, one per channel
// of the host's morph modifier or one snapshot per sampled frame of the scene. What a mesh's
// settings ask of them is read once, held to the settings' limits (stored values come back
// as they were written).

#include <cstdint>

struct settings_item;
struct parse_context;
struct mesh_builder;
struct vertex_data;

enum : uint32_t
{
    MorphTargetsNone = 239,
    MorphTargetsFromMorpher = 240,
    MorphTargetsFromFrames = 241,
};

struct morph_export_settings
{
    uint32_t Source; // 237: one of the MorphTargets options
    bool Deltas; // 242, morph-modifier targets only
    bool RelativeToBones; // 210, frame snapshots only
    bool VertexMorphCurves; // 188, frame snapshots only
    bool SetFrameCount; // 165
    float FrameCount; // 166: 1 to 10000
};

void ReadMorphExportSettings(const settings_item* item, morph_export_settings* settings);

// The number of frame snapshots: the "Frame count" setting rounded, or the scene's frames,
// held between 2 and the limit, with a warning when either bound applies.
int32_t FrameMorphTargetCount(const morph_export_settings* settings, int32_t sceneFrames, int32_t limit);

// Appends to the file root's vertex data list while it has room (one entry per mesh and one
// per morph target up to the limit of every mesh); false, appending nothing, when it is full.
bool AppendFileVertexData(parse_context* context, vertex_data* data);

// Every Real32 member that the target's vertex type shares by name with the builder's becomes
// the difference from the builder's vertex; other members (packed normals, byte colours) stay
// absolute. The target holds one vertex per vertex of the builder.
void ConvertMorphTargetToDeltas(const mesh_builder* builder, vertex_data* target);
