/*
 * Does vector, quaternion and matrix arithmetic on float arrays owned by the caller, with small
 * routines serving as steps of the larger ones. Many results overwrite an input, so those routines
 * read what they need into locals before the first write, and that order has to survive any edit.
 * Matrix inversion feeds the affine inverse and the polar decomposition; a determinant of exactly
 * 0 diverts both, after a warning, to the singular-matrix routines. The basis changes all rest on
 * the product A M B, with quaternions and 4 by 4 matrices converted to a column-vector 3 by 3
 * matrix and back around it.
 */
#include "rt/math/tarvo_math.h"

#include "rt/base/tarvo_log.h"
#include "rt/math/tarvo_singular_matrix.h"

#include <cmath>
#include <cstring>

float ScalarSquare(float x) { return x * x; }
float ScalarSqrt(float x) { return std::sqrt(x); }
float ScalarAbs(float x) { return std::fabs(x); }

int32_t TruncateToInt32(float x)
{
    // The negated test also catches NaN, which fails every ordered comparison and is then told
    // apart by x != x. Both limits are exact powers of two as floats, so the final cast only sees
    // values that fit: the largest float below 2147483648 is 2147483520.
    if (!(x > -2147483648.0f))
        return x != x ? 0 : INT32_MIN;
    return x >= 2147483648.0f ? INT32_MAX : int32_t(x);
}

float CosForward(float x) { return std::cos(x); }
double Atan2Forward(double y, double x) { return std::atan2(y, x); }

void Vec3Zero(float* v) { v[0] = v[1] = v[2] = 0.0f; }
void Vec3Copy(float* destination, const float* source)
{
    // memmove rather than memcpy, so the two ranges may overlap.
    std::memmove(destination, source, 3 * sizeof(float));
}
void Vec4Copy(float* destination, const float* source)
{
    std::memmove(destination, source, 4 * sizeof(float));
}

void Vec3Sub(float* out, const float* a, const float* b)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

void Vec3Scale(float* v, float s)
{
    v[0] *= s;
    v[1] *= s;
    v[2] *= s;
}

void Vec3Negate(float* v) { Vec3Scale(v, -1.0f); }

void Vec3AddScaled(float* a, float s, const float* b)
{
    a[0] += s * b[0];
    a[1] += s * b[1];
    a[2] += s * b[2];
}

