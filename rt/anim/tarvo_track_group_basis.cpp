/*
 * Carries a track group into another basis, in place, so a second call applies the basis again.
 * Curves are changed one by one, then the loop motion and the starting placement. Where the basis
 * only swaps, flips or evenly scales axes, a curve's components are remapped directly; otherwise
 * its controls are decoded, mapped and written back in the same encoding. The inverse passed along
 * must belong to the linear part, and the curves' data must already match their types.
 */
#include "rt/anim/tarvo_track_group_basis.h"

#include <cmath>

#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_periodic_loop.h"
#include "rt/anim/tarvo_track_group.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/math/tarvo_math.h"
#include "rt/math/tarvo_transform.h"

namespace {

const float kIdentityQuaternion[4] = {0.0f, 0.0f, 0.0f, 1.0f};
const float kZeros[9] = {};
// A probe rotation about one axis, and the share of it that names the axis it lands on.
constexpr float kProbeAxis = 0.8f;
constexpr float kProbeW = 0.6f;
// The probe is a unit quaternion, 0.64 + 0.36 = 1. This threshold lies just under 0.8, yet high
// enough that two components of one result cannot both pass: 2 x 0.5625 is more than 0.64.
constexpr float kProbeRecognised = 0.75f;

bool Refused(const curve2* curve, int32_t dimension, const char* wrongDimension)
{
    if (IsIdentityCurve(curve))
    {
        TARVO_LOG_ERROR(LogCategoryTrackGroups, "Curve is the identity value - can't transform it");
        return true;
    }
    if (GetCurveDimension(curve) != dimension)
    {
        TARVO_LOG_ERROR(LogCategoryTrackGroups, wrongDimension);
        return true;
    }
    return false;
}

// A curve's knots and controls decoded into working memory, mapped, and written back in its
// own encoding. A keyframe curve has no knots to carry.
class decoded_controls
{
public:
    // Ok stays false when the curve has no knots or an allocation fails, and callers then leave
    // the curve as it was. For a keyframe curve null knots count as success.
    decoded_controls(const curve2* curve, int32_t dimension, const float* identityValue)
        : m_count(CountCurveKnots(curve)), m_dimension(dimension)
    {
        if (m_count <= 0)
            return;
        bool keys = IsKeyframeCurve(curve);
        m_knots = keys ? nullptr : Allocate(m_count);
        m_controls = Allocate(int64_t{m_count} * dimension);
        m_ok = m_controls != nullptr && (keys || m_knots != nullptr);
        if (m_ok)
            ReadCurveKnots(curve, 0, m_count, m_knots, m_controls, identityValue);
    }
    ~decoded_controls()
    {
        TARVO_DEALLOCATE(m_knots);
        TARVO_DEALLOCATE(m_controls);
    }
    // The destructor frees both buffers, so a copy would free them twice.
    decoded_controls(const decoded_controls&) = delete;
    decoded_controls& operator=(const decoded_controls&) = delete;

    bool Ok() const { return m_ok; }
    int32_t Count() const { return m_count; }
    float* Control(int32_t i) { return m_controls + int64_t{i} * m_dimension; }
    void WriteBack(curve2* curve) { WriteCurveKnots(curve, m_count, m_dimension, m_knots, m_controls); }

private:
    static float* Allocate(int64_t floats)
    {
        return static_cast<float*>(TARVO_ALLOCATE(4, uint64_t(floats) * sizeof(float), MemoryUsageWorking));
    }

