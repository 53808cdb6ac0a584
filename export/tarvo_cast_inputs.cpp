/*
 * Turns the low- and high-resolution graphs into the arrays that casting reads, all taken from the
 * run's arena. Low-resolution meshes are extracted first: choosing their outputs fills the slot
 * table, and high-resolution images are then loaded only for slots already in it, besides the bump
 * slot. After both extractions the triangles are marked, which also widens the caller's bounds.
 * Loops over records, materials and maps poll the progress window, so a cancelled run leaves
 * zeroed entries behind its counts. Source pixels stay owned by tool images until
 * FreeCastSourceImages releases them, so that call comes after the last read of a source image.
 */
#include "export/tarvo_cast_inputs.h"

#include "export/shared/tarvo_progress.h"
#include "export/shared/tarvo_user_dialogs.h"
#include "export/tarvo_hdr_texture.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_format.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/base/tarvo_memory_operations.h"
#include "rt/base/tarvo_string.h"
#include "rt/base/tarvo_string_table.h"
#include "rt/image/tarvo_pixel_layout.h"
#include "rt/math/tarvo_math.h"
#include "rt/mesh/tarvo_mesh.h"
#include "rt/mesh/tarvo_mesh_builder.h"
#include "rt/mesh/tarvo_vertex_layouts.h"

#include <cmath>
#include <cstring>

