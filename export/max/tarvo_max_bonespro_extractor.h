#pragma once
// BonesPro's weights through the modifier's own commands: every vertex has one assignment per
// bone, most of them of weight 0. Every call asks the modifier again.

#include "export/max/tarvo_max_weights_extractor.h"

namespace vormax {

class bonespro_extractor : public weights_extractor
{
public:
    explicit bonespro_extractor(Modifier* bonesPro) : bones_pro_(bonesPro) {}
    int32_t bone_count() override;
    INode* bone_node(int32_t i) override;
    int32_t vertex_count() override;
    int32_t assignment_count(int32_t v) override;
    int32_t assignment_bone(int32_t v, int32_t k) override;
    float assignment_weight(int32_t v, int32_t k) override;

private:
    bool within_table(int32_t v, int32_t k);

    Modifier* bones_pro_;
    bool warned_ = false;
};

} // namespace vormax
