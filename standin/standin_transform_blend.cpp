/*
 * Blends two transform keys by splitting each one's linear part into a stretch and a rotation,
 * mixing the stretches element by element, turning the rotations through quaternions and
 * multiplying the results. Translation is dropped before the split and set last, blended by
 * itself. If either key is too flat to split, the whole matrices are mixed element by element
 * instead.
 */
#include "standin/standin_transform_blend.h"

#include <algorithm>
#include <cmath>

namespace standin {
namespace {

struct quaternion
{
    float x, y, z, w;
};

// A key's 3 by 3 part as stretch times rotation (rows are the images of the axes, so the
// stretch acts first); the stretch keeps any mirroring.
struct key_parts
{
    Matrix3 stretch;
    quaternion rotation;
};

// Bounds a determinant, so it measures volume: a uniform scale of 0.001 gives 1e-9 and still
// splits, one of 0.00001 gives 1e-15 and does not.
constexpr float kFlat = 1e-12f;
constexpr int kMostPolarSteps = 32;

Matrix3 Linear(const Matrix3& m)
{
    Matrix3 linear = m;
    linear.NoTrans();
    return linear;
}

Matrix3 Transposed(const Matrix3& m)
{
    return Matrix3(Point3(m[0].x, m[1].x, m[2].x), Point3(m[0].y, m[1].y, m[2].y),
                   Point3(m[0].z, m[1].z, m[2].z), Point3());
}

float LargestDifference(const Matrix3& a, const Matrix3& b)
{
    float largest = 0;
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 3; ++k)
            largest = std::max(largest, std::fabs(a[row][k] - b[row][k]));
    return largest;
}

// The rotation nearest a linear part of positive determinant: averaging it with its inverse
// transpose until that no longer changes it.
Matrix3 PolarRotation(const Matrix3& linear)
{
    Matrix3 q = linear;
    for (int step = 0; step < kMostPolarSteps; ++step)
    {
        Matrix3 next = Transposed(Inverse(q));
        // A rotation equals its own inverse transpose and stays put, while a scale is drawn to 1:
        // 2 becomes (2 + 0.5) / 2 = 1.25, then 1.025, then about 1.0003.
        for (int row = 0; row < 3; ++row)
            next[row] = (q[row] + next[row]) * 0.5f;
        const bool settled = LargestDifference(next, q) < 1e-7f;
        q = next;
        if (settled)
            break;
    }
    return q;
}

// Each component indexed so that m[i][j] is the matrix's row i, column j.
quaternion QuaternionOf(const Matrix3& m)
{
    const float trace = m[0].x + m[1].y + m[2].z;
    quaternion q;
    // Choosing the branch by the largest term keeps the divisor s away from zero: a half turn
    // about x has trace -1, which would give s = 0 here, but the next branch gives s = 4 and x =
    // 1.
    if (trace > 0)
    {
        const float s = 2 * std::sqrt(1 + trace);
        q = {(m[1].z - m[2].y) / s, (m[2].x - m[0].z) / s, (m[0].y - m[1].x) / s, s / 4};
    }
    else if (m[0].x >= m[1].y && m[0].x >= m[2].z)
    {
        const float s = 2 * std::sqrt(1 + m[0].x - m[1].y - m[2].z);
        q = {s / 4, (m[0].y + m[1].x) / s, (m[2].x + m[0].z) / s, (m[1].z - m[2].y) / s};
    }
    else if (m[1].y >= m[2].z)
    {
        const float s = 2 * std::sqrt(1 + m[1].y - m[0].x - m[2].z);
        q = {(m[0].y + m[1].x) / s, s / 4, (m[1].z + m[2].y) / s, (m[2].x - m[0].z) / s};
    }
    else
    {
        const float s = 2 * std::sqrt(1 + m[2].z - m[0].x - m[1].y);
        q = {(m[2].x + m[0].z) / s, (m[1].z + m[2].y) / s, s / 4, (m[0].y - m[1].x) / s};
    }
    return q;
}

// Needs a unit quaternion; it undoes QuaternionOf.
Matrix3 RotationOf(const quaternion& q)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return Matrix3(Point3(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)),
                   Point3(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)),
                   Point3(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)), Point3());
}

bool SplitKey(const Matrix3& key, key_parts* parts)
{
    const Matrix3 linear = Linear(key);
    const float determinant = linear.Determinant();
    // Negated so that a NaN determinant is refused too.
    if (!(std::fabs(determinant) > kFlat))
        return false;
    Matrix3 unmirrored = linear;
    // PolarRotation needs a positive determinant, and negating three rows flips its sign.
    if (determinant < 0)
        for (int row = 0; row < 3; ++row)
            unmirrored[row] = unmirrored[row] * -1.0f;
    const Matrix3 rotation = PolarRotation(unmirrored);
    // Taken from linear, not unmirrored, so the mirroring lands in the stretch. A rotation's
    // transpose is its inverse, so stretch times rotation gives linear back.
    parts->stretch = linear * Transposed(rotation);
    parts->rotation = QuaternionOf(rotation);
    return true;
}

quaternion Slerp(quaternion a, quaternion b, float blend)
{
    float cosine = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation; a negative cosine means the long way round, so one end is
    // flipped.
    if (cosine < 0)
    {
        b = {-b.x, -b.y, -b.z, -b.w};
        cosine = -cosine;
    }
    float wa = 1 - blend, wb = blend;
    // Nearly equal rotations would divide by a sine close to zero, so they keep the linear
    // weights, and the normalising below restores unit length.
    if (cosine < 0.9999f)
    {
        const float angle = std::acos(cosine), sine = std::sin(angle);
        wa = std::sin((1 - blend) * angle) / sine;
        wb = std::sin(blend * angle) / sine;
    }
    quaternion q = {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}

Matrix3 BlendElements(const Matrix3& a, const Matrix3& b, float blend)
{
    Matrix3 m;
    // The fourth row is the translation, which has to move too when this is the fallback.
    for (int row = 0; row < 4; ++row)
        m[row] = a[row] * (1 - blend) + b[row] * blend;
    return m;
}

} // namespace

Matrix3 BlendTransformKeys(const Matrix3& a, const Matrix3& b, float blend)
{
    key_parts from, to;
    if (!SplitKey(a, &from) || !SplitKey(b, &to))
        return BlendElements(a, b, blend);
    Matrix3 m = BlendElements(from.stretch, to.stretch, blend) *
                RotationOf(Slerp(from.rotation, to.rotation, blend));
    m.SetTrans(a.GetTrans() * (1 - blend) + b.GetTrans() * blend);
    return m;
}

} // namespace standin