namespace {

// The memory is zeroed because the structs built here rely on it: a null pointer or a zero count
// means "not filled in", and later loops stop on it. Null comes back both for an empty request and
// for a failed allocation, so a caller that must tell them apart checks its count as well.
template <class T>
T* ArenaArray(cast_engine* engine, int64_t count)
{
    if (count <= 0)
        return nullptr;
    void* memory = MemoryArenaAlloc(engine->Arena, count * int64_t(sizeof(T)));
    if (memory)
        std::memset(memory, 0, size_t(count) * sizeof(T));
    return static_cast<T*>(memory);
}

// Loop conditions test this last, after the bounds, so the window is polled only when there is
// another item to process.
bool CastGoesOn(const cast_engine* engine) { return ProgressPoll(engine->Progress); }

// Sizes the entry arrays. It walks the graph exactly as the extraction loops do, so their running
// counts cannot pass the end of the array.
int32_t CountMeshRecords(const tool_node_graph* graph)
{
    int32_t count = 0;
    for (mesh_iterator it = FirstMeshRecord(graph); it.Current; NextMeshOrMaterialRecord(&it))
        ++count;
    return count;
}

// A bump channel name given in the parameters replaces both built-in names rather than adding to
// them: with "Relief" set, a slot called "Bump" is an ordinary channel.
bool IsBumpSlot(const cast_engine* engine, const char* slot)
{
    if (engine->Parameters.bumpMapChannelName)
        return StringsMatchIgnoringCase(slot, engine->Parameters.bumpMapChannelName);
    return StringsMatchIgnoringCase(slot, "normalCamera") || StringsMatchIgnoringCase(slot, "Bump");
}

// An empty channel list approves every slot. Only the map list path asks this; forced channels
// come straight from the same list and need no check.
bool SlotApproved(const cast_engine* engine, const char* slot)
{
    const cast_parameters& p = engine->Parameters;
    if (p.channelCount <= 0)
        return true;
    for (int32_t i = 0; i < p.channelCount; ++i)
        if (StringsMatchIgnoringCase(slot, p.channel[i]))
            return true;
    return false;
}

// Shared by two limits: the run's slot table being full, and one material's output array being
// full.
void WarnOutOfSlots(const char* slot)
{
    TARVO_LOG_WARNING(LogCategoryExporter, "Out of texture slots for castable texture channel \"%s\"", slot);
}

// Looks a slot up without adding it, which is what the high-resolution side needs: a channel that
// no low-resolution material registered gives -1 and its image is never loaded.
int32_t FindSlot(const cast_engine* engine, const char* slot)
{
    for (int32_t i = 0; i < engine->Slots.Count; ++i)
        if (StringsMatchIgnoringCase(engine->Slots.Names[i], slot))
            return i;
    return -1;
}

// The slot's index, appending a new name while there is room; -1, with the warning, past it.
int32_t SlotIndex(cast_engine* engine, const char* slot)
{
    int32_t index = FindSlot(engine, slot);
    if (index >= 0)
        return index;
    // The table is full at 16 names, and Names is null when its allocation failed; either way the
    // slot is refused and the output is dropped, while names already registered keep their
    // indices.
    cast_slot_table& slots = engine->Slots;
    if (!slots.Names || slots.Count >= slots.Capacity)
    {
        WarnOutOfSlots(slot);
        return -1;
    }
    // The name is interned so that the table does not depend on how long the caller's string
    // lives. The returned index is the count before the increment, so the first slot gets 0.
    slots.Names[slots.Count] = StringTableIntern(engine->Strings, slot);
    return slots.Count++;
}

// The map that holds a texture: the target itself, else the first found depth-first below it.
material_record* FindTextureMap(cast_engine* engine, material_record* target)
{
    if (!target)
        return nullptr;
    if (ToolGetMaterialTexture(engine->Tool, target))
        return target;
    // A target without a texture of its own may be a node that wraps one, so each of its maps is
    // searched in turn. The list stays open across the recursion, and the search ends at the first
    // hit, so later siblings are not visited.
    map_list* maps = ToolOpenMapList(engine->Tool, target, engine->Strings);
    material_record* found = nullptr;
    for (uint32_t i = 0; maps && !found && i < ToolGetMapCount(maps); ++i)
        found = FindTextureMap(engine, ToolGetMapTarget(engine->Tool, maps, i));
    ToolCloseMapList(maps);
    return found;
}

// ---------------------------------------------------------------------------------------------
// Meshes

void AddFace(mesh_builder* builder, const face_iterator* face, bool hasUV)
{
    // The builder collects one triangle at a time: the material and the three corners are set
    // first, and MeshBuilderAddTriangle then commits them together.
    MeshBuilderSetTriangleMaterial(builder, ToolGetFaceMaterialIndex(face));
    for (int32_t corner = 0; corner < 3; ++corner)
    {
        float normal[3] = {};
        float uv[4] = {};
        MeshBuilderSetCornerVertex(builder, corner, ToolGetCornerVertex(face, corner));
        ToolGetCornerNormal(face, corner, normal);
        MeshBuilderSetCornerNormal(builder, corner, normal[0], normal[1], normal[2]);
        // Without a UV mapping the corner still gets a texture coordinate, (0, 0), because the
        // vertex layout always has that channel. Only the tool's channel 0 is read, and two of the
        // four floats are passed on.
        if (hasUV)
            ToolGetCornerUV(face, corner, 0, uv);
        MeshBuilderSetCornerChannel(builder, corner, 0, uv, 2);
    }
    MeshBuilderAddTriangle(builder);
}

// Vertices are appended in the tool's own order before any face, so the vertex numbers that the
// face corners carry can be used as builder indices unchanged. False means the faces could not be
// opened; the builder then holds vertices only and the caller frees it.
bool FeedBuilder(mesh_builder* builder, mesh_handle* handle, int32_t vertexCount, bool hasUV)
{
    for (int32_t v = 0; v < vertexCount; ++v)
    {
        float position[3] = {};
        ToolGetVertexPosition(handle, v, position);
        MeshBuilderSetVertexPosition(builder, position[0], position[1], position[2]);
        MeshBuilderAppendVertex(builder);
    }
    face_iterator* face = ToolOpenFaceIterator(handle);
    if (!face)
        return false;
    for (; ToolFaceIteratorValid(face); ToolNextFace(face))
        AddFace(builder, face, hasUV);
    ToolCloseFaceIterator(face);
    return true;
}

// Publishes a finished mesh. The per-triangle arrays are allocated before the counts are set,
// since the loops elsewhere are bounded by those counts.
void FillCastMesh(cast_engine* engine, cast_mesh* mesh, vertex_data* vertices, tri_topology* topology)
{
    int32_t triangles = int32_t(topology->IndexCount / 3);
    mesh->VertexData = vertices;
    mesh->Topology = topology;
    mesh->Indices = topology->Indices;
    mesh->Kept = ArenaArray<uint8_t>(engine, triangles);
    mesh->TriangleMaterials = ArenaArray<int32_t>(engine, triangles);
    // Returning here leaves VertexCount and TriangleCount at zero, so a mesh short of memory
    // behaves as an empty one. A mesh with no triangles gets null arrays too, but that is no
    // failure and it carries on.
    if (triangles > 0 && (!mesh->Kept || !mesh->TriangleMaterials))
        return;
    for (uint32_t g = 0; g < topology->GroupCount; ++g)
    {
        const tri_material_group& group = topology->Groups[g];
        // Spreads the group's material over its run of triangles: TriFirst 10, TriCount 5 and
        // MaterialIndex 2 set entries 10 to 14 to 2. Casting can then look a material up by
        // triangle number without searching the groups.
        FillInt(group.TriCount, group.MaterialIndex, mesh->TriangleMaterials + group.TriFirst);
    }
    mesh->VertexCount = int32_t(vertices->VertexCount);
    mesh->Vertices = static_cast<float*>(vertices->Vertices);
    mesh->TriangleCount = triangles;
}

// A mesh opened and fed to its builder, not yet finished: whether its tangent frames are ever
// read is known only once its materials are.
struct cast_mesh_build
{
    mesh_handle* Handle; // null when the mesh could not be opened
    mesh_builder* Builder; // null when it could not be created or fed
};

// Creates the builder and fills it from the open handle, which stays the caller's to close. A
// missing or multiple UV mapping only draws a warning. Null means the builder could not be created
// or its faces could not be read.
mesh_builder* FedBuilder(cast_engine* engine, const cast_mesh* mesh, mesh_handle* handle)
{
    int32_t vertexCount = ToolCountMeshVertices(handle);
    int32_t faceCount = ToolCountMeshFaces(handle);
    int32_t materialCount = ToolCountMeshMaterials(handle);
    int32_t uvChannels = ToolCountUVChannels(handle);
    if (uvChannels < 1)
        ProgressPrintf(engine->Progress, "Warning: mesh \"%s\" does not have a UV mapping assigned",
                       mesh->Name);
    else if (uvChannels > 1)
        ProgressPrintf(engine->Progress, "Warning: mesh \"%s\" has multiple UV mappings assigned",
                       mesh->Name);
    mesh_builder* builder = NewMeshBuilder(vertexCount, faceCount, materialCount, 0, VertexTypePNTBUV2);
    if (builder && !FeedBuilder(builder, handle, vertexCount, uvChannels > 0))
    {
        FreeMeshBuilder(builder);
        return nullptr;
    }
    return builder;
}

// First half of the extraction. Every call needs a matching FinishCastMesh, which consumes the
// builder and closes the handle. The name is stored before the feeding because the UV warnings
// print it.
cast_mesh_build StartCastMesh(cast_engine* engine, mesh_record* record, cast_mesh* mesh)
{
    mesh->Name = ToolGetMeshName(engine->Tool, record, engine->Strings, 0);
    cast_mesh_build build = {ToolOpenMesh(engine->Tool, record), nullptr};
    if (build.Handle)
        build.Builder = FedBuilder(engine, mesh, build.Handle);
    return build;
}

// Takes the builder over: it is freed on every path, and the caller must not touch it afterwards.
// On failure the mesh keeps its zero counts.
void FinishBuilder(cast_engine* engine, cast_mesh* mesh, mesh_builder* builder, bool frames)
{
    if (frames)
    {
        // The tolerance is an angle in degrees, while the builder compares cosines: 60 degrees
        // becomes 0.5. A larger angle gives a smaller cosine.
        MeshBuilderSetTangentMergeCosine(
            builder, std::cos(DegreesToRadians(engine->Parameters.tangentMergeTolerance)));
        MeshBuilderComputeTangentSpace(builder);
    }
    // The sizes are asked for only after the tangent step, because that step may split vertices
    // and so change how much vertex memory the result needs.
    void* topologyMemory = MemoryArenaAlloc(engine->Arena, MeshBuilderTopologySize(builder));
    void* vertexMemory = MemoryArenaAlloc(engine->Arena, MeshBuilderVertexDataSize(builder));
    vertex_data* vertices = nullptr;
    tri_topology* topology = nullptr;
    if (!topologyMemory || !vertexMemory)
    {
        FreeMeshBuilder(builder);
        return;
    }
    if (MeshBuilderFinishInPlaceAndFree(builder, vertexMemory, &vertices, topologyMemory, &topology))
        FillCastMesh(engine, mesh, vertices, topology);
}

// Without its frames a mesh keeps zero tangents and binormals and its vertices unsplit: the
// split only copies vertices, so every triangle keeps its positions, normals and texture
// coordinates either way.
void FinishCastMesh(cast_engine* engine, cast_mesh* mesh, const cast_mesh_build& build, bool frames)
{
    if (build.Builder)
        FinishBuilder(engine, mesh, build.Builder, frames);
    if (build.Handle)
        ToolCloseMesh(build.Handle);
}

// Extraction in one go, for the low-resolution meshes, whose tangent frames are always computed
// and so do not have to wait for the materials.
void ExtractCastMesh(cast_engine* engine, mesh_record* record, cast_mesh* mesh)
{
    FinishCastMesh(engine, mesh, StartCastMesh(engine, record, mesh), true);
}

void WarnCoordinate(int32_t vertex, const char* which, float value, int32_t clampedTo)
{
    TARVO_LOG_WARNING(LogCategoryExporter, "Vertex %d has invalid %s coordinate (%f) - clamped to %d", vertex,
                      which, double(value), clampedTo);
}

// A value that is no number at all is clamped to 0 in either mode: its fraction is no number
// either, and the texel rasteriser and image sampling must never see one.
float FixCoordinate(float value, bool wrap, int32_t vertex, const char* which)
{
    // The comparison is written as !(value >= 0) inside a test that first catches infinities and
    // NaN. An infinite value therefore becomes 0 even without wrapping, where a finite value above
    // 1 becomes 1.
    if (!std::isfinite(value) || (!wrap && !(value >= 0.0f)))
    {
        WarnCoordinate(vertex, which, value, 0);
        return 0.0f;
    }
    if (!wrap)
    {
        if (value > 1.0f)
        {
            WarnCoordinate(vertex, which, value, 1);
            return 1.0f;
        }
        return value;
    }
    // Wrapping keeps the fractional part and warns of nothing: 2.25 gives 0.25, and -0.25 gives
    // -0.25 - (-1) = 0.75. A whole number such as 1.0 gives 0, unlike in clamp mode, where 1.0
    // stays 1.0.
    float fraction = value - std::floor(value);
    // A tiny negative value such as -1e-9 has a floor of -1, and the difference rounds to exactly
    // 1.0 in float. Pulling it back to 0.999999 keeps the result below 1.
    return fraction >= 1.0f ? 0.999999f : fraction;
}

// Edits the finished vertices in place, so it must follow the extraction. A vertex spans 14 floats
// with its texture coordinates at 12, so those of vertex 2 are floats 40 and 41.
void FixLowResCoordinates(cast_engine* engine, cast_mesh* mesh)
{
    bool wrap = engine->Parameters.wrapToTexture != 0;
    for (int32_t v = 0; v < mesh->VertexCount; ++v)
    {
        float* uv = mesh->Vertices + int64_t(v) * CastVertexFloats + CastVertexUV;
        uv[0] = FixCoordinate(uv[0], wrap, v, "U coordinate");
        uv[1] = FixCoordinate(uv[1], wrap, v, "V coordinate");
    }
}

// ---------------------------------------------------------------------------------------------
// Outputs of low-resolution materials

// The derived name: the source file's name with its extension cut (a '.' in a folder name is
// no extension), the suffix and the cast's extension. False when it does not fit.
bool DeriveOutputName(const cast_engine* engine, const char* source, char* name)
{
    char stem[CastNameBufferSize];
    // A source that does not fit is refused rather than cut, since a cut name could point at
    // another file.
    if (uint32_t(StringLength(source)) >= sizeof(stem))
        return false;
    CopyStringBounded(stem, sizeof(stem), source);
    char* lastDot = nullptr;
    for (char* c = stem; *c; ++c)
    {
        // Slashes are turned before the separator test below, so both kinds of slash forget an
        // earlier dot. In "maps/v1.2/wood" the dot of "v1.2" is dropped at the next separator and
        // the stem stays whole.
        if (*c == '&' || *c == '<' || *c == '>' || *c == '?')
            *c = '_';
        else if (*c == '/')
            *c = '\\';
        if (*c == '\\')
            lastDot = nullptr;
        else if (*c == '.')
            lastDot = c;
    }
    if (lastDot)
        *lastDot = 0;
    const cast_parameters& p = engine->Parameters;
    char test[CastNameBufferSize + 1];
    uint32_t length = FormatString(sizeof(test), test, "%s%s.%s", stem, p.suffix, p.extension);
    // The name is built in a local buffer and copied out only once it is known to fit, terminator
    // included, so a refused name leaves the caller's buffer as it was.
    if (length >= CastNameBufferSize)
        return false;
    CopyString(test, name);
    return true;
}

// The output's file name, interned; null when there is none (too long, or the dialog was
// cancelled, which cancels the run).
const char* OutputFileName(cast_engine* engine, material_record* map, const char* outputName,
                           const char* slot)
{
    // The sources are tried in a fixed order: one file for everything, the named attribute of the
    // map, a name derived from the texture's own file, and last a dialog, reached only when the
    // texture has no file name.
    const cast_parameters& p = engine->Parameters;
    if (p.writeToFile)
        return p.writeToFile;
    if (p.attrib)
        return ToolGetMaterialStringAttribute(engine->Tool, map, p.attrib, engine->Strings);
    char name[CastNameBufferSize] = {};
    texture_record* texture = ToolGetMaterialTexture(engine->Tool, map);
    const char* source = texture ? ToolGetTextureFileName(engine->Tool, texture, engine->Strings) : nullptr;
    if (source && source[0])
    {
        if (DeriveOutputName(engine, source, name))
            return StringTableIntern(engine->Strings, name);
        TARVO_LOG_WARNING(LogCategoryExporter, "Output file name for texture \"%s\" is too long - skipping",
                          outputName);
        return nullptr;
    }
    char title[CastNameBufferSize];
    FormatString(sizeof(title), title, "Select a destination bitmap for texture %s (channel %s):", outputName,
                 slot);
    if (!AskUserSaveFile(title, sizeof(name), name, "Bitmap", p.extension))
    {
        ProgressCancel(engine->Progress);
        return nullptr;
    }
    return StringTableIntern(engine->Strings, name);
}

// Fills the output only after a file name has been found. On false the output is untouched, so a
// failed replacement keeps the earlier normal output intact.
bool AssignOutput(cast_engine* engine, cast_output* output, material_record* map, const char* slot,
                  int32_t slotIndex)
{
    const char* name = ToolGetMaterialName(engine->Tool, map, engine->Strings);
    const char* fileName = OutputFileName(engine, map, name, slot);
    if (!fileName)
        return false;
    output->Name = name;
    output->FileName = fileName;
    output->Slot = slotIndex;
    ProgressPrintf(engine->Progress, "Texture \"%s\" set to cast to \"%s\"", name, fileName);
    return true;
}

// A bump slot becomes the normal output (a later one replaces it), any other the next channel
// output while the material has room for one.
void AddOutput(cast_engine* engine, cast_material_outputs* outputs, material_record* map, const char* slot)
{
    if (IsBumpSlot(engine, slot))
    {
        cast_output* normal = outputs->NormalOutput ? outputs->NormalOutput
                                                    : ArenaArray<cast_output>(engine, 1);
        // The pointer is stored only on success, so a non-null NormalOutput always has its file
        // name.
        if (normal && AssignOutput(engine, normal, map, slot, -1))
            outputs->NormalOutput = normal;
        return;
    }
    // The slot is registered for the whole run before the file name is known, so a slot whose
    // output then fails still keeps its index.
    int32_t index = SlotIndex(engine, slot);
    if (index < 0)
        return;
    // This limit is separate from the slot table's: two maps in the same slot share one index but
    // take two outputs, so a material can run out of room while the table still has some.
    if (!outputs->ChannelOutputs || outputs->ChannelOutputCount >= CastSlotCapacity)
    {
        WarnOutOfSlots(slot);
        return;
    }
    // The count grows only after success; a failed output's place is used by the next one.
    if (AssignOutput(engine, &outputs->ChannelOutputs[outputs->ChannelOutputCount], map, slot, index))
        ++outputs->ChannelOutputCount;
}

void AddMapListOutputs(cast_engine* engine, cast_material_outputs* outputs, material_record* material)
{
    map_list* maps = ToolOpenMapList(engine->Tool, material, engine->Strings);
    for (uint32_t i = 0; maps && i < ToolGetMapCount(maps) && CastGoesOn(engine); ++i)
    {
        const char* slot = ToolGetMapSlotName(maps, engine->Strings, i);
        material_record* map = FindTextureMap(engine, ToolGetMapTarget(engine->Tool, maps, i));
        if (!map || !SlotApproved(engine, slot))
            continue;
        // With an attribute set, a map that lacks it is left out quietly. This holds even when a
        // single output file is given, so the attribute also works as a filter on maps.
        if (engine->Parameters.attrib &&
            !ToolGetMaterialStringAttribute(engine->Tool, map, engine->Parameters.attrib, engine->Strings))
            continue;
        AddOutput(engine, outputs, map, slot);
    }
    ToolCloseMapList(maps);
}

// Size and output array are set before any early return, so a missing or filtered material is
// still a valid entry, one with no outputs.
void PrepareOutputs(cast_engine* engine, cast_material_outputs* outputs, material_record* material)
{
    outputs->Width = engine->Parameters.uPixels;
    outputs->Height = engine->Parameters.vPixels;
    outputs->ChannelOutputs = ArenaArray<cast_output>(engine, CastSlotCapacity);
    if (!material)
        return;
    outputs->Name = ToolGetMaterialName(engine->Tool, material, engine->Strings);
    if (!MaterialApproved(engine, outputs->Name))
        return;
    if (!engine->Parameters.forceChannels)
    {
        AddMapListOutputs(engine, outputs, material);
        return;
    }
    // Forced channels ignore the material's map list: each listed channel becomes an output of the
    // material itself, whether or not a map is connected there.
    for (int32_t i = 0; i < engine->Parameters.channelCount && CastGoesOn(engine); ++i)
        AddOutput(engine, outputs, material, engine->Parameters.channel[i]);
}

void ExtractLowResEntry(cast_engine* engine, mesh_record* record, void* material, int32_t count)
{
    cast_mesh_entry* entry = &engine->Low[engine->LowCount++];
    ExtractCastMesh(engine, record, &entry->Mesh);
    ProgressPrintf(engine->Progress, "Process low-res mesh \"%s\" materials", entry->Mesh.Name);
    FixLowResCoordinates(engine, &entry->Mesh);
    entry->Materials = ArenaArray<cast_material_outputs>(engine, count);
    if (!entry->Materials)
        return;
    // Set only once the array exists, so a non-zero MaterialCount guarantees that Materials can be
    // indexed. If the run is cancelled midway, the remaining entries are zeroed and hold no
    // outputs.
    entry->MaterialCount = count;
    for (int32_t i = 0; i < count && CastGoesOn(engine); ++i)
        PrepareOutputs(engine, &LowMaterials(entry)[i], ToolGetMaterialForId(engine->Tool, material, i));
}

// ---------------------------------------------------------------------------------------------
// Sources of high-resolution materials

void ResetImage(cast_engine* engine, cast_image* image)
{
    ToolFreeImage(engine->Tool, image->Image);
    *image = {};
    image->Name = "(null texture)";
    for (float& c : image->Colour)
        c = 1.0f;
}

// Coordinates outside the image are clamped to its edge, so neighbours of border texels can be
// asked for without a check; the image must have at least one texel. Rows are Stride pixels apart,
// not Width: with Stride 128, texel (3, 2) starts at byte 4 * (2 * 128 + 3) = 1036.
float RedAt(const cast_image* image, int32_t x, int32_t y)
{
    x = x < 0 ? 0 : (x >= image->Width ? image->Width - 1 : x);
    y = y < 0 ? 0 : (y >= image->Height ? image->Height - 1 : y);
    return float(image->Pixels[4 * (int64_t(y) * image->Stride + x)]) / 255.0f;
}

void BuildGradient(cast_engine* engine, cast_image* image)
{
    if (image->Width <= 0 || image->Height <= 0)
        return;
    image->Gradient = ArenaArray<float>(engine, 2 * int64_t(image->Width) * image->Height);
    if (!image->Gradient)
        return;
    for (int32_t y = 0; y < image->Height; ++y)
        for (int32_t x = 0; x < image->Width; ++x)
        {
            // The gradient is packed by Width, unlike the pixels, which follow Stride. With Width
            // 100, texel (3, 2) has its two floats at 2 * 203 = 406.
            float* g = image->Gradient + 2 * (int64_t(y) * image->Width + x);
            // Half the difference of the two neighbours, that is, the height change per texel.
            // Reds of 0, 128 and 255 in a row give (1 - 0) * 0.5 = 0.5 in the middle; at the left
            // edge the clamp repeats the texel itself, giving about 0.25.
            g[0] = (RedAt(image, x + 1, y) - RedAt(image, x - 1, y)) * 0.5f;
            g[1] = (RedAt(image, x, y + 1) - RedAt(image, x, y - 1)) * 0.5f;
        }
}

// A second load into the same image (two entries of one slot) frees the first tool image.
void LoadImage(cast_engine* engine, cast_image* image, material_record* target)
{
    ResetImage(engine, image);
    material_record* map = FindTextureMap(engine, target);
    texture_record* texture = map ? ToolGetMaterialTexture(engine->Tool, map) : nullptr;
    tool_image* loaded = texture ? ToolReadTextureImage(engine->Tool, texture) : nullptr;
    // Any missing link, be it map, texture or image data, leaves the blank image from the reset,
    // which casts its plain colour.
    if (!loaded)
        return;
    image->Name = ToolGetTextureName(engine->Tool, texture, engine->Strings);
    image->Width = ToolGetImageWidth(loaded);
    image->Height = ToolGetImageHeight(loaded);
    // The tool's stride is in bytes and is divided by the four bytes of a pixel.
    image->Stride = ToolGetImageStride(loaded) / 4;
    image->Pixels = ToolGetImagePixels(loaded);
    image->Image = loaded;
    // An unusable image is marked by zero width and height, the test used everywhere for "no
    // pixels". The tool image is still kept in the struct so that it is freed with the others.
    if (image->Width <= 0 || image->Height <= 0 || !image->Pixels || image->Stride < image->Width)
        image->Width = image->Height = 0;
}

// Every image starts out blank, so channels that the material has no map for still have a defined
// colour. If an image array cannot be allocated, that material keeps a null Images, which the
// readers test for.
cast_source_material* NewBlankSources(cast_engine* engine, int32_t count)
{
    cast_source_material* sources = ArenaArray<cast_source_material>(engine, count);
    for (int32_t m = 0; sources && m < count; ++m)
    {
        sources[m].Images = ArenaArray<cast_image>(engine, CastSlotCapacity);
        ResetImage(engine, &sources[m].Bump);
        for (int32_t s = 0; sources[m].Images && s < CastSlotCapacity; ++s)
            ResetImage(engine, &sources[m].Images[s]);
    }
    return sources;
}

void LoadSourceEntry(cast_engine* engine, cast_source_material* source, const char* slot,
                     material_record* target)
{
    if (IsBumpSlot(engine, slot))
    {
        LoadImage(engine, &source->Bump, target);
        // Only bump images get a gradient, and it must be built after the load because it reads
        // the pixels.
        BuildGradient(engine, &source->Bump);
        return;
    }
    int32_t index = FindSlot(engine, slot);
    if (index >= 0 && source->Images)
        LoadImage(engine, &source->Images[index], target);
}

void PrepareSources(cast_engine* engine, cast_source_material* source, material_record* material)
{
    if (!material)
        return;
    map_list* maps = ToolOpenMapList(engine->Tool, material, engine->Strings);
    if (!maps)
        return;
    // The progress total is set anew for each material, to its number of maps; this is why
    // ExtractHighResMeshes sets no total of its own.
    ProgressSetTotal(engine->Progress, int32_t(ToolGetMapCount(maps)));
    for (uint32_t i = 0; i < ToolGetMapCount(maps) && CastGoesOn(engine); ++i)
    {
        LoadSourceEntry(engine, source, ToolGetMapSlotName(maps, engine->Strings, i),
                        ToolGetMapTarget(engine->Tool, maps, i));
        ProgressStepItem(engine->Progress, nullptr);
    }
    ToolCloseMapList(maps);
}

// A high-resolution mesh without a material is not skipped as a low-resolution one is: it gets a
// single blank source and so casts plain white.
void PrepareHighResMaterials(cast_engine* engine, cast_mesh_entry* entry, mesh_record* record)
{
    void* material = ToolGetMeshMaterial(engine->Tool, record);
    int32_t count = material ? ToolCountSubMaterials(material) : 0;
    entry->Materials = NewBlankSources(engine, count >= 1 ? count : 1);
    if (!entry->Materials)
        return;
    entry->MaterialCount = count >= 1 ? count : 1;
    for (int32_t i = 0; count >= 1 && i < count && CastGoesOn(engine); ++i)
        PrepareSources(engine, &HighMaterials(entry)[i], ToolGetMaterialForId(engine->Tool, material, i));
}

// A high-resolution mesh's tangents and binormals are read only to turn a normal by the
// gradient of a bump image.
bool HighResFramesRead(const cast_engine* engine, const cast_mesh_entry* entry)
{
    const cast_parameters& p = engine->Parameters;
    if (p.outputFormat == CastOutputBumpMap || p.bumpHeight == 0.0f)
        return false;
    for (int32_t m = 0; entry->Materials && m < entry->MaterialCount; ++m)
    {
        const cast_image& bump = HighMaterials(entry)[m].Bump;
        // The gradient is tested along with the size because its allocation can fail, and without
        // it there is nothing to turn a normal by.
        if (bump.Width > 0 && bump.Height > 0 && bump.Gradient)
            return true;
    }
    return false;
}

// The materials are loaded between the two halves of the mesh extraction, since only the loaded
// bump images tell whether tangent frames are worth computing.
void ExtractHighResEntry(cast_engine* engine, mesh_record* record)
{
    cast_mesh_entry* entry = &engine->High[engine->HighCount++];
    cast_mesh_build build = StartCastMesh(engine, record, &entry->Mesh);
    ProgressPrintf(engine->Progress, "Process high-res mesh \"%s\" materials", entry->Mesh.Name);
    PrepareHighResMaterials(engine, entry, record);
    FinishCastMesh(engine, &entry->Mesh, build, HighResFramesRead(engine, entry));
}

// ---------------------------------------------------------------------------------------------
// Triangles

bool CornersFinite(const cast_mesh* mesh, int32_t triangle)
{
    for (int32_t corner = 0; corner < 3; ++corner)
    {
        const float* v = mesh->Vertices + int64_t(mesh->Indices[3 * triangle + corner]) * CastVertexFloats;
        for (int32_t i = 0; i < CastVertexTangent; ++i)
            if (!std::isfinite(v[i]))
                return false;
    }
    return true;
}

// A triangle that crosses the plane goes to the side of its farthest corner: distances 2, -3 and 1
// pick -3, so it is dropped. One lying exactly in the plane has a largest distance of 0 and is
// dropped too.
bool OnMirrorSide(const cast_parameters& p, const cast_mesh* mesh, int32_t triangle)
{
    if (!p.mirrorOn)
        return true;
    float largest = 0.0f;
    for (int32_t corner = 0; corner < 3; ++corner)
    {
        const float* v = mesh->Vertices + int64_t(mesh->Indices[3 * triangle + corner]) * CastVertexFloats;
        float distance = Vec3Dot(p.mirrorPlane, v) + p.mirrorPlane[3];
        if (std::fabs(distance) > std::fabs(largest))
            largest = distance;
    }
    return largest > 0.0f;
}

// Only corners of kept triangles widen the bounds, so dropped geometry and loose vertices do not
// enlarge them.
void MarkMesh(const cast_parameters& p, cast_mesh* mesh, float* minimum, float* maximum)
{
    for (int32_t t = 0; t < mesh->TriangleCount; ++t)
    {
        mesh->Kept[t] = CornersFinite(mesh, t) && OnMirrorSide(p, mesh, t);
        for (int32_t corner = 0; mesh->Kept[t] && corner < 3; ++corner)
        {
            const float* v = mesh->Vertices + int64_t(mesh->Indices[3 * t + corner]) * CastVertexFloats;
            for (int32_t axis = 0; axis < 3; ++axis)
            {
                minimum[axis] = v[axis] < minimum[axis] ? v[axis] : minimum[axis];
                maximum[axis] = v[axis] > maximum[axis] ? v[axis] : maximum[axis];
            }
        }
    }
}

void DumpImage(cast_engine* engine, const char* meshName, const char* slot, const cast_image* image)
{
    if (image->Width <= 0 || image->Height <= 0)
        return;
    const cast_parameters& p = engine->Parameters;
    char name[CastNameBufferSize + 1];
    // Gives, for example, "dump/rock - Bump - stone.png". A name that does not fit is skipped with
    // a warning, and the cast goes on.
    uint32_t length = FormatString(sizeof(name), name, "%s/%s - %s - %s.%s", p.debug, meshName, slot,
                                   image->Name, p.extension);
    if (length >= CastNameBufferSize)
    {
        TARVO_LOG_WARNING(LogCategoryExporter, "Source bitmap name for \"%s\" is too long - skipping",
                          image->Name);
        return;
    }
    ProgressPrintf(engine->Progress, "DEBUG: Writing source bitmap to %s", name);
    WriteImageFile(name, image->Width, image->Height, &ByteOrderRGBA, image->Stride * 4, image->Pixels,
                   &ByteOrderBGRA);
}

} // namespace

