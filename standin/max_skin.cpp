/*
 * Holds a bone list and weighted influences per vertex, and offers them both through the skin
 * interface and as raw memory at the offsets of skin_data_layout. Changes to bones or influences
 * end in rebuild_own_data, which replaces the raw blocks and hands the new vertex table to the
 * registered local data. ModifyMesh reads the tables themselves, not the raw copy, and moves
 * points by the bones' motion since time 0.
 */
#include "standin/max_skin.h"

#include <cstring>

#include "standin/max_mesh.h"
#include "standin/max_node.h"

// The per-node data of a Skin context: the vertex table sits at the layout's offset.
class SkinLocalData : public LocalModData
{
public:
    // Registers with the modifier so that later rebuilds reach this context, then takes the
    // current table at once instead of waiting for the next change. The destructor unregisters
    // through owner_, so the modifier must still exist then.
    explicit SkinLocalData(SkinModifier* owner) : owner_(owner)
    {
        SkinLocalData* self = this;
        owner_->contexts_.Append(1, &self);
        owner_->publish_vertex_table(this);
    }
    ~SkinLocalData() override
    {
        for (int i = 0; i < owner_->contexts_.Count(); ++i)
            if (owner_->contexts_[i] == this)
            {
                owner_->contexts_.Delete(i, 1);
                break;
            }
    }
    unsigned char own_data_[48] = {};

private:
    SkinModifier* owner_;
};

namespace {

template <class T>
void put(void* object, uint32_t offset, T value)
{
    // Copying bytes allows any offset, whatever alignment T would need.
    std::memcpy(static_cast<unsigned char*>(object) + offset, &value, sizeof(T));
}

// Whether a field at that offset from the object lies inside the block.
template <class Object>
bool covers(Object* object, const unsigned char* block, size_t size, uint32_t offset, size_t width)
{
    // The offset counts from the object, not from the block. A pointer at offset 152 fits only if
    // bytes 152 to 159 of the object all belong to the block.
    const unsigned char* start = reinterpret_cast<const unsigned char*>(object);
    return start + offset >= block && start + offset + width <= block + size;
}

} // namespace

// Publishes empty containers, so a reader finds counts of zero before any bone or vertex is set.
SkinModifier::SkinModifier() { rebuild_own_data(); }

SkinModifier::~SkinModifier()
{
    for (int v = 0; v < vertices_.Count(); ++v)
        delete vertices_[v];
    for (int i = 0; i < blocks_.Count(); ++i)
        MAX_free(blocks_[i]);
}

LocalModData* SkinModifier::NewLocalData() { return new SkinLocalData(this); }

void* SkinModifier::GetInterface(ULONG id)
{
    if (id == I_SKIN && offers_interface_)
        return static_cast<ISkin*>(this);
    return nullptr;
}

void SkinModifier::AddBone(INode* bone)
{
    bones_.Append(1, &bone);
    rebuild_own_data();
}

void SkinModifier::store_influences(int vertex, int count, const SkinInfluence* influences)
{
    // Vertices skipped over get empty tables, so every slot up to this one can be dereferenced.
    while (vertices_.Count() <= vertex)
    {
        Tab<SkinInfluence>* none = new Tab<SkinInfluence>;
        vertices_.Append(1, &none);
    }
    vertices_[vertex]->SetCount(0);
    vertices_[vertex]->Append(count, influences);
}

void SkinModifier::SetVertexInfluences(int vertex, int count, const SkinInfluence* influences)
{
    if (vertex < 0)
        return;
    store_influences(vertex, count, influences);
    rebuild_own_data();
}

void SkinModifier::SetAllVertexInfluences(int vertexCount, const int* counts, const SkinInfluence* influences)
{
    for (int v = 0; v < vertexCount; ++v)
    {
        store_influences(v, counts[v], influences);
        // Steps to the next vertex's run: counts 2, 0, 3 give vertex 0 entries 0 and 1, vertex 1
        // none, and vertex 2 entries 2 to 4.
        influences += counts[v];
    }
    rebuild_own_data();
}

int SkinModifier::GetNumAssignedBones(int vertex)
{
    return vertex >= 0 && vertex < vertices_.Count() ? vertices_[vertex]->Count() : 0;
}

// Neither index is checked here or in GetBoneWeight; callers stay below GetNumPoints and
// GetNumAssignedBones.
int SkinModifier::GetAssignedBone(int vertex, int k) { return (*vertices_[vertex])[k].bone; }

float SkinModifier::GetBoneWeight(int vertex, int k) { return (*vertices_[vertex])[k].weight; }

