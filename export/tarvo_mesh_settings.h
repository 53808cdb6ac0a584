#pragma once
// What a mesh's settings item asks of its export, read once. Stored settings come back as
// they were written, limits or not, so every count and angle is held to its limits here.

#include <cstdint>

struct settings_item;

enum : uint32_t
{
    BoneWeightFormatByte = 256,
    BoneWeightFormatHalf = 257,
    BoneWeightFormatFloat = 258,
};

struct mesh_export_settings
{
    bool FullPathNames; // 246
    bool PreserveUnusedBones; // 247
    bool BindToNearestParent; // 174
    bool TruncateIndices; // 76: 16-bit indices where they fit
    bool ClockwiseTriangles; // 143
    bool DoubleTwoSided; // 186
    bool PackedNormals; // 287: DEC3N
    bool ByteColors; // 290: ubyte8
    bool AllowWeighting; // 7
    int32_t BonesPerVertex; // 8: 1 to 16
    uint32_t BoneWeightFormat; // 255: one of the BoneWeightFormat options
    bool AlwaysSkinned; // 286
    bool AllowCoordinates; // 81
    int32_t CoordinatesPerVertex; // 82: 1 to 64
    bool InsertDummyCoordinates; // 88
    int32_t ElementsPerCoordinate; // 83: 1 to 4
    bool FlipU; // 244
    bool FlipV; // 243
    bool AllowColors; // 84
    int32_t ColorsPerVertex; // 85: 1 to 64
    bool InsertDummyColors; // 89
    bool DetectColorMaps; // 259
    int32_t ElementsPerColor; // 86: 1 to 4
    bool ToolTangents; // 249
    int32_t ToolTangentChannel; // 250: 0 to 15
    bool Tangents; // 99
    bool Binormals; // 100
    bool Crosses; // 101
    float TangentMergeDegrees; // 211: 0 to 180
    bool PerBoneTriangles; // 98
    bool Topology; // 77
    bool TriangleAnnotations; // 92
    bool IndexedTriangleAnnotations; // 93
};

void ReadMeshExportSettings(const settings_item* item, mesh_export_settings* settings);

// Whether a mesh of so many skin bones keeps bone members, and how many channels of each
// kind it gets from what the host offers.
bool IsSkinnedLayout(const mesh_export_settings* settings, int32_t boneCount);
int32_t TextureChannelCount(const mesh_export_settings* settings, int32_t hostChannels);
int32_t ColorChannelCount(const mesh_export_settings* settings, int32_t hostChannels);
