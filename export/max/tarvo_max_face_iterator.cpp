/*
 * Walks the faces of one exported mesh and answers questions about the current face: its material,
 * vertices, normals, UVs, colors and tangent frames. An iterator is opened on a mesh handle,
 * tested with ToolFaceIteratorValid, stepped with ToolNextFace and closed at the end. Vertex and
 * material queries index the mesh directly, so they need an iterator that has just tested valid.
 * Tangents and binormals need ToolSelectTangentChannel first; it copies the host's vectors into
 * the iterator, and until it succeeds the tangent queries answer with (0, 0, 1).
 */
#include "export/max/tarvo_max_face_iterator.h"

#include "export/max/tarvo_max_mesh_handle.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_memory.h"

namespace {

// No bounds check is made here: the index must be below the mesh's face count, which
// ToolFaceIteratorValid tests.
const Face& CurrentFace(const face_iterator* iterator)
{
    return HandleMesh(iterator->Handle).faces[iterator->CurrentFace];
}

int32_t CurrentMaterial(const face_iterator* iterator)
{
    // Face ids beyond the handle's sub-material count wrap, so id 5 with 3 sub-materials gives 2.
    // SubMaterialCount must not be zero.
    return int32_t(CurrentFace(iterator).getMatID() % iterator->Handle->SubMaterialCount);
}

// Returns the iterator to its state before a channel was selected. Both a new selection and the
// close go through here.
void ReleaseToolTangents(face_iterator* iterator)
{
    // The node comes from the scene, so its object is given back while the scene is still up.
    if (iterator->GameNode)
        iterator->GameNode->ReleaseIGameObject();
    if (iterator->GameScene)
        iterator->GameScene->ReleaseIGame();
    // These arrays came from MAX_malloc, so they go back to the host's heap and not through
    // TARVO_DEALLOCATE.
    MAX_free(iterator->Tangents);
    MAX_free(iterator->Binormals);
    // Clearing the fields lets a later selection or close run this again without releasing
    // anything twice, and a zero count makes CornerVector use its default.
    iterator->GameScene = nullptr;
    iterator->GameNode = nullptr;
    iterator->GameMesh = nullptr;
    iterator->Tangents = iterator->Binormals = nullptr;
    iterator->TangentCount = iterator->BinormalCount = 0;
}

// Copies of one kind of the host's vectors; the count stays 0 when the heap has no room.
template <class Read>
float* CopyHostVectors(int32_t count, int32_t* copied, Read read)
{
    *copied = 0;
    if (count < 1)
        return nullptr;
    // Vectors are packed as x, y, z without padding, 12 bytes each, so 10 vectors take 120 bytes.
    float* vectors = static_cast<float*>(MAX_malloc(size_t(count) * 3 * sizeof(float)));
    if (!vectors)
        return nullptr;
    for (int32_t i = 0; i < count; ++i)
    {
        const Point3 v = read(i);
        vectors[3 * i] = v.x;
        vectors[3 * i + 1] = v.y;
        vectors[3 * i + 2] = v.z;
    }
    *copied = count;
    return vectors;
}

// On success the game object stays acquired, because the returned mesh is that object;
// ReleaseToolTangents gives it back later.
IGameMesh* GameMeshOf(IGameNode* node)
{
    IGameObject* object = node->GetIGameObject();
    if (object && object->GetIGameType() == IGAME_MESH)
        return static_cast<IGameMesh*>(object);
    node->ReleaseIGameObject();
    return nullptr;
}

void CornerVector(const face_iterator* iterator, int32_t corner, const float* vectors, int32_t count,
                  float* out)
{
    // Stays -1 without a game mesh, which leads to the default vector below.
    int32_t index = -1;
    if (iterator->GameMesh)
        index = iterator->GameMesh->GetFaceVertexTangentBinormal(iterator->CurrentFace, corner,
                                                                 int(iterator->TangentChannel));
    // The host's index is checked against the number of vectors copied, so an empty or failed
    // copy, with count 0, rejects every index.
    if (index < 0 || index >= count)
    {
        // A unit vector along z stands in, so the caller gets a vector of length one and not
        // uninitialized floats.
        out[0] = out[1] = 0;
        out[2] = 1;
        return;
    }
    // Index 4 reads floats 12, 13 and 14.
    for (int i = 0; i < 3; ++i)
        out[i] = vectors[3 * index + i];
}

} // namespace

