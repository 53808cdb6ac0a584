#pragma once
// Every exported object keeps its export settings in AppData chunks of the
// exporter's class on the host object they belong to. A store is a handle
// on one chunk of one object; what the chunk holds is bytes to this layer.

#include "export/tarvo_tool_interface.h"
#include "standin/max.h"

#include <cstdint>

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
// Removes the object's own chunks of every kind; bitmap chunks stay.
void ToolClearObjectSettings(Animatable* host);