// An empty filter approves every material. Otherwise the whole name must match an entry, ignoring
// case.
bool MaterialApproved(cast_engine* engine, const char* name)
{
    ProgressPrintf(engine->Progress, "(calling MaterialApproved on \"%s\")", name);
    const cast_parameters& p = engine->Parameters;
    if (p.materialCount <= 0)
        return true;
    for (int32_t i = 0; i < p.materialCount; ++i)
        if (StringsMatchIgnoringCase(name, p.material[i]))
            return true;
    ProgressPrintf(engine->Progress, "(material \"%s\" ignored by material filter)", name);
    return false;
}

// Must run before ExtractHighResMeshes, as it resets the slot table and fills it. LowCount can end
// below the number of records, because meshes without a material take no entry.
void ExtractLowResMeshes(cast_engine* engine, tool_node_graph* graph)
{
    engine->Slots.Capacity = CastSlotCapacity;
    engine->Slots.Count = 0;
    engine->Slots.Names = ArenaArray<const char*>(engine, CastSlotCapacity);
    int32_t records = CountMeshRecords(graph);
    engine->Low = ArenaArray<cast_mesh_entry>(engine, records);
    engine->LowCount = 0;
    ProgressSetStatus(engine->Progress, "Extracting low-res meshes");
    ProgressSetTotal(engine->Progress, records);
    for (mesh_iterator it = FirstMeshRecord(graph); engine->Low && it.Current && CastGoesOn(engine);
         NextMeshOrMaterialRecord(&it))
    {
        void* material = ToolGetMeshMaterial(engine->Tool, it.Current);
        int32_t count = material ? ToolCountSubMaterials(material) : 0;
        if (count >= 1)
            ExtractLowResEntry(engine, it.Current, material, count);
        else
            ProgressPrintf(engine->Progress, "Warning: Low-res mesh \"%s\" has no material assigned",
                           ToolGetMeshName(engine->Tool, it.Current, engine->Strings, 0));
        ProgressStepItem(engine->Progress, nullptr);
    }
}

