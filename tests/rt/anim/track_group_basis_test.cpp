// Curves and track groups in another basis: every encoding of positions, orientations and
// scale-shears under the 48 signed axis permutations (scales 1 and 2), which rewrite controls
// in place, and under a rotation, which re-encodes; each compared with Eigen's double
// L p, L R L^-1 and L M L^-1 within the encoding's quantisation step.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "log_capture.h"
#include "math_reference.h"
#include "rt/anim/tarvo_curve_diagonal.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/anim/tarvo_curve_line.h"
#include "rt/anim/tarvo_curve_quantised.h"
#include "rt/anim/tarvo_curve_quaternion.h"
#include "rt/anim/tarvo_periodic_loop.h"
#include "rt/anim/tarvo_track_group_basis.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/math/tarvo_math.h"
#include "track_group_test_data.h"

namespace {

// The value is the number of floats in a control. It serves as the curve's dimension and as the
// stride through decoded controls: a position x y z, a quaternion x y z w, or a row-major 3x3
// matrix.
enum part : int32_t
{
    Positions = 3,
    Orientations = 4,
    ScaleShears = 9,
};

struct encoding_case
{
    int32_t Format;
    part Part;
    int32_t Degree;
    float Levels; // quantisation levels of a control, 0 for floats
};

// Every encoding that can hold the part, with the degree it is built with.
const encoding_case kEncodings[] = {
    {CurveFormatDaKeyframes32f, Positions, 0, 0},     {CurveFormatDaK32fC32f, Positions, 3, 0},
    {CurveFormatDaConstant32f, Positions, 0, 0},      {CurveFormatD3Constant32f, Positions, 0, 0},
    {CurveFormatDaK16uC16u, Positions, 3, 65535},     {CurveFormatDaK8uC8u, Positions, 1, 255},
    {CurveFormatD3K16uC16u, Positions, 2, 65535},     {CurveFormatD3K8uC8u, Positions, 3, 255},
    {CurveFormatD3I1K32fC32f, Positions, 3, 0},       {CurveFormatD3I1K16uC16u, Positions, 2, 65535},
    {CurveFormatD3I1K8uC8u, Positions, 1, 255},       {CurveFormatDaKeyframes32f, Orientations, 0, 0},
    {CurveFormatDaK32fC32f, Orientations, 3, 0},      {CurveFormatDaConstant32f, Orientations, 0, 0},
    {CurveFormatD4Constant32f, Orientations, 0, 0},   {CurveFormatDaK16uC16u, Orientations, 2, 65535},
    {CurveFormatDaK8uC8u, Orientations, 3, 255},      {CurveFormatD4nK16uC15u, Orientations, 3, 32767},
    {CurveFormatD4nK8uC7u, Orientations, 2, 127},     {CurveFormatDaKeyframes32f, ScaleShears, 0, 0},
    {CurveFormatDaK32fC32f, ScaleShears, 3, 0},       {CurveFormatDaConstant32f, ScaleShears, 0, 0},
    {CurveFormatDaK16uC16u, ScaleShears, 1, 65535},   {CurveFormatDaK8uC8u, ScaleShears, 3, 255},
    {CurveFormatD9I1K16uC16u, ScaleShears, 2, 65535}, {CurveFormatD9I3K16uC16u, ScaleShears, 3, 65535},
    {CurveFormatD9I1K8uC8u, ScaleShears, 1, 255},     {CurveFormatD9I3K8uC8u, ScaleShears, 3, 255},
};

bool IsConstant(int32_t format)
{
    return format == CurveFormatDaConstant32f || format == CurveFormatD3Constant32f ||
           format == CurveFormatD4Constant32f;
}

// Values the encoding can hold; scale-shears are diagonal where the encoding is, with equal
// x and y scales so that a turn about z keeps them diagonal.
std::vector<float> ValuesFor(const encoding_case& c, int32_t count)
{
    switch (c.Part)
    {
    case Positions:
        // The comparison leans on the order of the format numbers: the D3I1 formats have to come
        // after every other format listed for positions. Their points must lie on one line, so
        // they get samples of their own.
        return c.Format >= CurveFormatD3I1K32fC32f ? SampleLinePoints(count) : SampleControls(count, 3);
    case Orientations:
        return TurningQuaternions(count, 0.9f);
    default:
        break;
    }
    bool uniform = c.Format == CurveFormatD9I1K16uC16u || c.Format == CurveFormatD9I1K8uC8u;
    bool diagonal = uniform || c.Format == CurveFormatD9I3K16uC16u || c.Format == CurveFormatD9I3K8uC8u;
    std::vector<float> values = diagonal ? SampleScales(count, uniform) : SampleControls(count, 9);
    // Copies the x scale into the y scale. A turn by angle a about z puts (x - y) cos a sin a off
    // the diagonal, which vanishes when the two are equal. At 30 degrees, scales 2 and 1 would
    // leave 0.433 there, which a diagonal format cannot hold.
    for (int32_t i = 0; diagonal && i < count; ++i)
        values[size_t(9 * i + 4)] = values[size_t(9 * i)];
    return values;
}

// Keyframes and the D4 constant are built without knots; the other formats, the remaining
// constants included, get one knot for each control. The caller frees the curve.
curve2* BuildCase(const encoding_case& c)
{
    int32_t count = IsConstant(c.Format) ? 1 : 9;
    std::vector<float> knots = c.Format == CurveFormatDaKeyframes32f || c.Format == CurveFormatD4Constant32f
                                   ? std::vector<float>{}
                                   : SampleKnots(count);
    return BuildCurve(CurveEncodingTable[c.Format]->Type, c.Degree, c.Part, knots, ValuesFor(c, count));
}

// Both matrices are row-major and act on column vectors. The inverse is kept beside the map
// because orientations and scale-shears are multiplied from both sides.
struct linear_map
{
    float Linear[9];
    float Inverse[9];
    std::string Name;
};

Matrix3d ToEigen(const float* m) { return ToMatrix3d(m); }

// The 48 signed axis permutations at a common scale.
std::vector<linear_map> SignedPermutations(float scale)
{
    std::vector<linear_map> maps;
    // axes[r] is the column of the one nonzero entry in row r. It starts sorted because
    // next_permutation ends when it wraps back to sorted order; 6 orders with 8 sign patterns each
    // give the 48.
    std::array<int, 3> axes = {0, 1, 2};
    do
    {
        for (int signs = 0; signs < 8; ++signs)
        {
            linear_map map = {{}, {}, ""};
            for (int r = 0; r < 3; ++r)
            {
                // Bit r of signs negates row r, so signs = 5 negates rows 0 and 2.
                float sign = (signs >> r) & 1 ? -1.0f : 1.0f;
                map.Linear[3 * r + axes[size_t(r)]] = sign * scale;
                // The inverse is the transpose with the scale inverted. Where row 0 reads y at
                // scale 2, Linear[1] is 2 and Inverse[3] is 0.5; the sign is the same in both, so
                // it cancels in the product.
                map.Inverse[3 * axes[size_t(r)] + r] = sign / scale;
                map.Name += (sign < 0 ? "-" : "+") + std::string(1, char('x' + axes[size_t(r)]));
            }
            map.Name += " x" + std::to_string(int(scale));
            maps.push_back(map);
        }
    } while (std::next_permutation(axes.begin(), axes.end()));
    return maps;
}

linear_map TurnAboutZ(float degrees)
{
    float a = DegreesToRadians(degrees), c = std::cos(a), s = std::sin(a);
    return {{c, -s, 0.0f, s, c, 0.0f, 0.0f, 0.0f, 1.0f}, {c, s, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 1.0f}, "turn"};
}

const float kNoOffset[3] = {};

// A position is multiplied from the left only and needs no inverse. The offset is zero here, so
// that the reference can be the plain L p.
void TransformCase(const encoding_case& c, const linear_map& map, curve2* curve)
{
    if (c.Part == Positions)
        TransformPositionCurve(kNoOffset, map.Linear, 0.001f, curve);
    else if (c.Part == Orientations)
        TransformOrientationCurve(map.Linear, map.Inverse, 0.001f, curve);
    else
        TransformScaleShearCurve(map.Linear, map.Inverse, 0.001f, curve);
}

// The part's control in the new basis, in double precision.
std::vector<double> Reference(part p, const Matrix3d& linear, const float* control)
{
    std::vector<double> out;
    if (p == Positions)
    {
        Eigen::Vector3d v = linear * Eigen::Vector3d(control[0], control[1], control[2]);
        out.assign(v.data(), v.data() + 3);
    }
    else if (p == Orientations)
    {
        Eigen::Quaterniond q = ToQuaterniond(control);
        // A rotation matrix needs a unit quaternion, so the length is taken out here and
        // multiplied back below: a change of basis has to keep it.
        double length = q.norm();
        // L R L^-1 has the determinant of R, which is 1, so it stays a proper rotation even where
        // L mirrors, and a uniform scale cancels. The quaternion read back from it may have either
        // sign.
        Eigen::Quaterniond mapped(Matrix3d(linear * q.normalized().toRotationMatrix() * linear.inverse()));
        out = {mapped.x() * length, mapped.y() * length, mapped.z() * length, mapped.w() * length};
    }
    else
    {
        Matrix3d m = linear * ToMatrix3d(control) * linear.inverse();
        out.assign(m.data(), m.data() + 9); // row-major storage
    }
    return out;
}

double MaxAbs(const std::vector<float>& values)
{
    double largest = 0.0;
    for (float v : values)
        largest = std::max(largest, std::fabs(double(v)));
    return largest;
}

void ExpectTransformed(const encoding_case& c, const linear_map& map)
{
    SCOPED_TRACE(std::string(CurveEncodingTable[c.Format]->Name) + " dimension " + std::to_string(c.Part) +
                 " " + map.Name);
    curve2* curve = BuildCase(c);
    ASSERT_NE(curve, nullptr);
    const float identity[16] = {0.0f, 0.0f, 0.0f, 1.0f};
    // The expected values come from the curve as decoded, not from the input samples, so the loss
    // of the first encoding is not charged to the transform.
    decoded_curve before = DecodeCurve(curve, identity);
    const void* data = curve->CurveData.Object;
    TransformCase(c, map, curve);
    // The data object must keep its address on both paths, rewritten in place or re-encoded, so
    // that pointers to it stay good.
    EXPECT_EQ(curve->CurveData.Object, data);
    decoded_curve after = DecodeCurve(curve, identity);
    ASSERT_EQ(after.Controls.size(), before.Controls.size());
    EXPECT_EQ(after.Knots, before.Knots);
    Matrix3d linear = ToEigen(map.Linear);
    std::vector<float> expected;
    for (size_t i = 0; i < before.Knots.size(); ++i)
        for (double v : Reference(c.Part, linear, &before.Controls[i * size_t(c.Part)]))
            expected.push_back(float(v));
    // Values between -range and range span 2 * range, so a step is up to 2 * range / Levels and
    // two steps are 4 * range / Levels. With range 2 and 255 levels that is about 0.031. The
    // controls before and after both count, since the map may scale them.
    double range = std::max(MaxAbs(expected), MaxAbs(before.Controls));
    // Two steps of the range quantised over its levels (the offset and the value), or float rounding.
    double tolerance = (c.Levels > 0 ? 4.0 * range / c.Levels : 0.0) + 2e-5 * (1.0 + range);
    for (size_t i = 0; i < before.Knots.size(); ++i)
    {
        const float* got = &after.Controls[i * size_t(c.Part)];
        const float* want = &expected[i * size_t(c.Part)];
        if (c.Part == Orientations)
        {
            // The reference may come out as q or -q, the same rotation, so this distance has to
            // ignore the sign. Comparing components would fail for -q, hence the continue below.
            EXPECT_LT(QuaternionDistance(got, ToQuaterniond(want)), tolerance) << "control " << i;
            // Neighbours keep the sign relation they had: interpolation turns the same way.
            if (i > 0)
            {
                const float* previous = &after.Controls[(i - 1) * 4];
                const float* previousBefore = &before.Controls[(i - 1) * 4];
                const float* original = &before.Controls[i * 4];
                // If the transform flipped one of two neighbours, the curve between them would
                // swing through other rotations although each control alone was right. Only the
                // signs of the dot products are compared, as quantisation may shift their values.
                double dot = 0.0, dotBefore = 0.0;
                for (int k = 0; k < 4; ++k)
                {
                    dot += double(got[k]) * previous[k];
                    dotBefore += double(original[k]) * previousBefore[k];
                }
                EXPECT_EQ(dot < 0.0, dotBefore < 0.0) << "control " << i;
            }
            continue;
        }
        for (int k = 0; k < c.Part; ++k)
            EXPECT_NEAR(got[k], want[k], tolerance) << "control " << i << " component " << k;
    }
    FreeCurve(curve);
}

} // namespace

