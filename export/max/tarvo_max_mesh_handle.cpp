/*
 * Opens a host node as a triangle mesh and answers questions about it: counts, corner positions,
 * normals, texture coordinates, colours and channel names. OpenNodeMesh evaluates the node, sizes
 * one allocation from the resulting mesh, then sorts the channels and prepares transforms and
 * normals. The accessors read that record, so they need a handle that was opened successfully and
 * not yet closed. Corner reads go through WindingCorner, which keeps position, normal, texture
 * coordinate and colour of a mirrored mesh on the same vertex. ToolCloseMesh gives back both the
 * host objects and the record.
 */
#include "export/max/tarvo_max_mesh_handle.h"

#include <cstddef>

#include "export/max/tarvo_max_tool_object.h"
#include "export/tarvo_tool_node_graph.h"
#include "export/tarvo_tool_interface.h"
#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_format.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_string_table.h"

namespace {

// Picks the modifier that CollapsePipelineCopy puts on top of its copy.
constexpr Class_ID CollapseModifierClassId(0x5C5B50F7, 0x60397CA1);
// Neither channel list grows past this many channels.
constexpr uint32_t ChannelListLimit = 256;

// Normals need the inverse transpose to stay perpendicular to their surface under uneven scale: a
// scale of (2, 1, 1) gives (0.5, 1, 1) here.
Matrix3 InverseTransposed(const Matrix3& m)
{
    const Matrix3 inverse = Inverse(m);
    Matrix3 result;
    // Row r of the result is column r of the inverse, which is the transposition.
    for (int row = 0; row < 3; ++row)
        result.SetRow(row, Point3(inverse[0][row], inverse[1][row], inverse[2][row]));
    result.SetTrans(Point3());
    return result;
}

// A collapse of a copy of the node's pipeline, with the host told so that the custom
// attributes survive it: what the triangle annotations are read from.
void CollapsePipelineCopy(mesh_handle* handle, TimeValue t)
{
    INode* node = handle->HostNode;
    Object* reference = node->GetObjectRef();
    // Keeps the temporary objects made below out of the host's undo record; the matching Resume
    // must be reached on every path, so do not return early in between.
    theHold.Suspend();
    // The copy refers to the same object as the node, so the modifier added to it leaves the
    // node's own stack as it was.
    IDerivedObject* copy = CreateDerivedObject(reference);
    if (Modifier* collapse = static_cast<Modifier*>(
            CreateInstance(SUPER_CLASS_MODIFIER, CollapseModifierClassId)))
        copy->AddModifier(collapse);
    // The two notifications bracket the collapse: this one has to reach the pipeline before Eval,
    // the second one after it because it carries the collapsed object.
    NotifyCollapseMaintainCustAttribEnumProc2 before(true, node);
    EnumGeomPipeline(&before, reference);
    Object* result = copy->Eval(t).obj;
    Object* collapsed = result ? result->CollapseObject() : nullptr;
    // True when the collapse handed back the pipeline's base object itself instead of a different
    // object.
    const bool isBase = reference && collapsed == reference->FindBaseObject();
    NotifyCollapseMaintainCustAttribEnumProc2 after(false, node, isBase, collapsed);
    EnumGeomPipeline(&after, reference);
    theHold.Resume();
    handle->PipelineCopy = copy;
    handle->CollapsedObject = collapsed;
}

// The node's triangle mesh at t, or null when its object gives none.
TriObject* TriangleObjectOf(Object* evaluated, TimeValue t)
{
    if (!evaluated || !evaluated->CanConvertToType(CLASS_TRIOBJECT))
        return nullptr;
    // The conversion may return the evaluated object itself or a new one; OpenNodeMesh compares
    // the pointers to learn which.
    return static_cast<TriObject*>(evaluated->ConvertToType(t, CLASS_TRIOBJECT));
}

// Only a converted or cloned triangle object belongs to the handle. One that came straight from
// the evaluation belongs to the host's pipeline and must not be deleted here.
void ReleaseHostObjects(IDerivedObject* pipelineCopy, TriObject* triangles, bool isCopy)
{
    if (isCopy && triangles)
        triangles->DeleteThis();
    if (pipelineCopy)
        pipelineCopy->MaybeAutoDelete();
}

// Puts the record, its four channel lists and the normal table into one zeroed block, so a single
// deallocation frees them all. Zero filling also sets the starting state: empty lists, no explicit
// normals and colour detection off.
mesh_handle* AllocateHandle(uint32_t mapChannels, uint64_t normalEntries)
{
    // The capacity is kept in 32 bits, so a larger table is refused instead of being cut short.
    if (normalEntries > UINT32_MAX)
        return nullptr;
    AggrBlockBuilder block;
    AggrBlockInit(&block, __FILE__, __LINE__);
    AggrBlockSetAlignment(&block, alignof(void*));
    AggrBlockZeroFill(&block);
    const uint64_t owner = AggrBlockAddArray(&block, static_cast<void*>(nullptr), sizeof(mesh_handle));
    // Each list has room for every map channel, since SortChannels adds a channel to any one list
    // at most once.
    const uint64_t channelBytes = uint64_t(mapChannels) * sizeof(uint32_t);
    AggrBlockAddMemberArray(&block, owner, offsetof(mesh_handle, PlainColorChannels), channelBytes);
    AggrBlockAddMemberArray(&block, owner, offsetof(mesh_handle, DetectedColorChannels), channelBytes);
    AggrBlockAddMemberArray(&block, owner, offsetof(mesh_handle, DetectedUVChannels), channelBytes);
    AggrBlockAddMemberArray(&block, owner, offsetof(mesh_handle, PlainUVChannels), channelBytes);
    AggrBlockAddMemberArray(&block, owner, offsetof(mesh_handle, NormalEntries),
                            normalEntries * sizeof(smoothing_normal_entry));
    mesh_handle* handle = static_cast<mesh_handle*>(
        AggrBlockAllocate(&block, __FILE__, __LINE__, MemoryUsageGeneral));
    if (handle)
        handle->NormalEntryCapacity = uint32_t(normalEntries);
    return handle;
}

// One vertex with a w other than exactly 0 is enough to fail; a channel without vertices passes
// and so counts as texture coordinates.
bool HasNoW(MeshMap& map)
{
    for (int i = 0; i < map.getNumVerts(); ++i)
    {
        if (map.tv[i].z != 0)
            return false;
    }
    return true;
}

// Vertex colours are channel 0; every other supported channel is a texture channel, and with
// detection on those whose w is ever non-zero count as colours instead.
void SortChannels(mesh_handle* handle)
{
    // Both sortings are made at once, so detection can be switched later without reading the mesh
    // again. With channels 0, 1 and 2 present and w used in 2, the plain lists are colours {0} and
    // UVs {1, 2}, the detected ones colours {0, 2} and UVs {1}.
    Mesh& mesh = HandleMesh(handle);
    if (handle->MapChannelCount > 0 && mesh.mapSupport(0))
    {
        handle->PlainColorChannels[handle->PlainColorCount++] = 0;
        handle->DetectedColorChannels[handle->DetectedColorCount++] = 0;
    }
    for (uint32_t channel = 1; channel < handle->MapChannelCount; ++channel)
    {
        if (handle->DetectedColorCount >= ChannelListLimit || handle->DetectedUVCount >= ChannelListLimit)
            break;
        if (!mesh.mapSupport(int(channel)))
            continue;
        handle->PlainUVChannels[handle->PlainUVCount++] = channel;
        if (HasNoW(mesh.Map(int(channel))))
            handle->DetectedUVChannels[handle->DetectedUVCount++] = channel;
        else
            handle->DetectedColorChannels[handle->DetectedColorCount++] = channel;
    }
}

void PlaceInWorld(mesh_handle* handle, TimeValue t)
{
    handle->VertexTransform = handle->HostNode->GetObjTMAfterWSM(t);
    // A mirroring transform, such as a scale of (-1, 1, 1), turns the faces inside out; corners 0,
    // 1, 2 are then read as 2, 1, 0 to restore the winding.
    handle->Mirrored = handle->VertexTransform.Parity() ? 1 : 0;
    handle->NormalTransform = InverseTransposed(handle->VertexTransform);
}

void TakeExplicitNormals(mesh_handle* handle)
{
    Mesh& mesh = HandleMesh(handle);
    MeshNormalSpec* normals = static_cast<MeshNormalSpec*>(mesh.GetInterface(MESH_NORMAL_SPEC_INTERFACE));
    // Normals are looked up by face, so a set whose face count differs from the mesh's cannot be
    // used; the smoothing groups then decide.
    if (!normals || normals->GetNumFaces() == 0 || normals->GetNumFaces() != mesh.getNumFaces())
        return;
    handle->ExplicitNormals = normals;
    // Brings the stored normals up to date before ToolGetFaceCornerNormal reads them.
    normals->BuildNormals();
    normals->CheckNormals();
}

// A null or single material counts as 1, a multi-material with five slots as 5, and one with no
// slots as 1.
uint32_t SubMaterialCount(Mtl* material)
{
    // A multi-material without sub-materials still gives its faces one material.
    const int32_t count = material && material->IsMultiMtl() ? material->NumSubMtls() : 1;
    return count > 0 ? uint32_t(count) : 1u;
}

// List and count must be chosen by the same flag. The entries are host channel numbers while
// callers pass positions: in {1, 3}, position 1 means host channel 3.
const uint32_t* UVChannels(const mesh_handle* handle, uint32_t* count)
{
    *count = handle->ColorMapDetection ? handle->DetectedUVCount : handle->PlainUVCount;
    return handle->ColorMapDetection ? handle->DetectedUVChannels : handle->PlainUVChannels;
}

const uint32_t* ColorChannels(const mesh_handle* handle, uint32_t* count)
{
    *count = handle->ColorMapDetection ? handle->DetectedColorCount : handle->PlainColorCount;
    return handle->ColorMapDetection ? handle->DetectedColorChannels : handle->PlainColorChannels;
}

// The map vertex of the face's corner in the host channel; false where the channel has none.
bool CornerMapVertex(const mesh_handle* handle, int32_t face, int32_t corner, int channel, UVVert* value)
{
    // On false the value is left unwritten, so callers fill in their defaults first. The face is
    // range checked, the corner is not and must be 0 to 2.
    Mesh& mesh = HandleMesh(handle);
    if (!mesh.mapSupport(channel))
        return false;
    MeshMap& map = mesh.Map(channel);
    if (face < 0 || face >= map.getNumFaces())
        return false;
    // A map has its own faces and vertices, parallel to the mesh's faces, so the vertex index
    // found here is not a mesh vertex index.
    const DWORD vertex = map.tf[face].t[WindingCorner(handle, corner)];
    if (vertex >= DWORD(map.getNumVerts()))
        return false;
    *value = map.tv[int(vertex)];
    return true;
}

void Store(const Point3& p, float* out)
{
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}

// Being negative, it lies outside the range that SortChannels walks and never shows up in a
// channel list.
constexpr int AlphaChannel = -2;

} // namespace

