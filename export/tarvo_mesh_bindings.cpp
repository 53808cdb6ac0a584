/*
 * Derives per-bone data from a mesh's skinned vertices: a box in each bone's own space, the bones
 * of each triangle and the triangles of each bone. It also drops bindings that no vertex uses and
 * renumbers what refers to the rest. Vertex types vary, so both jobs first look up where position,
 * weights and bone indices lie and then read raw vertex bytes through that layout. Bounds come
 * from the primary vertex data alone, while pruning also takes in the morph targets.
 */
#include "export/tarvo_mesh_bindings.h"

#include <cfloat>
#include <cstring>

#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/math/tarvo_transform.h"
#include "rt/mesh/tarvo_mesh.h"
#include "rt/mesh/tarvo_tri_topology.h"
#include "rt/tv2/tarvo_typed_conversion.h"

namespace {

// Sizes the fixed bone lists on the stack: 16 for a vertex, 3 * 16 = 48 for a triangle. Influences
// past the sixteenth are ignored.
constexpr int32_t InfluenceLimit = 16;

struct located_member
{
    const MemberDefinition* Member; // null when the type lacks it
    uint32_t Offset;
    uint32_t UnitBytes;
    int32_t Length;
};

// Finds a member by walking the type and adding up member sizes, so the offset is that of members
// laid end to end. After a 12-byte Position, the next member is found at offset 12.
located_member Locate(const TypeDefinition* type, const char* name)
{
    located_member found = {nullptr, 0, 0, 0};
    uint32_t offset = 0;
    for (const MemberDefinition* m = type; m != nullptr && m->MemberKind != EndMember; ++m)
    {
        if (std::strcmp(m->Name ? m->Name : "", name) == 0)
            return {m, offset, MemberUnitSize(m), int32_t(MemberArrayLength(m))};
        offset += MemberSize(m);
    }
    return found;
}

// How the bones of one vertex type are read and written.
struct influence_layout
{
    located_member Position;
    located_member Weights;
    located_member Indices;
    int32_t Count; // influences per vertex, at most InfluenceLimit
    uint32_t Stride;
};

// Count is the shorter of the two arrays, so that every influence has both a weight and an index:
// 4 weights with 8 indices give 4. Without weights it is the length of the indices, and without
// indices it stays 0, which callers take as a mesh without skinning data.
influence_layout InfluenceLayout(const TypeDefinition* type)
{
    influence_layout layout = {Locate(type, "Position"), Locate(type, "BoneWeights"),
                               Locate(type, "BoneIndices"), 0, TypeObjectSize(type)};
    if (layout.Indices.Member)
        layout.Count = layout.Weights.Member && layout.Weights.Length < layout.Indices.Length
                           ? layout.Weights.Length
                           : layout.Indices.Length;
    if (layout.Count > InfluenceLimit)
        layout.Count = InfluenceLimit;
    return layout;
}

const uint8_t* Element(const located_member& m, const uint8_t* vertex, int32_t k)
{
    return vertex + m.Offset + uint32_t(k) * m.UnitBytes;
}

// A vertex of one bone index and no weights belongs to that bone wholly.
float InfluenceWeight(const influence_layout& layout, const uint8_t* vertex, int32_t k)
{
    if (!layout.Weights.Member)
        return k == 0 ? 1.0f : 0.0f;
    // Real32 weights, the usual kind, are read in place of the general conversion.
    if (layout.Weights.Member->MemberKind == Real32Member)
    {
        float weight;
        std::memcpy(&weight, Element(layout.Weights, vertex, k), sizeof weight);
        return weight;
    }
    return MemberToReal32(layout.Weights.Member, Element(layout.Weights, vertex, k));
}

// Needs a layout that has an Indices member. The two unsigned kinds are read directly, and through
// memcpy for 16 bits because a packed vertex need not be aligned.
int32_t InfluenceBone(const influence_layout& layout, const uint8_t* vertex, int32_t k)
{
    const uint8_t* at = Element(layout.Indices, vertex, k);
    switch (layout.Indices.Member->MemberKind)
    {
    case UInt8Member:
        return *at;
    case UInt16Member: {
        uint16_t bone;
        std::memcpy(&bone, at, sizeof bone);
        return bone;
    }
    default:
        return MemberToInt32(layout.Indices.Member, at);
    }
}

// Writes in the width of the member's own kind, so a number must fit it. Pruning keeps to this
// because a bone's new number is never above its old one.
void StoreBone(const influence_layout& layout, uint8_t* vertex, int32_t k, int32_t bone)
{
    uint8_t* at = vertex + layout.Indices.Offset + uint32_t(k) * layout.Indices.UnitBytes;
    switch (layout.Indices.Member->MemberKind)
    {
    case UInt8Member:
    case Int8Member:
        *at = uint8_t(bone);
        break;
    case UInt16Member:
    case Int16Member: {
        const uint16_t value = uint16_t(bone);
        std::memcpy(at, &value, sizeof value);
        break;
    }
    default:
        std::memcpy(at, &bone, sizeof bone);
        break;
    }
}

void ReadPosition(const influence_layout& layout, const uint8_t* vertex, float* position)
{
    if (layout.Position.Member && layout.Position.Member->MemberKind == Real32Member &&
        layout.Position.Length >= 3)
    {
        std::memcpy(position, Element(layout.Position, vertex, 0), 3 * sizeof(float));
        return;
    }
    // Other kinds are converted one component at a time; components the type lacks read as 0, so a
    // two-component position gets z = 0.
    for (int32_t i = 0; i < 3; ++i)
        position[i] = layout.Position.Member && i < layout.Position.Length
                          ? MemberToReal32(layout.Position.Member, Element(layout.Position, vertex, i))
                          : 0.0f;
}

const uint8_t* VertexAt(const vertex_data* data, const influence_layout& layout, uint32_t vertex)
{
    // The product is taken in 64 bits, since vertex number times stride can pass 32 bits in a
    // large mesh.
    return static_cast<const uint8_t*>(data->Vertices) + uint64_t(vertex) * layout.Stride;
}

uint32_t IndexAt(const void* indices, uint32_t bytesPerIndex, uint32_t at)
{
    if (bytesPerIndex == 2)
        return static_cast<const uint16_t*>(indices)[at];
    // A negative index turns into a huge unsigned one (-1 becomes 4294967295), which the callers'
    // test against VertexCount then rejects.
    return uint32_t(static_cast<const int32_t*>(indices)[at]);
}

// What the triangles of one mesh give each bone.
struct bounds_pass
{
    mesh* Mesh;
    int32_t BoneCount;
    const Transform* InverseWorlds;
    // One flag per bone, set once its box holds a first point.
    bool* Started;
    int32_t* BoneTriangleCounts; // per binding
    int32_t* BoneTriangleFill;
    // Sum of the distinct bone counts of all triangles, which is the length to allocate for
    // TriangleToBoneIndices.
    int32_t TotalEntries; // TriangleToBoneIndices
};

// The range test keeps a bone number from indexing past the per-bone arrays and the bindings. A
// weight that is negative or NaN fails the comparison and counts as no influence.
bool WeightsBone(const bounds_pass* pass, const influence_layout& layout, const uint8_t* vertex, int32_t k,
                 int32_t bone)
{
    return InfluenceWeight(layout, vertex, k) > 0 && bone >= 0 && bone < pass->BoneCount;
}

bool Contains(const int32_t* bones, int32_t count, int32_t bone)
{
    for (int32_t i = 0; i < count; ++i)
    {
        if (bones[i] == bone)
            return true;
    }
    return false;
}

// The distinct bones of one triangle with a weight above 0, each once; corners with a bone
// past the bindings are left out.
int32_t TriangleBones(const bounds_pass* pass, const vertex_data* data, const influence_layout& layout,
                      const uint32_t* corners, int32_t* bones)
{
    // The caller's array must hold three times layout.Count entries. Bones come out in the order
    // they are first met, and the same triangle gives the same answer each time, which the count
    // and fill passes of BuildMeshBounds depend on.
    int32_t count = 0;
    for (int32_t c = 0; c < 3; ++c)
    {
        if (corners[c] >= data->VertexCount)
            continue;
        const uint8_t* vertex = VertexAt(data, layout, corners[c]);
        for (int32_t k = 0; k < layout.Count; ++k)
        {
            const int32_t bone = InfluenceBone(layout, vertex, k);
            if (!WeightsBone(pass, layout, vertex, k, bone))
                continue;
            if (!Contains(bones, count, bone))
                bones[count++] = bone;
        }
    }
    return count;
}

// Grows the box of every bone that weights the vertex by it, each bone once; a vertex type
// without bone indices belongs to bone 0.
void GrowVertexBones(bounds_pass* pass, const influence_layout& layout, const uint8_t* vertex)
{
    float position[3];
    ReadPosition(layout, vertex, position);
    if (layout.Count == 0)
    {
        GrowBoneBindingBox(pass->Mesh, 0, position, pass->InverseWorlds, pass->Started);
        return;
    }
    int32_t grown[InfluenceLimit];
    int32_t count = 0;
    for (int32_t k = 0; k < layout.Count; ++k)
    {
        const int32_t bone = InfluenceBone(layout, vertex, k);
        if (!WeightsBone(pass, layout, vertex, k, bone))
            continue;
        // A vertex may name one bone in several slots; growing the box again with the same point
        // would only repeat the transform.
        if (Contains(grown, count, bone))
            continue;
        GrowBoneBindingBox(pass->Mesh, bone, position, pass->InverseWorlds, pass->Started);
        grown[count++] = bone;
    }
}

// A box is the minimum and maximum over the corners the triangles give its bone. A point
// seen again cannot move them, so each vertex is taken once, at its first use: the same
// points in the same order give the same floats, bit for bit (signed zeros and NaNs too),
// with one transform per vertex and bone in place of one per corner.
void GrowBoxesOfUsedVertices(bounds_pass* pass, const vertex_data* data, const influence_layout& layout,
                             const void* indices, uint32_t bytesPerIndex, uint32_t cornerCount, uint8_t* used)
{
    std::memset(used, 0, data->VertexCount);
    for (uint32_t i = 0; i < cornerCount; ++i)
    {
        const uint32_t v = IndexAt(indices, bytesPerIndex, i);
        if (v >= data->VertexCount || used[v])
            continue;
        used[v] = 1;
        GrowVertexBones(pass, layout, VertexAt(data, layout, v));
    }
}

// A count of 0 gives null without touching ok, because an empty array is no failure. A failed
// allocation clears ok and later successes do not set it again, so several arrays can be requested
// and checked once.
template <typename T>
T* ArenaArray(MemoryArena* arena, int64_t count, bool* ok)
{
    if (count <= 0)
        return nullptr;
    T* array = static_cast<T*>(MemoryArenaAlloc(arena, count * int64_t(sizeof(T))));
    *ok = *ok && array != nullptr;
    return array;
}

// Pruning counts any weight other than 0 as use, so a bone with a negative weight keeps its
// binding although it adds nothing to the bounds.
bool UsesWeightOf(const influence_layout& layout, const uint8_t* vertex, int32_t k)
{
    return layout.Weights.Member &&
           MemberToReal32(layout.Weights.Member, Element(layout.Weights, vertex, k)) != 0;
}

// Bone numbers of the primary vertex data and of every morph target's.
template <typename Visit>
void ForEachMeshVertexData(mesh* mesh, Visit visit)
{
    if (mesh->PrimaryVertexData)
        visit(mesh->PrimaryVertexData);
    for (uint32_t i = 0; i < mesh->MorphTargetCount; ++i)
    {
        if (mesh->MorphTargets[i].VertexData)
            visit(mesh->MorphTargets[i].VertexData);
    }
}

// Follows the bindings to their new places in the triangle lists that BuildMeshBounds may have
// stored. Numbers outside the old binding range stay as they are.
void RemapTriangleBones(tri_topology* topology, const int32_t* newIndices, int32_t boneCount)
{
    for (uint32_t i = 0; topology && i < topology->TriangleToBoneIndexCount; ++i)
    {
        const int32_t bone = topology->TriangleToBoneIndices[i];
        if (bone >= 0 && bone < boneCount)
            topology->TriangleToBoneIndices[i] = newIndices[bone];
    }
}

} // namespace

