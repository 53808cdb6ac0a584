#pragma once
// The library's vertex layouts: 31 static vertex types that meshes may use as they are, and the
// small layouts through which the library reads and writes single members of any vertex type
// (positions, bone weights, tangent frames). Members are recognised by name, so a layout
// converts into any vertex type that has members of the same names.
//
// Abbreviations of the layout names: P Position, N Normal, T Tangent, B Binormal,
// X TangentBinormalCross (Real32[3] each), UV2 / UV3 TextureCoordinates0 of 2 or 3 Real32,
// I1 one UInt32 BoneIndices, W2 / W4 BoneWeights of 2 or 4 NormalUInt8 followed by
// BoneIndices of as many UInt8.

#include <cstdint>

#include "rt/tv2/tarvo_type_system.h"

extern const TypeDefinition VertexTypeP[];
extern const TypeDefinition VertexTypePUV2[];
extern const TypeDefinition VertexTypePN[];
extern const TypeDefinition VertexTypePNT[];
extern const TypeDefinition VertexTypePNTUV2[];
extern const TypeDefinition VertexTypePNUV2T[];
extern const TypeDefinition VertexTypePNTB[];
extern const TypeDefinition VertexTypePNTBX[];
extern const TypeDefinition VertexTypePNUV2[];
extern const TypeDefinition VertexTypePNTBUV2[];
extern const TypeDefinition VertexTypePNUV3[];
extern const TypeDefinition VertexTypePNTBUV3[];
extern const TypeDefinition VertexTypePI1N[];
extern const TypeDefinition VertexTypePI1NT[];
extern const TypeDefinition VertexTypePI1NTUV3[];
extern const TypeDefinition VertexTypePI1NTB[];
extern const TypeDefinition VertexTypePI1NUV2[];
extern const TypeDefinition VertexTypePI1NTBUV2[];
extern const TypeDefinition VertexTypePW2N[];
extern const TypeDefinition VertexTypePW2NT[];
extern const TypeDefinition VertexTypePW2NTUV2[];
extern const TypeDefinition VertexTypePW2NTB[];
extern const TypeDefinition VertexTypePW2UV2[];
extern const TypeDefinition VertexTypePW2NUV2[];
extern const TypeDefinition VertexTypePW2NTBUV2[];
extern const TypeDefinition VertexTypePW4N[];
extern const TypeDefinition VertexTypePW4NT[];
extern const TypeDefinition VertexTypePW4NTUV2[];
extern const TypeDefinition VertexTypePW4NTB[];
extern const TypeDefinition VertexTypePW4NUV2[];
extern const TypeDefinition VertexTypePW4NTBUV2[];

constexpr int32_t LibraryVertexTypeCount = 31;
// The 31 layouts by number less one: LibraryVertexTypes[0] is VertexTypeP.
extern const TypeDefinition* const LibraryVertexTypes[LibraryVertexTypeCount];

#pragma pack(push, 4)
// The position that appending a vertex and SetVertexPosition write (layout no. 1).
struct position_vertex
{
    float Position[3];
};

// Every frame member, for the basis change of whole vertices (layout no. 8).
struct full_frame_vertex
{
    float Position[3];
    float Normal[3];
    float Tangent[3];
    float Binormal[3];
    float TangentBinormalCross[3];
};

// What tangent frames are computed from (layout no. 9).
struct tangent_source_vertex
{
    float Position[3];
    float Normal[3];
    float TextureCoordinates0[2];
};

// What tangent frames are written through.
struct tangent_space_vertex
{
    float Tangent[3];
    float Binormal[3];
    float TangentBinormalCross[3];
};

constexpr int32_t WeightsBufferInfluences = 256;

// The strongest influences of one vertex, as the mesh builder writes them into a vertex and
// the exporter reads them back.
struct weights_buffer_vertex
{
    float BoneWeights[WeightsBufferInfluences];
    uint32_t BoneIndices[WeightsBufferInfluences];
};
#pragma pack(pop)

inline const TypeDefinition* const PositionVertexType = VertexTypeP;
inline const TypeDefinition* const FullFrameVertexType = VertexTypePNTBX;
inline const TypeDefinition* const TangentSourceVertexType = VertexTypePNUV2;
extern const TypeDefinition TangentSpaceVertexType[];
extern const TypeDefinition WeightsBufferVertexType[];

// The frame part of the mesh builder's corner record, and the member that every channel of a
// vertex type becomes in it: four reals, whatever the channel's width in the vertex.
constexpr int32_t CornerFrameMemberCount = 4;
extern const TypeDefinition CornerFrameType[];
extern const TypeDefinition CornerChannelTemplate[];