// Returns null when the node yields no triangles or the record cannot be allocated; otherwise the
// caller owns the handle and ends it with ToolCloseMesh.
mesh_handle* OpenNodeMesh(max_tool_interface* tool, INode* node)
{
    const TimeValue t = tool->CurrentTime;
    // The collapse needs somewhere to leave its results before the real record exists, whose size
    // depends on the mesh fetched further down.
    mesh_handle scratch = {};
    scratch.HostNode = node;
    scratch.EvaluatedObject = node->EvalWorldState(t).obj;
    CollapsePipelineCopy(&scratch, t);
    // The world state is asked for again after the collapse, and the mesh is taken from this
    // second result.
    Object* evaluated = node->EvalWorldState(t).obj;
    TriObject* triangles = TriangleObjectOf(evaluated, t);
    // A pointer other than the evaluated object means the conversion made a new object, which the
    // handle then has to delete.
    const bool isCopy = triangles && triangles != evaluated;
    if (!triangles)
    {
        ReleaseHostObjects(scratch.PipelineCopy, nullptr, false);
        return nullptr;
    }
    Mesh& mesh = triangles->GetMesh();
    const uint32_t mapChannels = uint32_t(mesh.getNumMaps() > 0 ? mesh.getNumMaps() : 0);
    // A mesh of 8 vertices and 12 faces gets 3 x 12 + 8 = 44 normal entries.
    mesh_handle* handle = AllocateHandle(mapChannels,
                                         SmoothingNormalCapacity(mesh.getNumVerts(), mesh.getNumFaces()));
    if (!handle)
    {
        ReleaseHostObjects(scratch.PipelineCopy, triangles, isCopy);
        return nullptr;
    }
    handle->HostNode = node;
    handle->EvaluatedObject = evaluated;
    handle->PipelineCopy = scratch.PipelineCopy;
    handle->CollapsedObject = scratch.CollapsedObject;
    handle->TriangleObjectIsCopy = isCopy ? 1 : 0;
    handle->TriangleObject = triangles;
    handle->MapChannelCount = mapChannels;
    handle->Material = node->GetMtl();
    handle->SubMaterialCount = SubMaterialCount(handle->Material);
    // These steps reach the mesh through the handle, so the triangle object, node and channel
    // count must be set before them.
    SortChannels(handle);
    PlaceInWorld(handle, t);
    TakeExplicitNormals(handle);
    RebuildSmoothingNormals(handle);
    return handle;
}

