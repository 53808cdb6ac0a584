/*
 * Reads skin weights from a BonesPro modifier by sending it numbered commands and unpacking the
 * memory it fills at fixed byte offsets. Counts and weights are asked for anew on each call. The
 * table has a weight for every pair of vertex and bone, so assignment k is simply bone k.
 */
#include "export/max/tarvo_max_bonespro_extractor.h"

#include <cstring>

namespace {

// The modifier's command numbers and the bone record it fills.
enum : int
{
    BoneCountCommand = 0x100FE,
    VertexCountCommand = 0x100FF,
    WeightTableCommand = 0x10100,
    BoneInfoCommand = 0x10101,
};
constexpr uint32_t BoneRecordBytes = 352;
constexpr uint32_t BoneRecordIndex = 4;
constexpr uint32_t BoneRecordNode = 264;
constexpr uint32_t WeightTableHead = 8;

} // namespace

namespace vormax {

int32_t bonespro_extractor::bone_count() { return int32_t(bones_pro_->Execute(BoneCountCommand, 0)); }

INode* bonespro_extractor::bone_node(int32_t i)
{
    // Zeroed, so a modifier that writes nothing leaves a null node.
    alignas(8) unsigned char record[BoneRecordBytes] = {};
    const uint32_t index = uint32_t(i);
    std::memcpy(record + BoneRecordIndex, &index, sizeof index);
    bones_pro_->Execute(BoneInfoCommand, reinterpret_cast<uintptr_t>(record));
    INode* node = nullptr;
    std::memcpy(&node, record + BoneRecordNode, sizeof node);
    return node;
}

int32_t bonespro_extractor::vertex_count() { return int32_t(bones_pro_->Execute(VertexCountCommand, 0)); }

// The table holds bone count weights for each vertex the modifier knows, and no more.
bool bonespro_extractor::within_table(int32_t v, int32_t k)
{
    return WithinWeightTable(v, vertex_count(), "BonesPro", "vertex", &warned_) &&
           WithinWeightTable(k, bone_count(), "BonesPro", "assignment", &warned_);
}

int32_t bonespro_extractor::assignment_count(int32_t v)
{
    // Each vertex in range reports all bones, even those that weigh nothing on it.
    return WithinWeightTable(v, vertex_count(), "BonesPro", "vertex", &warned_) ? bone_count() : 0;
}

int32_t bonespro_extractor::assignment_bone(int32_t v, int32_t k) { return within_table(v, k) ? k : 0; }

float bonespro_extractor::assignment_weight(int32_t v, int32_t k)
{
    if (!within_table(v, k))
        return 0.0f;
    const unsigned char* table = nullptr;
    bones_pro_->Execute(WeightTableCommand, reinterpret_cast<uintptr_t>(&table));
    if (!table)
        return 0.0f;
    float weight = 0.0f;
    // With 3 bones, vertex 2 and assignment 1 lie at 8 + 4 * (1 + 3 * 2) = 36. The 64-bit
    // arithmetic keeps large tables from overflowing.
    const uint64_t at = WeightTableHead + 4 * (uint64_t(k) + uint64_t(bone_count()) * uint64_t(v));
    std::memcpy(&weight, table + at, sizeof weight);
    return weight;
}

} // namespace vormax
