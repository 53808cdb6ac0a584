/*
 * Fills a mesh's morph targets by reading snapshots of the host mesh at the face and corner each
 * welded vertex was made from, so every target has the base mesh's vertex order.
 * ReserveMorphTargets sets the count and records, and ExportMorphTargets later fills them from the
 * finished builder. Snapshots are scene frames or morpher channels; frames may also be taken back
 * to the bind pose. Values go either to vertex data per target or to samples from which curves are
 * built. BuildVertexAnnotationSets then adds the annotation sets of the host and of those curves
 * to the vertices.
 */
#include "export/tarvo_morph_target_export.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "export/tarvo_mesh_feed.h"
#include "export/tarvo_morph_targets.h"
#include "export/tarvo_scene_parser.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_tool_node_graph.h"
#include "export/tarvo_triangle_annotation_sets.h"
#include "export/tarvo_vertex_morph_curves.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/math/tarvo_math.h"
#include "rt/math/tarvo_transform.h"
#include "rt/mesh/tarvo_mesh.h"
#include "rt/mesh/tarvo_mesh_builder.h"
#include "rt/mesh/tarvo_vertex_data.h"
#include "rt/mesh/tarvo_vertex_layouts.h"
#include "rt/tv2/tarvo_data_tree_writer.h"
#include "rt/tv2/tarvo_typed_conversion.h"