// Refills the table allocated at opening without resizing it, so points may have moved but the
// vertex and face counts must be unchanged.
void RebuildSmoothingNormals(mesh_handle* handle)
{
    handle->NormalEntryCount = BuildSmoothingNormals(HandleMesh(handle), handle->NormalEntries);
}

int32_t ToolGetMeshKind(max_tool_interface* tool, mesh_record* record)
{
    Object* object = static_cast<INode*>(record->HostNode)->EvalWorldState(tool->CurrentTime).obj;
    if (!object)
        return ToolMeshKindNone;
    const bool patch = object->CanConvertToType(CLASS_PATCHOBJECT) != 0;
    const bool triangles = object->CanConvertToType(CLASS_TRIOBJECT) != 0;
    switch (object->SuperClassID())
    {
    // An object that already is a patch or a triangle mesh keeps that kind, even if it could
    // convert to the other.
    case SUPER_CLASS_GEOMETRIC:
        if (object->ClassID() == CLASS_PATCHOBJECT && patch)
            return ToolMeshKindPatch;
        if (object->ClassID() == CLASS_TRIOBJECT && triangles)
            return ToolMeshKindTriangles;
        // For other classes patch comes first: an object that converts to both is reported as a
        // patch.
        return patch ? ToolMeshKindPatch : triangles ? ToolMeshKindTriangles : ToolMeshKindNone;
    // Shapes are asked only about splines, even if they could also give triangles.
    case SUPER_CLASS_SHAPE:
        return object->CanConvertToType(CLASS_SPLINE_SHAPE) ? ToolMeshKindSpline : ToolMeshKindNone;
    default:
        return ToolMeshKindNone;
    }
}

