/*
 * Compares the float math routines with Eigen in double precision, or with small cases worked by
 * hand. Random inputs come from fixed seeds; the same floats go to the routine and to the Eigen
 * types, and the largest difference is bounded. The 3x3 matrices are stored by rows and multiply
 * column vectors, while the 4x4 ones transform row vectors and keep the translation in their
 * fourth row. Quaternions are stored x, y, z, w. LogCapture is added where a singular input must
 * also produce a warning.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "log_capture.h"
#include "math_reference.h"
#include "rt/math/tarvo_math.h"

namespace {

// Adds each comparison as 0 or 1, so messages of other severities in the same capture do not
// disturb the count.
size_t CountWarnings(const LogCapture& capture)
{
    size_t count = 0;
    for (const CapturedMessage& message : capture.Messages())
        count += message.Severity == LogSeverityWarning;
    return count;
}

TEST(Math, NormalizeSafeZeroesShortVectors)
{
    struct Case
    {
        float In[4];
        float Out[4];
        float Length;
    };
    // A length of 1e-6 counts as zero: the vector is cleared and 0 is returned, not 1e-6. At 2e-5
    // it is normalized, so the limit lies between the two. In the third case the length is sqrt(9
    // + 16) = 5, giving 3/5 and 4/5.
    const Case cases[] = {
        {{1e-6f, 0, 0, 0}, {0, 0, 0, 0}, 0.0f},
        {{2e-5f, 0, 0, 0}, {1, 0, 0, 0}, 2e-5f},
        {{0, 3, 0, 4}, {0, 0.6f, 0, 0.8f}, 5.0f},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, 0.0f},
    };
    for (const Case& c : cases)
    {
        float v4[4], v3[3];
        std::memcpy(v4, c.In, sizeof(v4));
        std::memcpy(v3, c.In, sizeof(v3));
        EXPECT_FLOAT_EQ(Vec4NormalizeSafe(v4), c.Length);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(v4[i], c.Out[i], 1e-6f);
        // The three-component version never sees the fourth value: for {0, 3, 0, 4} it would find
        // length 3, not 5, so it shares the expected results only when that value is zero.
        if (c.In[3] == 0.0f)
        {
            EXPECT_FLOAT_EQ(Vec3NormalizeSafe(v3), c.Length);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(v3[i], c.Out[i], 1e-6f);
        }
    }
}

TEST(Math, CrossProductMayOverwriteItsInput)
{
    float a[3] = {1, 2, 3}, b[3] = {-2, 0.5f, 4};
    float expected[3];
    Vec3Cross(expected, a, b);
    // The expected result is (6.5, -10, 4.5).
    EXPECT_FLOAT_EQ(expected[0], 2 * 4 - 3 * 0.5f);
    EXPECT_FLOAT_EQ(expected[1], 3 * -2 - 1 * 4);
    EXPECT_FLOAT_EQ(expected[2], 1 * 0.5f - 2 * -2);
    // Writing a[0] = 6.5 straight away would spoil the other two components, which still need the
    // old a[0] = 1. The routine therefore has to read its inputs before it stores, and the result
    // must match bit for bit.
    Vec3Cross(a, a, b);
    EXPECT_EQ(std::memcmp(a, expected, sizeof(a)), 0);
}

TEST(Math, QuaternionOperationsMatchDoublePrecision)
{
    RandomFloats random(7);
    for (int trial = 0; trial < 500; ++trial)
    {
        float a[4], b[4], v[3], out[4], m[9];
        random.UnitQuaternion(a);
        random.UnitQuaternion(b);
        random.Fill(v, 3);
        Eigen::Quaterniond qa = ToQuaterniond(a), qb = ToQuaterniond(b);

        MultiplyQuaternions(out, a, b);
        EXPECT_LT(QuaternionDistance(out, qa * qb), 1e-6);
        // The conjugate of a times b is the rotation that leads from a to b, the same product
        // QuaternionDifferenceVector is checked against further down.
        MultiplyConjugateQuaternion(out, a, b);
        EXPECT_LT(QuaternionDistance(out, qa.conjugate() * qb), 1e-6);
        float aliased[4];
        std::memcpy(aliased, a, sizeof(a));
        // The output is also the first operand, so all four components must be computed before one
        // is stored.
        MultiplyQuaternions(aliased, aliased, b);
        EXPECT_LT(QuaternionDistance(aliased, qa * qb), 1e-6);

        float rotated[3] = {v[0], v[1], v[2]};
        RotateVectorByQuaternion(rotated, a);
        EXPECT_LT(MaxDifference3(rotated, qa * Eigen::Vector3d(v[0], v[1], v[2])), 1e-5);

        Matrix3x3FromQuaternion(m, a);
        EXPECT_LT(MaxDifference(ToMatrix3d(m), Matrix3d(qa.toRotationMatrix())), 1e-6);
        // Starts from the matrix the previous call made, so this is a round trip and the bound has
        // to cover the error of both conversions.
        QuaternionFromMatrix3x3(out, m);
        EXPECT_LT(QuaternionDistance(out, qa), 1e-5);

        float axis[3];
        random.Fill(axis, 3);
        float angle = random.Uniform(-6.0f, 6.0f);
        QuaternionFromAxisAngle(out, axis, angle);
        Eigen::Vector3d axisd(axis[0], axis[1], axis[2]);
        Eigen::Vector4d expected;
        // The axis is random and not normalized, and the reference scales it as it is. The routine
        // therefore does not normalize either: a caller gets a unit quaternion only from a unit
        // axis.
        expected << std::sin(angle / 2.0) * axisd, std::cos(angle / 2.0);
        EXPECT_LT(MaxDifference(Eigen::Vector4d(out[0], out[1], out[2], out[3]), expected), 1e-5);
    }
}

TEST(Math, QuaternionFromMatrixTakesEachBranch)
{
    struct Case
    {
        float Matrix[9];
        float Quaternion[4];
    };
    // The identity has trace 3 and is solved through w. The other three are half turns with trace
    // -1 and w = 0, where dividing by w would fail; each has a different largest diagonal element,
    // which picks x, y or z instead.
    const Case cases[] = {
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0, 1}},
        {{1, 0, 0, 0, -1, 0, 0, 0, -1}, {1, 0, 0, 0}},
        {{-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 1, 0, 0}},
        {{-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 1, 0}},
    };
    for (const Case& c : cases)
    {
        float q[4];
        QuaternionFromMatrix3x3(q, c.Matrix);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(q[i], c.Quaternion[i]);
    }
}

TEST(Math, QuaternionDifferenceVectorIsAxisTimesAngle)
{
    RandomFloats random(11);
    float a[4], b[4], out[3];
    random.UnitQuaternion(a);
    // Equal rotations leave no axis to normalize; the result must be zero and not a division by a
    // zero length.
    QuaternionDifferenceVector(out, a, a);
    EXPECT_LT(MaxDifference3(out, Eigen::Vector3d::Zero()), 1e-6);
    for (int trial = 0; trial < 200; ++trial)
    {
        random.UnitQuaternion(a);
        random.UnitQuaternion(b);
        Eigen::Quaterniond d = ToQuaterniond(a).conjugate() * ToQuaterniond(b);
        double length = d.vec().norm();
        // The vector part has length sin(angle/2) and w is cos(angle/2), so atan2 gives the half
        // angle. A negative w yields an angle above pi: the difference is not shortened to the
        // other way round, and d and -d give different vectors.
        Eigen::Vector3d expected = d.vec() / length * (2.0 * std::atan2(length, d.w()));
        QuaternionDifferenceVector(out, a, b);
        EXPECT_LT(MaxDifference3(out, expected), 1e-4);
    }
}

TEST(Math, AlignQuaternionSignsFollowsThePreviousElement)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        uint32_t Count;
        float In[12];
        float Out[12];
    };
    // An element is negated when its dot product with the previous one is negative. In the third
    // case the second element flips to (1, 0, 0, 0), so the third has dot product -0.9 and flips
    // too; against the original second element it would be 0.9 and stay. A NaN dot product also
    // causes a flip, so the condition cannot be a plain "less than zero".
    const Case cases[] = {
        {3, {0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {1, {0, 0, 0, -1}, {0, 0, 0, -1}},
        // The comparison is with the already adjusted neighbour.
        {3, {1, 0, 0, 0, -1, 0, 0, 0, -0.9f, 0.1f, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 0.9f, -0.1f, 0, 0}},
        {2, {0, 0, 0, 1, nan, 0, 0, 1}, {0, 0, 0, 1, -nan, -0.0f, -0.0f, -1}},
        {0, {5, 5, 5, 5}, {5, 5, 5, 5}},
    };
    for (const Case& c : cases)
    {
        float q[12];
        std::memcpy(q, c.In, sizeof(q));
        AlignQuaternionSigns(c.Count, q);
        // A count of 0 still checks one quaternion, to show that nothing was written.
        for (uint32_t i = 0; i < 4 * std::max<uint32_t>(c.Count, 1); ++i)
        {
            // NaN is unequal to itself, so the test looks for NaN and for the sign bit that the
            // negation sets.
            if (std::isnan(c.Out[i]))
                EXPECT_TRUE(std::isnan(q[i]) && std::signbit(q[i])) << i;
            else
                EXPECT_EQ(q[i], c.Out[i]) << "count " << c.Count << " index " << i;
        }
    }
}

TEST(Math, MatrixOperationsMatchDoublePrecision)
{
    RandomFloats random(3);
    for (int trial = 0; trial < 300; ++trial)
    {
        float a[9], b[9], out[9], v[3], t[3];
        // Only a is inverted below, so only a has to be well conditioned; b can be arbitrary.
        random.WellConditioned3x3(a);
        random.Fill(b, 9);
        random.Fill(v, 3);
        random.Fill(t, 3);
        Matrix3d da = ToMatrix3d(a), db = ToMatrix3d(b);

        MultiplyMatrix3x3(out, a, b);
        EXPECT_LT(MaxDifference(ToMatrix3d(out), Matrix3d(da * db)), 1e-5);
        TransposeMultiplyMatrix3x3(out, a, b);
        EXPECT_LT(MaxDifference(ToMatrix3d(out), Matrix3d(da.transpose() * db)), 1e-5);
        ASSERT_TRUE(InvertMatrix3x3(out, a));
        EXPECT_LT(MaxDifference(ToMatrix3d(out), Matrix3d(da.inverse())), 1e-4);
        WeightedSumMatrix3x3(out, 0.25f, a, -2.0f, b);
        EXPECT_LT(MaxDifference(ToMatrix3d(out), Matrix3d(0.25 * da - 2.0 * db)), 1e-5);
        // AddScaledMatrix3x3 adds to what the output already holds, so it is loaded with a first.
        std::memcpy(out, a, sizeof(a));
        AddScaledMatrix3x3(out, 3.0f, b);
        EXPECT_LT(MaxDifference(ToMatrix3d(out), Matrix3d(da + 3.0 * db)), 1e-5);

        Eigen::Vector3d dv(v[0], v[1], v[2]), dt(t[0], t[1], t[2]);
        float p[3] = {v[0], v[1], v[2]};
        Mat3MulVec3(p, a);
        EXPECT_LT(MaxDifference3(p, da * dv), 1e-5);
        // Mat3MulVec3 worked in place and overwrote p, so the original vector is restored before
        // the next call.
        std::memcpy(p, v, sizeof(p));
        TransformPointAffine(t, a, p);
        EXPECT_LT(MaxDifference3(p, da * dv + dt), 1e-5);
    }
}

TEST(Math, InvertMatrixRefusesSingularAndLeavesOutput)
{
    // Each product in the determinant takes one factor from the zero row, so it comes out exactly
    // 0 without rounding.
    const float zeroRow[9] = {1, 2, 3, 0, 0, 0, 4, 5, 6};
    float out[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    const float before[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_FALSE(InvertMatrix3x3(out, zeroRow));
    // A refusal must leave the caller's nine values as they were, in contrast to
    // InvertMatrix3x3OrPseudoInverse, which fills its output even when it returns false.
    EXPECT_EQ(std::memcmp(out, before, sizeof(out)), 0);
}

// diag(scale) times a rotation, or the rotation times diag(scale): a zero scale gives an
// exactly zero row or column, as a zero-scale node does.
void ScaledRotation(float* m, float s0, float s1, float s2, uint32_t seed, bool scaleFirst)
{
    RandomFloats random(seed);
    float q[4], r[9];
    random.UnitQuaternion(q);
    Matrix3x3FromQuaternion(r, q);
    const float scale[3] = {s0, s1, s2};
    // i / 3 is the row and i % 3 the column. With s0 = 0, scaling first clears m[0], m[1] and
    // m[2]; scaling last clears m[0], m[3] and m[6].
    for (int i = 0; i < 9; ++i)
        m[i] = r[i] * scale[scaleFirst ? i / 3 : i % 3];
}

TEST(Math, SingularInversesAreDefinedAndWarn)
{
    struct Case
    {
        float Scale[3];
        bool Rotated;
    };
    // The ranks are 2, 2, 1 and 0. A pseudo-inverse inverts the nonzero scales and keeps the
    // zeros: scales 2, 0, 0.5 become 0.5, 0, 2, combined with the transposed rotation.
    const Case cases[] = {
        {{0, 1, 1}, false},
        {{2, 0, 0.5f}, true},
        {{3, 0, 0}, true},
        {{0, 0, 0}, false},
    };
    for (const Case& c : cases)
    {
        float m[9] = {c.Scale[0], 0, 0, 0, c.Scale[1], 0, 0, 0, c.Scale[2]};
        if (c.Rotated)
            ScaledRotation(m, c.Scale[0], c.Scale[1], c.Scale[2], 5, true);
        Matrix3d expected = ToMatrix3d(m).completeOrthogonalDecomposition().pseudoInverse();

        LogCapture capture;
        float out[9];
        // NaN marks the elements that the routine leaves unwritten; returning false does not
        // excuse it from filling all nine.
        std::fill(out, out + 9, std::numeric_limits<float>::quiet_NaN());
        EXPECT_FALSE(InvertMatrix3x3OrPseudoInverse(out, m));
        // The bound grows with the largest expected entry, because inverting a small scale such as
        // 0.5 enlarges the rounding error along with the value.
        EXPECT_LT(MaxDifference(ToMatrix3d(out), expected),
                  1e-5 * std::max(1.0, expected.cwiseAbs().maxCoeff()));
        // Counted before the affine inverse runs, since its messages would land in the same
        // capture.
        EXPECT_EQ(CountWarnings(capture), 1u);

        // The affine inverse of a zero-scale node: finite, its linear part the pseudo-inverse.
        float affine[16] = {m[0], m[3], m[6], 0, m[1], m[4], m[7], 0, m[2], m[5], m[8], 0, 1, 2, 3, 1};
        float inverse[16];
        std::fill(inverse, inverse + 16, std::numeric_limits<float>::quiet_NaN());
        EXPECT_FALSE(InvertAffineMatrix4x4(inverse, affine));
        Matrix4d da = ToMatrix4d(affine);
        Matrix3d linearInverse = da.topLeftCorner<3, 3>().completeOrthogonalDecomposition().pseudoInverse();
        // A row vector maps as p' = p L + t, so going back is p = (p' - t) inv(L) and the new
        // translation is -t inv(L). For scales 0, 1, 1 and t = (1, 2, 3) that gives (0, -2, -3).
        Eigen::RowVector3d translation = -da.block<1, 3>(3, 0) * linearInverse;
        Matrix4d result = ToMatrix4d(inverse);
        double size = std::max(1.0, linearInverse.cwiseAbs().maxCoeff());
        EXPECT_LT(MaxDifference(result.topLeftCorner<3, 3>(), linearInverse), 1e-5 * size);
        EXPECT_LT(MaxDifference(result.block<1, 3>(3, 0), translation), 1e-5 * size);
        // The fourth column is compared without tolerance: it must be written as exact constants,
        // not as computed values.
        EXPECT_EQ(Eigen::Vector4d(inverse[3], inverse[7], inverse[11], inverse[15]),
                  Eigen::Vector4d(0, 0, 0, 1));
    }
}

TEST(Math, InvertAffineMatchesDoublePrecision)
{
    RandomFloats random(13);
    for (int trial = 0; trial < 200; ++trial)
    {
        float m[16], out[16];
        random.Affine4x4(m);
        ASSERT_TRUE(InvertAffineMatrix4x4(out, m));
        EXPECT_LT(MaxDifference(ToMatrix4d(out), Matrix4d(ToMatrix4d(m).inverse())), 1e-3);
    }
}

// The reference polar rotation: U V^T of M, or of M with its third column negated when M
// mirrors, so that the mirroring stays in the stretch.
Matrix3d ReferencePolarRotation(const float* m)
{
    Matrix3d dm = ToMatrix3d(m);
    if (dm.determinant() < 0)
        dm.col(2) = -dm.col(2);
    // With M = U D V^T, M splits into (U V^T)(V D V^T), a rotation times a symmetric stretch. The
    // positive determinant ensured above makes U V^T a proper rotation and not a reflection.
    Eigen::JacobiSVD<Matrix3d> svd(dm, Eigen::ComputeFullU | Eigen::ComputeFullV);
    return svd.matrixU() * svd.matrixV().transpose();
}

// Tests the defining properties without a reference rotation. Singular matrices need this, because
// their rotation is not unique and a correct answer may differ from the one the singular value
// decomposition gives.
void ExpectPolarDecomposition(const float* m, const float* q, const float* s, double tolerance)
{
    Matrix3d dq = ToMatrix3d(q), ds = ToMatrix3d(s);
    EXPECT_LT(MaxDifference(Matrix3d(dq * dq.transpose()), Matrix3d(Matrix3d::Identity())), tolerance);
    // A reflection would pass the orthogonality check above; the determinant of +1 rules it out.
    EXPECT_NEAR(dq.determinant(), 1.0, tolerance);
    EXPECT_LT(MaxDifference(Matrix3d(dq * ds), ToMatrix3d(m)), tolerance);
    // The stretch is symmetric once a mirroring (third column) is taken out again.
    if (ToMatrix3d(m).determinant() < 0)
        ds.col(2) = -ds.col(2);
    EXPECT_LT(MaxDifference(ds, Matrix3d(ds.transpose())), tolerance);
}

TEST(Math, PolarDecompositionMatchesSingularValueReference)
{
    RandomFloats random(17);
    for (int trial = 0; trial < 200; ++trial)
    {
        float m[9], q[9], s[9];
        random.WellConditioned3x3(m);
        // Negating one column flips the determinant's sign. It is the first column here, while the
        // decomposition takes the mirroring out of the third, so the rotation must follow that
        // rule whichever axis was mirrored.
        if (trial % 2)
            for (int row = 0; row < 3; ++row)
                m[row * 3] = -m[row * 3]; // a mirroring matrix
        ASSERT_TRUE(DecomposeRotationStretch(m, 1e-5f, q, s));
        EXPECT_LT(MaxDifference(ToMatrix3d(q), ReferencePolarRotation(m)), 1e-4);
        ExpectPolarDecomposition(m, q, s, 1e-4);
    }
}

TEST(Math, PolarDecompositionEdgeCases)
{
    struct Case
    {
        float Matrix[9];
        float Tolerance;
        bool Converges;
    };
    // All three expect the identity as rotation and the input as stretch. For diag(1, 1, -1) the
    // third column is negated to get the identity, then the sign returns in the stretch. Tolerance
    // 0 is reported as not converged, yet q and s must still hold the right answer.
    const Case cases[] = {
        {{2, 0, 0, 0, 3, 0, 0, 0, 4}, 1e-5f, true},
        {{1, 0, 0, 0, 1, 0, 0, 0, -1}, 1e-5f, true},
        {{2, 0, 0, 0, 3, 0, 0, 0, 4}, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        float q[9], s[9];
        EXPECT_EQ(DecomposeRotationStretch(c.Matrix, c.Tolerance, q, s), c.Converges);
        EXPECT_LT(MaxDifference(ToMatrix3d(q), Matrix3d(Matrix3d::Identity())), 1e-5);
        EXPECT_LT(MaxDifference(ToMatrix3d(s), ToMatrix3d(c.Matrix)), 1e-5);
    }
}

TEST(Math, PolarDecompositionOfSingularMatrixGivesRotation)
{
    const float scales[][3] = {{0, 1, 2}, {0, 0, 3}, {0, 0, 0}, {1, -2, 0}};
    for (const float* scale : scales)
    {
        float m[9], q[9], s[9];
        std::fill(q, q + 9, std::numeric_limits<float>::quiet_NaN());
        std::fill(s, s + 9, std::numeric_limits<float>::quiet_NaN());
        // Only the last scale triple has a negative second entry, so it alone scales rows and ends
        // with a zero row; the others, apart from the all-zero one, get zero columns.
        ScaledRotation(m, scale[0], scale[1], scale[2], 23, scale[1] < 0);
        LogCapture capture;
        // A singular matrix counts as success here, unlike in the inverses: the warning is the
        // only sign a caller gets.
        EXPECT_TRUE(DecomposeRotationStretch(m, 1e-5f, q, s));
        ExpectPolarDecomposition(m, q, s, 1e-5);
        EXPECT_EQ(CountWarnings(capture), 1u);
    }
}

// A mirroring axis swap (y and z exchanged) and its inverse, the typical basis change.
const float SwapYZ[9] = {1, 0, 0, 0, 0, 1, 0, 1, 0};

TEST(Math, ChangeBasisOfQuaternionKeepsItsLength)
{
    RandomFloats random(29);
    for (int trial = 0; trial < 100; ++trial)
    {
        float q[4], scaled[4];
        random.UnitQuaternion(q);
        for (int i = 0; i < 4; ++i)
            scaled[i] = 2.0f * q[i];
        Matrix3d a = ToMatrix3d(SwapYZ);
        Matrix3d expected = a * ToQuaterniond(q).toRotationMatrix() * a.inverse();
        // The second matrix is the inverse of the first; the swap undoes itself, so the same array
        // serves for both.
        ChangeBasisQuaternion(SwapYZ, SwapYZ, scaled);
        // Halved back to unit length, so that the matrix can be compared with a pure rotation.
        float r[9], unit[4] = {scaled[0] / 2, scaled[1] / 2, scaled[2] / 2, scaled[3] / 2};
        Matrix3x3FromQuaternion(r, unit);
        EXPECT_LT(MaxDifference(ToMatrix3d(r), expected), 1e-5);
        EXPECT_NEAR(Eigen::Vector4d(scaled[0], scaled[1], scaled[2], scaled[3]).norm(), 2.0, 1e-5);
    }
    float zero[4] = {0, 0, 0, 0};
    // A zero quaternion has no direction; the result must be zero and not NaN from a division by
    // its length.
    ChangeBasisQuaternion(SwapYZ, SwapYZ, zero);
    EXPECT_EQ(Eigen::Vector4f(zero[0], zero[1], zero[2], zero[3]), Eigen::Vector4f::Zero());
}

TEST(Math, ChangeBasisOfMatricesMatchesDoublePrecision)
{
    RandomFloats random(31);
    float a[9], b[9], m3[9], m4[16], offset[3];
    random.WellConditioned3x3(a);
    InvertMatrix3x3(b, a);
    random.Fill(m3, 9);
    random.Fill(m4, 16); // the fourth column must pass untouched, whatever it holds
    random.Fill(offset, 3);
    Matrix3d da = ToMatrix3d(a), db = ToMatrix3d(b);

    Matrix3d expected3 = da * ToMatrix3d(m3) * db;
    ChangeBasisMatrix3x3(a, b, m3);
    EXPECT_LT(MaxDifference(ToMatrix3d(m3), expected3), 1e-4);

    Matrix4d before = ToMatrix4d(m4);
    // The 4x4 matrix holds its linear part transposed, so it is turned round for the basis change
    // and turned back afterwards.
    Matrix3d linear = (da * before.topLeftCorner<3, 3>().transpose() * db).transpose();
    // The translation is a point: it passes through a alone and then gets the offset, with b
    // playing no part.
    Eigen::Vector3d translation = da * before.block<1, 3>(3, 0).transpose() +
                                  Eigen::Vector3d(offset[0], offset[1], offset[2]);
    ChangeBasisMatrix4x4(offset, a, b, m4);
    Matrix4d after = ToMatrix4d(m4);
    EXPECT_LT(MaxDifference(after.topLeftCorner<3, 3>(), linear), 1e-4);
    EXPECT_LT(MaxDifference(after.block<1, 3>(3, 0).transpose(), translation), 1e-4);
    EXPECT_EQ(after.col(3), before.col(3));
}

TEST(Math, MatrixProductKernelsMatchDoublePrecision)
{
    RandomFloats random(37);
    for (int trial = 0; trial < 100; ++trial)
    {
        float a[16], b[16], out[16], rows[12];
        random.Affine4x4(a);
        random.Affine4x4(b);
        Matrix4d expected = ToMatrix4d(a) * ToMatrix4d(b);

        MultiplyAffine4x4(out, a, b);
        EXPECT_LT(MaxDifference(ToMatrix4d(out), expected), 1e-5);
        // Goes through the kernel slot chosen for this processor, so it may run different code
        // from the plain kernel above and has to meet the same bound.
        ComposeAffine4x4(out, a, b);
        EXPECT_LT(MaxDifference(ToMatrix4d(out), expected), 1e-5);
        MultiplyAffine4x4To3x4(rows, a, b);
        // The 3x4 output is the transposed product without its constant fourth column: the
        // translation element expected(3, j) ends up last in row j, at rows[4 * j + 3].
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(rows[4 * j + i], expected(i, j), 1e-5);

        // The refill gives both matrices an arbitrary fourth column, which the affine kernels do
        // not accept as input but the general one must multiply out.
        random.Fill(a, 16);
        random.Fill(b, 16);
        MultiplyMatrix4x4(out, a, b);
        EXPECT_LT(MaxDifference(ToMatrix4d(out), Matrix4d(ToMatrix4d(a) * ToMatrix4d(b))), 1e-5);
    }
}

TEST(Math, DegreesToRadians)
{
    EXPECT_NEAR(DegreesToRadians(180.0f), 3.14159265, 1e-6);
    EXPECT_NEAR(DegreesToRadians(-45.0f), -0.78539816, 1e-6);
    EXPECT_EQ(DegreesToRadians(0.0f), 0.0f);
}

} // namespace