namespace {

constexpr const char* kTriangulationError =
    "ERROR: Different frames of a morph-target animation have differently triangulated meshes. \nTo use "
    "morph-targets, you need to triangulate the mesh manually before \ndeforming the mesh. The export may "
    "have "
    "succeeded, but some keyframes may be incorrect.";

const float kIdentity4x4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The counts a snapshot must share with the mesh the builder was fed from for its faces and
// corners to mean the same.
struct mesh_shape
{
    // Equality compares these three counts and nothing else about the faces.
    int32_t Vertices, Faces, Materials;
    bool operator==(const mesh_shape&) const = default;
};

mesh_shape ShapeOf(const mesh_handle* handle)
{
    return {ToolCountMeshVertices(handle), ToolCountMeshFaces(handle), ToolCountMeshMaterials(handle)};
}

// Each welded vertex's kept influences, for reading snapshots relative to the bones: the
// skinning is undone so that a target holds the shape in the bind pose.
struct bone_space
{
    // Vertex v's entries start at v * Influences in both Bones and Weights. Those two are filled
    // once per pass, while Matrices is refreshed for every target.
    int32_t Influences = 0; // per vertex
    int32_t* Bones = nullptr;
    float* Weights = nullptr;
    float* Matrices = nullptr; // 16 per skin bone: inverse bind, then the bone's world
};

// The struct is cleared afterwards because the pass calls this at its end in every case, also
// after KeepInfluences has already released everything.
void FreeBoneSpace(bone_space* space)
{
    TARVO_DEALLOCATE(space->Bones);
    TARVO_DEALLOCATE(space->Weights);
    TARVO_DEALLOCATE(space->Matrices);
    *space = bone_space{};
}

// False, with nothing held, when a buffer cannot be had: the targets are then read as they are.
bool KeepInfluences(const morph_pass* pass, bone_space* space)
{
    const TypeDefinition* type = MeshBuilderVertexType(pass->Builder);
    const int32_t vertexCount = MeshBuilderVertexCount(pass->Builder);
    // A rigid layout has no bone members: its vertices belong to the first bone whole.
    space->Influences = std::max(VertexInfluenceCount(type), 1);
    // Multiplied in 64 bits, so many vertices with 16 influences each do not overflow.
    const uint64_t entries = uint64_t(vertexCount) * uint64_t(space->Influences);
    space->Bones = static_cast<int32_t*>(TARVO_ALLOCATE(alignof(int32_t), entries * sizeof(int32_t), 0));
    space->Weights = static_cast<float*>(TARVO_ALLOCATE(alignof(float), entries * sizeof(float), 0));
    space->Matrices = static_cast<float*>(
        TARVO_ALLOCATE(alignof(float), uint64_t(pass->BoneCount) * 16 * sizeof(float), 0));
    // All three are tried before the check, and whichever were obtained are released together.
    if (space->Bones == nullptr || space->Weights == nullptr || space->Matrices == nullptr)
    {
        FreeBoneSpace(space);
        return false;
    }
    MemberLookup weights;
    // Only the answer matters here: whether the layout has weights at all. It is the same for all
    // vertices, so the first one serves for the lookup.
    const bool weighted = FindMemberByName(type, const_cast<void*>(MeshBuilderVertexAt(pass->Builder, 0)),
                                           "BoneWeights", &weights);
    weights_buffer_vertex read;
    for (int32_t v = 0; v < vertexCount; ++v)
    {
        // Converting to one fixed layout spares this loop from knowing which weight format and
        // index width the mesh was given.
        ConvertVertexToLayout(type, MeshBuilderVertexAt(pass->Builder, v), 0, WeightsBufferVertexType, &read);
        for (int32_t k = 0; k < space->Influences; ++k)
        {
            space->Bones[v * space->Influences + k] = int32_t(read.BoneIndices[k]);
            // A layout of one bone per vertex, or none, stores no weight: the bone carries it whole.
            space->Weights[v * space->Influences + k] = weighted ? read.BoneWeights[k]
                                                                 : (k == 0 ? 1.0f : 0.0f);
        }
    }
    return true;
}

// Computes each bone's skinning matrix for the current scene time, so it must run after
// SetTargetTime and again for every target.
void PlaceBones(const morph_pass* pass, bone_space* space)
{
    max_tool_interface* tool = pass->Context->Tool;
    for (int32_t i = 0; i < pass->BoneCount; ++i)
    {
        float inverseBind[16], world[16];
        TransformToMatrix4x4(&pass->InverseBinds[i], inverseBind);
        // The host may have no node for a bone. An identity world then leaves just the inverse
        // bind in its matrix.
        node_record* node = ToolGetSkinBone(tool, pass->Skin, i);
        if (node != nullptr)
            ToolGetNodeMatrix(tool, node, world);
        else
            std::memcpy(world, kIdentity4x4, sizeof world);
        // Points are row vectors here, so the inverse bind comes first: a point goes from bind
        // pose into bone space and then out to the world.
        MultiplyAffine4x4(space->Matrices + 16 * i, inverseBind, world);
    }
}

// The vertex's blended skinning matrix S and its inverse; false when S cannot be inverted
// (a vertex whose weights are all zero), which leaves the snapshot's values as read.
bool SkinningOf(const bone_space* space, int32_t boneCount, int32_t vertex, float* s, float* inverse)
{
    // The blend is a sum, so it must start from zero. Two bones moved 4 and 8 along x with weights
    // 0.75 and 0.25 give s[12] = 3 + 2 = 5, and the inverse later takes that 5 off again.
    std::memset(s, 0, 16 * sizeof(float));
    for (int32_t k = 0; k < space->Influences; ++k)
    {
        const int32_t bone = space->Bones[vertex * space->Influences + k];
        const float weight = space->Weights[vertex * space->Influences + k];
        // A bone number outside the skin would index past the matrices. The remaining weights are
        // not scaled up to make up for it.
        if (weight == 0.0f || bone < 0 || bone >= boneCount)
            continue;
        for (int32_t e = 0; e < 16; ++e)
            s[e] += weight * space->Matrices[16 * bone + e];
    }
    // The destination comes first. S itself is kept too, because normals are transformed with it
    // and not with the inverse.
    return InvertAffineMatrix4x4(inverse, s);
}

// Undoes the skinning of one position and normal in place, or leaves both untouched when there is
// no inverse.
void IntoBindPose(const bone_space* space, int32_t boneCount, int32_t vertex, float* position, float* normal)
{
    float s[16], inverse[16];
    if (!SkinningOf(space, boneCount, vertex, s, inverse))
        return;
    // Copies are needed because each pass of the loop overwrites a component the next one still
    // reads.
    const float p[3] = {position[0], position[1], position[2]}, n[3] = {normal[0], normal[1], normal[2]};
    for (int32_t j = 0; j < 3; ++j)
    {
        // A row vector times the inverse, with the translation in elements 12 to 14.
        position[j] = p[0] * inverse[j] + p[1] * inverse[4 + j] + p[2] * inverse[8 + j] + inverse[12 + j];
        // Normals need the inverse transpose of the matrix applied to positions. That matrix is
        // the inverse of S, so what remains is the transpose of S: component j is the normal's dot
        // product with row j.
        normal[j] = n[0] * s[4 * j] + n[1] * s[4 * j + 1] + n[2] * s[4 * j + 2];
    }
    // Scale in S changes the length: if S doubles x, the normal's x comes out doubled before this
    // step.
    NormalizeFrameVector(normal);
}

// One channel of a vertex read as four floats.
void ReadChannel(const TypeDefinition* type, const void* vertex, const char* name, float* out)
{
    // A one-member layout makes the conversion pick out just this channel. The output must have
    // room for four floats, even for Position, which is why the caller's arrays are that long.
    const MemberDefinition layout[2] = {Member(Real32Member, name, nullptr, 4), EndOfMembers()};
    ConvertVertexToLayout(type, vertex, 0, layout, out);
}

// What stays the same for all vertices of one target. Scratch is overwritten by each ReadVertex,
// so the caller has to copy it before reading the next vertex.
struct morph_reader
{
    const morph_pass* Pass;
    const mesh_handle* Snapshot; // null: the vertex keeps the welded one's values
    const bone_space* Space; // null unless relative to the bones
    morph_curve_samples* Samples; // null without vertex morph curves
    int32_t Target;
    uint8_t* Scratch; // one vertex of the morph layout
};

// The snapshot's values at the vertex's face and corner into the scratch vertex, and into the
// samples; a vertex no triangle made keeps the welded vertex's values.
void ReadVertex(const morph_reader& r, int32_t vertex)
{
    const morph_pass* pass = r.Pass;
    const TypeDefinition* type = pass->Layout->Type;
    // Starts from the welded vertex, so members that nothing below writes, such as a tangent, keep
    // the base mesh's values.
    ConvertVertexToLayout(MeshBuilderVertexType(pass->Builder), MeshBuilderVertexAt(pass->Builder, vertex), 0,
                          type, r.Scratch);
    // Both start at -1, so a vertex for which no key is given counts as not read.
    int32_t face = -1, corner = -1;
    MeshBuilderVertexKeys(pass->Builder, vertex, &face, &corner);
    const bool read = r.Snapshot != nullptr && face >= 0 && corner >= 0;
    float position[4] = {}, normal[4] = {};
    char name[VertexMemberNameCapacity];
    if (read)
    {
        ToolGetFaceCornerPosition(r.Snapshot, face, corner, position);
        ToolGetFaceCornerNormal(r.Snapshot, face, corner, normal);
        // Done before the values are stored, so the scratch vertex and the samples both receive
        // the bind-pose shape.
        if (r.Space != nullptr)
            IntoBindPose(r.Space, pass->BoneCount, vertex, position, normal);
        SetVertexPosition(type, r.Scratch, position);
        SetVertexNormal(type, r.Scratch, normal);
    }
    else
    {
        // Nothing new is stored in this case. The values are read back only because the samples
        // below need them.
        ReadChannel(type, r.Scratch, "Position", position);
        ReadChannel(type, r.Scratch, "Normal", normal);
    }
    if (r.Samples != nullptr)
    {
        // Samples hold three floats for a position, though the local arrays have four.
        std::memcpy(MorphCurvePosition(r.Samples, vertex, r.Target), position, 3 * sizeof(float));
        std::memcpy(MorphCurveNormal(r.Samples, vertex, r.Target), normal, 3 * sizeof(float));
    }
    for (int32_t c = 0; c < pass->Layout->ColorChannels; ++c)
    {
        float color[4];
        DiffuseColorMemberName(c, name);
        if (read)
        {
            ToolGetFaceCornerColor(r.Snapshot, face, corner, c, color);
            // The scratch vertex takes the colour in its own format, while the samples get the
            // four floats as read, without any rounding to bytes.
            SetVertexDiffuseColor(type, r.Scratch, c, color);
        }
        else
            ReadChannel(type, r.Scratch, name, color);
        if (r.Samples != nullptr)
            std::memcpy(MorphCurveColor(r.Samples, c, vertex, r.Target), color, sizeof color);
    }
    for (int32_t u = 0; u < pass->Layout->TextureChannels; ++u)
    {
        float uv[4];
        TextureCoordinatesMemberName(u, name);
        if (read)
        {
            ToolGetFaceCornerUV(r.Snapshot, face, corner, u, uv);
            // The same mirroring as when the base mesh was fed, so that targets and base agree.
            // Welded values taken in the other branch were already mirrored then and must not be
            // mirrored again.
            if (pass->FlipU)
                uv[0] = 1.0f - uv[0];
            if (pass->FlipV)
                uv[1] = 1.0f - uv[1];
            SetVertexTextureCoordinates(type, r.Scratch, u, uv);
        }
        else
            ReadChannel(type, r.Scratch, name, uv);
        if (r.Samples != nullptr)
            std::memcpy(MorphCurveTextureCoordinates(r.Samples, u, vertex, r.Target), uv, sizeof uv);
    }
}

// The target's own vertex data in the arena, or null when the arena has no room.
vertex_data* NewTargetVertexData(const morph_pass* pass, int32_t vertexCount)
{
    MemoryArena* arena = pass->Context->Arena;
    auto* data = static_cast<vertex_data*>(MemoryArenaAlloc(arena, sizeof(vertex_data)));
    const int64_t bytes = int64_t(vertexCount) * TypeObjectSize(pass->Layout->Type);
    void* vertices = MemoryArenaAlloc(arena, bytes);
    // A request for no bytes may return null without being a failure.
    if (data == nullptr || (vertices == nullptr && bytes > 0))
        return nullptr;
    *data = vertex_data{pass->Layout->Type, uint32_t(vertexCount), vertices, 0, nullptr, 0, nullptr};
    return data;
}

// State shared by all targets of one mesh. Deltas and Curves are never both set: the first needs
// morpher channels, the second needs frames.
struct pass_state
{
    bool Frames, Deltas, Curves, Relative;
    float TimeStep;
    mesh_shape Base;
    bool Retriangulated;
    bone_space Space;
    morph_curve_samples Samples;
    uint8_t* Scratch;
};

// With frames the mesh itself is opened, in its shape at the current scene time, so SetTargetTime
// must have run. Otherwise the target number picks a morpher channel.
mesh_handle* OpenSnapshot(const morph_pass* pass, const pass_state& state, int32_t target)
{
    max_tool_interface* tool = pass->Context->Tool;
    mesh_handle* snapshot = state.Frames ? ToolOpenMesh(tool, pass->Record)
                                         : ToolOpenMeshMorphTarget(tool, pass->Record, target);
    // The setting belongs to the handle, so each snapshot has to be given it before its colours
    // are read.
    if (snapshot != nullptr)
        ToolSetColorMapHeuristic(snapshot, pass->DetectColorMaps ? 1 : 0);
    return snapshot;
}

void SetTargetTime(const morph_pass* pass, const pass_state& state, int32_t target)
{
    max_tool_interface* tool = pass->Context->Tool;
    // Frames are spread evenly over the scene: target 1 of 4 lies a quarter of the way through.
    // Morpher channels are all read at the scene's start.
    if (state.Frames)
        ToolSetSceneSampleTime(tool, uint32_t(target), int32_t(pass->Mesh->MorphTargetCount));
    else
        ToolSetTimeToSceneStart(tool);
}

// The target's vertex data joins the file's list; a full list keeps it out, with a warning.
vertex_data* ListedTargetData(const morph_pass* pass, int32_t vertexCount, int32_t target)
{
    vertex_data* data = NewTargetVertexData(pass, vertexCount);
    // Data is handed back only once the file lists it. A full arena and a full list end in the
    // same warning.
    if (data != nullptr && AppendFileVertexData(pass->Context, data))
        return data;
    TARVO_LOG_WARNING(LogCategoryExporter,
                      "Morph target %d of mesh %s has no room in the file and is left empty", int(target),
                      pass->Mesh->Name ? pass->Mesh->Name : "");
    return nullptr;
}

// Fills one target record. Time comes first, then the bones, then the snapshot, since the latter
// two depend on the scene time. A snapshot of another shape still produces data, made from the
// welded vertices, whereas one that cannot be opened leaves the record without any.
void ExportTarget(const morph_pass* pass, pass_state* state, int32_t target)
{
    const int32_t vertexCount = MeshBuilderVertexCount(pass->Builder);
    SetTargetTime(pass, *state, target);
    if (state->Relative)
        PlaceBones(pass, &state->Space);
    mesh_handle* snapshot = OpenSnapshot(pass, *state, target);
    morph_target& record = pass->Mesh->MorphTargets[target];
    // Only morpher channels have a name. For frames the field stays null from ReserveMorphTargets.
    if (!state->Frames)
        record.ScalarName = ToolGetMeshMorphChannelName(pass->Context->Tool, pass->Record,
                                                        pass->Context->Strings, target);
    // A snapshot of other counts has other faces: it keeps the welded vertices.
    const bool sameShape = snapshot != nullptr && ShapeOf(snapshot) == state->Base;
    // Remembered across targets, so the error is logged once after the last one. A snapshot that
    // failed to open does not count as a different triangulation.
    state->Retriangulated = state->Retriangulated || (snapshot != nullptr && !sameShape);
    vertex_data* data = nullptr;
    // With curves the values go into the samples, so the target gets no vertex data of its own.
    if (snapshot != nullptr && !state->Curves)
        data = ListedTargetData(pass, vertexCount, target);
    const morph_reader reader = {pass,
                                 sameShape ? snapshot : nullptr,
                                 state->Relative ? &state->Space : nullptr,
                                 state->Curves ? &state->Samples : nullptr,
                                 target,
                                 state->Scratch};
    const uint32_t stride = TypeObjectSize(pass->Layout->Type);
    // With curves the loop runs even without a snapshot, so this target's samples are filled with
    // the welded values and not left unset.
    if (data != nullptr || state->Curves)
        for (int32_t v = 0; v < vertexCount; ++v)
        {
            ReadVertex(reader, v);
            if (data != nullptr)
                std::memcpy(static_cast<uint8_t*>(data->Vertices) + size_t(v) * stride, state->Scratch,
                            stride);
        }
    if (data != nullptr && data->Vertices != nullptr)
        DataTreeWriterSetObjectSection(pass->Context->Writer, data->Vertices, pass->VertexSection);
    ToolCloseMesh(snapshot);
    record.VertexData = data;
    // Comes after the copy loop, because the conversion works on complete absolute values and
    // compares them with the builder's vertices.
    if (state->Deltas && data != nullptr)
    {
        ConvertMorphTargetToDeltas(pass->Builder, data);
        record.DataIsDeltas = 1;
    }
}

} // namespace