mesh_handle* ToolOpenMesh(max_tool_interface* tool, mesh_record* record)
{
    return OpenNodeMesh(tool, static_cast<INode*>(record->HostNode));
}

// Accepts null. The host objects go first because their pointers live in the record that is freed
// after them.
void ToolCloseMesh(mesh_handle* handle)
{
    if (!handle)
        return;
    ReleaseHostObjects(handle->PipelineCopy, handle->TriangleObject, handle->TriangleObjectIsCopy != 0);
    TARVO_DEALLOCATE(handle);
}

// Switches the UV and colour lists together, so channel counts and positions obtained earlier may
// no longer hold.
void ToolSetColorMapHeuristic(mesh_handle* handle, uint8_t detect) { handle->ColorMapDetection = detect; }

int32_t ToolCountMeshVertices(const mesh_handle* handle) { return HandleMesh(handle).getNumVerts(); }

int32_t ToolCountMeshFaces(const mesh_handle* handle) { return HandleMesh(handle).getNumFaces(); }

int32_t ToolCountMeshMaterials(const mesh_handle* handle) { return int32_t(handle->SubMaterialCount); }

// Gives world space; the vertex index is not checked.
void ToolGetVertexPosition(const mesh_handle* handle, int32_t vertex, float* position)
{
    Store(handle->VertexTransform.PointTransform(HandleMesh(handle).verts[vertex]), position);
}

void ToolGetFaceCornerPosition(const mesh_handle* handle, int32_t face, int32_t corner, float* position)
{
    const Face& f = HandleMesh(handle).faces[face];
    ToolGetVertexPosition(handle, int32_t(f.v[WindingCorner(handle, corner)]), position);
}

// The normal comes from the explicit set if there is one, else from the smoothing entry of this
// vertex and group, else from the face itself. A face in no smoothing group therefore stays flat.
void ToolGetFaceCornerNormal(const mesh_handle* handle, int32_t face, int32_t corner, float* normal)
{
    Mesh& mesh = HandleMesh(handle);
    const int32_t source = WindingCorner(handle, corner);
    const Face& f = mesh.faces[face];
    Point3 n = mesh.getFaceNormal(face);
    if (handle->ExplicitNormals)
        n = handle->ExplicitNormals->GetNormal(face, source);
    else if (f.smGroup != 0)
    {
        if (const smoothing_normal_entry* entry = FindSmoothingNormal(handle->NormalEntries,
                                                                      int32_t(f.v[source]), f.smGroup))
            n = Point3(entry->Normal[0], entry->Normal[1], entry->Normal[2]);
    }
    // The normal matrix changes lengths, so the result is normalised again: under a uniform scale
    // of 2 a unit normal comes out at 0.5.
    Store(Normalize(handle->NormalTransform.VectorTransform(n)), normal);
}