// Expects the slot table to be complete. Every mesh reached takes an entry, with or without a
// material.
void ExtractHighResMeshes(cast_engine* engine, tool_node_graph* graph)
{
    engine->High = ArenaArray<cast_mesh_entry>(engine, CountMeshRecords(graph));
    engine->HighCount = 0;
    ProgressSetStatus(engine->Progress, "Extracting high-res meshes");
    for (mesh_iterator it = FirstMeshRecord(graph); engine->High && it.Current && CastGoesOn(engine);
         NextMeshOrMaterialRecord(&it))
        ExtractHighResEntry(engine, it.Current);
}

// The bounds are only ever widened here, so the caller must start them inverted, with the minimum
// large and the maximum small. High- and low-resolution meshes share them. A mesh not reached
// after a cancel keeps its zeroed Kept flags, so none of its triangles take part.
void MarkCastTriangles(cast_engine* engine, float* minimum, float* maximum)
{
    ProgressSetStatus(engine->Progress, "Processing meshes");
    ProgressSetTotal(engine->Progress, engine->LowCount + engine->HighCount);
    for (int32_t i = 0; i < engine->HighCount && CastGoesOn(engine); ++i)
    {
        MarkMesh(engine->Parameters, &engine->High[i].Mesh, minimum, maximum);
        ProgressStepItem(engine->Progress, nullptr);
    }
    for (int32_t i = 0; i < engine->LowCount && CastGoesOn(engine); ++i)
    {
        MarkMesh(engine->Parameters, &engine->Low[i].Mesh, minimum, maximum);
        ProgressStepItem(engine->Progress, nullptr);
    }
}

