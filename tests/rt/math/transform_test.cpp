/*
 * Tests the transform made of position, orientation and scale-shear, whose flags say which parts
 * differ from the identity. Random or hand-picked transforms go through the runtime's functions,
 * and the results are turned into double-precision affine maps and compared with the same
 * operation done in Eigen. Comparing maps ignores how a result is split into parts; where the
 * exact fields and flags matter, as for in-place calls, the raw values are compared instead.
 * Several cases pass one object as both input and output, which the functions have to support.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "log_capture.h"
#include "math_reference.h"
#include "rt/math/tarvo_math.h"
#include "rt/math/tarvo_transform.h"

namespace {

// Sets the flags from the values by tolerance, so parts close to the identity come out unflagged.
// A test that needs other flags changes them afterwards.
Transform MakeTransform(const float* position, const float* orientation, const float* scaleShear)
{
    Transform t;
    AssignTransformAndFlags(&t, position, orientation, scaleShear);
    return t;
}

Transform RandomTransform(RandomFloats& random)
{
    float p[3], q[4], s[9];
    random.Fill(p, 3);
    random.UnitQuaternion(q);
    random.WellConditioned3x3(s);
    return MakeTransform(p, q, s);
}

// The map of a transform in double precision: x -> L x + t.
struct AffineMap
{
    Matrix3d Linear;
    Eigen::Vector3d Translation;
};

// Scale-shear acts first, then the rotation, then the translation. Flags are not looked at, so a
// result passes only if its unflagged parts really hold identity values.
AffineMap ReferenceMap(const Transform& t)
{
    AffineMap map;
    map.Linear = ToQuaterniond(t.Orientation).toRotationMatrix() * ToMatrix3d(&t.ScaleShear[0][0]);
    map.Translation = Eigen::Vector3d(t.Position[0], t.Position[1], t.Position[2]);
    return map;
}

Eigen::Vector3d Apply(const AffineMap& map, const Eigen::Vector3d& p)
{
    return map.Linear * p + map.Translation;
}

void ExpectSameMap(const Transform& t, const AffineMap& expected, double tolerance)
{
    AffineMap actual = ReferenceMap(t);
    EXPECT_LT(MaxDifference(actual.Linear, expected.Linear), tolerance);
    EXPECT_LT(MaxDifference(actual.Translation, expected.Translation), tolerance);
}

// Stricter than ExpectSameMap: q and -q count as different here though they are the same rotation,
// and the flags have to match too.
void ExpectSameValues(const Transform& a, const Transform& b)
{
    EXPECT_EQ(a.Flags, b.Flags);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(a.Position[i], b.Position[i]);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(a.Orientation[i], b.Orientation[i]);
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ((&a.ScaleShear[0][0])[i], (&b.ScaleShear[0][0])[i]);
}

const float Zero3[3] = {0, 0, 0};
const float IdentityQ[4] = {0, 0, 0, 1};
const float Identity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(Transform, FlagsFollowTheTolerances)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float Position[3];
        float Orientation[4];
        float ScaleShear[9];
        uint32_t Flags;
    };
    // Three components of 0.0003 give a length of about 0.00052 and stay unflagged, while 0.0004
    // gives about 0.00069 and sets the flag. Orientation (0,0,0,-1) is flagged although it rotates
    // nothing, because the components are compared and not the rotation. NaN compares false
    // against a tolerance, so those parts are expected to stay unflagged.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
        {{0.0003f, 0.0003f, 0.0003f}, {0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
        {{0.0004f, 0.0004f, 0.0004f}, {0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, PositionFlag},
        {{0, 0, 0}, {0, 0, 0, -1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, OrientationFlag},
        {{0, 0, 0}, {0.00002f, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
        {{0, 0, 0}, {0, 0, 0, 1}, {1, 0.0004f, 0, 0, 1, 0, 0.0004f, 0, 1.0004f}, ScaleShearFlag},
        {{nan, 0, 0}, {nan, 0, 0, 1}, {nan, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
    };
    for (const Case& c : cases)
    {
        Transform t = MakeTransform(c.Position, c.Orientation, c.ScaleShear);
        EXPECT_EQ(t.Flags, c.Flags);
        // AssignTransform raises all three flags whatever the values, even for an exact identity.
        AssignTransform(&t, c.Position, c.Orientation, c.ScaleShear);
        EXPECT_EQ(t.Flags, PositionFlag | OrientationFlag | ScaleShearFlag);
    }
    Transform reset;
    // Fills the floats with NaN and sets every flag bit, so a field that ResetTransform leaves out
    // shows up in the comparison.
    std::memset(&reset, 0xFF, sizeof(reset));
    ResetTransform(&reset);
    ExpectSameValues(reset, MakeTransform(Zero3, IdentityQ, Identity3));
}

TEST(Transform, ApplyAndComposeMatchDoublePrecision)
{
    RandomFloats random(41);
    for (int trial = 0; trial < 200; ++trial)
    {
        Transform a = RandomTransform(random), b = RandomTransform(random), out;
        float p[3], applied[3];
        random.Fill(p, 3);
        Eigen::Vector3d dp(p[0], p[1], p[2]);

        ApplyTransformToPoint(applied, &a, p);
        EXPECT_LT(MaxDifference3(applied, Apply(ReferenceMap(a), dp)), 1e-4);
        // The vector form works in place and leaves out the translation, hence the copy of p.
        float v[3] = {p[0], p[1], p[2]};
        ApplyTransformToVector(v, &a);
        EXPECT_LT(MaxDifference3(v, ReferenceMap(a).Linear * dp), 1e-4);

        // The second operand applies first: out(x) = a(b(x)), so its translation is a's linear
        // part times b's translation, plus a's own.
        ComposeTransforms(&out, &a, &b);
        AffineMap ma = ReferenceMap(a), mb = ReferenceMap(b);
        ExpectSameMap(out, AffineMap{ma.Linear * mb.Linear, ma.Linear * mb.Translation + ma.Translation},
                      1e-3);
        // The flags are the union of the operands' flags and are not worked out again from the
        // values.
        EXPECT_EQ(out.Flags, a.Flags | b.Flags);

        // Pre-composing puts a in front of the transform it overwrites, so it has to give the same
        // fields as a composed with b.
        Transform inPlace = b;
        PreComposeTransform(&inPlace, &a);
        ExpectSameValues(inPlace, out);

        float m[16];
        TransformToMatrix4x4(&a, m);
        // The 4x4 matrix is for row vectors: the translation sits in the last row and the last
        // column is (0,0,0,1).
        Eigen::RowVector4d row(p[0], p[1], p[2], 1.0);
        Eigen::RowVector4d mapped = row * ToMatrix4d(m);
        EXPECT_LT(MaxDifference(mapped.head<3>().transpose(), Apply(ma, dp)), 1e-4);
        EXPECT_EQ(ToMatrix4d(m).col(3), Eigen::Vector4d(0, 0, 0, 1));
    }
}

// An identity has no flags, so the union leaves those of a, and its fields have to survive on
// either side.
TEST(Transform, ComposingWithIdentityKeepsTheOtherOperand)
{
    RandomFloats random(43);
    Transform a = RandomTransform(random), identity, out;
    ResetTransform(&identity);
    ComposeTransforms(&out, &a, &identity);
    ExpectSameValues(out, a);
    ComposeTransforms(&out, &identity, &a);
    ExpectSameValues(out, a);
}

TEST(Transform, MatrixIgnoresUnflaggedScaleShear)
{
    const float q[4] = {0, 0.6f, 0, 0.8f};
    const float s[9] = {2, 0, 0, 0, 3, 0, 0, 0, 4};
    const float p[3] = {1, 2, 3};
    Transform t = MakeTransform(p, q, s);
    // The scales 2, 3 and 4 stay in the fields; with the flag cleared the matrix must be the bare
    // rotation.
    t.Flags &= ~ScaleShearFlag;
    float m[16], r[9];
    TransformToMatrix4x4(&t, m);
    Matrix3x3FromQuaternion(r, q);
    // The transpose turns the row-vector block back into the column-vector form that
    // Matrix3x3FromQuaternion gives.
    EXPECT_LT(MaxDifference(Matrix3d(ToMatrix4d(m).topLeftCorner<3, 3>().transpose()), ToMatrix3d(r)), 1e-6);
    EXPECT_EQ(ToMatrix4d(m).row(3), Eigen::RowVector4d(1, 2, 3, 1));
}

TEST(Transform, InverseUndoesTheTransform)
{
    RandomFloats random(47);
    for (int trial = 0; trial < 200; ++trial)
    {
        Transform t = RandomTransform(random), inverse, product;
        InvertTransform(&inverse, &t);
        AffineMap map = ReferenceMap(t);
        Matrix3d linearInverse = map.Linear.inverse();
        // For L = R S the inverse is S^-1 R^-1, which puts the rotation first. It still fits the
        // fields because scale-shear is a full matrix: S^-1 R^-1 = R^-1 (R S^-1 R^-1).
        ExpectSameMap(inverse, AffineMap{linearInverse, -linearInverse * map.Translation}, 1e-2);

        ComposeTransforms(&product, &t, &inverse);
        ExpectSameMap(product, AffineMap{Matrix3d::Identity(), Eigen::Vector3d::Zero()}, 1e-3);
        // The union rule holds here as well, though the product is close to the identity.
        EXPECT_EQ(product.Flags, t.Flags | inverse.Flags);

        Transform inPlace = t;
        // Reading and writing one object must not let an early write spoil a later read.
        InvertTransform(&inPlace, &inPlace);
        ExpectSameValues(inPlace, inverse);
    }
}

TEST(Transform, InverseOfZeroScaleIsDefinedAndWarns)
{
    const float p[3] = {1, 2, 3};
    const float q[4] = {0, 0.6f, 0, 0.8f};
    const float flat[9] = {0, 0, 0, 0, 2, 0, 0, 0, 4};
    Transform t = MakeTransform(p, q, flat), inverse;
    std::memset(&inverse, 0xFF, sizeof(inverse)); // NaN everywhere
    // The capture has to exist before the call, since it collects what is logged while it lives.
    LogCapture capture;
    InvertTransform(&inverse, &t);
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].Severity, LogSeverityWarning);

    // What the inverse keeps: the two directions that have scale map back exactly.
    AffineMap map = ReferenceMap(t);
    // The map is R diag(0,2,4), so its pseudo-inverse is diag(0,1/2,1/4) R^T. The flattened
    // direction maps to zero, where a plain inverse would divide by zero.
    Matrix3d pseudo = map.Linear.completeOrthogonalDecomposition().pseudoInverse();
    ExpectSameMap(inverse, AffineMap{pseudo, -pseudo * map.Translation}, 1e-5);
}

TEST(Transform, BlendTakesTheShortWayAndHonoursFlags)
{
    const float q[4] = {0, 0.6f, 0, 0.8f};
    const float minusQ[4] = {0, -0.6f, 0, -0.8f};
    const float pa[3] = {1, 2, 3}, pb[3] = {3, 2, 1};
    const float s[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2};
    Transform a = MakeTransform(pa, q, Identity3), b = MakeTransform(pb, minusQ, s), out;

    // q and -q averaged without a sign change would cancel to zero. The positions average to
    // (1+3)/2 = 2 and the scales to (1+2)/2 = 1.5.
    BlendTransforms(&out, &a, 0.5f, &b);
    EXPECT_EQ(out.Flags, PositionFlag | OrientationFlag | ScaleShearFlag);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(out.Orientation[i], q[i], 1e-6f);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(out.Position[i], 2.0f);
    EXPECT_FLOAT_EQ(out.ScaleShear[1][1], 1.5f);

    // This quaternion has length 2. Blending normalises it to 0.6 even at fraction 0, where the
    // result is otherwise the first input.
    const float longQ[4] = {0, 1.2f, 0, 1.6f};
    Transform unnormalised = MakeTransform(pa, longQ, Identity3);
    BlendTransforms(&out, &unnormalised, 0.0f, &b);
    EXPECT_NEAR(out.Orientation[1], 0.6f, 1e-6f);
    EXPECT_FLOAT_EQ(out.Position[0], 1.0f);

    // Unflagged parts come out as the identity, whatever values they held.
    Transform onlyPosition = a;
    // The fields still hold the rotation q. With its flag cleared the blend has to read the
    // identity there, and it does so with one object as both inputs and output.
    onlyPosition.Flags = PositionFlag;
    BlendTransforms(&onlyPosition, &onlyPosition, 0.25f, &onlyPosition);
    ExpectSameValues(onlyPosition,
                     Transform{PositionFlag, {1, 2, 3}, {0, 0, 0, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
}

TEST(Transform, ChangeOfBasisConjugatesTheMap)
{
    // Swapping y and z is its own inverse, so the same matrix serves as both arguments. It is also
    // a mirror, with determinant -1, which the rotation has to cope with.
    const float swapYZ[9] = {1, 0, 0, 0, 0, 1, 0, 1, 0};
    const float offset[3] = {0.5f, -1, 2};
    RandomFloats random(53);
    for (int trial = 0; trial < 50; ++trial)
    {
        Transform t = RandomTransform(random);
        AffineMap before = ReferenceMap(t);
        ChangeBasisOfTransform(&t, offset, swapYZ, swapYZ);
        // T'(A p) = A T(p) + offset
        Matrix3d a = ToMatrix3d(swapYZ);
        ExpectSameMap(
            t,
            AffineMap{a * before.Linear * a.inverse(), a * before.Translation + Eigen::Vector3d(0.5, -1, 2)},
            1e-4);
    }
    // A zero quaternion has no direction to normalise; it has to stay exactly zero and not become
    // NaN.
    const float zeroQ[4] = {0, 0, 0, 0};
    Transform degenerate = MakeTransform(offset, zeroQ, Identity3);
    ChangeBasisOfTransform(&degenerate, Zero3, swapYZ, swapYZ);
    for (float component : degenerate.Orientation)
        EXPECT_EQ(component, 0.0f);
}

} // namespace