// Only makes room: it settles how many targets there are and leaves their contents empty. The mesh
// is untouched if there are none or the arena is full.
void ReserveMorphTargets(parse_context* context, mesh_record* record, const morph_export_settings* settings,
                         mesh* mesh)
{
    int32_t count = 0;
    if (settings->Source == MorphTargetsFromMorpher && ToolMeshHasMorpher(context->Tool, record))
        count = ToolCountMeshMorphChannels(context->Tool, record);
    else if (settings->Source == MorphTargetsFromFrames)
        count = FrameMorphTargetCount(settings, ToolCountSceneFrames(context->Tool),
                                      context->MorphTargetLimit);
    if (count <= 0)
        return;
    // One record more than the count is allocated and cleared, leaving an empty one after the last
    // target.
    const int64_t bytes = (int64_t(count) + 1) * int64_t(sizeof(morph_target));
    auto* targets = static_cast<morph_target*>(MemoryArenaAlloc(context->Arena, bytes));
    if (targets == nullptr)
        return;
    // A target that is never filled thus has null vertex data and no name.
    std::memset(static_cast<void*>(targets), 0, size_t(bytes));
    // Count and pointer are set together, after the allocation, so the mesh never claims targets
    // it has no records for.
    mesh->MorphTargetCount = uint32_t(count);
    mesh->MorphTargets = targets;
}