// The entry must come from the high-resolution list, because its untyped Materials are read as
// source materials. Only registered slots are written, and images without pixels are passed over.
void DumpSourceBitmaps(cast_engine* engine, const cast_mesh_entry* entry)
{
    if (!engine->Parameters.debug)
        return;
    for (int32_t m = 0; m < entry->MaterialCount; ++m)
    {
        const cast_source_material& source = HighMaterials(entry)[m];
        DumpImage(engine, entry->Mesh.Name, "Bump", &source.Bump);
        for (int32_t s = 0; source.Images && s < engine->Slots.Count; ++s)
            DumpImage(engine, entry->Mesh.Name, engine->Slots.Names[s], &source.Images[s]);
    }
}

// Walks the full slot capacity rather than the registered count, matching how the image arrays
// were allocated. Each pointer is cleared once released, so no entry keeps a handle to a freed
// image; Pixels belonged to that image and must not be read from here on.
void FreeCastSourceImages(cast_engine* engine)
{
    for (int32_t i = 0; engine->High && i < engine->HighCount; ++i)
    {
        const cast_mesh_entry& entry = engine->High[i];
        for (int32_t m = 0; entry.Materials && m < entry.MaterialCount; ++m)
        {
            cast_source_material& source = HighMaterials(&entry)[m];
            ToolFreeImage(engine->Tool, source.Bump.Image);
            source.Bump.Image = nullptr;
            for (int32_t s = 0; source.Images && s < CastSlotCapacity; ++s)
            {
                ToolFreeImage(engine->Tool, source.Images[s].Image);
                source.Images[s].Image = nullptr;
            }
        }
    }
}
