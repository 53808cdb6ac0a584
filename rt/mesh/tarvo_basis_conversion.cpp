/*
 * Derives a change of coordinate system from a file's recorded axes and units, and applies such a
 * change in place to the file's contents. BasisConversionFromArtTool produces the offset, the
 * linear map and its inverse; ApplyBasisToFile hands the same three to skeletons, meshes, model
 * placements and track groups, so that everything ends up in one space. Within a mesh, a
 * basis_change bundles them with direction maps computed once. Nothing marks a file as converted,
 * so a second call applies the change again on top of the first.
 */
#include "rt/mesh/tarvo_basis_conversion.h"

#include <cmath>
#include <cstring>

#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_model_records.h"
#include "rt/anim/tarvo_track_group.h"
#include "rt/anim/tarvo_track_group_basis.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_string.h"
#include "rt/math/tarvo_math.h"
#include "rt/math/tarvo_transform.h"
#include "rt/mesh/tarvo_mesh.h"
#include "rt/mesh/tarvo_tri_topology.h"
#include "rt/mesh/tarvo_vertex_data.h"
#include "rt/tv2/tarvo_file_root.h"

namespace {

const float kNoOffset[3] = {};
// A map whose determinant is this small beside the product of its row lengths (the largest
// any determinant of those rows can be) flattens space too far for its inverse to mean much.
constexpr float kSingularRatio = 1e-6f;
// The affine tolerance of the direction curves: they have no offset to compare.
constexpr float kDirectionAffineTolerance = 1.0f;

bool AllFinite(const float* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

bool IsUsableUnits(float unitsPerMeter) { return std::isfinite(unitsPerMeter) && unitsPerMeter > 0.0f; }

// Comparing with the product of row lengths makes the test independent of scale. A uniform scale
// of 0.01 has determinant 1e-6 and row product 1e-6, a ratio of 1, and passes; a zero row gives 0
// > 0 and fails.
bool IsInvertible(const float* m)
{
    const float rows = Vec3Length(m) * Vec3Length(m + 3) * Vec3Length(m + 6);
    const float determinant = DeterminantMatrix3x3(m);
    return std::isfinite(determinant) && std::fabs(determinant) > kSingularRatio * rows;
}

// The maps that carry unit direction vectors: with renormalising on, each row of L and of
// I^T at unit length, so that a similarity turns directions without scaling them.
struct direction_maps
{
    float Tangent[9];
    float Normal[9];
};

// Without the flag the maps are plain L and I^T. For a uniform scale of 0.01 those would shrink
// tangents by 100 and stretch normals by 100; normalising the rows turns both into the identity.
direction_maps DirectionMaps(const float* linear, const float* inverseLinear, uint32_t flags)
{
    direction_maps maps;
    TransposedMatrix3x3(inverseLinear, maps.Normal);
    std::memcpy(maps.Tangent, linear, sizeof maps.Tangent);
    if (flags & BasisRenormaliseDirections)
    {
        RowNormalisedMatrix3x3(linear, maps.Tangent);
        float normal[9];
        RowNormalisedMatrix3x3(maps.Normal, normal);
        std::memcpy(maps.Normal, normal, sizeof normal);
    }
    return maps;
}

bool IsUsableVertexData(const vertex_data* data)
{
    // Null vertices are accepted when the count is 0, so a vertex data without vertices still has
    // its morph curves changed.
    return data != nullptr && data->VertexType != nullptr &&
           (data->Vertices != nullptr || data->VertexCount == 0);
}

enum morph_curve_kind
{
    MorphCurvePositions,
    MorphCurveTangents,
    MorphCurveNormals,
    NoMorphCurves,
};

morph_curve_kind MorphCurveKind(const vertex_annotation_set& set)
{
    // The type check is what makes the later cast of the untyped annotations to curve2 valid, so a
    // matching name alone is not enough.
    if (set.Name == nullptr || !TypesMatchByName(set.VertexAnnotationType, Curve2Type))
        return NoMorphCurves;
    if (StringsMatch(set.Name, "VertexMorphCurvePosition"))
        return MorphCurvePositions;
    // Tangents and binormals lie in the surface and follow L. Normals and the tangent-binormal
    // cross product stand across it and follow I^T, which keeps them perpendicular under uneven
    // scaling.
    if (StringsMatch(set.Name, "VertexMorphCurveTangent") ||
        StringsMatch(set.Name, "VertexMorphCurveBinormal"))
        return MorphCurveTangents;
    if (StringsMatch(set.Name, "VertexMorphCurveNormal") ||
        StringsMatch(set.Name, "VertexMorphCurveTangentBinormalCross"))
        return MorphCurveNormals;
    return NoMorphCurves;
}

// Holds borrowed pointers to the caller's arrays, so it must not outlive the call that made it.
// Morph curves and vertex deltas use the ready-made Directions, while whole vertices are given the
// raw maps and the renormalise choice.
struct basis_change
{
    const float* Affine;
    const float* Linear;
    const float* InverseLinear;
    float AffineTolerance;
    float LinearTolerance;
    uint32_t Flags;
    direction_maps Directions;
};

void ApplyBasisToMorphCurves(const vertex_annotation_set& set, const basis_change& change)
{
    const morph_curve_kind kind = MorphCurveKind(set);
    if (kind == NoMorphCurves || set.VertexAnnotations == nullptr)
        return;
    // Only positions take the offset; a direction has no place in space, so moving the origin must
    // leave it alone.
    const float* offset = kind == MorphCurvePositions ? change.Affine : kNoOffset;
    const float* map = kind == MorphCurvePositions  ? change.Linear
                       : kind == MorphCurveTangents ? change.Directions.Tangent
                                                    : change.Directions.Normal;
    const float affineTolerance = kind == MorphCurvePositions ? change.AffineTolerance
                                                              : kDirectionAffineTolerance;
    auto* curves = static_cast<curve2*>(set.VertexAnnotations);
    for (uint32_t i = 0; i < set.VertexAnnotationCount; ++i)
        if (!IsIdentityCurve(&curves[i]))
            TransformPositionCurve(offset, map, affineTolerance, change.LinearTolerance, &curves[i]);
}

void ApplyBasisToPrimaryVertices(vertex_data* data, const basis_change& change)
{
    ApplyBasisToVertices(int32_t(data->VertexCount), data->VertexType, data->Vertices, change.Affine,
                         change.Linear, change.InverseLinear,
                         (change.Flags & BasisRenormaliseDirections) != 0, false);
    for (uint32_t i = 0; data->VertexAnnotationSets != nullptr && i < data->VertexAnnotationSetCount; ++i)
        ApplyBasisToMorphCurves(data->VertexAnnotationSets[i], change);
}

void ApplyBasisToMorphTarget(const morph_target& target, const basis_change& change)
{
    vertex_data* data = target.VertexData;
    if (!IsUsableVertexData(data))
        return;
    // Deltas are differences of vertices, so the offset cancels: (L p + t) - (L q + t) = L (p -
    // q). Adding it here would shift the morphed mesh a second time.
    if (target.DataIsDeltas != 0)
        ApplyBasisToVertexDeltas(int32_t(data->VertexCount), data->VertexType, data->Vertices, change.Linear,
                                 change.Directions.Tangent, change.Directions.Normal);
    else
        ApplyBasisToVertices(int32_t(data->VertexCount), data->VertexType, data->Vertices, change.Affine,
                             change.Linear, change.InverseLinear,
                             (change.Flags & BasisRenormaliseDirections) != 0, false);
}

basis_change MakeBasisChange(const float* affine, const float* linear, const float* inverseLinear,
                             float affineTolerance, float linearTolerance, uint32_t flags)
{
    // The values follow the declaration order of basis_change; reordering its fields without this
    // list would swap pointers or tolerances of the same type unnoticed.
    return basis_change{affine,
                        linear,
                        inverseLinear,
                        affineTolerance,
                        linearTolerance,
                        flags,
                        DirectionMaps(linear, inverseLinear, flags)};
}

} // namespace

bool BasisConversionFromArtTool(const file_root* root, float wantedUnitsPerMeter, const float* wantedOrigin,
                                const float* wantedRight, const float* wantedUp, const float* wantedBack,
                                float* affine, float* linear, float* inverseLinear)
{
    const art_tool_info* art = root != nullptr ? root->ArtToolInfo : nullptr;
    // Units are checked before the division below, so the scale never comes from a zero, negative
    // or non-finite count.
    if (art == nullptr || !IsUsableUnits(wantedUnitsPerMeter) || !IsUsableUnits(art->UnitsPerMeter))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryBasisConversion);
        return false;
    }
    const float* wanted[3] = {wantedRight, wantedUp, wantedBack};
    // The recorded rows measure a point along its old right, up and back axes, and the wanted
    // columns rebuild it along the new ones. With recorded up (0, 0, 1) and wanted up (0, 1, 0),
    // the point (0, 0, 5) measures 5 along up and becomes (0, 5, 0).
    const float wantedColumns[9] = {wanted[0][0], wanted[1][0], wanted[2][0], wanted[0][1], wanted[1][1],
                                    wanted[2][1], wanted[0][2], wanted[1][2], wanted[2][2]};
    float recordedRows[9];
    Vec3Copy(recordedRows, art->RightVector);
    Vec3Copy(recordedRows + 3, art->UpVector);
    Vec3Copy(recordedRows + 6, art->BackVector);
    float map[9], inverse[9];
    MultiplyMatrix3x3(map, wantedColumns, recordedRows);
    // From 100 units per meter to 1 the scale is 0.01, so a length of 250 becomes 2.5.
    const float scale = wantedUnitsPerMeter / art->UnitsPerMeter;
    for (float& element : map)
        element *= scale;
    // The inverse is checked as well, because a finite map with tiny elements can have an inverse
    // that overflows. The work happens in local arrays so that a failure leaves the caller's
    // outputs untouched.
    if (!AllFinite(map, 9) || !IsInvertible(map) || !InvertMatrix3x3(inverse, map) || !AllFinite(inverse, 9))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryBasisConversion);
        return false;
    }
    std::memcpy(linear, map, sizeof map);
    std::memcpy(inverseLinear, inverse, sizeof inverse);
    Vec3Sub(affine, wantedOrigin, art->Origin);
    return true;
}