TEST(TrackGroupBasis, EveryEncodingUnderTheSignedAxisPermutations)
{
    // Two scales, 48 maps and 28 encodings make 2,688 curves, each built afresh because the
    // transform overwrites its curve.
    for (float scale : {1.0f, 2.0f})
        for (const linear_map& map : SignedPermutations(scale))
        {
            // Without this check, a map that failed the permutation test would be re-encoded
            // unnoticed, and the rewriting in place would go untested.
            ASSERT_TRUE(IsSignedAxisPermutation(map.Linear, map.Inverse, 0.001f)) << map.Name;
            for (const encoding_case& c : kEncodings)
                ExpectTransformed(c, map);
        }
}

TEST(TrackGroupBasis, EveryEncodingUnderARotation)
{
    // Its entries 0.866 and 0.5 are far from 0 and 1 against a tolerance of 0.001, so it is no
    // permutation.
    linear_map turn = TurnAboutZ(30.0f);
    EXPECT_FALSE(IsSignedAxisPermutation(turn.Linear, turn.Inverse, 0.001f));
    for (const encoding_case& c : kEncodings)
        ExpectTransformed(c, turn);
    // With an offset, positions take it after the linear map.
    curve2* curve = BuildCurve(DaK32fC32fType, 1, 3, {0.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.0f});
    const float offset[3] = {10.0f, 20.0f, 30.0f};
    TransformPositionCurve(offset, turn.Linear, 0.001f, curve);
    decoded_curve moved = DecodeCurve(curve);
    // (1, 0, 0) turns to (0.866, 0.5, 0) and then moves to (10.866, 20.5, 30). Adding the offset
    // first would turn it too and give about (-0.474, 22.82, 30).
    Eigen::Vector3d first = ToEigen(turn.Linear) * Eigen::Vector3d(1, 0, 0) + Eigen::Vector3d(10, 20, 30);
    EXPECT_LT(MaxDifference3(moved.Controls.data(), first), 1e-5);
    FreeCurve(curve);
}

