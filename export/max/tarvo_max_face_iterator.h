#pragma once
// The record behind a face iterator: the face it stands on and, once a map channel is
// selected, copies of the host's own tangent frames of that channel.

#include <cstdint>

#include "standin/max.h"

struct mesh_handle;

#pragma pack(push, 4)
struct face_iterator
{
    mesh_handle* Handle;
    int32_t CurrentFace;
    uint32_t TangentChannel;
    IGameScene* GameScene; // null until a channel is selected
    IGameNode* GameNode;
    IGameMesh* GameMesh;
    int32_t TangentCount;
    float* Tangents; // 3 each, on the host heap
    int32_t BinormalCount;
    float* Binormals;
};
#pragma pack(pop)
