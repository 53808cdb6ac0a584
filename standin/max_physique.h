// The Physique modifier and its export interfaces: a list of bone references and, per vertex,
// either one bone that moves it rigidly or several bones blended by weight.
#pragma once

#include "standin/max_objects.h"
#include "standin/max_tab.h"

class INode;

constexpr Class_ID CLASS_PHYSIQUE(0x100, 0);
// The modifier's export interface, through GetInterface and ReleaseInterface.
constexpr ULONG I_PHYINTERFACE = 0x100100;

// Vertex types: a vertex with this bit set is blended (IPhyBlendedRigidVertex), any other is
// rigid (IPhyRigidVertex).
constexpr int PHY_BLENDED_TYPE = 1 << 4;
constexpr int PHY_RIGID_TYPE = 1;
constexpr int PHY_RIGID_BLENDED_TYPE = PHY_RIGID_TYPE | PHY_BLENDED_TYPE;

class IPhyVertexExport : public MaxHeapOperators
{
public:
    virtual ~IPhyVertexExport() = default;
    virtual int GetVertexType() = 0;
};

class IPhyRigidVertex : public IPhyVertexExport
{
public:
    virtual INode* GetNode() = 0;
};

class IPhyBlendedRigidVertex : public IPhyVertexExport
{
public:
    virtual int GetNumberNodes() = 0;
    virtual INode* GetNode(int i) = 0;
    virtual float GetWeight(int i) = 0;
};

// The modifier's data for one node it deforms.
class IPhyContextExport : public MaxHeapOperators
{
public:
    virtual ~IPhyContextExport() = default;
    virtual int GetNumberVertices() = 0;
    // A new view of the vertex, given back with ReleaseVertexInterface; null for a vertex the
    // modifier does not deform.
    virtual IPhyVertexExport* GetVertexInterface(int vertex) = 0;
    virtual void ReleaseVertexInterface(IPhyVertexExport* vertex) = 0;
    // Deformable vertices read as rigid ones.
    virtual void ConvertToRigid(BOOL on) = 0;
    // Without blending every vertex reads as rigid, following its strongest bone.
    virtual void AllowBlending(BOOL on) = 0;
};

class IPhysiqueExport : public MaxHeapOperators
{
public:
    virtual ~IPhysiqueExport() = default;
    virtual IPhyContextExport* GetContextInterface(INode* node) = 0;
    virtual void ReleaseContextInterface(IPhyContextExport* context) = 0;
};

struct PhysiqueInfluence
{
    INode* bone = nullptr;
    float weight = 0;
};

// Bones are nodes of the scene: the modifier refers to them and does not hold them.
class STANDIN_API PhysiqueModifier : public Modifier, private IPhysiqueExport
{
public:
    ~PhysiqueModifier() override;
    Class_ID ClassID() override { return CLASS_PHYSIQUE; }
    void GetClassName(MSTR& name) override { name = _M("Physique"); }
    using Modifier::GetInterface;
    void* GetInterface(ULONG id) override;
    void ReleaseInterface(ULONG id, void* offered) override;

    // The modifier's references, in order: a bone may be referred to more than once, and a
    // reference may be empty.
    void AddBoneReference(INode* bone);
    int NumRefs() override { return references_.Count(); }
    ReferenceTarget* GetReference(int i) override;

    // A vertex the modifier leaves alone, one that follows one bone, or one blended from
    // several; vertices never set are left alone.
    void SetVertexUndeformed(int vertex);
    void SetVertexRigid(int vertex, INode* bone);
    void SetVertexBlended(int vertex, int count, const PhysiqueInfluence* influences);

    // What the export interfaces were asked, for tests: interfaces and vertex views handed
    // out and not given back yet, and the last conversion switches.
    int OutstandingInterfaces() const { return outstanding_interfaces_; }
    int OutstandingVertexViews() const { return outstanding_vertices_; }
    bool RigidRequested() const { return rigid_; }
    bool BlendingAllowed() const { return blending_; }

private:
    struct VertexEntry
    {
        int kind = 0; // 0 undeformed, 1 rigid, 2 blended
        Tab<PhysiqueInfluence> influences;
    };
    class Context;
    class RigidView;
    class BlendedView;
    friend class Context;

    IPhyContextExport* GetContextInterface(INode* node) override;
    void ReleaseContextInterface(IPhyContextExport* context) override;
    VertexEntry& entry(int vertex);
    IPhyVertexExport* view_of(int vertex);

    Tab<INode*> references_;
    Tab<VertexEntry*> vertices_;
    int outstanding_interfaces_ = 0;
    int outstanding_contexts_ = 0;
    int outstanding_vertices_ = 0;
    bool rigid_ = false;
    bool blending_ = false;
};
