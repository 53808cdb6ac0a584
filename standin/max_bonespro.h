// The BonesPro modifier: every vertex weighted to every bone, read through the modifier's own
// commands (Animatable::Execute) rather than an interface.
#pragma once

#include <vector>

#include "standin/max_objects.h"

class INode;

constexpr Class_ID CLASS_BONESPRO(0x37E26E45, 0x543B6B2A);

// Commands and what they take and answer.
enum BonesProCommand
{
    BONESPRO_BONE_COUNT = 0x100FE, // no argument; answers the bone count
    BONESPRO_VERTEX_COUNT = 0x100FF, // no argument; answers the vertex count
    // Argument: the address of a pointer, set to the weight table: a head of
    // BONESPRO_TABLE_HEAD bytes (vertex count, bone count as i32), then one f32 per bone of
    // each vertex in turn. Answers 1, or 0 with the pointer null when there is no table.
    BONESPRO_WEIGHT_TABLE = 0x10100,
    // Argument: a bone record of BONESPRO_BONE_RECORD_SIZE bytes whose u32 at byte 4 names the
    // bone; the bone's node is written at byte BONESPRO_BONE_NODE_OFFSET. Answers 1, or 0 for
    // a bone that is not there (the record is left alone).
    BONESPRO_BONE_INFO = 0x10101,
};
constexpr uint32_t BONESPRO_TABLE_HEAD = 8;
constexpr uint32_t BONESPRO_BONE_RECORD_SIZE = 352;
constexpr uint32_t BONESPRO_BONE_NODE_OFFSET = 264;

class STANDIN_API BonesProModifier : public Modifier
{
public:
    Class_ID ClassID() override { return CLASS_BONESPRO; }
    void GetClassName(MSTR& name) override { name = _M("BonesPro"); }
    intptr_t Execute(int command, uintptr_t arg1, uintptr_t arg2, uintptr_t arg3) override;

    void AddBone(INode* bone);
    // The table for vertexCount vertices, bone count weights each, vertex after vertex.
    void SetWeights(int vertexCount, const float* weights);
    // A modifier that hands out no table.
    void DropWeights();

private:
    std::vector<INode*> bones_;
    std::vector<float> table_; // head words, then the weights
    int vertex_count_ = 0;
};
