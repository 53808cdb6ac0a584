#pragma once
// The root record of a file and the records that describe the file itself. Every other
// record of a file is reached from FileRootType's object.

#include <cstdint>

#include "rt/tv2/tarvo_record_types.h"
#include "rt/tv2/tarvo_type_system.h"

#pragma pack(push, 4)
struct art_tool_info
{
    const char* FromArtToolName;
    int32_t ArtToolMajorRevision;
    int32_t ArtToolMinorRevision;
    int32_t ArtToolPointerSize; // in bits
    float UnitsPerMeter; // file units in one meter
    float Origin[3];
    float RightVector[3];
    float UpVector[3];
    float BackVector[3];
    VariantReference ExtendedData;
};

struct exporter_info
{
    const char* ExporterName;
    int32_t ExporterMajorRevision;
    int32_t ExporterMinorRevision;
    int32_t ExporterCustomization;
    int32_t ExporterBuildNumber;
    VariantReference ExtendedData;
};

struct file_root
{
    art_tool_info* ArtToolInfo; // null when not written
    exporter_info* ExporterInfo; // null when not written
    const char* FromFileName;
    uint32_t TextureCount;
    texture** Textures;
    uint32_t MaterialCount;
    material** Materials;
    uint32_t SkeletonCount;
    skeleton** Skeletons;
    uint32_t VertexDataCount;
    vertex_data** VertexDatas;
    uint32_t TriTopologyCount;
    tri_topology** TriTopologies;
    uint32_t MeshCount;
    mesh** Meshes;
    uint32_t ModelCount;
    model** Models;
    uint32_t TrackGroupCount;
    track_group** TrackGroups;
    uint32_t AnimationCount;
    animation** Animations;
    VariantReference ExtendedData;
};
#pragma pack(pop)

extern const TypeDefinition ArtToolInfoType[];
extern const TypeDefinition ExporterInfoType[];
// Its array members whose element types belong to components not built yet have a null
// element type until those definitions exist (FileRootOpenMembers in the tests lists them).
extern const TypeDefinition FileRootType[];
