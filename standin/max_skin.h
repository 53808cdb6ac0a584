// The Skin modifier and its published skin interface: a bone list and, per vertex, the
// bones it follows with their weights.
#pragma once

#include "standin/max_objects.h"
#include "standin/max_tab.h"
#include "standin/max_version.h"

class INode;

class ISkinContextData
{
public:
    virtual ~ISkinContextData() = default;
    virtual int GetNumPoints() = 0;
    virtual int GetNumAssignedBones(int vertex) = 0;
    virtual int GetAssignedBone(int vertex, int k) = 0;
    virtual float GetBoneWeight(int vertex, int k) = 0;
};

class ISkin
{
public:
    virtual ~ISkin() = default;
    virtual int GetNumBones() = 0;
    virtual INode* GetBone(int i) = 0;
    virtual ISkinContextData* GetContextInterface(INode* node) = 0;
};

// Where the Skin modifier keeps its own bone list and weights, for a reader that has no
// skin interface to ask. Offsets are bytes from the start of the object named; a host
// container is an i32 count at byte 0 and its entries from byte 8. A bone entry holds its
// node at byte 0; an influence entry is 48 bytes, bone index (i32) at 0 and weight (f32) at 4.
struct SkinDataLayout
{
    uint32_t bone_list_head; // modifier: first bone entry
    uint32_t bone_count; // modifier: u32
    uint32_t next_entry; // bone entry: the next entry, null after the last
    uint32_t vertex_table; // the modifier context's local data: container of vertex entries
    uint32_t influence_table; // vertex entry: container of influence entries
};
constexpr uint32_t SKIN_CONTAINER_ENTRIES = 8;
constexpr uint32_t SKIN_INFLUENCE_SIZE = 48;

constexpr SkinDataLayout skin_data_layout()
{
#if defined(_WIN64)
    return SkinDataLayout{152, 168, 384, 32, 24};
#else
    return TARVO_MAX_VERSION >= 2010 ? SkinDataLayout{84, 92, 320, 28, 20}
                                     : SkinDataLayout{52, 60, 320, 28, 20};
#endif
}

struct SkinInfluence
{
    int bone = 0;
    float weight = 0;
};

class SkinLocalData;

// Bones are nodes of the scene; the modifier does not hold them.
class STANDIN_API SkinModifier : public Modifier, private ISkin, private ISkinContextData
{
public:
    SkinModifier();
    ~SkinModifier() override;
    LocalModData* NewLocalData() override;
    Class_ID ClassID() override { return CLASS_SKIN; }
    void GetClassName(MSTR& name) override { name = _M("Skin"); }
    using Modifier::GetInterface;
    void* GetInterface(ULONG id) override;

    void AddBone(INode* bone);
    // The vertex's assignments; a bone index may be anything, as the skin's own data can be.
    void SetVertexInfluences(int vertex, int count, const SkinInfluence* influences);
    // Every vertex's assignments at once, `counts[v]` of them for vertex v, one after the
    // other in `influences`: a large mesh's table is laid out once, not once per vertex.
    void SetAllVertexInfluences(int vertexCount, const int* counts, const SkinInfluence* influences);
    // A Skin modifier of an older kind that offers no skin interface.
    void SetOffersInterface(bool offers) { offers_interface_ = offers; }
    // The evaluated mesh follows its bones from where they stood at the scene start, its
    // bind pose: each point moves by its weighted blend of the bones' motion since then. The
    // skinned node is taken to sit at the world's origin, so that its points and the bones
    // share one space.
    void ModifyMesh(TimeValue t, INode* node, Mesh& mesh) override;

private:
    int GetNumBones() override { return bones_.Count(); }
    INode* GetBone(int i) override { return i >= 0 && i < bones_.Count() ? bones_[i] : nullptr; }
    ISkinContextData* GetContextInterface(INode* node) override { return this; }
    int GetNumPoints() override { return vertices_.Count(); }
    int GetNumAssignedBones(int vertex) override;
    int GetAssignedBone(int vertex, int k) override;
    float GetBoneWeight(int vertex, int k) override;

    friend class SkinLocalData;
    void rebuild_own_data();
    void store_influences(int vertex, int count, const SkinInfluence* influences);
    void publish_vertex_table(SkinLocalData* data);

    // The modifier's own data lies in this block, at the layout's offsets from the object.
    unsigned char own_data_[192] = {};
    Tab<INode*> bones_;
    Tab<Tab<SkinInfluence>*> vertices_;
    Tab<void*> blocks_;
    Tab<SkinLocalData*> contexts_;
    void* vertex_table_ = nullptr;
    bool offers_interface_ = true;
};
