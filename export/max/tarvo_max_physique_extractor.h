#pragma once
// Physique's weights through its export interfaces: every vertex read as rigid, blended where
// Physique blends it. The bones are the modifier's references, each listed once.

#include "export/max/tarvo_max_weights_extractor.h"

struct PointerHash;

namespace vormax {

class physique_extractor : public weights_extractor
{
public:
    physique_extractor(Modifier* physique, INode* node);
    ~physique_extractor() override;
    int32_t bone_count() override { return bone_count_; }
    INode* bone_node(int32_t i) override;
    int32_t vertex_count() override;
    int32_t assignment_count(int32_t v) override;
    int32_t assignment_bone(int32_t v, int32_t k) override;
    float assignment_weight(int32_t v, int32_t k) override;

private:
    void collect_bones();
    void select_vertex(int32_t v);
    void release_vertex();

    Modifier* physique_;
    IPhysiqueExport* export_ = nullptr;
    IPhyContextExport* context_ = nullptr;
    IPhyVertexExport* vertex_ = nullptr;
    IPhyBlendedRigidVertex* blended_ = nullptr;
    IPhyRigidVertex* rigid_ = nullptr;
    int32_t bone_count_ = 0;
    INode** bones_ = nullptr;
    PointerHash* bone_indices_ = nullptr;
};

} // namespace vormax
