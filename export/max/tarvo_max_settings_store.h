#pragma once
// Every exported object keeps its export settings in AppData chunks of the
// exporter's class on the host object they belong to. A store is a handle
// on one chunk of one object; what the chunk holds is bytes to this layer.

#include "standin/max.h"

#include <cstdint>

struct max_tool_interface;
struct node_group;
struct node_record;
struct mesh_record;
struct material_record;
struct texture_record;
struct morph_record;
struct animation_record;

enum settings_kind : uint32_t
{
    ModelSettingsKind = 0,
    BoneSettingsKind = 1,
    TextureSettingsKind = 2,
    MaterialSettingsKind = 3,
    MeshSettingsKind = 4,
    AnimationSettingsKind = 5,
    WholeTreeSettingsKind = 6,
    BoneAnimationSettingsKind = 7,
    TrackGroupSettingsKind = 8,
    FileSettingsKind = 9,
    MorphTrackSettingsKind = 11,
};

struct settings_store
{
    Animatable* HostObject;
    uint32_t Kind;
    int32_t Index; // -1: the object itself; else a bitmap of a texture map
};

constexpr Class_ID ExporterClassId(0x528B00F8, 0x2EC43296);
constexpr SClass_ID ExporterSuperClassId = 0xA20;

uint32_t SettingsChunkSubId(uint32_t kind, int32_t index);

// Null when the handle cannot be allocated or there is no host object.
settings_store* ToolOpenSettingsStore(Animatable* host, uint32_t kind, int32_t index);
settings_store* ToolOpenModelSettingsStore(max_tool_interface* tool, node_group* group);
settings_store* ToolOpenBoneSettingsStore(max_tool_interface* tool, node_record* record);
settings_store* ToolOpenTextureSettingsStore(max_tool_interface* tool, texture_record* record);
settings_store* ToolOpenMaterialSettingsStore(max_tool_interface* tool, material_record* record);
settings_store* ToolOpenMeshSettingsStore(max_tool_interface* tool, mesh_record* record);
settings_store* ToolOpenAnimationSettingsStore(max_tool_interface* tool, animation_record* record);
settings_store* ToolOpenRootSettingsStore(max_tool_interface* tool);
settings_store* ToolOpenBoneAnimationSettingsStore(max_tool_interface* tool, node_record* record);
settings_store* ToolOpenTrackGroupSettingsStore(max_tool_interface* tool, node_group* group);
settings_store* ToolOpenFileSettingsStore(max_tool_interface* tool);
settings_store* ToolOpenMorphTrackSettingsStore(max_tool_interface* tool, morph_record* record);

// 0 when there is no chunk.
uint32_t ToolGetSettingsStoreSize(settings_store* store);
// The buffer holds `capacity` bytes; false when there is no chunk or it does
// not fit (a chunk is outside input: its size is never trusted).
bool ToolReadSettingsStore(settings_store* store, void* buffer, uint32_t capacity);
// Replaces the chunk; 0 bytes or null only remove it.
void ToolWriteSettingsStore(settings_store* store, uint32_t size, const void* bytes);
void ToolCloseSettingsStore(settings_store* store);
// Removes the object's own chunks of every kind; bitmap chunks stay.
void ToolClearObjectSettings(Animatable* host);
