/*
 * Turns a mesh's stored settings into a morph request, decides how many frame snapshots it gets,
 * lists vertex data on the file root and rewrites a finished target as differences from the welded
 * mesh. The settings are read first, because the snapshot count relies on the frame count having
 * been held to its range there. The root's list must have been allocated before anything is
 * appended. Conversion to deltas works in place and needs a filled target whose vertices stand in
 * the builder's order.
 */
#include "export/tarvo_morph_targets.h"

#include <algorithm>
#include <cmath>

#include "export/tarvo_scene_parser.h"
#include "export/tarvo_settings_item.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_log.h"
#include "rt/mesh/tarvo_mesh.h"
#include "rt/mesh/tarvo_mesh_builder.h"
#include "rt/tv2/tarvo_typed_conversion.h"

namespace {

enum : uint32_t
{
    SetFrameCountSettingId = 165,
    FrameCountSettingId = 166,
    VertexMorphCurvesSettingId = 188,
    RelativeToBonesSettingId = 210,
    MorphTargetsSettingId = 237,
    DeltasSettingId = 242,
};

constexpr float kFewestFrames = 1.0f, kMostFrames = 10000.0f;
constexpr int32_t kFewestTargets = 2;

// Not a number reads as the lower limit.
float ClampedFrameCount(float value)
{
    // A comparison with not a number is false, so it takes the second branch; the later conversion
    // to an integer therefore gets a finite value.
    return value >= kFewestFrames ? std::min(value, kMostFrames) : kFewestFrames;
}

} // namespace

void ReadMorphExportSettings(const settings_item* item, morph_export_settings* settings)
{
    settings->Source = GetItemComboboxSelection(item, MorphTargetsSettingId);
    settings->Deltas = GetItemSettingBool(item, DeltasSettingId);
    settings->RelativeToBones = GetItemSettingBool(item, RelativeToBonesSettingId);
    settings->VertexMorphCurves = GetItemSettingBool(item, VertexMorphCurvesSettingId);
    settings->SetFrameCount = GetItemSettingBool(item, SetFrameCountSettingId);
    // Held to its range even when SetFrameCount is off; the other fields keep what the item
    // returns.
    settings->FrameCount = ClampedFrameCount(GetItemSettingFloat(item, FrameCountSettingId));
}

int32_t FrameMorphTargetCount(const morph_export_settings* settings, int32_t sceneFrames, int32_t limit)
{
    // Adding a half before truncating rounds to nearest: 24.4 gives 24 and 24.5 gives 25. The
    // scene's own frame count is already whole.
    const int32_t count = settings->SetFrameCount ? int32_t(settings->FrameCount + 0.5f) : sceneFrames;
    if (count > limit)
    {
        TARVO_LOG_WARNING(LogCategoryExporter,
                          "Morph target count of %i exceeds limit of %i - count has been clamped.", count,
                          limit);
        return limit;
    }
    // A scene count of zero or less also ends here and gives two.
    if (count < kFewestTargets)
    {
        TARVO_LOG_WARNING(LogCategoryExporter, "Morph target count of %i is clamped to 2.", count);
        return kFewestTargets;
    }
    return count;
}

bool AppendFileVertexData(parse_context* context, vertex_data* data)
{
    // The same product that AllocateFileRootArrays reserves, so the two must change together: a
    // limit of 3 with 5 meshes gives 20 entries.
    const uint64_t room = uint64_t(context->MorphTargetLimit + 1) * context->Graph->MeshCount;
    // The list is null when there are no meshes, since a list of no entries is not allocated.
    if (context->Root.VertexDatas == nullptr || context->Root.VertexDataCount >= room)
        return false;
    context->Root.VertexDatas[context->Root.VertexDataCount++] = data;
    return true;
}

void ConvertMorphTargetToDeltas(const mesh_builder* builder, vertex_data* target)
{
    const TypeDefinition* baseType = MeshBuilderVertexType(builder);
    if (baseType == nullptr || target->VertexCount == 0 || target->Vertices == nullptr)
        return;
    auto* targetVertices = static_cast<uint8_t*>(target->Vertices);
    auto* baseVertices = static_cast<const uint8_t*>(MeshBuilderVertexAt(builder, 0));
    // A negative builder count becomes zero before the cast, which would otherwise make it huge.
    const uint32_t count = std::min(target->VertexCount,
                                    uint32_t(std::max(MeshBuilderVertexCount(builder), 0)));
    // The builder keeps its vertices in blocks: each is reached on its own.
    const uint32_t targetStride = TypeObjectSize(target->VertexType);
    for (const MemberDefinition* member = baseType; member->MemberKind != EndMember; ++member)
    {
        MemberLookup from, to;
        // The lookup by name supplies the data address. If the name leads to a different member,
        // this one is skipped, so that the same floats are not subtracted twice.
        if (member->MemberKind != Real32Member ||
            !FindMemberByName(baseType, const_cast<uint8_t*>(baseVertices), member->Name, &from) ||
            from.Member != member ||
            !FindMemberByName(target->VertexType, targetVertices, member->Name, &to) ||
            to.Member->MemberKind != Real32Member)
            continue;
        // Offsets are measured on vertex 0 and hold for every vertex of the same type.
        const size_t baseOffset = static_cast<uint8_t*>(from.Data) - baseVertices;
        const size_t targetOffset = static_cast<uint8_t*>(to.Data) - targetVertices;
        // Where the lengths differ, only the shared components change: 3 against 2 leaves the
        // third alone.
        const uint32_t components = std::min(MemberArrayLength(member), MemberArrayLength(to.Member));
        for (uint32_t v = 0; v < count; ++v)
        {
            float* values = reinterpret_cast<float*>(targetVertices + size_t(v) * targetStride +
                                                     targetOffset);
            const auto* base = reinterpret_cast<const float*>(
                static_cast<const uint8_t*>(MeshBuilderVertexAt(builder, int32_t(v))) + baseOffset);
            // A base value of 2.0 and a target value of 2.5 leave 0.5.
            for (uint32_t k = 0; k < components; ++k)
                values[k] -= base[k];
        }
    }
}