TEST(TrackGroupBasis, PermutationsAndTheirEdges)
{
    const float mirror[9] = {1, 0, 0, 0, 1, 0, 0, 0, -1};
    const float doubled[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2}, halved[9] = {0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f};
    const float uneven[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1.5f};
    const float shared[9] = {1, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_TRUE(IsSignedAxisPermutation(mirror, mirror, 0.001f));
    EXPECT_TRUE(IsSignedAxisPermutation(doubled, halved, 0.001f));
    // A null inverse leaves out the check against the inverse; the matrix alone decides.
    EXPECT_TRUE(IsSignedAxisPermutation(doubled, nullptr, 0.001f));
    EXPECT_FALSE(IsSignedAxisPermutation(doubled, mirror, 0.001f)); // not its inverse
    // The rows must share one scale, and here they have 1, 1 and 1.5.
    EXPECT_FALSE(IsSignedAxisPermutation(uneven, nullptr, 0.001f));
    EXPECT_FALSE(IsSignedAxisPermutation(shared, nullptr, 0.001f)); // two rows in one column
    int32_t axis[3];
    float value[3];
    const float ties[9] = {1, -1, 0, 0, 2, -2, 3, 0, -3};
    // The entry of largest magnitude wins, with its sign, and on a tie the first column: the last
    // row holds 3 and -3 and gives column 0 with +3.
    DominantAxisPerRow(ties, axis, value);
    EXPECT_EQ(axis[0], 0);
    EXPECT_EQ(axis[1], 1);
    EXPECT_EQ(axis[2], 0);
    EXPECT_EQ(value[2], 3.0f);

    // The mirror negates z of positions, and x and y of orientations: the same turn mirrored.
    curve2* position = BuildCurve(DaK32fC32fType, 1, 3, {0.0f, 1.0f}, {1, 2, 3, 4, 5, 6});
    TransformPositionCurve(kNoOffset, mirror, 0.001f, position);
    EXPECT_EQ(DecodeCurve(position).Controls, (std::vector<float>{1, 2, -3, 4, 5, -6}));
    curve2* orientation = BuildCurve(D4Constant32fType, 0, 4, {}, {0.1f, 0.2f, 0.3f, 0.9f});
    // A rotation axis n goes to det(L) L n: the mirror makes it (x, y, -z), and the determinant -1
    // turns that into (-x, -y, z). The w part, which depends on the angle alone, stays.
    TransformOrientationCurve(mirror, mirror, 0.001f, orientation);
    EXPECT_EQ(DecodeCurve(orientation).Controls, (std::vector<float>{-0.1f, -0.2f, 0.3f, 0.9f}));
    // A uniform scale changes neither orientations nor scale-shears.
    curve2* scaleShear = BuildCurve(DaConstant32fType, 0, 9, {0.0f}, SampleControls(1, 9));
    std::vector<float> kept = DecodeCurve(scaleShear).Controls;
    // The scales 2 and 0.5 cancel in L M L^-1. The orientation still carries the signs of the
    // mirror above, so the expected values depend on the order of these calls.
    TransformOrientationCurve(doubled, halved, 0.001f, orientation);
    TransformScaleShearCurve(doubled, halved, 0.001f, scaleShear);
    EXPECT_EQ(DecodeCurve(orientation).Controls, (std::vector<float>{-0.1f, -0.2f, 0.3f, 0.9f}));
    EXPECT_EQ(DecodeCurve(scaleShear).Controls, kept);

    // Turns that pass as permutations within a loose tolerance leave components that no probe
    // reaches: those curves take the general path instead of reading before their controls.
    linear_map wide = TurnAboutZ(40.0f), narrow = TurnAboutZ(25.0f);
    // At 40 degrees the entries farthest from a permutation's are 0.643 in place of 0, within 0.7;
    // at 25 degrees they are 0.423, within 0.5. The tolerance 0.001 used elsewhere would refuse
    // both.
    ASSERT_TRUE(IsSignedAxisPermutation(wide.Linear, wide.Inverse, 0.7f));
    ASSERT_TRUE(IsSignedAxisPermutation(narrow.Linear, narrow.Inverse, 0.5f));
    std::vector<float> original = DecodeCurve(scaleShear).Controls;
    TransformScaleShearCurve(wide.Linear, wide.Inverse, 0.7f, scaleShear);
    Matrix3d expected = ToMatrix3d(wide.Linear) * ToMatrix3d(original.data()) * ToMatrix3d(wide.Inverse);
    EXPECT_LT(MaxDifference(ToMatrix3d(DecodeCurve(scaleShear).Controls.data()), expected), 1e-5);
    curve2* turning = BuildCurve(DaK32fC32fType, 1, 4, {0.0f, 1.0f}, TurningQuaternions(2));
    std::vector<float> turns = DecodeCurve(turning).Controls;
    TransformOrientationCurve(narrow.Linear, narrow.Inverse, 0.5f, turning);
    std::vector<float> turned = DecodeCurve(turning).Controls;
    Matrix3d l = ToMatrix3d(narrow.Linear);
    for (size_t i = 0; i < 2; ++i)
    {
        // The transpose can stand for the inverse because this map is a pure rotation; for the
        // scaled maps above it could not.
        Matrix3d r = l * ToQuaterniond(&turns[4 * i]).toRotationMatrix() * l.transpose();
        EXPECT_LT(QuaternionDistance(&turned[4 * i], Eigen::Quaterniond(r)), 1e-5);
    }

    // A file's keys whose control count is no whole number of keys: the stray float is kept.
    std::vector<float> stray = {1, 0, 0, 0, 1, 0, 9};
    // Seven floats at dimension 3 make two whole keys and one float over. The data points at the
    // test's own vector, so the transform writes straight into stray, and this curve must not go
    // to FreeCurve.
    curve_data_DaKeyframes32f keys = {
        {CurveFormatDaKeyframes32f, 0}, 3, uint32_t(stray.size()), stray.data()};
    curve2 fromFile = {{DaKeyframes32fType, &keys}};
    TransformPositionCurve(kNoOffset, TurnAboutZ(30.0f).Linear, 0.001f, &fromFile);
    // The first key (1, 0, 0) becomes (0.866, 0.5, 0) and the second, (0, 1, 0), becomes (-0.5,
    // 0.866, 0), which puts 0.5 in float 1 and -0.5 in float 3.
    EXPECT_NEAR(stray[1], 0.5f, 1e-6f);
    EXPECT_NEAR(stray[3], -0.5f, 1e-6f);
    EXPECT_EQ(stray[6], 9.0f);

    // Refusals: the identity and curves of another dimension, each with its error.
    LogCapture log;
    curve2* identity = BuildIdentityCurve(3);
    TransformPositionCurve(kNoOffset, mirror, 0.001f, identity);
    TransformPositionCurve(kNoOffset, mirror, 0.001f, orientation);
    TransformOrientationCurve(mirror, mirror, 0.001f, position);
    TransformScaleShearCurve(mirror, mirror, 0.001f, position);
    // In the order of the four calls above. The identity curve has the dimension 3 that positions
    // need, so it is refused for being the identity alone.
    const char* messages[] = {"Curve is the identity value - can't transform it",
                              "Curve does not have dimension=3", "Curve does not have dimension=4",
                              "Curve does not have dimension=9"};
    ASSERT_EQ(log.Messages().size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(log.Messages()[size_t(i)].Text, messages[i]);
        EXPECT_EQ(log.Messages()[size_t(i)].Category, LogCategoryTrackGroups);
    }
    // A refused call must leave its curve untouched: these are still the values from the mirror
    // near the start.
    EXPECT_EQ(DecodeCurve(position).Controls, (std::vector<float>{1, 2, -3, 4, 5, -6}));
    for (curve2* curve : {position, orientation, scaleShear, turning, identity})
        FreeCurve(curve);
}

TEST(TrackGroupBasis, AWholeGroupAndItsLoopUnderAMirror)
{
    sample_curves curves;
    track_group_builder* builder = NewTrackGroupBuilder("walker", 0, 0, 0, false);
    FeedSampleGroup(builder, curves);
    MemoryArena* arena = MemoryArenaCreate();
    track_group* group = TrackGroupBuilderFinishInArena(builder, arena);
    ASSERT_NE(group, nullptr);

    const float startPosition[3] = {0.5f, -1.0f, 2.0f}, endPosition[3] = {2.0f, 1.5f, 2.5f};
    float startOrientation[4], endOrientation[4], turn[4];
    const float axis[3] = {0.2f, 0.3f, 0.9f};
    float unitAxis[3] = {axis[0], axis[1], axis[2]};
    Vec3NormalizeSafe(unitAxis);
    QuaternionFromAxisAngle(startOrientation, unitAxis, 0.4f);
    QuaternionFromAxisAngle(turn, unitAxis, 1.1f);
    const float tilt[4] = {0.0f, 0.38941834f, 0.0f, 0.92106099f};
    // A tilt of 0.8 radians about y (the sine and cosine of 0.4) gives the loop's turn another
    // axis than the start orientation has, so the checks do not rest on the two agreeing.
    MultiplyQuaternions(turn, tilt, turn);
    MultiplyQuaternions(endOrientation, startOrientation, turn);
    periodic_loop loop;
    PeriodicLoopFromPlacements(startPosition, startOrientation, endPosition, endOrientation, 1.5f, &loop);
    // The group borrows this stack object, and the basis change rewrites it in place; the checks
    // further down read loop directly.
    group->PeriodicLoop = &loop;
    const float loopTranslation[3] = {1.0f, 2.0f, 3.0f};
    Vec3Copy(group->LoopTranslation, loopTranslation);
    ResetTransform(&group->InitialPlacement);
    Vec3Copy(group->InitialPlacement.Position, startPosition);
    Vec4Copy(group->InitialPlacement.Orientation, startOrientation);
    // Position and orientation were written straight into the fields after the reset, so the flags
    // have to be brought in line with them.
    UpdateTransformFlags(&group->InitialPlacement);

    // Swap y and z (a mirror), at twice the size, with an offset.
    const float linear[9] = {2, 0, 0, 0, 0, 2, 0, 2, 0}, inverse[9] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0};
    const float affine[3] = {7.0f, 8.0f, 9.0f};
    // Copied by value, so the curve's old data pointer is still known after the change.
    const transform_track head = group->TransformTracks[1];
    ApplyBasisToTrackGroup(group, affine, linear, inverse, 1.0f, 0.001f);
    // Identity curves stay the shared identities.
    const void* headData = group->TransformTracks[1].PositionCurve.CurveData.Object;
    const void* headDataBefore = head.PositionCurve.CurveData.Object;
    EXPECT_EQ(headData, headDataBefore);
    EXPECT_TRUE(IsIdentityCurve(&group->TransformTracks[1].PositionCurve));
    EXPECT_EQ(DecodeCurve(&group->TransformTracks[3].PositionCurve).Controls, (std::vector<float>{2, 6, 4}));

    Matrix3d l = ToMatrix3d(linear);
    Eigen::Vector3d translation = l * Eigen::Vector3d(1, 2, 3);
    EXPECT_LT(MaxDifference3(group->LoopTranslation, translation), 1e-6);
    // A placement takes the offset as well, unlike the loop translation: (0.5, -1, 2) goes to (1,
    // 4, -2) and then to (8, 12, 7).
    Eigen::Vector3d placed = l * Eigen::Vector3d(startPosition[0], startPosition[1], startPosition[2]) +
                             Eigen::Vector3d(affine[0], affine[1], affine[2]);
    EXPECT_LT(MaxDifference3(group->InitialPlacement.Position, placed), 1e-5);

    // The mirrored start, advanced along the mirrored loop, reaches the mirrored end.
    float mirroredStart[3] = {startPosition[0], startPosition[1], startPosition[2]};
    float mirroredEnd[3] = {endPosition[0], endPosition[1], endPosition[2]};
    Mat3MulVec3(mirroredStart, linear);
    Mat3MulVec3(mirroredEnd, linear);
    float mirroredOrientation[4], mirroredEndOrientation[4];
    Vec4Copy(mirroredOrientation, startOrientation);
    Vec4Copy(mirroredEndOrientation, endOrientation);
    ChangeBasisQuaternion(linear, inverse, mirroredOrientation);
    ChangeBasisQuaternion(linear, inverse, mirroredEndOrientation);
    float cross[3];
    // Cross products change sign under a mirror. Mapping the three basis vectors one by one would
    // leave BasisY opposite to Axis x BasisX, so this catches a frame that has turned left-handed.
    Vec3Cross(cross, loop.Axis, loop.BasisX);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(loop.BasisY[k], cross[k], 1e-5f) << "BasisY = Axis x BasisX";
    // Advances the position and orientation in place by 1.5, the duration the loop was built with,
    // so they should land on the end placement.
    AdvanceAlongPeriodicLoop(&loop, 1.5f, mirroredStart, mirroredOrientation);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(mirroredStart[k], mirroredEnd[k], 1e-4f) << k;
    EXPECT_LT(QuaternionDistance(mirroredOrientation, ToQuaterniond(mirroredEndOrientation)), 1e-5);
    MemoryArenaDestroy(arena);
}
