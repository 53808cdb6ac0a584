/*
 * Keeps an undeformed, rigid or blended assignment for each vertex and hands it out through export
 * interfaces. A caller gets the export interface from GetInterface, asks it for a context, and
 * asks the context for vertex views, which view_of builds on request. Views and contexts must go
 * back through their release methods, which free them and lower counters held in the modifier.
 * AllowBlending affects only views built after the call, so it comes before the vertices are read.
 */
#include "standin/max_physique.h"

#include "standin/max_node.h"

class PhysiqueModifier::RigidView : public IPhyRigidVertex
{
public:
    explicit RigidView(INode* bone) : bone_(bone) {}
    int GetVertexType() override { return PHY_RIGID_TYPE; }
    INode* GetNode() override { return bone_; }

private:
    INode* bone_;
};

class PhysiqueModifier::BlendedView : public IPhyBlendedRigidVertex
{
public:
    explicit BlendedView(const Tab<PhysiqueInfluence>& influences) : influences_(influences) {}
    int GetVertexType() override { return PHY_RIGID_BLENDED_TYPE; }
    int GetNumberNodes() override { return influences_.Count(); }
    INode* GetNode(int i) override
    {
        return i >= 0 && i < influences_.Count() ? influences_[i].bone : nullptr;
    }
    float GetWeight(int i) override
    {
        return i >= 0 && i < influences_.Count() ? influences_[i].weight : 0.0f;
    }

private:
    Tab<PhysiqueInfluence> influences_;
};

class PhysiqueModifier::Context : public IPhyContextExport
{
public:
    explicit Context(PhysiqueModifier* owner) : owner_(owner) {}
    int GetNumberVertices() override { return owner_->vertices_.Count(); }
    IPhyVertexExport* GetVertexInterface(int vertex) override { return owner_->view_of(vertex); }
    void ReleaseVertexInterface(IPhyVertexExport* vertex) override
    {
        // An undeformed vertex yields a null view that was never counted, so giving null back must
        // not lower the count.
        if (!vertex)
            return;
        delete vertex;
        --owner_->outstanding_vertices_;
    }
    void ConvertToRigid(BOOL on) override { owner_->rigid_ = on != 0; }
    void AllowBlending(BOOL on) override { owner_->blending_ = on != 0; }

private:
    PhysiqueModifier* owner_;
};

PhysiqueModifier::~PhysiqueModifier()
{
    for (int v = 0; v < vertices_.Count(); ++v)
        delete vertices_[v];
}

void* PhysiqueModifier::GetInterface(ULONG id)
{
    if (id != I_PHYINTERFACE)
        return nullptr;
    ++outstanding_interfaces_;
    // The cast selects the IPhysiqueExport base, whose address differs from the Modifier's; a
    // caller has to cast the void pointer back to that same type.
    return static_cast<IPhysiqueExport*>(this);
}

void PhysiqueModifier::ReleaseInterface(ULONG id, void* offered)
{
    if (id == I_PHYINTERFACE && offered == static_cast<IPhysiqueExport*>(this))
        --outstanding_interfaces_;
}

IPhyContextExport* PhysiqueModifier::GetContextInterface(INode* node)
{
    if (!node)
        return nullptr;
    // Contexts share this counter with interfaces: one GetInterface and one context make 2, and
    // both must be released to return to 0.
    ++outstanding_interfaces_;
    return new Context(this);
}

void PhysiqueModifier::ReleaseContextInterface(IPhyContextExport* context)
{
    if (!context)
        return;
    delete context;
    --outstanding_interfaces_;
}

void PhysiqueModifier::AddBoneReference(INode* bone) { references_.Append(1, &bone); }

ReferenceTarget* PhysiqueModifier::GetReference(int i)
{
    return i >= 0 && i < references_.Count() ? references_[i] : nullptr;
}

PhysiqueModifier::VertexEntry& PhysiqueModifier::entry(int vertex)
{
    // Fills gaps with undeformed entries: asking for vertex 3 of an empty table creates 0 to 3.
    // Callers reject negative indices first, because the loop would not run for them.
    while (vertices_.Count() <= vertex)
    {
        VertexEntry* none = new VertexEntry;
        vertices_.Append(1, &none);
    }
    return *vertices_[vertex];
}

void PhysiqueModifier::SetVertexUndeformed(int vertex)
{
    if (vertex < 0)
        return;
    VertexEntry& e = entry(vertex);
    e.kind = 0;
    e.influences.SetCount(0);
}

void PhysiqueModifier::SetVertexRigid(int vertex, INode* bone)
{
    if (vertex < 0)
        return;
    VertexEntry& e = entry(vertex);
    e.kind = 1;
    PhysiqueInfluence only{bone, 1.0f};
    e.influences.SetCount(0);
    e.influences.Append(1, &only);
}

void PhysiqueModifier::SetVertexBlended(int vertex, int count, const PhysiqueInfluence* influences)
{
    if (vertex < 0)
        return;
    VertexEntry& e = entry(vertex);
    e.kind = 2;
    // Emptied first, so influences of an earlier assignment do not stay in the blend.
    e.influences.SetCount(0);
    if (count > 0)
        e.influences.Append(count, influences);
}

// Without blending a blended vertex follows its strongest bone alone.
IPhyVertexExport* PhysiqueModifier::view_of(int vertex)
{
    if (vertex < 0 || vertex >= vertices_.Count() || vertices_[vertex]->kind == 0)
        return nullptr;
    const VertexEntry& e = *vertices_[vertex];
    IPhyVertexExport* view = nullptr;
    if (e.kind == 2 && blending_)
        view = new BlendedView(e.influences);
    else
    {
        // The strict comparison keeps the first of equals: weights 0.2, 0.5, 0.5 choose index 1. A
        // rigid vertex has one influence, so index 0 stands.
        int strongest = 0;
        for (int k = 1; k < e.influences.Count(); ++k)
            if (e.influences[k].weight > e.influences[strongest].weight)
                strongest = k;
        // A vertex with no influences still gets a view, whose node is null.
        view = new RigidView(e.influences.Count() ? e.influences[strongest].bone : nullptr);
    }
    ++outstanding_vertices_;
    return view;
}
