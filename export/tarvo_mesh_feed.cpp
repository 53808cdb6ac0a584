/*
 * Copies an open host mesh into a mesh builder and describes the vertex type its corners are
 * stored in. The layout has to exist before triangles are fed, because its channel counts decide
 * how many colours and texture coordinates each corner sends. Vertices go in with position and
 * weights, and corners then refer to them by host index. Each face becomes one builder triangle,
 * or two when a two-sided face is doubled, and each triangle the builder accepts gets its
 * annotations straight away, so that both lists stay in the same order.
 */
#include "export/tarvo_mesh_feed.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "export/tarvo_mesh_layout.h"
#include "export/tarvo_mesh_settings.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_triangle_annotation_sets.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/mesh/tarvo_mesh_builder.h"
#include "rt/mesh/tarvo_vertex_data.h"

namespace {

// A cross product no longer than this becomes zero instead of being divided up to unit length.
constexpr float CrossLengthFloor = 1e-5f;
// The largest triangle annotation value a host type gives.
constexpr uint32_t AnnotationValueBytes = 16;

bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The text must already be known to start with the prefix, since the pointer steps over it
// unchecked. "DiffuseColor2" gives 2, and a name with no digits after the prefix gives 0.
int32_t TrailingNumber(const char* text, const char* prefix) { return std::atoi(text + std::strlen(prefix)); }

// The tool's name for each member, by what the member is.
const char* ComponentName(const mesh_handle* handle, StringTable* strings, const char* member)
{
    if (std::strcmp(member, "Position") == 0)
        return ToolGetPositionName(strings);
    if (std::strcmp(member, "BoneWeights") == 0)
        return ToolGetBoneWeightsName(strings);
    if (std::strcmp(member, "BoneIndices") == 0)
        return ToolGetBoneIndicesName(strings);
    if (std::strcmp(member, "Normal") == 0)
        return ToolGetNormalName(strings);
    if (std::strcmp(member, "Tangent") == 0)
        return ToolGetTangentName(strings);
    if (std::strcmp(member, "Binormal") == 0)
        return ToolGetBinormalName(strings);
    if (std::strcmp(member, "TangentBinormalCross") == 0)
        return ToolGetTangentBinormalCrossName(strings);
    // Channel names carry a number, so they are matched by prefix where the names above are
    // matched whole.
    if (StartsWith(member, "DiffuseColor"))
        return ToolGetColorChannelName(strings, TrailingNumber(member, "DiffuseColor"));
    // Whatever matched nothing above is taken for a texture coordinate. A new kind of member needs
    // its own test before this point.
    return ToolGetUVChannelName(handle, strings, TrailingNumber(member, "TextureCoordinates"));
}

// The unit cross product of a and b. The output must not overlap the inputs, as out[0] is written
// while a[0] and b[0] are still to be read. Inputs (0.001, 0, 0) and (0, 0.001, 0) give a length
// of 1e-6, under the floor, so the result is zero.
void Cross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
    const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    for (int i = 0; i < 3; ++i)
        out[i] = length > CrossLengthFloor ? out[i] / length : 0.0f;
}

void SetToolFrame(const triangle_feed* feed, const face_iterator* faces, int32_t source, int32_t corner,
                  mesh_builder* builder)
{
    const mesh_export_settings* s = feed->Settings;
    // Crosses alone do not get past this test: the tool's frame is read only when tangents or
    // binormals are wanted too.
    if (!s->ToolTangents || !(s->Tangents || s->Binormals))
        return;
    float tangent[3], binormal[3];
    ToolGetCornerTangent(faces, source, tangent);
    ToolGetCornerBinormal(faces, source, binormal);
    if (s->Tangents)
        MeshBuilderSetCornerTangent(builder, corner, tangent[0], tangent[1], tangent[2]);
    if (s->Binormals)
        MeshBuilderSetCornerBinormal(builder, corner, binormal[0], binormal[1], binormal[2]);
    // Both vectors were read above whichever of them is stored, so the cross is available even
    // when only one is kept.
    if (s->Crosses)
    {
        float cross[3];
        Cross(tangent, binormal, cross);
        MeshBuilderSetCornerTangentBinormalCross(builder, corner, cross[0], cross[1], cross[2]);
    }
}

// Colours first, then texture coordinates, as the layout orders its channels.
void SetChannels(const triangle_feed* feed, const face_iterator* faces, int32_t source, int32_t corner,
                 mesh_builder* builder)
{
    const mesh_export_settings* s = feed->Settings;
    float values[4];
    for (int32_t c = 0; c < feed->Layout->ColorChannels; ++c)
    {
        ToolGetCornerColor(faces, source, c, values);
        MeshBuilderSetCornerChannel(builder, corner, c, values, 4);
    }
    for (int32_t t = 0; t < feed->Layout->TextureChannels; ++t)
    {
        ToolGetCornerUV(faces, source, t, values);
        // The values are read anew for each corner, so the mirroring is applied once: 0.25 becomes
        // 0.75.
        if (s->FlipU)
            values[0] = 1 - values[0];
        if (s->FlipV)
            values[1] = 1 - values[1];
        // The builder numbers both kinds in one run. With 2 colour channels, texture channel 1 is
        // builder channel 3.
        MeshBuilderSetCornerChannel(builder, corner, feed->Layout->ColorChannels + t, values, 4);
    }
}

