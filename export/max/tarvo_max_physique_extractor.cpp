/*
 * Reads Physique's bones and vertex weights through the modifier's export interface. The
 * constructor opens the interface and the node's context and lists the bones; after that a query
 * selects its vertex, reads one value and leaves the vertex held until the next selection. Without
 * an interface or a context, the vertex and assignment queries give zeros, while the bones are
 * still listed from the modifier's references.
 */
#include "export/max/tarvo_max_physique_extractor.h"

#include <cstdint>

#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_pointer_hash.h"

namespace vormax {

physique_extractor::physique_extractor(Modifier* physique, INode* node) : physique_(physique)
{
    export_ = static_cast<IPhysiqueExport*>(physique->GetInterface(I_PHYINTERFACE));
    if (export_)
        context_ = export_->GetContextInterface(node);
    if (context_)
    {
        // These settings decide which vertex interfaces the context returns, so they come before
        // the first GetVertexInterface.
        context_->ConvertToRigid(TRUE);
        context_->AllowBlending(TRUE);
    }
    collect_bones();
}

// Releases run from the inside out: the vertex belongs to the context, the context to the export
// interface, and that to the modifier.
physique_extractor::~physique_extractor()
{
    release_vertex();
    if (export_)
    {
        if (context_)
            export_->ReleaseContextInterface(context_);
        physique_->ReleaseInterface(I_PHYINTERFACE, export_);
    }
    TARVO_DEALLOCATE(bones_);
    PointerHashDestroy(bone_indices_);
}

// Bone indices are stored in the hash one above the index, so that bone 0 is not a null.
void physique_extractor::collect_bones()
{
    const int32_t references = physique_->NumRefs();
    if (references < 1)
        return;
    bones_ = static_cast<INode**>(TARVO_ALLOCATE(alignof(INode*), uint64_t(references) * sizeof(INode*), 0));
    bone_indices_ = PointerHashCreate();
    if (!bones_ || !bone_indices_)
        return;
    // The array has room for every reference, but nulls and repeats are left out: references A,
    // null, B, A give bones A, B with hash values 1 and 2. A bone the hash cannot store is not
    // listed either, so the two stay in step.
    for (int32_t i = 0; i < references; ++i)
    {
        INode* bone = static_cast<INode*>(physique_->GetReference(i));
        void* known = nullptr;
        if (!bone || PointerHashFind(bone_indices_, bone, &known))
            continue;
        if (!PointerHashSet(bone_indices_, bone, reinterpret_cast<void*>(intptr_t(bone_count_) + 1)))
            continue;
        bones_[bone_count_++] = bone;
    }
}

INode* physique_extractor::bone_node(int32_t i) { return i >= 0 && i < bone_count_ ? bones_[i] : nullptr; }

int32_t physique_extractor::vertex_count() { return context_ ? context_->GetNumberVertices() : 0; }

void physique_extractor::release_vertex()
{
    if (context_ && vertex_)
        context_->ReleaseVertexInterface(vertex_);
    vertex_ = nullptr;
    blended_ = nullptr;
    rigid_ = nullptr;
}

// Holds one vertex interface at a time and sets at most one of blended_ and rigid_; both stay null
// when the vertex cannot be had. The type bit must be tested before the cast.
void physique_extractor::select_vertex(int32_t v)
{
    release_vertex();
    if (!context_)
        return;
    vertex_ = context_->GetVertexInterface(v);
    if (!vertex_)
        return;
    if (vertex_->GetVertexType() & PHY_BLENDED_TYPE)
        blended_ = static_cast<IPhyBlendedRigidVertex*>(vertex_);
    else
        rigid_ = static_cast<IPhyRigidVertex*>(vertex_);
}

int32_t physique_extractor::assignment_count(int32_t v)
{
    select_vertex(v);
    if (blended_)
        return blended_->GetNumberNodes();
    return rigid_ ? 1 : 0;
}

// A rigid vertex has one bone, so k matters only for a blended one. The hash value is one above
// the index: 3 means bones_[2].
int32_t physique_extractor::assignment_bone(int32_t v, int32_t k)
{
    select_vertex(v);
    INode* bone = blended_ ? blended_->GetNode(k) : rigid_ ? rigid_->GetNode() : nullptr;
    void* index = nullptr;
    if (!bone || !bone_indices_ || !PointerHashFind(bone_indices_, bone, &index))
        return 0;
    return int32_t(reinterpret_cast<intptr_t>(index) - 1);
}

// A rigid vertex gives its single bone the full weight of 1.
float physique_extractor::assignment_weight(int32_t v, int32_t k)
{
    select_vertex(v);
    if (blended_)
        return blended_->GetWeight(k);
    return rigid_ ? 1.0f : 0.0f;
}

} // namespace vormax
