/*
 * Answers numbered commands about bones and their vertex weights. Add the bones before calling
 * SetWeights, which takes the table's width from the bone count at that moment.
 */
#include "standin/max_bonespro.h"

#include <cstring>

#include "standin/max_node.h"

void BonesProModifier::AddBone(INode* bone) { bones_.push_back(bone); }

void BonesProModifier::SetWeights(int vertexCount, const float* weights)
{
    vertex_count_ = vertexCount > 0 ? vertexCount : 0;
    const size_t count = size_t(vertex_count_) * bones_.size();
    // The head takes the room of two floats, so 3 vertices and 2 bones give 2 + 6 = 8 elements.
    // The two counts are copied in as raw integer bits, not converted to floats.
    table_.assign(BONESPRO_TABLE_HEAD / sizeof(float) + count, 0.0f);
    const int32_t head[2] = {int32_t(vertex_count_), int32_t(bones_.size())};
    std::memcpy(table_.data(), head, sizeof head);
    if (count)
        std::memcpy(table_.data() + BONESPRO_TABLE_HEAD / sizeof(float), weights, count * sizeof(float));
}

void BonesProModifier::DropWeights()
{
    table_.clear();
    vertex_count_ = 0;
}

intptr_t BonesProModifier::Execute(int command, uintptr_t arg1, uintptr_t arg2, uintptr_t arg3)
{
    switch (command)
    {
    case BONESPRO_BONE_COUNT:
        return intptr_t(bones_.size());
    case BONESPRO_VERTEX_COUNT:
        return vertex_count_;
    case BONESPRO_WEIGHT_TABLE: {
        // The caller receives a pointer into the modifier's own vector: it must not free it, and
        // the next SetWeights or DropWeights may invalidate it.
        void** table = reinterpret_cast<void**>(arg1);
        if (!table)
            return 0;
        *table = table_.empty() ? nullptr : table_.data();
        return *table ? 1 : 0;
    }
    case BONESPRO_BONE_INFO: {
        unsigned char* record = reinterpret_cast<unsigned char*>(arg1);
        if (!record)
            return 0;
        uint32_t index = 0;
        std::memcpy(&index, record + 4, sizeof index);
        if (index >= bones_.size())
            return 0;
        INode* node = bones_[index];
        std::memcpy(record + BONESPRO_BONE_NODE_OFFSET, &node, sizeof node);
        return 1;
    }
    default:
        return 0;
    }
}
