#pragma once
// What a skinning modifier says of a node: its bones (host nodes) and, per vertex, the bones
// that move it with their weights. One class hides whether Skin, Physique or BonesPro does
// the skinning; the factory picks the reader for the node's modifier.

#include <cstdint>

#include "standin/max.h"

namespace vormax {

class weights_extractor : public MaxHeapOperators
{
public:
    virtual int32_t bone_count() = 0;
    virtual INode* bone_node(int32_t i) = 0;
    virtual int32_t vertex_count() = 0;
    virtual int32_t assignment_count(int32_t v) = 0;
    // Both of an assignment that assignment_count does not count give 0.
    virtual int32_t assignment_bone(int32_t v, int32_t k) = 0;
    virtual float assignment_weight(int32_t v, int32_t k) = 0;
    virtual ~weights_extractor() = default;
};

} // namespace vormax

// Null for a node without a skinning modifier, with two kinds at once, or whose modifier
// lacks the interface, context or data its reader needs.
vormax::weights_extractor* CreateWeightsExtractor(INode* node);
void DeleteWeightsExtractor(vormax::weights_extractor* extractor); // null ignored

// For readers of tables that a vertex or assignment index may pass: true inside, else a
// warning the first time (`warned` remembers it) and false. `what` names the index's kind.
bool WithinWeightTable(int32_t index, int32_t count, const char* reader, const char* what, bool* warned);