void GrowBoneBindingBox(mesh* mesh, int32_t bone, const float* point, const Transform* inverseWorld,
                        bool* started)
{
    bone_binding& binding = mesh->BoneBindings[bone];
    float local[3];
    // The point arrives in the space that the inverse world transforms start from; the box is kept
    // in the bone's local space.
    ApplyTransformToPoint(local, &inverseWorld[bone], point);
    for (int32_t i = 0; i < 3; ++i)
    {
        // The first point is taken whatever the box held before, so stale or inverted bounds do
        // not matter: x = 2 sets minimum and maximum to 2, and a following x = -1 moves only the
        // minimum.
        if (!started[bone] || local[i] < binding.OBBMin[i])
            binding.OBBMin[i] = local[i];
        if (!started[bone] || local[i] > binding.OBBMax[i])
            binding.OBBMax[i] = local[i];
    }
    // Set after the loop, because all three axes must see the flag still clear for the first
    // point.
    started[bone] = true;
}

bool BuildMeshBounds(mesh* mesh, int32_t boneCount, const Transform* inverseWorlds, bool topology,
                     bool perBoneTriangles, MemoryArena* arena)
{
    if (boneCount == 0)
    {
        TARVO_LOG_ERROR(LogCategoryExporter, "WARNING: Mesh has no bones");
        return false;
    }
    if (boneCount > int32_t(mesh->BoneBindingCount))
    {
        TARVO_LOG_ERROR(LogCategoryExporter, "BuildMeshBounds: mesh bone bindings size mismatch (Can be "
                                             "legitimately caused by export selected)");
        // Continues with the bindings there are; influences on bones past them are then dropped by
        // WeightsBone.
        boneCount = int32_t(mesh->BoneBindingCount);
        // With no binding left there is no box to grow.
        if (boneCount == 0)
            return false;
    }
    const vertex_data* data = mesh->PrimaryVertexData;
    const uint32_t indexCount = CountMeshIndices(mesh);
    const void* indices = MeshIndexPointer(mesh);
    // A mesh without geometry counts as success, with its bindings and topology left as they were.
    if (!data || !indices || !data->VertexType)
        return true;
    // The index width has to match the array that MeshIndexPointer returned, or every corner would
    // be misread.
    const uint32_t bytesPerIndex = mesh->PrimaryTopology->IndexCount ? 4 : 2;
    const influence_layout layout = InfluenceLayout(data->VertexType);
    // Indices left over after the last whole triangle are ignored: 10 indices make 3 triangles and
    // 9 corners.
    const int32_t triangles = int32_t(indexCount / 3);

    bool ok = true;
    bool* started = ArenaArray<bool>(arena, boneCount, &ok);
    int32_t* counts = ArenaArray<int32_t>(arena, boneCount, &ok);
    int32_t* fill = ArenaArray<int32_t>(arena, boneCount, &ok);
    uint8_t* used = ArenaArray<uint8_t>(arena, data->VertexCount, &ok);
    if (!ok)
        return false;
    std::memset(started, 0, size_t(boneCount) * sizeof(bool));
    std::memset(counts, 0, size_t(boneCount) * sizeof(int32_t));
    std::memset(fill, 0, size_t(boneCount) * sizeof(int32_t));
    bounds_pass pass = {mesh, boneCount, inverseWorlds, started, counts, fill, 0};

    // used is null only when there are no vertices, and then no box can grow.
    if (used)
        GrowBoxesOfUsedVertices(&pass, data, layout, indices, bytesPerIndex, 3 * uint32_t(triangles), used);

    // The first pass counts; the second fills the lists it sized.
    int32_t bones[3 * InfluenceLimit];
    for (int32_t t = 0; t < triangles && layout.Count > 0 && (topology || perBoneTriangles); ++t)
    {
        const uint32_t corners[3] = {IndexAt(indices, bytesPerIndex, 3 * uint32_t(t)),
                                     IndexAt(indices, bytesPerIndex, 3 * uint32_t(t) + 1),
                                     IndexAt(indices, bytesPerIndex, 3 * uint32_t(t) + 2)};
        const int32_t count = TriangleBones(&pass, data, layout, corners, bones);
        for (int32_t i = 0; i < count; ++i)
            ++counts[bones[i]];
        pass.TotalEntries += count;
    }

    tri_topology* target = mesh->PrimaryTopology;
    // One entry more than there are triangles, so that the bones of triangle t always run from
    // entry t up to entry t + 1, the last triangle included.
    int32_t* bonesForTriangle = topology ? ArenaArray<int32_t>(arena, int64_t(triangles) + 1, &ok) : nullptr;
    int32_t* triangleBones = topology ? ArenaArray<int32_t>(arena, pass.TotalEntries, &ok) : nullptr;
    int32_t** lists = perBoneTriangles ? ArenaArray<int32_t*>(arena, boneCount, &ok) : nullptr;
    for (int32_t b = 0; lists && b < boneCount; ++b)
        lists[b] = ArenaArray<int32_t>(arena, counts[b], &ok);
    // The boxes have grown by now, but neither the topology nor the triangle lists of the bindings
    // have been replaced yet.
    if (!ok)
    {
        TARVO_LOG_ERROR(LogCategoryExporter, "BuildMeshBounds: out of memory for the triangle lists");
        return false;
    }
    int32_t entries = 0;
    for (int32_t t = 0; t < triangles && (topology || perBoneTriangles); ++t)
    {
        // Written before the test for skinning data, so that without any every triangle still gets
        // a valid, empty range.
        if (bonesForTriangle)
            bonesForTriangle[t] = entries;
        if (layout.Count == 0)
            continue;
        const uint32_t corners[3] = {IndexAt(indices, bytesPerIndex, 3 * uint32_t(t)),
                                     IndexAt(indices, bytesPerIndex, 3 * uint32_t(t) + 1),
                                     IndexAt(indices, bytesPerIndex, 3 * uint32_t(t) + 2)};
        const int32_t count = TriangleBones(&pass, data, layout, corners, bones);
        for (int32_t i = 0; i < count; ++i)
        {
            if (triangleBones)
                triangleBones[entries] = bones[i];
            // fill holds the next free place in each bone's list. A bone met in triangles 0 and 5
            // was counted twice and receives 0, then 5, so the lists are in ascending order and
            // exactly full.
            if (lists)
                lists[bones[i]][fill[bones[i]]++] = t;
            ++entries;
        }
    }
    if (topology)
    {
        // Closes the last range: triangles with 2, 1 and 3 bones give the offsets 0, 2, 3, 6.
        bonesForTriangle[triangles] = entries;
        target->BonesForTriangleCount = uint32_t(triangles) + 1;
        target->BonesForTriangle = bonesForTriangle;
        target->TriangleToBoneIndexCount = uint32_t(entries);
        target->TriangleToBoneIndices = triangleBones;
    }
    // Lists that were not asked for are reset to empty rather than left over from before. Those
    // that were point into the arena, which must live as long as the mesh uses them.
    for (int32_t b = 0; b < boneCount; ++b)
    {
        mesh->BoneBindings[b].TriangleIndexCount = lists ? uint32_t(counts[b]) : 0;
        mesh->BoneBindings[b].TriangleIndices = lists ? lists[b] : nullptr;
    }
    return true;
}