void ApplyBasisToSkeleton(skeleton* skeleton, const float* affine, const float* linear,
                          const float* inverseLinear, float, float, uint32_t)
{
    for (uint32_t i = 0; skeleton->Bones != nullptr && i < skeleton->BoneCount; ++i)
    {
        // The bone's transform and its stored matrix have to change together, or they would
        // describe different spaces. The tolerances and flags have no use here and stay unnamed.
        bone& b = skeleton->Bones[i];
        ChangeBasisOfTransform(&b.Transform, affine, linear, inverseLinear);
        ChangeBasisMatrix4x4(affine, linear, inverseLinear, b.InverseWorldTransform);
    }
}

void ApplyBasisToMesh(mesh* mesh, const float* affine, const float* linear, const float* inverseLinear,
                      float affineTolerance, float linearTolerance, uint32_t flags)
{
    const basis_change change = MakeBasisChange(affine, linear, inverseLinear, affineTolerance,
                                                linearTolerance, flags);
    if (IsUsableVertexData(mesh->PrimaryVertexData))
        ApplyBasisToPrimaryVertices(mesh->PrimaryVertexData, change);
    // Each part is tested on its own, so a mesh without primary vertices still has its targets,
    // topology and boxes changed.
    for (uint32_t i = 0; mesh->MorphTargets != nullptr && i < mesh->MorphTargetCount; ++i)
        ApplyBasisToMorphTarget(mesh->MorphTargets[i], change);
    // A negative determinant means the map mirrors, for example x to -x, which makes the corners
    // of each triangle run the other way round. Rotations and positive scales leave the winding
    // alone.
    if ((flags & BasisReverseMirroredWinding) && mesh->PrimaryTopology != nullptr &&
        DeterminantMatrix3x3(linear) < 0.0f)
        ReverseTriangleWinding(mesh->PrimaryTopology);
    for (uint32_t i = 0; mesh->BoneBindings != nullptr && i < mesh->BoneBindingCount; ++i)
        TransformAxisAlignedBox(affine, linear, mesh->BoneBindings[i].OBBMin, mesh->BoneBindings[i].OBBMax);
}

