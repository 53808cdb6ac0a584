/*
 * Implements two readers of Skin modifier weights behind the weights_extractor interface. One
 * forwards to the host's ISkin interfaces; the other follows raw pointers from the modifier and
 * its local data, using the byte offsets in SkinDataOffsets. In the raw reader, a vertex leads to
 * its influence table and that to one influence entry, with a null at any step read as no
 * influence. Both readers pass bone indices through ClampedBone.
 */
#include "export/max/tarvo_max_skin_extractors.h"

#include <cstring>

namespace {

// A bone index outside the bone list reads as bone 0, whichever reader finds it.
int32_t ClampedBone(int32_t bone, int32_t boneCount) { return bone >= 0 && bone < boneCount ? bone : 0; }

// Copies the bytes out with memcpy, so the read depends neither on the alignment of the address
// nor on the type the host stored there.
template <class T>
T Field(const void* object, uint32_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(object) + offset, sizeof value);
    return value;
}

const unsigned char* PointerField(const void* object, uint32_t offset)
{
    return Field<const unsigned char*>(object, offset);
}

// A container's count; a negative one holds nothing.
int32_t ContainerCount(const unsigned char* container)
{
    const int32_t count = container ? Field<int32_t>(container, 0) : 0;
    return count > 0 ? count : 0;
}

const unsigned char* ContainerEntry(const unsigned char* container, int32_t index, uint32_t entryBytes)
{
    // Entries start after the 8-byte header: influence 2 of 48 bytes each lies at 8 + 2 * 48 =
    // 104. The index is not checked here; callers do that first.
    return container + SkinContainerEntries + uint64_t(index) * entryBytes;
}

} // namespace

namespace vormax {

int32_t comskin_extractor::bone_count() { return skin_->GetNumBones(); }

INode* comskin_extractor::bone_node(int32_t i) { return skin_->GetBone(i); }

int32_t comskin_extractor::vertex_count() { return context_->GetNumPoints(); }

int32_t comskin_extractor::assignment_count(int32_t v) { return context_->GetNumAssignedBones(v); }

int32_t comskin_extractor::assignment_bone(int32_t v, int32_t k)
{
    return ClampedBone(context_->GetAssignedBone(v, k), bone_count());
}

float comskin_extractor::assignment_weight(int32_t v, int32_t k) { return context_->GetBoneWeight(v, k); }

int32_t skin_extractor::bone_count() { return int32_t(Field<uint32_t>(skin_, SkinDataOffsets.BoneCount)); }

// A list shorter than i + 1 entries gives its first entry's node.
INode* skin_extractor::bone_node(int32_t i)
{
    // The bones form a linked list, so each call walks i links from the head. An empty list gives
    // null.
    const unsigned char* first = PointerField(skin_, SkinDataOffsets.BoneListHead);
    const unsigned char* entry = first;
    for (int32_t step = 0; entry && step < i; ++step)
        entry = PointerField(entry, SkinDataOffsets.NextEntry);
    if (!entry)
        entry = first;
    return entry ? Field<INode*>(entry, 0) : nullptr;
}

int32_t skin_extractor::vertex_count()
{
    return ContainerCount(PointerField(data_, SkinDataOffsets.VertexTable));
}

// Null for a vertex past the vertex table (with the warning) or one without influences.
const unsigned char* skin_extractor::influence_table(int32_t v)
{
    const unsigned char* vertices = PointerField(data_, SkinDataOffsets.VertexTable);
    // The bounds check comes before the entry address is formed. The vertex and assignment checks
    // share warned_, one flag per extractor.
    if (!WithinWeightTable(v, ContainerCount(vertices), "Skin", "vertex", &warned_))
        return nullptr;
    // The table holds pointers to vertex entries, not the entries themselves, hence the
    // pointer-sized stride and the second read.
    const unsigned char* vertex = PointerField(ContainerEntry(vertices, v, sizeof(void*)), 0);
    return vertex ? PointerField(vertex, SkinDataOffsets.InfluenceTable) : nullptr;
}

const unsigned char* skin_extractor::influence(int32_t v, int32_t k)
{
    const unsigned char* influences = influence_table(v);
    if (!influences || !WithinWeightTable(k, ContainerCount(influences), "Skin", "assignment", &warned_))
        return nullptr;
    return ContainerEntry(influences, k, SkinInfluenceBytes);
}

int32_t skin_extractor::assignment_count(int32_t v) { return ContainerCount(influence_table(v)); }

// A missing influence reads as bone 0, and assignment_weight gives it weight 0, so the pair adds
// nothing to a weighted sum.
int32_t skin_extractor::assignment_bone(int32_t v, int32_t k)
{
    const unsigned char* entry = influence(v, k);
    return entry ? ClampedBone(Field<int32_t>(entry, 0), bone_count()) : 0;
}

float skin_extractor::assignment_weight(int32_t v, int32_t k)
{
    const unsigned char* entry = influence(v, k);
    return entry ? Field<float>(entry, 4) : 0.0f;
}

} // namespace vormax