void ZeroEmptyBoxes(mesh* mesh)
{
    for (uint32_t b = 0; b < mesh->BoneBindingCount; ++b)
    {
        bone_binding& binding = mesh->BoneBindings[b];
        for (int32_t i = 0; i < 3; ++i)
        {
            // BuildMeshBounds leaves the box of a bone without vertices untouched, so one that
            // began inverted is still inverted here. Minimum 1 with maximum -1 becomes 0 and 0,
            // while a flat box with both at 2 is kept.
            if (binding.OBBMax[i] < binding.OBBMin[i])
                binding.OBBMin[i] = binding.OBBMax[i] = 0;
        }
    }
}

// Only ever sets marks, so calls for several vertex arrays add up; the caller clears the array
// beforehand.
void MarkUsedBones(uint8_t* used, int32_t boneCount, const vertex_data* vertices)
{
    const influence_layout layout = InfluenceLayout(vertices->VertexType);
    if (!layout.Indices.Member)
        return;
    for (uint32_t v = 0; v < vertices->VertexCount; ++v)
    {
        const uint8_t* vertex = VertexAt(vertices, layout, v);
        for (int32_t k = 0; k < layout.Count; ++k)
        {
            const int32_t bone = InfluenceBone(layout, vertex, k);
            if (UsesWeightOf(layout, vertex, k) && bone >= 0 && bone < boneCount)
                used[bone] = 1;
        }
    }
}