    int32_t m_count;
    int32_t m_dimension;
    float* m_knots = nullptr;
    float* m_controls = nullptr;
    bool m_ok = false;
};

float Dot4(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

// A change of basis gives a rotation's quaternion up to its sign; neighbours keep the sign
// relation they had, or interpolation between them would turn the other way round.
void ChangeBasisOfQuaternions(decoded_controls* controls, const float* linear, const float* inverse)
{
    float before[4];
    for (int32_t i = 0; i < controls->Count(); ++i)
    {
        float* q = controls->Control(i);
        float original[4] = {q[0], q[1], q[2], q[3]};
        ChangeBasisQuaternion(linear, inverse, q);
        // The neighbour at i - 1 is already settled, so the choice runs down the curve. If the
        // originals had a dot product of 0.9 and the mapped ones have -0.9, q is negated; if both
        // are negative, it stays.
        if (i > 0 && (Dot4(original, before) < 0.0f) != (Dot4(q, controls->Control(i - 1)) < 0.0f))
            for (int k = 0; k < 4; ++k)
                q[k] = -q[k];
        // The next control is judged by the old values, and this one's have been overwritten in
        // the curve's buffer.
        Vec4Copy(before, original);
    }
}

// Component c of the new curve is component permutation[c] of the old times scales[c]; a
// component no probe reached (a map degenerate within the tolerance) has no source.
struct component_map
{
    int32_t Permutation[9];
    float Scales[9];
};

// A source of -1 must not reach the remapping as an index, and its scale was never set; false
// sends the caller to the decoded path.
bool EveryComponentHasASource(const component_map& map, int32_t dimension)
{
    for (int32_t c = 0; c < dimension; ++c)
        if (map.Permutation[c] < 0)
            return false;
    return true;
}

// Turns one probe per axis and sees where it lands. If (0.8, 0, 0, 0.6) comes back as (0, -0.8, 0,
// 0.6), new y is old x times -1: Permutation[1] = 0, Scales[1] = -1.
bool OrientationComponentMap(const float* linear, const float* inverse, component_map* map)
{
    for (int32_t c = 0; c < 4; ++c)
        map->Permutation[c] = -1;
    for (int32_t i = 0; i < 3; ++i)
    {
        float probe[4] = {0.0f, 0.0f, 0.0f, kProbeW};
        probe[i] = kProbeAxis;
        ChangeBasisQuaternion(linear, inverse, probe);
        // A quaternion and its negative are the same rotation, so signs are read as if w were
        // positive: (0, -0.8, 0, -0.6) counts as +y.
        float sign = probe[3] < 0.0f ? -1.0f : 1.0f;
        for (int32_t k = 0; k < 3; ++k)
            if (std::fabs(probe[k]) > kProbeRecognised)
            {
                map->Permutation[k] = i;
                map->Scales[k] = probe[k] * sign < 0.0f ? -1.0f : 1.0f;
            }
    }
    map->Permutation[3] = 3;
    map->Scales[3] = 1.0f;
    return EveryComponentHasASource(*map, 4);
}

bool ScaleShearComponentMap(const float* linear, const float* inverse, float tolerance, component_map* map)
{
    for (int32_t c = 0; c < 9; ++c)
        map->Permutation[c] = -1;
    // Maps nine matrices, each with a single 1. Only the sign is kept, since a uniform scale
    // cancels between linear and inverse. If a mirror in x turns the 1 at row 0, column 1 into -1,
    // Scales[1] is -1.
    for (int32_t i = 0; i < 9; ++i)
    {
        float probe[9] = {};
        probe[i] = 1.0f;
        ChangeBasisMatrix3x3(linear, inverse, probe);
        for (int32_t k = 0; k < 9; ++k)
            if (std::fabs(probe[k]) > tolerance)
            {
                map->Permutation[k] = i;
                map->Scales[k] = probe[k] < 0.0f ? -1.0f : 1.0f;
            }
    }
    return EveryComponentHasASource(*map, 9);
}

void TransformLoop(periodic_loop* loop, const float* linear)
{
    Mat3MulVec3(loop->BasisX, linear);
    Mat3MulVec3(loop->BasisY, linear);
    Mat3MulVec3(loop->Axis, linear);
    // The length a vector gained moves into the number it goes with, and the vector is unit length
    // again: at a uniform scale of 2, Radius 3 becomes 6 and dZ doubles. BasisY's length is
    // dropped, as Radius has it from BasisX.
    loop->dZ *= Vec3NormalizeSafe(loop->Axis);
    loop->Radius *= Vec3NormalizeSafe(loop->BasisX);
    Vec3NormalizeSafe(loop->BasisY);
    // A mirror turns every rotation the other way: the same turn about the opposite axis keeps
    // the rate, and BasisY = Axis x BasisX holds again.
    if (DeterminantMatrix3x3(linear) < 0.0f)
    {
        Vec3Negate(loop->Axis);
        // The advance is dZ along Axis, so both change sign or the loop would travel backwards.
        loop->dZ = -loop->dZ;
    }
}

void TransformTrackCurves(transform_track* track, const float* linear, const float* inverse, float tolerance)
{
    // Identity curves are skipped because the functions called here refuse them with an error, and
    // they need no change: a linear map keeps zero at zero, and a change of basis keeps the
    // identity. The offset is zero because only the placement takes the affine part.
    if (!IsIdentityCurve(&track->PositionCurve))
        TransformPositionCurve(kZeros, linear, tolerance, &track->PositionCurve);
    if (!IsIdentityCurve(&track->OrientationCurve))
        TransformOrientationCurve(linear, inverse, tolerance, &track->OrientationCurve);
    if (!IsIdentityCurve(&track->ScaleShearCurve))
        TransformScaleShearCurve(linear, inverse, tolerance, &track->ScaleShearCurve);
}

} // namespace

// Compares squares, so the sign does not matter, but hands back the signed value: (0, -1, 0.2)
// gives axis 1 and -1. A tie keeps the lower axis.
void DominantAxisPerRow(const float* linear, int32_t* axis, float* value)
{
    for (int32_t r = 0; r < 3; ++r)
    {
        const float* row = linear + 3 * r;
        int32_t best = 0;
        if (row[1] * row[1] > row[best] * row[best])
            best = 1;
        if (row[2] * row[2] > row[best] * row[best])
            best = 2;
        axis[r] = best;
        value[r] = row[best];
    }
}

bool IsSignedAxisPermutation(const float* linear, const float* inverse, float tolerance)
{
    float squaredTolerance = tolerance * tolerance;
    if (inverse != nullptr)
    {
        float product[9];
        MultiplyMatrix3x3(product, linear, inverse);
        for (int32_t i = 0; i < 9; ++i)
        {
            float difference = product[i] - (i % 4 == 0 ? 1.0f : 0.0f);
            if (difference * difference > squaredTolerance)
                return false;
        }
    }
    int32_t axis[3];
    float value[3];
    DominantAxisPerRow(linear, axis, value);
    if (axis[0] == axis[1] || axis[1] == axis[2] || axis[2] == axis[0])
        return false;
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c)
            if (c != axis[r] && linear[3 * r + c] * linear[3 * r + c] > squaredTolerance)
                return false;
    // The three sizes must agree but need not be 1: rows (2, 0, 0), (0, 0, -2), (0, 2, 0) pass,
    // while sizes 2, 2 and 1 fail at a small tolerance.
    float m0 = std::fabs(value[0]), m1 = std::fabs(value[1]), m2 = std::fabs(value[2]);
    return std::fabs(m0 - m1) <= tolerance && std::fabs(m1 - m2) <= tolerance &&
           std::fabs(m2 - m0) <= tolerance;
}