float Vec3Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Vec3Cross(float* out, const float* a, const float* b)
{
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

float Vec3LengthSq(const float* v) { return Vec3Dot(v, v); }
float Vec3Length(const float* v) { return ScalarSqrt(Vec3LengthSq(v)); }

// A zero vector comes out as NaN, since its scale is infinite and 0 times infinity is NaN;
// Vec3NormalizeSafe covers that case.
void Vec3Normalize(float* v) { Vec3Scale(v, 1.0f / Vec3Length(v)); }

static float NormalizeSafe(float* v, int count)
{
    float lengthSq = 0.0f;
    for (int i = 0; i < count; ++i)
        lengthSq += v[i] * v[i];
    float length = ScalarSqrt(lengthSq);
    float scale = 0.0f;
    // The threshold applies to the length, not its square. (3, 0, 4) has length 5 and becomes
    // (0.6, 0, 0.8), returning 5; (0, 0, 5e-6) keeps scale 0, becomes zero and returns 0.
    if (length > NormalizeSafeThreshold)
        scale = 1.0f / length;
    else
        length = 0.0f;
    for (int i = 0; i < count; ++i)
        v[i] *= scale;
    return length;
}

float Vec3NormalizeSafe(float* v) { return NormalizeSafe(v, 3); }
float Vec4NormalizeSafe(float* v) { return NormalizeSafe(v, 4); }

void Mat3MulVec3(float* v, const float* m)
{
    // All three rows are computed before v changes, because each one needs the old v.
    float x = m[0] * v[0] + m[1] * v[1] + m[2] * v[2];
    float y = m[3] * v[0] + m[4] * v[1] + m[5] * v[2];
    float z = m[6] * v[0] + m[7] * v[1] + m[8] * v[2];
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

void AddScaledMatrix3x3(float* m, float s, const float* a)
{
    for (int i = 0; i < 9; ++i)
        m[i] += s * a[i];
}

void WeightedSumMatrix3x3(float* out, float a, const float* ma, float b, const float* mb)
{
    for (int i = 0; i < 9; ++i)
        out[i] = a * ma[i] + b * mb[i];
}

void QuaternionFromAxisAngle(float* out, const float* axis, float angle)
{
    // The result is a unit quaternion only if the axis has length 1. A half turn about z gives s =
    // 1 and c close to 0, so about (0, 0, 1, 0).
    float s = std::sin(angle * 0.5f);
    float c = std::cos(angle * 0.5f);
    out[0] = s * axis[0];
    out[1] = s * axis[1];
    out[2] = s * axis[2];
    out[3] = c;
}

// conjugateA selects conj(a) (x) b; both products read everything before writing.
static void QuaternionProduct(float* out, const float* a, const float* b, bool conjugateA)
{
    float sign = conjugateA ? -1.0f : 1.0f;
    // Conjugation flips the vector part only; w keeps its sign.
    float ax = sign * a[0], ay = sign * a[1], az = sign * a[2], aw = a[3];
    float x = aw * b[0] + b[3] * ax + (ay * b[2] - az * b[1]);
    float y = aw * b[1] + b[3] * ay + (az * b[0] - ax * b[2]);
    float z = aw * b[2] + b[3] * az + (ax * b[1] - ay * b[0]);
    float w = aw * b[3] - (ax * b[0] + ay * b[1] + az * b[2]);
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

void MultiplyQuaternions(float* out, const float* a, const float* b) { QuaternionProduct(out, a, b, false); }
void MultiplyConjugateQuaternion(float* out, const float* a, const float* b)
{
    QuaternionProduct(out, a, b, true);
}

void RotateVectorByQuaternion(float* v, const float* q)
{
    // v + w t + q x t with t = 2 (q x v)
    float t[3];
    // t must be taken from v before v is changed below. For q = (0, 0, 1, 0) and v = (1, 0, 0), t
    // is (0, 2, 0) and q x t is (-2, 0, 0), so v ends as (-1, 0, 0), a half turn about z.
    Vec3Cross(t, q, v);
    Vec3Scale(t, 2.0f);
    float qt[3];
    Vec3Cross(qt, q, t);
    Vec3AddScaled(v, q[3], t);
    Vec3AddScaled(v, 1.0f, qt);
}

static float Dot4(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

void AlignQuaternionSigns(uint32_t count, float* quaternions)
{
    // Runs forwards from the second element, so each is compared with a neighbour whose sign is
    // already settled; the first keeps its sign. Negating all four elements leaves the rotation
    // the same.
    for (uint32_t i = 1; i < count; ++i)
    {
        float* q = quaternions + 4 * i;
        if (!(Dot4(q, q - 4) >= 0.0f))
            for (int k = 0; k < 4; ++k)
                q[k] = -q[k];
    }
}

void QuaternionDifferenceVector(float* out, const float* a, const float* b)
{
    float d[4];
    MultiplyConjugateQuaternion(d, a, b);
    float length = Vec3Length(d);
    // For unit inputs the length is the sine of the half angle and d[3] its cosine. The length is
    // never negative, so the angle lies between 0 and 2 pi: a negative d[3] gives more than pi,
    // the long way round. Callers wanting the short way must align the signs first.
    float angle = float(2.0 * Atan2Forward(length, d[3]));
    // Dividing by the length turns the vector part into a unit axis. At length 0 the vector part
    // is zero as well, so the result is zero and only the division has to be avoided.
    float scale = (length != 0.0f) ? angle / length : angle;
    out[0] = d[0] * scale;
    out[1] = d[1] * scale;
    out[2] = d[2] * scale;
}

void Matrix3x3FromQuaternion(float* out, const float* q)
{
    // Expects a unit quaternion; at any other length the result is not a rotation matrix.
    float x = q[0], y = q[1], z = q[2], w = q[3];
    out[0] = 1.0f - 2.0f * (y * y + z * z);
    out[1] = 2.0f * (x * y - w * z);
    out[2] = 2.0f * (x * z + w * y);
    out[3] = 2.0f * (x * y + w * z);
    out[4] = 1.0f - 2.0f * (x * x + z * z);
    out[5] = 2.0f * (y * z - w * x);
    out[6] = 2.0f * (x * z - w * y);
    out[7] = 2.0f * (y * z + w * x);
    out[8] = 1.0f - 2.0f * (x * x + y * y);
}

void QuaternionFromMatrix3x3(float* out, const float* m)
{
    auto at = [m](int row, int column) { return m[row * 3 + column]; };
    float trace = at(0, 0) + at(1, 1) + at(2, 2);
    // For a rotation the trace is 4 w^2 - 1, so a positive one means w is large enough to divide
    // by. The identity has trace 3, giving s = 2, f = 0.25 and w = 1.
    if (trace > 0.0f)
    {
        float s = ScalarSqrt(trace + 1.0f);
        float f = 0.5f / s;
        out[0] = (at(2, 1) - at(1, 2)) * f;
        out[1] = (at(0, 2) - at(2, 0)) * f;
        out[2] = (at(1, 0) - at(0, 1)) * f;
        out[3] = s * 0.5f;
        return;
    }
    // Otherwise the largest diagonal element picks the largest of x, y and z, which keeps s away
    // from 0. A half turn about z has diagonal (-1, -1, 1): i = 2, s = sqrt(4) = 2 and z = 1.
    int i = (at(1, 1) > at(0, 0)) ? 1 : 0;
    if (at(2, 2) > at(i, i))
        i = 2;
    // j and k follow i cyclically; swapping them would reverse the sign of w below.
    int j = (i + 1) % 3, k = (i + 2) % 3;
    float s = ScalarSqrt(at(i, i) - (at(j, j) + at(k, k)) + 1.0f);
    float f = 0.5f / s;
    out[i] = s * 0.5f;
    out[j] = (at(i, j) + at(j, i)) * f;
    out[k] = (at(k, i) + at(i, k)) * f;
    out[3] = (at(k, j) - at(j, k)) * f;
}

void MultiplyMatrix3x3(float* out, const float* a, const float* b)
{
    // The local product lets out be a or b, which ChangeBasisMatrix3x3 depends on.
    float product[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            product[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    std::memcpy(out, product, sizeof(product));
}

static void TransposeMatrix3x3(float* out, const float* m)
{
    float t[9] = {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
    std::memcpy(out, t, sizeof(t));
}

void TransposeMultiplyMatrix3x3(float* out, const float* a, const float* b)
{
    float at[9];
    TransposeMatrix3x3(at, a);
    MultiplyMatrix3x3(out, at, b);
}

float DeterminantMatrix3x3(const float* m)
{
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
           m[2] * (m[3] * m[7] - m[4] * m[6]);
}

bool InvertMatrix3x3(float* out, const float* m)
{
    float cofactor[9] = {
        m[4] * m[8] - m[5] * m[7], m[5] * m[6] - m[3] * m[8], m[3] * m[7] - m[4] * m[6],
        m[2] * m[7] - m[1] * m[8], m[0] * m[8] - m[2] * m[6], m[1] * m[6] - m[0] * m[7],
        m[1] * m[5] - m[2] * m[4], m[2] * m[3] - m[0] * m[5], m[0] * m[4] - m[1] * m[3],
    };
    // Expands along the first row, reusing the first three cofactors. Only an exact 0 is refused,
    // so a nearly singular matrix gives very large elements.
    float determinant = m[0] * cofactor[0] + m[1] * cofactor[1] + m[2] * cofactor[2];
    if (determinant == 0.0f)
        return false;
    float scale = 1.0f / determinant;
    float inverse[9]; // the transposed cofactors
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            inverse[i * 3 + j] = cofactor[j * 3 + i] * scale;
    std::memcpy(out, inverse, sizeof(inverse));
    return true;
}

bool InvertMatrix3x3OrPseudoInverse(float* out, const float* m)
{
    // When out is m, as in InvertAffineMatrix4x4, a refused inversion has left m intact for the
    // pseudo-inverse.
    if (InvertMatrix3x3(out, m))
        return true;
    TARVO_LOG_WARNING(LogCategoryGeneral, "Inverting a singular matrix: its pseudo-inverse is used");
    PseudoInverseMatrix3x3(out, m);
    return false;
}

void TransformPointAffine(const float* t, const float* m, float* p)
{
    Mat3MulVec3(p, m);
    Vec3AddScaled(p, 1.0f, t);
}

bool DecomposeRotationStretch(const float* m, float tolerance, float* rotation, float* stretch)
{
    float source[9];
    std::memcpy(source, m, sizeof(source));
    float q[9];
    std::memcpy(q, m, sizeof(q));
    // Negating the third column makes the determinant positive, so the iteration heads for a
    // proper rotation. For M = diag(1, 1, -1), Q becomes the identity and the stretch diag(1, 1,
    // -1).
    if (DeterminantMatrix3x3(m) < 0.0f) // keep the reflection in the stretch
        for (int row = 0; row < 3; ++row)
            q[row * 3 + 2] = -q[row * 3 + 2];

    bool converged = false;
    // Each step averages Q with its inverse transpose, which pulls every scale s towards 1 through
    // (s + 1/s) / 2: a scale of 2 goes to 1.25, 1.025, then about 1.0003. If the steps run out,
    // the last Q is still used and the result is false.
    for (int step = 0; step < 1000 && !converged; ++step)
    {
        float inverse[9];
        if (!InvertMatrix3x3(inverse, q))
        {
            // The averaging keeps the polar rotation, so the current Q's is M's.
            TARVO_LOG_WARNING(LogCategoryGeneral, "Polar decomposition of a singular matrix");
            PolarRotationMatrix3x3(q, q);
            converged = true;
            break;
        }
        float change = 0.0f;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
            {
                float averaged = (q[i * 3 + j] + inverse[j * 3 + i]) * 0.5f;
                change += ScalarAbs(averaged - q[i * 3 + j]);
                q[i * 3 + j] = averaged;
            }
        converged = change < tolerance;
    }
    std::memcpy(rotation, q, sizeof(q));
    // S = Q^T M needs the saved copy, since rotation may be the same memory as m and has just been
    // written.
    TransposeMultiplyMatrix3x3(stretch, q, source);
    return converged;
}

bool InvertAffineMatrix4x4(float* out, const float* m)
{
    // Both parts are copied out first, so out may be m. The fourth column of m is not read; it is
    // taken to be 0, 0, 0, 1.
    float linear[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
    float translation[3] = {m[12], m[13], m[14]};
    bool regular = InvertMatrix3x3OrPseudoInverse(linear, linear);
    for (int row = 0; row < 3; ++row)
    {
        for (int column = 0; column < 3; ++column)
            out[row * 4 + column] = linear[row * 3 + column];
        out[row * 4 + 3] = 0.0f;
    }
    for (int column = 0; column < 3; ++column) // -(t L^-1), t a row vector
        out[12 + column] = -(translation[0] * linear[column] + translation[1] * linear[3 + column] +
                             translation[2] * linear[6 + column]);
    out[15] = 1.0f;
    return regular;
}

void ComposeAffine4x4(float* out, const float* a, const float* b)
{
    MultiplyAffine4x4Kernel.load(std::memory_order_acquire)(out, a, b);
}

void ChangeBasisMatrix3x3(const float* a, const float* b, float* m)
{
    MultiplyMatrix3x3(m, a, m);
    MultiplyMatrix3x3(m, m, b);
}

void ChangeBasisQuaternion(const float* a, const float* b, float* q)
{
    // The length is taken out because the matrix conversion needs a unit quaternion, and is put
    // back at the end. The sign may change on the way: with B the inverse of A, (0, 0, 0, -2)
    // returns as (0, 0, 0, 2), which is the same rotation.
    float length = ScalarSqrt(Dot4(q, q));
    if (!(length > 0.0f)) // a zero quaternion has no rotation to carry over
        return;
    float scale = 1.0f / length;
    float unit[4] = {q[0] * scale, q[1] * scale, q[2] * scale, q[3] * scale};
    float r[9];
    Matrix3x3FromQuaternion(r, unit);
    ChangeBasisMatrix3x3(a, b, r);
    QuaternionFromMatrix3x3(q, r);
    for (int k = 0; k < 4; ++k)
        q[k] *= length;
}

void ChangeBasisTransformParts(const float* offset, const float* a, const float* b, float* position,
                               float* orientation, float* scaleShear)
{
    // Only the position is a point and takes the offset; orientation and scale-shear just change
    // axes.
    TransformPointAffine(offset, a, position);
    ChangeBasisQuaternion(a, b, orientation);
    ChangeBasisMatrix3x3(a, b, scaleShear);
}

void ChangeBasisMatrix4x4(const float* offset, const float* a, const float* b, float* m)
{
    float translation[3] = {m[12], m[13], m[14]};
    TransformPointAffine(offset, a, translation);
    // L^T is the column-vector form of the linear part.
    float linear[9] = {m[0], m[4], m[8], m[1], m[5], m[9], m[2], m[6], m[10]};
    ChangeBasisMatrix3x3(a, b, linear);
    // Transposes back to row-vector form: m[4] was read into linear[1] and is written from there
    // again.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            m[row * 4 + column] = linear[column * 3 + row];
    m[12] = translation[0];
    m[13] = translation[1];
    m[14] = translation[2];
}

float DegreesToRadians(float degrees)
{
    // The constants and their order are fixed so that stored angles convert identically.
    return (3.1415927f * degrees) * 0.0055555557f;
}