void RemapBoneIndices(const int32_t* newIndices, int32_t boneCount, vertex_data* vertices)
{
    const influence_layout layout = InfluenceLayout(vertices->VertexType);
    if (!layout.Indices.Member || layout.Count == 0)
        return;
    for (uint32_t v = 0; v < vertices->VertexCount; ++v)
    {
        uint8_t* vertex = static_cast<uint8_t*>(vertices->Vertices) + uint64_t(v) * layout.Stride;
        // Read before the loop, because storing slot 0 replaces the old number that the unweighted
        // slots still need.
        const int32_t first = InfluenceBone(layout, vertex, 0);
        for (int32_t k = 0; k < layout.Count; ++k)
        {
            // An unweighted slot may name a bone that is being dropped, so it takes the vertex's
            // first bone instead. With bones 3 and 7, weights 1 and 0 and bone 3 renumbered to 1,
            // both slots end as 1.
            const int32_t bone = UsesWeightOf(layout, vertex, k) ? InfluenceBone(layout, vertex, k) : first;
            // A vertex that no bone weights keeps bone 0.
            if (bone >= 0 && bone < boneCount)
                StoreBone(layout, vertex, k, newIndices[bone] >= 0 ? newIndices[bone] : 0);
        }
    }
}

void PruneUnusedBoneBindings(mesh* mesh)
{
    const int32_t boneCount = int32_t(mesh->BoneBindingCount);
    if (boneCount < 2)
        return;
    uint8_t* used = static_cast<uint8_t*>(TARVO_ALLOCATE(1, uint64_t(boneCount), MemoryUsageGeneral));
    int32_t* newIndices = static_cast<int32_t*>(
        TARVO_ALLOCATE(alignof(int32_t), uint64_t(boneCount) * sizeof(int32_t), MemoryUsageGeneral));
    // When either array cannot be had the mesh simply keeps all its bindings.
    if (used && newIndices)
    {
        std::memset(used, 0, size_t(boneCount));
        // Morph targets count too, so a bone that only one of them weights is kept.
        ForEachMeshVertexData(mesh, [&](vertex_data* data) { MarkUsedBones(used, boneCount, data); });
        int32_t kept = 0;
        // Kept bones close ranks in their old order: used marks 1, 0, 1 give the new numbers 0,
        // -1, 1.
        for (int32_t b = 0; b < boneCount; ++b)
            newIndices[b] = used[b] ? kept++ : -1;
        // With no bone marked there is nothing to renumber to, and with all of them marked nothing
        // would change.
        if (kept > 0 && kept < boneCount)
        {
            // Moving in place is sound in ascending order, since a binding only moves to its own
            // or a lower place, whose old content has already been moved or dropped.
            for (int32_t b = 0; b < boneCount; ++b)
            {
                if (used[b])
                    mesh->BoneBindings[newIndices[b]] = mesh->BoneBindings[b];
            }
            mesh->BoneBindingCount = uint32_t(kept);
            // The vertices still hold old numbers, so the remapping is bounded by the old
            // boneCount and not by the count just stored.
            ForEachMeshVertexData(mesh,
                                  [&](vertex_data* data) { RemapBoneIndices(newIndices, boneCount, data); });
            RemapTriangleBones(mesh->PrimaryTopology, newIndices, boneCount);
        }
    }
    TARVO_DEALLOCATE(used);
    TARVO_DEALLOCATE(newIndices);
}