void SetCorner(const triangle_feed* feed, const face_iterator* faces, int32_t corner, bool reversed,
               mesh_builder* builder)
{
    // A reversed triangle takes source corners 2, 1, 0, which turns its winding round. Everything
    // below reads from the source corner and writes to the builder's own.
    const int32_t source = reversed ? 2 - corner : corner;
    MeshBuilderSetCornerVertex(builder, corner, ToolGetCornerVertex(faces, source));
    // The key names the host's corner, not the builder's. Morph targets later look up the same
    // face and corner in another snapshot of the mesh, so it must stay right for reversed copies.
    MeshBuilderSetCornerKey(builder, corner, ToolGetWindingCorner(faces, source));
    float normal[3];
    ToolGetCornerNormal(faces, source, normal);
    // The copy faces the other way, so its normal is negated; the tangent frame and channels are
    // passed on as the tool gives them.
    const float sign = reversed ? -1.0f : 1.0f;
    MeshBuilderSetCornerNormal(builder, corner, sign * normal[0], sign * normal[1], sign * normal[2]);
    SetToolFrame(feed, faces, source, corner, builder);
    SetChannels(feed, faces, source, corner, builder);
}

void AppendAnnotations(const triangle_feed* feed, const face_iterator* faces)
{
    for (int32_t s = 0; s < feed->AnnotationSetCount; ++s)
    {
        // Cleared afresh for each set, so bytes of one set's value cannot show up in the next.
        alignas(8) uint8_t value[AnnotationValueBytes] = {};
        const bool has = ToolGetTriangleAnnotation(faces, s, value);
        // A triangle without a value is still appended, as null, which keeps one entry per
        // triangle in every set.
        AppendTriangleAnnotation(feed->AnnotationSets, s, has ? value : nullptr, feed->Dictionary);
    }
}

void Emit(const triangle_feed* feed, const face_iterator* faces, int32_t face, bool reversed,
          mesh_builder* builder)
{
    // Both copies of a doubled face carry the same face number, so either leads back to the host
    // face.
    MeshBuilderSetTriangleKey(builder, face);
    for (int32_t corner = 0; corner < 3; ++corner)
        SetCorner(feed, faces, corner, reversed, builder);
    MeshBuilderSetTriangleMaterial(builder, ToolGetFaceMaterialIndex(faces));
    // A triangle the builder refuses has no place in its order, so no annotation either.
    if (MeshBuilderAddTriangle(builder))
        AppendAnnotations(feed, faces);
}

} // namespace

// A null Type is the one sign of failure. The morph flag removes only the bone members: channel
// counts come from the same settings and host counts, so base and morph layouts number their
// channels alike.
vertex_layout BuildVertexLayout(const mesh_handle* handle, MemoryArena* arena, StringTable* strings,
                                int32_t boneCount, bool morph, const mesh_export_settings* settings)
{
    vertex_layout layout = {};
    layout.ColorChannels = ColorChannelCount(settings, ToolCountColorChannels(handle));
    layout.TextureChannels = TextureChannelCount(settings, ToolCountUVChannels(handle));
    const bool skinned = !morph && IsSkinnedLayout(settings, boneCount);
    layout.Type = LayOutVertexMembers(settings, skinned, boneCount, layout.ColorChannels,
                                      layout.TextureChannels, arena);
    if (!layout.Type)
        return layout;
    layout.NameCount = CountTypeMembers(layout.Type);
    layout.Names = static_cast<const char**>(
        MemoryArenaAlloc(arena, int64_t(layout.NameCount) * int64_t(sizeof(char*))));
    // Without names the type is withdrawn as well, so callers need to test just one field.
    if (!layout.Names)
    {
        layout.Type = nullptr;
        return layout;
    }
    for (int32_t i = 0; i < layout.NameCount; ++i)
        layout.Names[i] = ComponentName(handle, strings, layout.Type[i].Name);
    return layout;
}

void FeedMeshVertices(max_tool_interface* tool, const mesh_handle* handle, skin_handle* skin,
                      int32_t vertexCount, mesh_builder* builder)
{
    for (int32_t v = 0; v < vertexCount; ++v)
    {
        float position[3];
        ToolGetVertexPosition(handle, v, position);
        MeshBuilderSetVertexPosition(builder, position[0], position[1], position[2]);
        const int32_t influences = skin ? ToolCountSkinInfluences(skin, v) : 0;
        for (int32_t k = 0; k < influences; ++k)
        {
            int32_t bone = 0;
            float weight = 0;
            // An influence the tool does not deliver is skipped, so a vertex can end up with fewer
            // weights than were counted.
            if (ToolGetSkinInfluence(tool, skin, v, k, &bone, &weight))
                MeshBuilderAddVertexWeight(builder, bone, weight);
        }
        // Closes the vertex whose position and weights were set above. Vertices are appended in
        // host order with none left out, because corners refer to them by host index.
        MeshBuilderAppendVertex(builder);
    }
}

void FeedMeshTriangles(const triangle_feed* feed, mesh_builder* builder)
{
    if (ToolCountMeshFaces(feed->Handle) == 0)
        return;
    face_iterator* faces = ToolOpenFaceIterator(feed->Handle);
    if (!faces)
        return;
    // The channel must be chosen before the first corner's tangent is read.
    if (feed->Settings->ToolTangents)
        ToolSelectTangentChannel(faces, feed->Settings->ToolTangentChannel);
    // The counter moves with the iterator for every face, including those the builder refuses, so
    // it remains the host's face number.
    for (int32_t face = 0; ToolFaceIteratorValid(faces); ToolNextFace(faces), ++face)
    {
        Emit(feed, faces, face, false, builder);
        if (feed->Settings->DoubleTwoSided && ToolIsFaceTwoSided(faces, feed->Tool, feed->Material))
            Emit(feed, faces, face, true, builder);
    }
    ToolCloseFaceIterator(faces);
}