void SkinModifier::ModifyMesh(TimeValue t, INode* node, Mesh& mesh)
{
    Tab<Matrix3> motion;
    bool moved = false;
    for (int i = 0; i < bones_.Count(); ++i)
    {
        INode* bone = bones_[i];
        const Matrix3 bind = bone ? bone->GetNodeTM(0) : Matrix3();
        const Matrix3 now = bone ? bone->GetNodeTM(t) : Matrix3();
        // A bone that has not moved leaves its points exactly where they are.
        const Matrix3 since = now == bind ? Matrix3() : Inverse(bind) * now;
        // Null bones get an entry too, so an influence's bone index is also its index in motion.
        motion.Append(1, &since);
        moved = moved || !(now == bind);
    }
    if (!moved)
        return;
    // Mesh and table may differ in length; points beyond the table stay put.
    const int count = mesh.getNumVerts() < vertices_.Count() ? mesh.getNumVerts() : vertices_.Count();
    for (int v = 0; v < count; ++v)
    {
        Point3 blended;
        float total = 0;
        for (int k = 0; k < vertices_[v]->Count(); ++k)
        {
            const SkinInfluence& influence = (*vertices_[v])[k];
            if (influence.bone < 0 || influence.bone >= motion.Count() || influence.weight <= 0)
                continue;
            // Each bone transforms the original point, which is overwritten only after the loop.
            blended += (mesh.verts[v] * motion[influence.bone]) * influence.weight;
            total += influence.weight;
        }
        // Dividing by the weight actually used makes up for skipped influences and sums other than
        // 1: weights 0.5 and 0.25 are scaled by 1 / 0.75. With no usable influence the point stays
        // where it is.
        if (total > 0)
            mesh.verts[v] = blended * (1 / total);
    }
    mesh.buildNormals();
}

// Lays the bone list and the weight tables out afresh, as the layout says.
void SkinModifier::rebuild_own_data()
{
    constexpr SkinDataLayout layout = skin_data_layout();
    Modifier* object = this;
    // Both header fields must fit before anything is freed; otherwise the raw data is left as it
    // was.
    if (!covers(object, own_data_, sizeof own_data_, layout.bone_count, 4) ||
        !covers(object, own_data_, sizeof own_data_, layout.bone_list_head, sizeof(void*)))
        return;
    // Pointers a reader took from the raw data end here, so they must not be kept across a change.
    for (int i = 0; i < blocks_.Count(); ++i)
        MAX_free(blocks_[i]);
    blocks_.SetCount(0);
    auto block = [this](size_t size) {
        void* b = MAX_calloc(1, size);
        blocks_.Append(1, &b);
        return b;
    };

    void* next = nullptr;
    // Built from the last bone to the first, so each entry's successor already exists: for A and
    // B, B is made with a null link, A links to B, and the head gets A.
    for (int i = bones_.Count(); i > 0; --i)
    {
        void* entry = block(layout.next_entry + sizeof(void*));
        put(entry, 0, bones_[i - 1]);
        put(entry, layout.next_entry, next);
        next = entry;
    }
    put(object, layout.bone_list_head, next);
    put(object, layout.bone_count, uint32_t(bones_.Count()));

    // With 8-byte pointers, three vertices take 8 + 3 * 8 = 32 bytes.
    vertex_table_ = block(SKIN_CONTAINER_ENTRIES + size_t(vertices_.Count()) * sizeof(void*));
    put(vertex_table_, 0, int32_t(vertices_.Count()));
    for (int v = 0; v < vertices_.Count(); ++v)
    {
        const Tab<SkinInfluence>& influences = *vertices_[v];
        void* table = block(SKIN_CONTAINER_ENTRIES + size_t(influences.Count()) * SKIN_INFLUENCE_SIZE);
        put(table, 0, int32_t(influences.Count()));
        for (int k = 0; k < influences.Count(); ++k)
        {
            // Influence k = 2 has its bone at 8 + 2 * 48 = byte 104 and its weight at 108.
            put(table, SKIN_CONTAINER_ENTRIES + uint32_t(k) * SKIN_INFLUENCE_SIZE,
                int32_t(influences[k].bone));
            put(table, SKIN_CONTAINER_ENTRIES + uint32_t(k) * SKIN_INFLUENCE_SIZE + 4, influences[k].weight);
        }
        void* entry = block(layout.influence_table + sizeof(void*));
        put(entry, layout.influence_table, table);
        put(vertex_table_, SKIN_CONTAINER_ENTRIES + uint32_t(v) * sizeof(void*), entry);
    }
    // The contexts still point to the freed table until each is given the new one.
    for (int i = 0; i < contexts_.Count(); ++i)
        publish_vertex_table(contexts_[i]);
}

void SkinModifier::publish_vertex_table(SkinLocalData* data)
{
    constexpr SkinDataLayout layout = skin_data_layout();
    // Taken as the base pointer because the layout counts from the start of LocalModData.
    LocalModData* object = data;
    if (covers(object, data->own_data_, sizeof data->own_data_, layout.vertex_table, sizeof(void*)))
        put(object, layout.vertex_table, vertex_table_);
}