int32_t ToolCountUVChannels(const mesh_handle* handle)
{
    uint32_t count = 0;
    UVChannels(handle, &count);
    return int32_t(count);
}

void ToolGetFaceCornerUV(const mesh_handle* handle, int32_t face, int32_t corner, int32_t channel, float* uv)
{
    uint32_t count = 0;
    const uint32_t* channels = UVChannels(handle, &count);
    UVVert value;
    // An unknown channel or a corner without a map vertex leaves four zeros; the fourth component
    // is 0 in every case.
    uv[0] = uv[1] = uv[2] = uv[3] = 0;
    if (channel < 0 || uint32_t(channel) >= count ||
        !CornerMapVertex(handle, face, corner, int(channels[channel]), &value))
        return;
    uv[0] = value.x;
    // Flips the vertical direction: a host v of 0.25 becomes 0.75.
    uv[1] = 1 - value.y;
    uv[2] = value.z;
}

int32_t ToolCountColorChannels(const mesh_handle* handle)
{
    uint32_t count = 0;
    ColorChannels(handle, &count);
    return int32_t(count);
}

// The alpha of the first colour channel comes from the host's alpha channel when the mesh
// has one.
void ToolGetFaceCornerColor(const mesh_handle* handle, int32_t face, int32_t corner, int32_t channel,
                            float* color)
{
    uint32_t count = 0;
    const uint32_t* channels = ColorChannels(handle, &count);
    // Opaque black is the answer for a channel or corner that has no colour.
    color[0] = color[1] = color[2] = 0;
    color[3] = 1;
    UVVert value;
    if (channel < 0 || uint32_t(channel) >= count ||
        !CornerMapVertex(handle, face, corner, int(channels[channel]), &value))
        return;
    Store(value, color);
    UVVert alpha;
    // Here channel is the position in the current list, and alpha is the x of its own map vertex.
    // Without one the 1 set above stays.
    if (channel == 0 && CornerMapVertex(handle, face, corner, AlphaChannel, &alpha))
        color[3] = alpha.x;
}

const char* ToolGetPositionName(StringTable* strings) { return StringTableIntern(strings, "Position"); }
const char* ToolGetBoneWeightsName(StringTable* strings) { return StringTableIntern(strings, "BoneWeights"); }
const char* ToolGetBoneIndicesName(StringTable* strings) { return StringTableIntern(strings, "BoneIndices"); }
const char* ToolGetNormalName(StringTable* strings) { return StringTableIntern(strings, "Normal"); }
const char* ToolGetTangentName(StringTable* strings) { return StringTableIntern(strings, "Tangent"); }
const char* ToolGetBinormalName(StringTable* strings) { return StringTableIntern(strings, "Binormal"); }
const char* ToolGetTangentBinormalCrossName(StringTable* strings)
{
    return StringTableIntern(strings, "TangentBinormalCross");
}

// The text is built in a local buffer, so the interned string is returned, not the buffer; index 0
// gives DiffuseColor0.
const char* ToolGetColorChannelName(StringTable* strings, int32_t index)
{
    char name[64];
    FormatString(sizeof name, name, "%s%d", "DiffuseColor", index);
    return StringTableIntern(strings, name);
}

// Named by host channel number, so a channel keeps its name when detection shifts its position: in
// {1, 3}, index 1 gives MaxChannel_3. An index outside the list is used as it is, so index 2 gives
// InsertedChannel_2.
const char* ToolGetUVChannelName(const mesh_handle* handle, StringTable* strings, int32_t index)
{
    uint32_t count = 0;
    const uint32_t* channels = UVChannels(handle, &count);
    char name[64];
    if (index >= 0 && uint32_t(index) < count)
        FormatString(sizeof name, name, "MaxChannel_%d", int32_t(channels[index]));
    else
        FormatString(sizeof name, name, "InsertedChannel_%d", index);
    return StringTableIntern(strings, name);
}

// The host offers no vertex annotations.
int32_t ToolCountVertexAnnotationSets(const mesh_handle* handle) { return 0; }

// With a set count of 0 no index is valid, so the name and type queries answer null and the value
// query returns false without writing.
const char* ToolGetVertexAnnotationSetName(const mesh_handle* handle, int32_t index, StringTable* strings)
{
    return nullptr;
}

const MemberDefinition* ToolGetVertexAnnotationSetType(const mesh_handle* handle, int32_t index)
{
    return nullptr;
}

bool ToolGetVertexAnnotation(const mesh_handle* handle, int32_t index, int32_t vertex, void* value)
{
    return false;
}