// Runs the whole pass over one mesh's targets, once the builder holds the welded vertices. When
// memory for bone space or curve samples runs out, it carries on without that feature.
void ExportMorphTargets(const morph_pass* pass)
{
    mesh* m = pass->Mesh;
    const morph_export_settings& s = *pass->Settings;
    if (m->MorphTargetCount == 0 || pass->Layout->Type == nullptr)
        return;
    // A mesh without faces has no corner to read a target at.
    if (ToolCountMeshFaces(pass->Base) == 0)
    {
        m->MorphTargetCount = 0;
        m->MorphTargets = nullptr;
        return;
    }
    max_tool_interface* tool = pass->Context->Tool;
    const int32_t targets = int32_t(m->MorphTargetCount);
    // Cleared so that the release calls at the end see null buffers for whatever was never
    // allocated.
    pass_state state = {};
    state.Frames = s.Source == MorphTargetsFromFrames;
    state.Deltas = !state.Frames && s.Deltas;
    // Each knot is one time step after the last: 4 targets over 8 seconds give a step of 2, with
    // knots at 0, 2, 4 and 6.
    state.Curves = state.Frames && s.VertexMorphCurves;
    // The curves' knots fall on the snapshots: sample t is taken t / N of the way through.
    state.TimeStep = state.Frames ? ToolGetSceneDuration(tool) / float(targets) : 0.0f;
    state.Base = ShapeOf(pass->Base);
    // KeepInfluences comes last, so its buffers are allocated only when everything else allows
    // relative targets.
    state.Relative = state.Frames && s.RelativeToBones && pass->Skin != nullptr && pass->BoneCount > 0 &&
                     KeepInfluences(pass, &state.Space);
    const int32_t vertexCount = MeshBuilderVertexCount(pass->Builder);
    // When the samples cannot be had, Curves turns false and the targets get ordinary vertex data
    // instead.
    state.Curves = state.Curves &&
                   AllocateMorphCurveSamples(&state.Samples, vertexCount, targets,
                                             pass->Layout->ColorChannels, pass->Layout->TextureChannels);
    // Sized for one vertex of the morph layout, which ExportTarget copies by the same stride.
    // Without it no target is exported and the records stay empty.
    state.Scratch = static_cast<uint8_t*>(TARVO_ALLOCATE(8, TypeObjectSize(pass->Layout->Type), 0));
    if (state.Scratch != nullptr)
        for (int32_t t = 0; t < targets; ++t)
            ExportTarget(pass, &state, t);
    // Sampling frames moved the scene's time, so it is put back before other work reads the scene.
    ToolSetTimeToSceneStart(tool);
    if (state.Curves && state.Scratch != nullptr)
        BuildVertexMorphCurves(pass->Context, pass->Record,
                               ToolGetMeshName(tool, pass->Record, pass->Context->Strings, 0), &state.Samples,
                               state.TimeStep);
    // Curves is still true only if the samples were allocated; they must outlive
    // BuildVertexMorphCurves above.
    if (state.Curves)
        FreeMorphCurveSamples(&state.Samples);
    FreeBoneSpace(&state.Space);
    TARVO_DEALLOCATE(state.Scratch);
    if (state.Retriangulated)
        TARVO_LOG_ERROR(LogCategoryExporter, "%s", kTriangulationError);
}