void ApplyBasisToFile(file_root* root, const float* affine, const float* linear, const float* inverseLinear,
                      float affineTolerance, float linearTolerance, uint32_t flags)
{
    for (uint32_t i = 0; root->Skeletons != nullptr && i < root->SkeletonCount; ++i)
        if (root->Skeletons[i] != nullptr)
            ApplyBasisToSkeleton(root->Skeletons[i], affine, linear, inverseLinear, affineTolerance,
                                 linearTolerance, flags);
    for (uint32_t i = 0; root->Meshes != nullptr && i < root->MeshCount; ++i)
        if (root->Meshes[i] != nullptr)
            ApplyBasisToMesh(root->Meshes[i], affine, linear, inverseLinear, affineTolerance, linearTolerance,
                             flags);
    for (uint32_t i = 0; root->Models != nullptr && i < root->ModelCount; ++i)
        if (root->Models[i] != nullptr)
            ChangeBasisOfTransform(&root->Models[i]->InitialPlacement, affine, linear, inverseLinear);
    // Track groups are reached through the animations, and either level may hold null entries. The
    // inner loop tests the animation in its condition, so a null one simply runs no iterations.
    for (uint32_t i = 0; root->Animations != nullptr && i < root->AnimationCount; ++i)
    {
        const animation* a = root->Animations[i];
        for (uint32_t g = 0; a != nullptr && a->TrackGroups != nullptr && g < a->TrackGroupCount; ++g)
            if (a->TrackGroups[g] != nullptr)
                ApplyBasisToTrackGroup(a->TrackGroups[g], affine, linear, inverseLinear, affineTolerance,
                                       linearTolerance);
    }
}
