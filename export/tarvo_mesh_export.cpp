/*
 * Turns one host mesh into a file mesh: ExportMesh registers the mesh, ExportMeshData binds it to
 * a skin's bones or to a single node, and ExportTriangleMesh feeds vertices and triangles to a
 * builder whose finished arrays the mesh takes over. The steps share one mesh_export, which starts
 * zeroed and is filled as they run, while the parse_context supplies the arena, the string table,
 * the root lists and the writer. Order matters: bindings come before geometry because bounds and
 * morph targets use their inverse transforms, morphs run before the builder is finished, and
 * unused bones are removed last. A step that fails leaves the mesh in the root list with whatever
 * it had gained so far.
 */
#include "export/tarvo_mesh_export.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "export/tarvo_mesh_bindings.h"
#include "export/tarvo_mesh_feed.h"
#include "export/tarvo_mesh_settings.h"
#include "export/tarvo_morph_target_export.h"
#include "export/tarvo_morph_targets.h"
#include "export/tarvo_scene_parser.h"
#include "export/tarvo_settings_item.h"
#include "export/tarvo_settings_vocabulary.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_tool_node_graph.h"
#include "export/tarvo_triangle_annotation_sets.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/math/tarvo_transform.h"
#include "rt/mesh/tarvo_material.h"
#include "rt/mesh/tarvo_mesh.h"
#include "rt/mesh/tarvo_mesh_builder.h"
#include "rt/mesh/tarvo_tri_topology.h"
#include "rt/tv2/tarvo_data_tree_writer.h"

