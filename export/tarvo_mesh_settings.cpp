/*
 * Reads a settings item into a plain struct and answers the questions that depend on more than one
 * setting. Numbers are clamped and unknown options replaced while reading, so the layout and feed
 * code can use the fields without checking them again. Bone members and channel counts are decided
 * here in one place, which lets base and morph layouts reach the same answer for the same mesh.
 */
#include "export/tarvo_mesh_settings.h"

#include "export/tarvo_settings_item.h"

namespace {

// The settings of the mesh group, by identifier.
enum : uint32_t
{
    AllowWeightingId = 7,
    BonesPerVertexId = 8,
    TruncateIndicesId = 76,
    TopologyId = 77,
    AllowCoordinatesId = 81,
    CoordinatesPerVertexId = 82,
    ElementsPerCoordinateId = 83,
    AllowColorsId = 84,
    ColorsPerVertexId = 85,
    ElementsPerColorId = 86,
    InsertDummyCoordinatesId = 88,
    InsertDummyColorsId = 89,
    TriangleAnnotationsId = 92,
    IndexedTriangleAnnotationsId = 93,
    PerBoneTrianglesId = 98,
    TangentsId = 99,
    BinormalsId = 100,
    CrossesId = 101,
    ClockwiseTrianglesId = 143,
    BindToNearestParentId = 174,
    DoubleTwoSidedId = 186,
    TangentMergeDegreesId = 211,
    FlipVId = 243,
    FlipUId = 244,
    FullPathNamesId = 246,
    PreserveUnusedBonesId = 247,
    ToolTangentsId = 249,
    ToolTangentChannelId = 250,
    BoneWeightFormatId = 255,
    DetectColorMapsId = 259,
    AlwaysSkinnedId = 286,
    NormalFormatId = 287,
    // An option that a combobox can select, compared with the selection of NormalFormatId and not
    // read as a setting itself.
    PackedNormalOption = 289,
    ColorFormatId = 290,
    ByteColorOption = 292,
};

// Clamps to the range, ends included: with limits 1 and 16, 0 becomes 1 and 40 becomes 16.
int32_t Held(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : value > high ? high : value;
}

float Held(float value, float low, float high)
{
    // Written as a negation because a comparison with NaN is false: NaN ends up as low, while a
    // plain value < low would let it through.
    if (!(value >= low)) // also not a number
        return low;
    return value > high ? high : value;
}

uint32_t WeightFormat(const settings_item* item)
{
    const uint32_t option = GetItemComboboxSelection(item, BoneWeightFormatId);
    // Any selection other than half or float, including one that is no weight format at all, means
    // byte weights.
    return option == BoneWeightFormatHalf || option == BoneWeightFormatFloat ? option : BoneWeightFormatByte;
}

// With 4 wanted and 2 on the host the result is 2, or 4 when dummies are inserted. With 6 on the
// host it is 4 either way, so the wanted count is also the upper limit.
int32_t ChannelCount(bool allowed, int32_t wanted, bool insertDummies, int32_t hostChannels)
{
    if (!allowed)
        return 0;
    return insertDummies || hostChannels > wanted ? wanted : hostChannels;
}

} // namespace

// Assigns every field of the struct, so the caller need not clear it first. A new field needs a
// line here, or it keeps whatever the memory held.
void ReadMeshExportSettings(const settings_item* item, mesh_export_settings* s)
{
    s->FullPathNames = GetItemSettingBool(item, FullPathNamesId);
    s->PreserveUnusedBones = GetItemSettingBool(item, PreserveUnusedBonesId);
    s->BindToNearestParent = GetItemSettingBool(item, BindToNearestParentId);
    s->TruncateIndices = GetItemSettingBool(item, TruncateIndicesId);
    s->ClockwiseTriangles = GetItemSettingBool(item, ClockwiseTrianglesId);
    s->DoubleTwoSided = GetItemSettingBool(item, DoubleTwoSidedId);
    // Any other selection leaves normals as three floats.
    s->PackedNormals = GetItemComboboxSelection(item, NormalFormatId) == PackedNormalOption;
    s->ByteColors = GetItemComboboxSelection(item, ColorFormatId) == ByteColorOption;
    s->AllowWeighting = GetItemSettingBool(item, AllowWeightingId);
    // The lower limit keeps the weight and index members from having no elements, and exactly 1
    // selects the layout without weights.
    s->BonesPerVertex = Held(GetItemSettingInt(item, BonesPerVertexId), 1, 16);
    s->BoneWeightFormat = WeightFormat(item);
    s->AlwaysSkinned = GetItemSettingBool(item, AlwaysSkinnedId);
    s->AllowCoordinates = GetItemSettingBool(item, AllowCoordinatesId);
    s->CoordinatesPerVertex = Held(GetItemSettingInt(item, CoordinatesPerVertexId), 1, 64);
    s->InsertDummyCoordinates = GetItemSettingBool(item, InsertDummyCoordinatesId);
    // The upper limit matches the four floats the feed reads and passes on for each channel.
    s->ElementsPerCoordinate = Held(GetItemSettingInt(item, ElementsPerCoordinateId), 1, 4);
    s->FlipU = GetItemSettingBool(item, FlipUId);
    s->FlipV = GetItemSettingBool(item, FlipVId);
    s->AllowColors = GetItemSettingBool(item, AllowColorsId);
    s->ColorsPerVertex = Held(GetItemSettingInt(item, ColorsPerVertexId), 1, 64);
    s->InsertDummyColors = GetItemSettingBool(item, InsertDummyColorsId);
    s->DetectColorMaps = GetItemSettingBool(item, DetectColorMapsId);
    s->ElementsPerColor = Held(GetItemSettingInt(item, ElementsPerColorId), 1, 4);
    s->ToolTangents = GetItemSettingBool(item, ToolTangentsId);
    s->ToolTangentChannel = Held(GetItemSettingInt(item, ToolTangentChannelId), 0, 15);
    s->Tangents = GetItemSettingBool(item, TangentsId);
    s->Binormals = GetItemSettingBool(item, BinormalsId);
    s->Crosses = GetItemSettingBool(item, CrossesId);
    // A stored NaN comes out as 0 degrees.
    s->TangentMergeDegrees = Held(GetItemSettingFloat(item, TangentMergeDegreesId), 0.0f, 180.0f);
    s->PerBoneTriangles = GetItemSettingBool(item, PerBoneTrianglesId);
    s->Topology = GetItemSettingBool(item, TopologyId);
    s->TriangleAnnotations = GetItemSettingBool(item, TriangleAnnotationsId);
    s->IndexedTriangleAnnotations = GetItemSettingBool(item, IndexedTriangleAnnotationsId);
}

bool IsSkinnedLayout(const mesh_export_settings* settings, int32_t boneCount)
{
    // AlwaysSkinned wins even for a mesh with no bones or with weighting off. Otherwise one bone
    // is not enough, since a single bone moves the mesh as a rigid whole.
    return settings->AlwaysSkinned || (boneCount >= 2 && settings->AllowWeighting);
}

int32_t TextureChannelCount(const mesh_export_settings* settings, int32_t hostChannels)
{
    return ChannelCount(settings->AllowCoordinates, settings->CoordinatesPerVertex,
                        settings->InsertDummyCoordinates, hostChannels);
}

int32_t ColorChannelCount(const mesh_export_settings* settings, int32_t hostChannels)
{
    return ChannelCount(settings->AllowColors, settings->ColorsPerVertex, settings->InsertDummyColors,
                        hostChannels);
}
