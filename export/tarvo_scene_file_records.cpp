/*
 * Prepares the file root around the exported scene: its record lists, the description of the tool
 * and exporter, the final coordinate system and an optional attached file. The lists are sized
 * from the node graph's counts and must exist before records are added. The description must be
 * filled before coordinates are converted, because the conversion reads and updates the tool
 * record it creates. Conversion works on what the root holds at that moment, so the scene's
 * records belong there first. Records and file bytes come from the context's arena and are not
 * released here.
 */
#include "export/tarvo_scene_file_records.h"

#include <cstring>

#include "export/tarvo_scene_parser.h"
#include "export/tarvo_settings_item.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/tv2/tarvo_basic_types.h"
#include "rt/io/tarvo_file_reader.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/base/tarvo_string_table.h"
#include "rt/math/tarvo_math.h"
#include "rt/mesh/tarvo_basis_conversion.h"
#include "rt/tv2/tarvo_variant_builder.h"

namespace {

enum : uint32_t
{
    IncludeExporterInfoSettingId = 94,
    CoordinateSystemSettingId = 136,
    RescaleSceneSettingId = 144,
    UnitsPerMeterSettingId = 145,
    ToolCoordinateSystemSettingId = 281,
    FirstToolFrameOption = 265,
    FirstFileFrameOption = 138,
    FileFrameCount = 4,
};

// Allocates a list of pointers, not the records themselves, and does not clear the entries. The
// flag is only ever lowered, so one flag can gather the outcome of many calls.
template <class T>
T** ArenaArray(MemoryArena* arena, uint64_t count, bool* ok)
{
    // An empty list is null without counting as a failure, so users of the lists must allow for
    // null.
    if (count == 0)
        return nullptr;
    T** array = static_cast<T**>(MemoryArenaAlloc(arena, int64_t(count * sizeof(T*))));
    if (array == nullptr)
        *ok = false;
    return array;
}

// Axes as signed unit axis numbers: 1 x, 2 y, 3 z, negative for the negative axis.
struct axis_frame
{
    int8_t Right, Up, Back;
};

// Options 265 to 280 of the "Tool Coordinate System" setting, in order.
constexpr axis_frame ToolFrames[] = {
    {1, 3, -2},  {-2, 3, -1}, {-1, 3, 2}, {2, 3, 1},  {1, 2, 3},  {3, 2, -1}, {-1, 2, -3}, {-3, 2, 1},
    {-1, 3, -2}, {-2, 3, 1},  {1, 3, 2},  {2, 3, -1}, {-1, 2, 3}, {3, 2, 1},  {1, 2, -3},  {-3, 2, -1},
};

void AxisVector(int8_t axis, float* vector)
{
    vector[0] = vector[1] = vector[2] = 0.0f;
    // The axis must be 1 to 3 or its negative, as zero would index before the vector. For example,
    // -2 gives (0, -1, 0).
    vector[(axis < 0 ? -axis : axis) - 1] = axis < 0 ? -1.0f : 1.0f;
}

// The frames of the "Coordinate system" setting, options 138 to 141.
constexpr float FileFrames[FileFrameCount][3][3] = {
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
    {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
    {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
};

// The file size by reading whole pieces until one comes back short: the reader's own size
// may not be known for every source.
uint32_t MeasureFile(FileReader* reader)
{
    uint8_t scratch[4096];
    uint32_t size = 0;
    for (;;)
    {
        // A file of 10000 bytes is read as 4096, 4096 and 1808. One of exactly 8192 needs a third
        // read, which returns nothing, to show its end.
        const uint32_t read = reader->ReadAt(reader, size, sizeof scratch, scratch);
        size += read;
        // The second test stops once another whole piece could take the size past 0x7FFFFFFF,
        // which also keeps the sum from wrapping; a longer file is counted only up to there.
        if (read < sizeof scratch || size > 0x7FFFFFFFu - sizeof scratch)
            return size;
    }
}

} // namespace

bool AllocateFileRootArrays(parse_context* context)
{
    const tool_node_graph* graph = context->Graph;
    MemoryArena* arena = context->Arena;
    file_root& root = context->Root;
    bool ok = true;
    root.Textures = ArenaArray<texture>(arena, graph->TextureCount, &ok);
    root.Materials = ArenaArray<material>(arena, graph->MaterialCount, &ok);
    root.Skeletons = ArenaArray<skeleton>(arena, graph->GroupCount, &ok);
    // One entry for each mesh and one for each morph target it may have. AppendFileVertexData
    // checks against this same product.
    root.VertexDatas = ArenaArray<vertex_data>(
        arena, uint64_t(context->MorphTargetLimit + 1) * graph->MeshCount, &ok);
    root.TriTopologies = ArenaArray<tri_topology>(arena, graph->MeshCount, &ok);
    root.Meshes = ArenaArray<mesh>(arena, graph->MeshCount, &ok);
    root.Models = ArenaArray<model>(arena, graph->GroupCount, &ok);
    // Each animation may have a track group for every morph and every group: 2 morphs, 3 groups
    // and 4 animations reserve 20. Widening before the multiplication keeps the product from
    // overflowing 32 bits.
    root.TrackGroups = ArenaArray<track_group>(
        arena, uint64_t(graph->MorphCount + graph->GroupCount) * graph->AnimationCount, &ok);
    root.Animations = ArenaArray<animation>(arena, graph->AnimationCount, &ok);
    // Checked once after all the lists were tried; on failure some of them may be set and others
    // null.
    if (!ok)
        TARVO_LOG_ERROR(LogCategoryExporter, "Unable to allocate the file's record lists");
    return ok;
}

bool FillFileDescription(parse_context* context)
{
    const settings_item* file = context->FileSettings;
    art_tool_info* art = static_cast<art_tool_info*>(MemoryArenaAlloc(context->Arena, sizeof(art_tool_info)));
    if (art == nullptr)
        return false;
    // Leaves the name and revisions empty when tool data is not included, and the origin at zero,
    // since the call below does not supply one.
    std::memset(art, 0, sizeof *art);
    // Read whether or not tool data is included, because ConvertFileCoordinates needs the units
    // and axes as its starting point.
    ToolGetUnitsAndAxes(context->Tool, &art->UnitsPerMeter, art->RightVector, art->UpVector, art->BackVector);
    if (IsArtToolDataIncluded(file))
    {
        art->FromArtToolName = ToolGetArtToolName(context->Tool, context->Strings);
        uint32_t major = 0, minor = 0, pointerSize = 0;
        ToolGetArtToolRevision(context->Tool, &major, &minor, &pointerSize);
        art->ArtToolMajorRevision = int32_t(major);
        art->ArtToolMinorRevision = int32_t(minor);
        art->ArtToolPointerSize = int32_t(pointerSize);
        ToolBuildSceneExtendedData(context->Tool, art, IsUserAttributesOnly(file) ? 1 : 0, context->Arena,
                                   context->Strings);
    }
    // Attached before the exporter record is allocated, so it stays on the root even if that
    // allocation fails.
    context->Root.ArtToolInfo = art;
    if (GetItemSettingBool(file, IncludeExporterInfoSettingId))
    {
        exporter_info* exporter = static_cast<exporter_info*>(
            MemoryArenaAlloc(context->Arena, sizeof(exporter_info)));
        if (exporter == nullptr)
            return false;
        std::memset(exporter, 0, sizeof *exporter);
        exporter->ExporterName = StringTableIntern(context->Strings,
                                                   "Tarvo Standard Exporter, SDK version 2.9.12.0");
        exporter->ExporterMajorRevision = 2;
        exporter->ExporterMinorRevision = 9;
        exporter->ExporterCustomization = 0;
        exporter->ExporterBuildNumber = 12;
        context->Root.ExporterInfo = exporter;
    }
    context->Root.FromFileName = ToolGetSceneFileName(context->Tool, context->Strings);
    return true;
}

void ApplyToolCoordinateSystem(parse_context* context)
{
    const uint32_t option = GetItemComboboxSelection(context->FileSettings, ToolCoordinateSystemSettingId);
    // An option below 265 wraps to a large number here; the range test below rejects it before the
    // index is used.
    const uint32_t index = option - FirstToolFrameOption;
    // Any other option keeps the axes the tool reported.
    if (option < FirstToolFrameOption || index >= sizeof ToolFrames / sizeof ToolFrames[0])
        return;
    art_tool_info* art = context->Root.ArtToolInfo;
    // Option 266 has index 1, {-2, 3, -1}: right is negative y, up is z and back is negative x.
    // This only relabels the source axes; units, origin and scene data are untouched.
    AxisVector(ToolFrames[index].Right, art->RightVector);
    AxisVector(ToolFrames[index].Up, art->UpVector);
    AxisVector(ToolFrames[index].Back, art->BackVector);
}

// Call it once per file: with a tool frame selected, a second call would label converted data with
// the tool's axes again and convert it twice.
void ConvertFileCoordinates(parse_context* context)
{
    // Must precede the copy below, so that the wanted frame starts from the corrected tool axes.
    ApplyToolCoordinateSystem(context);
    const settings_item* file = context->FileSettings;
    art_tool_info* art = context->Root.ArtToolInfo;
    // Starting from a copy means that whatever the settings leave alone stays as the tool has it.
    art_tool_info wanted = *art;
    const uint32_t option = GetItemComboboxSelection(file, CoordinateSystemSettingId);
    if (option >= FirstFileFrameOption && option < FirstFileFrameOption + FileFrameCount)
    {
        // Option 139 picks the second frame: right is x, up is z and back is negative y.
        const float(*frame)[3] = FileFrames[option - FirstFileFrameOption];
        std::memcpy(wanted.RightVector, frame[0], sizeof wanted.RightVector);
        std::memcpy(wanted.UpVector, frame[1], sizeof wanted.UpVector);
        std::memcpy(wanted.BackVector, frame[2], sizeof wanted.BackVector);
        std::memset(wanted.Origin, 0, sizeof wanted.Origin);
    }
    if (GetItemSettingBool(file, RescaleSceneSettingId))
        wanted.UnitsPerMeter = GetItemSettingFloat(file, UnitsPerMeterSettingId);
    float affine[3], linear[9], inverseLinear[9];
    // The root still describes the source frame here, and the wanted values are passed separately.
    // On failure the scene data stays unconverted, though a selected tool frame remains in the
    // record.
    if (!BasisConversionFromArtTool(&context->Root, wanted.UnitsPerMeter, wanted.Origin, wanted.RightVector,
                                    wanted.UpVector, wanted.BackVector, affine, linear, inverseLinear))
    {
        TARVO_LOG_WARNING(LogCategoryExporter,
                          "The file keeps the tool's coordinate system and units: the wanted units per "
                          "meter (%f) or frame cannot be converted to.",
                          double(wanted.UnitsPerMeter));
        return;
    }
    // Tolerances are a thousandth of the lengths involved, so they follow the size of the
    // conversion; a zero origin gives a zero tolerance. The linear one is measured on the first
    // three of the nine values.
    const float affineTolerance = 0.001f * Vec3Length(wanted.Origin);
    const float linearTolerance = 0.001f * Vec3Length(linear);
    ApplyBasisToFile(&context->Root, affine, linear, inverseLinear, affineTolerance, linearTolerance,
                     BasisRenormaliseDirections | BasisReverseMirroredWinding);
    // Updated only after the data has been converted, so that the record describes the frame the
    // data is now in.
    art->UnitsPerMeter = wanted.UnitsPerMeter;
    std::memcpy(art->Origin, wanted.Origin, sizeof art->Origin);
    std::memcpy(art->RightVector, wanted.RightVector, sizeof art->RightVector);
    std::memcpy(art->UpVector, wanted.UpVector, sizeof art->UpVector);
    std::memcpy(art->BackVector, wanted.BackVector, sizeof art->BackVector);
}

// The attachment is optional: a failure to open, allocate or read returns without a message and
// leaves the root's extended data as it was.
void AttachFileAsExtendedData(parse_context* context, const char* path)
{
    FileReader* reader = OpenFileReader(path);
    if (reader == nullptr)
        return;
    const uint32_t size = MeasureFile(reader);
    uint8_t* bytes = size != 0 ? static_cast<uint8_t*>(MemoryArenaAlloc(context->Arena, size)) : nullptr;
    // An empty file counts as read and is attached with a null pointer and a size of zero.
    // Otherwise the second read must return exactly the measured size, so a file that shrank in
    // between is not attached.
    const bool read = size == 0 || (bytes != nullptr && reader->ReadAt(reader, 0, size, bytes) == size);
    // Closed before the result is tested, so that the failing path releases the reader too.
    reader->Close(reader);
    if (!read)
        return;
    VariantBuilder* builder = VariantBuilderCreate(context->Strings);
    if (builder == nullptr)
        return;
    VariantBuilderAddString(builder, "Filename", path);
    // The bytes lie in the same arena as the finished variant, so they last as long as it does.
    VariantBuilderAddReferenceArray(builder, "FileContents", size, UInt8Type, bytes);
    VariantBuilderFinishInArena(builder, context->Arena, &context->Root.ExtendedData);
}