face_iterator* ToolOpenFaceIterator(mesh_handle* handle)
{
    // The alignment of 4 matches the packing of face_iterator. The clearing that follows puts the
    // iterator on face 0 with null tangent pointers, so it can be closed without a channel ever
    // being selected.
    face_iterator* iterator = static_cast<face_iterator*>(
        TARVO_ALLOCATE(4, sizeof(face_iterator), MemoryUsageGeneral));
    if (!iterator)
        return nullptr;
    *iterator = {};
    // The handle is borrowed: closing the iterator does not free it, so it must outlive the
    // iterator.
    iterator->Handle = handle;
    return iterator;
}

bool ToolFaceIteratorValid(const face_iterator* iterator)
{
    // A null iterator counts as finished, so a failed open ends a loop before its first face.
    return iterator && iterator->CurrentFace < ToolCountMeshFaces(iterator->Handle);
}

void ToolNextFace(face_iterator* iterator) { ++iterator->CurrentFace; }

void ToolCloseFaceIterator(face_iterator* iterator)
{
    if (!iterator)
        return;
    // Must come before the iterator is freed, since it holds the only pointers to the copied
    // vectors.
    ReleaseToolTangents(iterator);
    TARVO_DEALLOCATE(iterator);
}

int32_t ToolGetFaceMaterialIndex(const face_iterator* iterator) { return CurrentMaterial(iterator); }

uint8_t ToolIsFaceTwoSided(const face_iterator* iterator, max_tool_interface* tool, void* material)
{
    if (!material)
        return 0;
    // The face's wrapped id is looked up again in the material itself; a missing record reads as
    // one-sided.
    material_record* record = ToolGetMaterialForId(tool, material, CurrentMaterial(iterator));
    return record ? record->TwoSided : 0;
}

int32_t ToolGetWindingCorner(const face_iterator* iterator, int32_t corner)
{
    return WindingCorner(iterator->Handle, corner);
}

int32_t ToolGetCornerVertex(const face_iterator* iterator, int32_t corner)
{
    // The corner is first mapped by the handle's winding, so it counts in the exported order and
    // not in the host's.
    return int32_t(CurrentFace(iterator).v[WindingCorner(iterator->Handle, corner)]);
}

void ToolGetCornerNormal(const face_iterator* iterator, int32_t corner, float* normal)
{
    ToolGetFaceCornerNormal(iterator->Handle, iterator->CurrentFace, corner, normal);
}

void ToolGetCornerUV(const face_iterator* iterator, int32_t corner, int32_t channel, float* uv)
{
    ToolGetFaceCornerUV(iterator->Handle, iterator->CurrentFace, corner, channel, uv);
}

void ToolGetCornerColor(const face_iterator* iterator, int32_t corner, int32_t channel, float* color)
{
    ToolGetFaceCornerColor(iterator->Handle, iterator->CurrentFace, corner, channel, color);
}

void ToolSelectTangentChannel(face_iterator* iterator, int32_t channel)
{
    // Drops the previous channel's copies and host objects before new ones overwrite their
    // pointers.
    ReleaseToolTangents(iterator);
    iterator->TangentChannel = uint32_t(channel);
    IGameScene* scene = GetIGameInterface();
    INode* node = iterator->Handle->HostNode;
    if (!scene || !scene->InitialiseIGame(node))
        return;
    // Stored only once initialization has succeeded, so ReleaseToolTangents releases just a scene
    // that was really opened.
    iterator->GameScene = scene;
    iterator->GameNode = scene->GetIGameNode(node);
    iterator->GameMesh = iterator->GameNode ? GameMeshOf(iterator->GameNode) : nullptr;
    IGameMesh* mesh = iterator->GameMesh;
    if (!mesh)
        return;
    // The host has to prepare the mesh data before its tangents and binormals are counted or read.
    mesh->InitializeData();
    iterator->Tangents = CopyHostVectors(mesh->GetNumberOfTangents(channel), &iterator->TangentCount,
                                         [&](int32_t i) { return mesh->GetTangent(i, channel); });
    iterator->Binormals = CopyHostVectors(mesh->GetNumberOfBinormals(channel), &iterator->BinormalCount,
                                          [&](int32_t i) { return mesh->GetBinormal(i, channel); });
}

void ToolGetCornerTangent(const face_iterator* iterator, int32_t corner, float* tangent)
{
    CornerVector(iterator, corner, iterator->Tangents, iterator->TangentCount, tangent);
}

void ToolGetCornerBinormal(const face_iterator* iterator, int32_t corner, float* binormal)
{
    CornerVector(iterator, corner, iterator->Binormals, iterator->BinormalCount, binormal);
}