namespace {

// The host's sets, one value per welded vertex read at the host vertex it was made from, with
// the triangle annotations' rules for indexed and plain sets. Returns how many were filled.
int32_t FillToolAnnotationSets(parse_context* context, const mesh_builder* builder, const mesh_handle* handle,
                               bool indexed, vertex_annotation_set* sets, int32_t count)
{
    const int32_t vertexCount = MeshBuilderVertexCount(builder);
    for (int32_t i = 0; i < count; ++i)
    {
        // A triangle annotation set serves as the working container, with vertices in the place of
        // triangles, so both kinds are stored by the same code.
        tri_annotation_set set = {};
        set.Name = ToolGetVertexAnnotationSetName(handle, i, context->Strings);
        set.TriAnnotationType = ToolGetVertexAnnotationSetType(handle, i);
        triangle_annotation_dictionary* dictionary = nullptr;
        // A set without room ends the filling. The returned number covers the complete sets before
        // it.
        if (!ReserveTriangleAnnotations(&set, 1, vertexCount, indexed, context->Arena, &dictionary))
            return i;
        const uint32_t valueSize = set.TriAnnotationType ? TypeObjectSize(set.TriAnnotationType) : 0;
        auto* value = static_cast<uint8_t*>(TARVO_ALLOCATE(8, valueSize, 0));
        // A set with no type, or without a buffer for its value, is still listed but gets no
        // values.
        for (int32_t v = 0; value != nullptr && set.TriAnnotationType != nullptr && v < vertexCount; ++v)
        {
            // Welding can split one host vertex into several. If welded vertices 10 and 11 both
            // come from host vertex 7, both get the value of 7.
            const bool has = ToolGetVertexAnnotation(handle, i, MeshBuilderBaseVertex(builder, v), value);
            AppendTriangleAnnotation(&set, 0, has ? value : nullptr, dictionary);
        }
        TARVO_DEALLOCATE(value);
        // The dictionary is needed only while values are appended, and each set has its own.
        FreeTriangleAnnotationDictionary(dictionary);
        sets[i] = vertex_annotation_set{set.Name,
                                        set.TriAnnotationType,
                                        set.TriAnnotationCount,
                                        set.TriAnnotations,
                                        set.IndicesMapFromTriToAnnotation,
                                        set.TriAnnotationIndexCount,
                                        set.TriAnnotationIndices};
    }
    return count;
}

} // namespace