void TransformPositionCurve(const float* affine, const float* linear, float tolerance, curve2* curve)
{
    if (Refused(curve, 3, "Curve does not have dimension=3"))
        return;
    if (IsSignedAxisPermutation(linear, nullptr, tolerance))
    {
        int32_t axis[3];
        float value[3];
        DominantAxisPerRow(linear, axis, value);
        // Each value carries both sign and scale: a row 1 of (0, 0, -2) makes new y = -2 x old z +
        // affine[1].
        RemapCurveComponents(curve, 3, value, affine, axis);
        return;
    }
    decoded_controls controls(curve, 3, kZeros);
    if (!controls.Ok())
        return;
    // Mapping the controls maps the whole curve, since a spline point is a weighted mean of its
    // controls.
    for (int32_t i = 0; i < controls.Count(); ++i)
    {
        float* p = controls.Control(i);
        Mat3MulVec3(p, linear);
        Vec3AddScaled(p, 1.0f, affine);
    }
    controls.WriteBack(curve);
}

void TransformPositionCurve(const float* affine, const float* linear, float, float linearTolerance,
                            curve2* curve)
{
    TransformPositionCurve(affine, linear, linearTolerance, curve);
}

void TransformOrientationCurve(const float* linear, const float* inverse, float tolerance, curve2* curve)
{
    if (Refused(curve, 4, "Curve does not have dimension=4"))
        return;
    component_map map;
    // The map is filled only once the first test holds; if either fails, the decoded path below
    // does the work.
    if (IsSignedAxisPermutation(linear, inverse, tolerance) && OrientationComponentMap(linear, inverse, &map))
    {
        RemapCurveComponents(curve, 4, map.Scales, kZeros, map.Permutation);
        return;
    }
    decoded_controls controls(curve, 4, kIdentityQuaternion);
    if (!controls.Ok())
        return;
    ChangeBasisOfQuaternions(&controls, linear, inverse);
    controls.WriteBack(curve);
}

void TransformScaleShearCurve(const float* linear, const float* inverse, float tolerance, curve2* curve)
{
    if (Refused(curve, 9, "Curve does not have dimension=9"))
        return;
    component_map map;
    if (IsSignedAxisPermutation(linear, inverse, tolerance) &&
        ScaleShearComponentMap(linear, inverse, tolerance, &map))
    {
        RemapCurveComponents(curve, 9, map.Scales, kZeros, map.Permutation);
        return;
    }
    decoded_controls controls(curve, 9, kZeros);
    if (!controls.Ok())
        return;
    for (int32_t i = 0; i < controls.Count(); ++i)
        ChangeBasisMatrix3x3(linear, inverse, controls.Control(i));
    controls.WriteBack(curve);
}

void ApplyBasisToTrackGroup(track_group* group, const float* affine, const float* linear,
                            const float* inverse, float, float linearTolerance)
{
    for (uint32_t i = 0; i < group->TransformTrackCount; ++i)
        TransformTrackCurves(&group->TransformTracks[i], linear, inverse, linearTolerance);
    // A displacement, so it takes the linear part without the offset.
    Mat3MulVec3(group->LoopTranslation, linear);
    if (group->PeriodicLoop != nullptr)
        TransformLoop(group->PeriodicLoop, linear);
    ChangeBasisOfTransform(&group->InitialPlacement, affine, linear, inverse);
}
