#pragma once
// The Skin modifier's weights, read through its published skin interface when it offers one,
// else from the modifier's own data at the offsets of this build's host.

#include "export/max/tarvo_max_weights_extractor.h"

// Where this build's host keeps a Skin modifier's bones and weights: byte offsets from the
// object named. Host containers hold an i32 count at byte 0 and entries from byte 8; an
// influence entry is 48 bytes, bone index (i32) at 0 and weight (f32) at 4.
struct skin_data_offsets
{
    uint32_t BoneListHead; // modifier: first bone list entry (pointer)
    uint32_t BoneCount; // modifier: u32
    uint32_t NextEntry; // bone list entry, whose host node is at byte 0: the next entry
    uint32_t VertexTable; // modifier context's local data: container of vertex entry pointers
    uint32_t InfluenceTable; // vertex entry: container of influence entries
};

constexpr skin_data_offsets SkinDataOffsets =
#if defined(_WIN64)
    {152, 168, 384, 32, 24};
#elif TARVO_MAX_VERSION >= 2010
    {84, 92, 320, 28, 20};
#else
    {52, 60, 320, 28, 20};
#endif
constexpr uint32_t SkinContainerEntries = 8;
constexpr uint32_t SkinInfluenceBytes = 48;

namespace vormax {

class comskin_extractor : public weights_extractor
{
public:
    comskin_extractor(ISkin* skin, ISkinContextData* context) : skin_(skin), context_(context) {}
    int32_t bone_count() override;
    INode* bone_node(int32_t i) override;
    int32_t vertex_count() override;
    int32_t assignment_count(int32_t v) override;
    int32_t assignment_bone(int32_t v, int32_t k) override;
    float assignment_weight(int32_t v, int32_t k) override;

private:
    ISkin* skin_;
    ISkinContextData* context_;
};

class skin_extractor : public weights_extractor
{
public:
    skin_extractor(Modifier* skin, LocalModData* data) : skin_(skin), data_(data) {}
    int32_t bone_count() override;
    INode* bone_node(int32_t i) override;
    int32_t vertex_count() override;
    int32_t assignment_count(int32_t v) override;
    int32_t assignment_bone(int32_t v, int32_t k) override;
    float assignment_weight(int32_t v, int32_t k) override;

private:
    const unsigned char* influence_table(int32_t v);
    const unsigned char* influence(int32_t v, int32_t k);

    Modifier* skin_;
    LocalModData* data_;
    bool warned_ = false;
};

} // namespace vormax
