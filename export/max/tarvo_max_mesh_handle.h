#pragma once
// The record behind a mesh handle: a triangle view of one host mesh node at one time, with
// its map channels sorted into texture coordinates and colours, its smoothing-group normals
// and the transforms that take it into world space. The face iterator and the morph targets
// read it too.

#include <cstdint>

#include "export/max/tarvo_max_smoothing_normals.h"
#include "standin/max.h"

struct max_tool_interface;

#pragma pack(push, 4)
struct mesh_handle
{
    INode* HostNode;
    Object* EvaluatedObject; // of the node's world state at the handle's time
    IDerivedObject* PipelineCopy; // over the node's object reference; released on close
    Object* CollapsedObject; // its base object holds the triangle annotations
    uint8_t TriangleObjectIsCopy; // deleted on close
    TriObject* TriangleObject; // what every accessor reads
    uint32_t MapChannelCount;
    uint32_t SubMaterialCount; // at least 1
    Mtl* Material; // may be null
    uint8_t ColorMapDetection;
    uint32_t PlainColorCount;
    uint32_t* PlainColorChannels;
    uint32_t DetectedColorCount;
    uint32_t* DetectedColorChannels;
    uint32_t DetectedUVCount;
    uint32_t* DetectedUVChannels;
    uint32_t PlainUVCount;
    uint32_t* PlainUVChannels;
    uint32_t NormalEntryCapacity; // 3 x faces + vertices
    uint32_t NormalEntryCount;
    smoothing_normal_entry* NormalEntries;
    MeshNormalSpec* ExplicitNormals; // null unless usable
    uint8_t Mirrored;
    Matrix3 VertexTransform; // the object transform after space warps
    Matrix3 NormalTransform; // inverse transpose of its 3 by 3 part
};
#pragma pack(pop)

mesh_handle* OpenNodeMesh(max_tool_interface* tool, INode* node);
inline Mesh& HandleMesh(const mesh_handle* handle) { return handle->TriangleObject->GetMesh(); }
// The corner a caller's corner reads: 0 and 2 trade places on a mirrored handle.
inline int32_t WindingCorner(const mesh_handle* handle, int32_t corner)
{
    return handle->Mirrored ? 2 - corner : corner;
}
// After the triangle object's points changed.
void RebuildSmoothingNormals(mesh_handle* handle);