// Lists the host's annotation sets first and those of the morph curves after them, in one array.
// The curves must have been built by then, as record->MorphCurveCount decides the room.
void BuildVertexAnnotationSets(parse_context* context, const mesh_builder* builder, const mesh_handle* handle,
                               vertex_data* vertices, bool indexed, mesh_record* record,
                               bool includeAnnotation)
{
    const int32_t toolSets = includeAnnotation ? ToolCountVertexAnnotationSets(handle) : 0;
    // An upper limit: both steps below may fill fewer sets than this.
    const int32_t room = toolSets + record->MorphCurveCount;
    if (room <= 0)
        return;
    auto* sets = static_cast<vertex_annotation_set*>(
        MemoryArenaAlloc(context->Arena, int64_t(room) * int64_t(sizeof(vertex_annotation_set))));
    if (sets == nullptr)
        return;
    int32_t count = FillToolAnnotationSets(context, builder, handle, indexed, sets, toolSets);
    // Continues at the first free slot and not at toolSets. If 2 of 3 host sets were filled, the
    // curves' sets start at index 2 and leave no gap.
    count += BuildMorphCurveAnnotationSets(context, builder, record, indexed, sets + count);
    if (count == 0)
        return;
    // Set only when at least one set was filled; otherwise the vertex data keeps the values it
    // came with.
    vertices->VertexAnnotationSetCount = uint32_t(count);
    vertices->VertexAnnotationSets = sets;
}