namespace {

// Section placement settings of the "File" item, with the sections they default to.
enum : uint32_t
{
    RigidVerticesId = 127,
    RigidIndicesId = 128,
    DeformableVerticesId = 129,
    DeformableIndicesId = 130,
    IncludeVertexAnnotationId = 90,
    IndexedVertexAnnotationId = 91,
};
// These apply when the item's choice is the default option or lies below the first numbered
// section.
constexpr uint32_t RigidVerticesSection = 1;
constexpr uint32_t RigidIndicesSection = 2;
constexpr uint32_t DeformableVerticesSection = 3;
constexpr uint32_t DeformableIndicesSection = 4;
// Pi times 1/180, so 60 degrees become about 1.0472 radians.
constexpr float DegreesToRadians = 3.1415927f * 0.0055555557f;
// An index of 65535 still fits into 16 bits; 65536 does not.
constexpr uint32_t LargestShortIndex = 0xFFFF;

// One mesh on its way into the file.
struct mesh_export
{
    parse_context* Context;
    mesh_record* Record;
    mesh_export_settings Settings;
    morph_export_settings Morphs;
    skin_handle* Skin; // null without one
    int32_t BoneCount; // the skin's bones, 0 without a skin
    void* Material; // the host material, may be null
    mesh* Mesh;
    // Parallel to the mesh's BoneBindings. Heap memory, unlike the bindings in the arena, so
    // ExportMeshData has to free it.
    Transform* InverseWorlds; // one per bone binding
};

struct mesh_sections
{
    uint32_t Vertices;
    uint32_t Indices;
};

// Options from SectionPlacementBase upwards encode the section as an offset: SectionPlacementBase
// + 5 gives section 5. The default option and smaller values give the caller's section.
uint32_t PlacementSection(const settings_item* file, uint32_t settingId, uint32_t defaultSection)
{
    const uint32_t option = GetItemComboboxSelection(file, settingId);
    if (option == DefaultPlacementOptionId || option < SectionPlacementBase)
        return defaultSection;
    return option - SectionPlacementBase;
}

// Skinned meshes' data goes where deforming data is kept.
mesh_sections ChooseSections(const mesh_export* m)
{
    const settings_item* file = m->Context->FileSettings;
    // A skin with a single bone moves the mesh as a whole, so it counts as rigid here unless
    // AlwaysSkinned is set.
    if (m->BoneCount >= 2 || m->Settings.AlwaysSkinned)
        return {PlacementSection(file, DeformableVerticesId, DeformableVerticesSection),
                PlacementSection(file, DeformableIndicesId, DeformableIndicesSection)};
    return {PlacementSection(file, RigidVerticesId, RigidVerticesSection),
            PlacementSection(file, RigidIndicesId, RigidIndicesSection)};
}

// The mesh lives in the arena and joins the root list at once, before it has any content.
// Root.Meshes must already have room for it, as the count is not checked here. Returns null, with
// nothing registered, when the arena is full.
mesh* NewFileMesh(parse_context* context, mesh_record* record, bool fullPath)
{
    mesh* target = static_cast<mesh*>(MemoryArenaAlloc(context->Arena, sizeof(mesh)));
    if (!target)
        return nullptr;
    std::memset(target, 0, sizeof *target);
    context->Root.Meshes[context->Root.MeshCount++] = target;
    // Leads from the host record back to its file mesh.
    record->ParserSlot = target;
    target->Name = ToolGetMeshName(context->Tool, record, context->Strings, fullPath ? 1 : 0);
    return target;
}

// Inverts the node's world transform so that world points can be taken into the node's space.
// Without a node the result stays as ResetTransform left it, which lets a skin slot with no bone
// keep its place.
void InverseWorldOf(max_tool_interface* tool, node_record* node, Transform* inverse)
{
    ResetTransform(inverse);
    if (!node)
        return;
    // The local parts share one buffer: position at 0, orientation at 3, scale and shear at 7.
    // They are fetched because the call returns both sets; the inverse uses just the world parts.
    float local[3 + 4 + 9], position[3], orientation[4], scaleShear[9];
    ToolGetNodeTransforms(tool, node, local, local + 3, local + 7, position, orientation, scaleShear);
    Transform world;
    AssignTransformAndFlags(&world, position, orientation, scaleShear);
    InvertTransform(inverse, &world);
}

// A node with no bone settings item counts as not included.
bool IsBoneDataIncluded(const node_record* node)
{
    return node->BoneSettingsItem && IsItemDataIncluded(node->BoneSettingsItem);
}

// A mesh without skin follows its own node, or the nearest included one above it.
node_record* RigidBindingNode(const mesh_export* m)
{
    max_tool_interface* tool = m->Context->Tool;
    node_record* own = ToolGetMeshNode(tool, m->Record);
    if (!m->Settings.BindToNearestParent)
        return own;
    // The walk starts at the mesh's own node, so that node wins if it is included itself. When the
    // chain ends without a match, the own node is used after all.
    for (node_record* at = own; at; at = ToolGetParentNode(tool, at))
    {
        if (IsBoneDataIncluded(at))
            return at;
    }
    return own;
}

// Gives the mesh `count` zeroed bindings and as many inverse transforms. A count of 0 or less
// succeeds and leaves both arrays null. BoneBindingCount is set once both allocations have worked,
// so after a failure the mesh still reports no bindings.
bool AllocateBindings(mesh_export* m, int32_t count)
{
    if (count <= 0)
        return true;
    m->Mesh->BoneBindings = static_cast<bone_binding*>(
        MemoryArenaAlloc(m->Context->Arena, int64_t(count) * int64_t(sizeof(bone_binding))));
    m->InverseWorlds = static_cast<Transform*>(
        TARVO_ALLOCATE(alignof(Transform), uint64_t(count) * sizeof(Transform), MemoryUsageGeneral));
    if (!m->Mesh->BoneBindings || !m->InverseWorlds)
        return false;
    std::memset(m->Mesh->BoneBindings, 0, size_t(count) * sizeof(bone_binding));
    m->Mesh->BoneBindingCount = uint32_t(count);
    return true;
}

// A mesh without a node succeeds with no binding at all; False means that memory ran out.
bool AddRigidBinding(mesh_export* m)
{
    node_record* node = RigidBindingNode(m);
    if (!node)
        return true;
    if (!AllocateBindings(m, 1))
        return false;
    m->Mesh->BoneBindings[0].BoneName = ToolGetBoneName(m->Context->Tool, node, m->Context->Strings);
    InverseWorldOf(m->Context->Tool, node, &m->InverseWorlds[0]);
    return true;
}

// Binding i stands for skin bone i, so bone numbers from the skin index the bindings directly. A
// missing bone therefore keeps its slot, with a null name, instead of shifting the ones after it.
bool AddSkinBindings(mesh_export* m)
{
    max_tool_interface* tool = m->Context->Tool;
    if (!AllocateBindings(m, m->BoneCount))
        return false;
    for (int32_t i = 0; i < m->BoneCount; ++i)
    {
        bone_binding& binding = m->Mesh->BoneBindings[i];
        node_record* bone = ToolGetSkinBone(tool, m->Skin, i);
        binding.BoneName = bone ? ToolGetBoneName(tool, bone, m->Context->Strings) : nullptr;
        for (int32_t axis = 0; axis < 3; ++axis)
        {
            // Minimum above maximum marks the box as empty. ZeroEmptyBoxes later clears the boxes
            // that are still in this state.
            binding.OBBMin[axis] = FLT_MAX;
            binding.OBBMax[axis] = -FLT_MAX;
        }
        InverseWorldOf(tool, bone, &m->InverseWorlds[i]);
    }
    return true;
}

// The 16-bit form when every index fits; one index past it keeps all of them at 32 bits.
void TruncateIndices(tri_topology* topology, const char* meshName)
{
    // The whole array is checked before anything is converted, so the indices are never left half
    // narrowed. The unsigned cast makes a negative index count as too large.
    for (uint32_t i = 0; i < topology->IndexCount; ++i)
    {
        if (uint32_t(topology->Indices[i]) > LargestShortIndex)
        {
            TARVO_LOG_WARNING(LogCategoryExporter,
                              "Mesh (%s) has too many vertices to fit into 16-bit, leaving in 32-bit mode",
                              meshName ? meshName : "");
            return;
        }
    }
    // Narrows inside the same block: index i moves from byte 4i to byte 2i, and the second half of
    // the block goes unused.
    ConvertIndexWidth(int32_t(topology->IndexCount), 4, topology->Indices, 2, topology->Indices);
    topology->Index16Count = topology->IndexCount;
    topology->Indices16 = reinterpret_cast<uint16_t*>(topology->Indices);
    // One form is present at a time; PlaceArrays tells them apart by which pointer is not null.
    topology->IndexCount = 0;
    topology->Indices = nullptr;
}

// Clears counts and pointers together so that no count is left describing a null map. The maps'
// arena memory is not given back.
void DropAdjacency(tri_topology* topology)
{
    topology->VertexToVertexCount = topology->VertexToTriangleCount = topology->SideToNeighborCount = 0;
    topology->VertexToVertexMap = topology->VertexToTriangleMap = topology->SideToNeighborMap = nullptr;
}

// Sections are assigned by array address, so this runs after TruncateIndices has settled which
// index pointer the topology holds.
void PlaceArrays(DataTreeWriter* writer, const vertex_data* vertices, const tri_topology* topology,
                 mesh_sections sections)
{
    if (vertices->Vertices)
        DataTreeWriterSetObjectSection(writer, vertices->Vertices, sections.Vertices);
    if (topology->Indices)
        DataTreeWriterSetObjectSection(writer, topology->Indices, sections.Indices);
    if (topology->Indices16)
        DataTreeWriterSetObjectSection(writer, topology->Indices16, sections.Indices);
}

// The host's per-face data channels as empty sets, named and typed.
tri_annotation_set* NewAnnotationSets(const mesh_export* m, const mesh_handle* handle, int32_t* count)
{
    *count = m->Settings.TriangleAnnotations ? ToolCountTriangleAnnotations(handle) : 0;
    // A mesh without annotations and a full arena both end with a count of 0 and null, and the
    // export goes on without sets.
    if (*count <= 0)
    {
        *count = 0;
        return nullptr;
    }
    tri_annotation_set* sets = static_cast<tri_annotation_set*>(
        MemoryArenaAlloc(m->Context->Arena, int64_t(*count) * int64_t(sizeof(tri_annotation_set))));
    if (!sets)
    {
        *count = 0;
        return nullptr;
    }
    std::memset(sets, 0, size_t(*count) * sizeof(tri_annotation_set));
    for (int32_t i = 0; i < *count; ++i)
    {
        sets[i].Name = ToolGetTriangleAnnotationName(handle, i, m->Context->Strings);
        sets[i].TriAnnotationType = ToolGetTriangleAnnotationType(handle, i);
    }
    return sets;
}

// The builder writes its results into arena blocks sized by its own queries, which is why they can
// outlive FreeMeshBuilder. True means both outputs are set; after False neither may be used.
bool Finish(mesh_export* m, mesh_builder* builder, vertex_data** vertices, tri_topology** topology)
{
    MemoryArena* arena = m->Context->Arena;
    void* vertexMemory = MemoryArenaAlloc(arena, MeshBuilderVertexDataSize(builder));
    void* topologyMemory = MemoryArenaAlloc(arena, MeshBuilderTopologySize(builder));
    *vertices = nullptr;
    *topology = nullptr;
    return vertexMemory && topologyMemory &&
           MeshBuilderFinishInPlace(builder, vertexMemory, vertices, topologyMemory, topology) && *vertices &&
           *topology;
}

// Does nothing when the tool supplies the tangents, or when none of tangents, binormals and
// crosses is wanted.
void ComputeTangents(const mesh_export* m, mesh_builder* builder)
{
    const mesh_export_settings& s = m->Settings;
    if (s.ToolTangents || !(s.Tangents || s.Binormals || s.Crosses))
        return;
    // The builder compares cosines, so the angle is converted: 60 degrees become 0.5, and a wider
    // angle gives a smaller cosine.
    MeshBuilderSetTangentMergeCosine(builder, std::cos(s.TangentMergeDegrees * DegreesToRadians));
    MeshBuilderComputeTangentSpace(builder);
}

// What the finished builder gave becomes the mesh's; the rest of the topology's shape
// follows the settings.
void TakeBuiltMesh(mesh_export* m, mesh_builder* builder, vertex_data* vertices, tri_topology* topology,
                   tri_annotation_set* sets, int32_t setCount)
{
    parse_context* context = m->Context;
    const mesh_export_settings& s = m->Settings;
    m->Mesh->PrimaryVertexData = vertices;
    context->Root.VertexDatas[context->Root.VertexDataCount++] = vertices;
    // The sets were filled in feeding order, while the builder may have reordered the triangles.
    // They are attached only after its remap has been applied, so entry and triangle match.
    if (setCount > 0 && ReorderTriangleAnnotations(MeshBuilderTriangleRemap(builder), setCount, sets))
    {
        topology->TriAnnotationSetCount = uint32_t(setCount);
        topology->TriAnnotationSets = sets;
    }
    m->Mesh->PrimaryTopology = topology;
    context->Root.TriTopologies[context->Root.TriTopologyCount++] = topology;
    // Without a skin there is one binding, hence a bone count of 1. Bounds, and then the winding,
    // are handled while the indices are still 32 bits wide.
    BuildMeshBounds(m->Mesh, m->Skin ? m->BoneCount : 1, m->InverseWorlds, s.Topology, s.PerBoneTriangles,
                    context->Arena);
    if (s.ClockwiseTriangles)
        ReverseTriangleWinding(topology);
    if (s.TruncateIndices)
        TruncateIndices(topology, m->Mesh->Name);
    // Comes after the bounds, so the adjacency is still there while they are built.
    if (!s.Topology)
        DropAdjacency(topology);
}

// Vertices go in first, then the triangles, and tangents are computed once both are present.
void FeedBuilder(mesh_export* m, mesh_handle* handle, const vertex_layout* layout, mesh_builder* builder,
                 tri_annotation_set* sets, int32_t setCount)
{
    const mesh_export_settings& s = m->Settings;
    FeedMeshVertices(m->Context->Tool, handle, m->Skin, ToolCountMeshVertices(handle), builder);
    MeshBuilderSetComponentNames(builder, layout->NameCount, layout->Names);
    const int32_t faces = ToolCountMeshFaces(handle);
    triangle_annotation_dictionary* dictionary = nullptr;
    // Two-sided faces may be fed twice, so 100 faces reserve 200 entries. If the reservation
    // fails, the triangles are fed without annotations.
    if (setCount > 0 &&
        !ReserveTriangleAnnotations(sets, setCount, s.DoubleTwoSided ? 2 * faces : faces,
                                    s.IndexedTriangleAnnotations, m->Context->Arena, &dictionary))
        setCount = 0;
    const triangle_feed feed = {m->Context->Tool, handle,   &s,   layout,
                                m->Material,      setCount, sets, dictionary};
    FeedMeshTriangles(&feed, builder);
    FreeTriangleAnnotationDictionary(dictionary);
    ComputeTangents(m, builder);
}

// The morph pass reads the welded vertices before the builder is finished.
void ExportMeshMorphs(mesh_export* m, const mesh_handle* handle, const mesh_builder* builder,
                      mesh_sections sections)
{
    if (m->Mesh->MorphTargetCount == 0)
        return;
    parse_context* context = m->Context;
    // Morph targets get a layout of their own, built with the flag that ExportTriangleMesh passes
    // as false.
    const vertex_layout layout = BuildVertexLayout(handle, context->Arena, context->Strings, m->BoneCount,
                                                   true, &m->Settings);
    const morph_pass pass = {context,           m->Record,
                             &m->Morphs,        builder,
                             &layout,           m->Mesh,
                             sections.Vertices, handle,
                             m->Skin,           m->BoneCount,
                             m->InverseWorlds,  m->Settings.FlipU,
                             m->Settings.FlipV, m->Settings.DetectColorMaps};
    ExportMorphTargets(&pass);
}

// The host's vertex annotation sets and the vertex morph curves, once the vertices are final.
void AnnotateVertices(mesh_export* m, const mesh_handle* handle, const mesh_builder* builder,
                      vertex_data* vertices)
{
    const settings_item* item = m->Record->SettingsItem;
    // Morph curves alone are reason enough to build sets; `include` tells the builder of the sets
    // whether the host's own were asked for.
    const bool include = GetItemSettingBool(item, IncludeVertexAnnotationId);
    if (include || m->Record->MorphCurveCount > 0)
        BuildVertexAnnotationSets(m->Context, builder, handle, vertices,
                                  GetItemSettingBool(item, IndexedVertexAnnotationId), m->Record, include);
}

// Runs one mesh from open handle to placed arrays. The handle and the builder must stay open until
// the annotations and the triangle remap have been read, so both are released at the end, and each
// early exit closes the handle itself.
void ExportTriangleMesh(mesh_export* m)
{
    parse_context* context = m->Context;
    mesh_handle* handle = ToolOpenMesh(context->Tool, m->Record);
    if (!handle)
    {
        TARVO_LOG_WARNING(LogCategoryExporter, "Unable to parse mesh %s", m->Mesh->Name ? m->Mesh->Name : "");
        return;
    }
    // Set before the layout is built from this handle.
    ToolSetColorMapHeuristic(handle, m->Settings.DetectColorMaps ? 1 : 0);
    const mesh_sections sections = ChooseSections(m);
    const vertex_layout layout = BuildVertexLayout(handle, context->Arena, context->Strings, m->BoneCount,
                                                   false, &m->Settings);
    // A layout without a type yields no builder, so both failures share the warning below.
    mesh_builder* builder = layout.Type
                                ? NewMeshBuilder(ToolCountMeshVertices(handle), ToolCountMeshFaces(handle),
                                                 ToolCountMeshMaterials(handle), m->BoneCount, layout.Type)
                                : nullptr;
    if (!builder)
    {
        TARVO_LOG_WARNING(LogCategoryExporter, "Unable to convert mesh %s",
                          m->Mesh->Name ? m->Mesh->Name : "");
        ToolCloseMesh(handle);
        return;
    }
    int32_t setCount = 0;
    tri_annotation_set* sets = NewAnnotationSets(m, handle, &setCount);
    FeedBuilder(m, handle, &layout, builder, sets, setCount);
    ExportMeshMorphs(m, handle, builder, sections);
    vertex_data* vertices = nullptr;
    tri_topology* topology = nullptr;
    // If finishing fails, the mesh keeps a null PrimaryTopology, and BindMaterials then skips it.
    if (Finish(m, builder, &vertices, &topology))
    {
        AnnotateVertices(m, handle, builder, vertices);
        TakeBuiltMesh(m, builder, vertices, topology, sets, setCount);
        PlaceArrays(context->Writer, vertices, topology, sections);
    }
    FreeMeshBuilder(builder);
    ToolCloseMesh(handle);
}

void ExportMeshGeometry(mesh_export* m)
{
    switch (ToolGetMeshKind(m->Context->Tool, m->Record))
    {
    case ToolMeshKindTriangles:
        ExportTriangleMesh(m);
        break;
    // Patches and splines stay in the file as meshes without geometry, and no warning is given.
    case ToolMeshKindPatch:
    case ToolMeshKindSpline:
        break;
    default:
        TARVO_LOG_WARNING(LogCategoryExporter, "Unrecognized mesh type encountered");
        break;
    }
}

// One binding per triangle group; the groups then number the bindings.
void BindMaterials(mesh_export* m)
{
    // Groups arrive with host material ids. With ids 7 and 2, binding 0 gets the material for 7,
    // binding 1 the one for 2, and the groups then hold 0 and 1. Equal ids are not merged. If the
    // arena is full, the groups keep their host ids.
    tri_topology* topology = m->Mesh->PrimaryTopology;
    if (!m->Material || !topology || topology->GroupCount == 0)
        return;
    material_binding* bindings = static_cast<material_binding*>(MemoryArenaAlloc(
        m->Context->Arena, int64_t(topology->GroupCount) * int64_t(sizeof(material_binding))));
    if (!bindings)
        return;
    for (uint32_t j = 0; j < topology->GroupCount; ++j)
    {
        tri_material_group& group = topology->Groups[j];
        material_record* record = ToolGetMaterialForId(m->Context->Tool, m->Material, group.MaterialIndex);
        // The file material is found through the record's ParserSlot; an id without a record gets
        // a null binding.
        bindings[j].Material = record ? static_cast<material*>(record->ParserSlot) : nullptr;
        group.MaterialIndex = int32_t(j);
    }
    m->Mesh->MaterialBindingCount = topology->GroupCount;
    m->Mesh->MaterialBindings = bindings;
}

// Opens the skin, binds, exports the geometry and then cleans up. The cleanup runs on the failure
// path too, since AllocateBindings may have obtained the transforms and not the bindings.
void ExportMeshData(mesh_export* m)
{
    ReserveMorphTargets(m->Context, m->Record, &m->Morphs, m->Mesh);
    m->Skin = ToolOpenSkin(m->Context->Tool, m->Record);
    m->BoneCount = m->Skin ? ToolCountSkinBones(m->Skin) : 0;
    const bool bound = m->Skin ? AddSkinBindings(m) : AddRigidBinding(m);
    if (bound)
    {
        m->Material = ToolGetMeshMaterial(m->Context->Tool, m->Record);
        ExportMeshGeometry(m);
        BindMaterials(m);
    }
    else
        TARVO_LOG_ERROR(LogCategoryExporter, "Out of memory for the bone bindings of mesh %s",
                        m->Mesh->Name ? m->Mesh->Name : "");
    ToolCloseSkin(m->Skin);
    m->Skin = nullptr;
    ZeroEmptyBoxes(m->Mesh);
    TARVO_DEALLOCATE(m->InverseWorlds);
    m->InverseWorlds = nullptr;
    // Pruning renumbers the bindings, so it waits until nothing needs the inverse transforms,
    // which are not renumbered with them.
    if (!m->Settings.PreserveUnusedBones)
        PruneUnusedBoneBindings(m->Mesh);
}

} // namespace

void ExportMesh(parse_context* context, mesh_record* record)
{
    mesh_export m = {};
    m.Context = context;
    m.Record = record;
    const settings_item* item = record->SettingsItem;
    ReadMeshExportSettings(item, &m.Settings);
    ReadMorphExportSettings(item, &m.Morphs);
    // The settings are read first because FullPathNames decides the mesh's name.
    m.Mesh = NewFileMesh(context, record, m.Settings.FullPathNames);
    if (!m.Mesh)
        return;
    if (IsItemDataIncluded(item))
        ExportMeshData(&m);
    // Independent of the geometry: a mesh whose data is excluded can still carry extended data.
    if (IsArtToolDataIncluded(item))
        ToolBuildMeshExtendedData(context->Tool, record, &m.Mesh->ExtendedData,
                                  IsUserAttributesOnly(item) ? 1 : 0, context->Arena, context->Strings);
}
