/*
 * Builds, applies, combines, inverts and blends transforms made of a scale-shear, a rotation and a
 * translation, applied in that order. Results are kept in the same three-part form, so composing
 * and inverting must carry a scale-shear across a rotation, which ConjugateByRotation does. Flags
 * travel with the parts: some operations recompute them from the values, composing and blending
 * merge them, and only the matrix conversion and the blend skip work by them. Orientations are
 * expected to be unit quaternions.
 */
#include "rt/math/tarvo_transform.h"

#include "rt/math/tarvo_math.h"

#include <cstring>

namespace {

constexpr float PositionTolerance = 0.001f;
constexpr float OrientationTolerance = 0.0001f;
constexpr float ScaleShearTolerance = 0.001f;

const float IdentityOrientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
const float IdentityMatrix3x3[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

// The tolerances apply to the sum, not to single elements: a position of (0.0004, 0.0004, 0.0004)
// sums to 0.0012 and sets its flag, although no component reaches 0.001.
float SummedDeviation(const float* values, const float* identity, int count)
{
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += ScalarAbs(values[i] - identity[i]);
    return sum;
}

float* Matrix(Transform* t) { return &t->ScaleShear[0][0]; }
const float* Matrix(const Transform* t) { return &t->ScaleShear[0][0]; }

// R(q)^T M R(q), the matrix M seen from inside the rotation q.
void ConjugateByRotation(float* out, const float* q, const float* m)
{
    float r[9];
    Matrix3x3FromQuaternion(r, q);
    TransposeMultiplyMatrix3x3(out, r, m);
    MultiplyMatrix3x3(out, out, r);
}

} // namespace

void ResetTransform(Transform* transform)
{
    transform->Flags = 0;
    Vec3Zero(transform->Position);
    Vec4Copy(transform->Orientation, IdentityOrientation);
    std::memcpy(Matrix(transform), IdentityMatrix3x3, sizeof(IdentityMatrix3x3));
}

void AssignTransform(Transform* transform, const float* position, const float* orientation,
                     const float* scaleShear)
{
    Vec3Copy(transform->Position, position);
    Vec4Copy(transform->Orientation, orientation);
    // memmove lets scaleShear overlap the transform's own matrix.
    std::memmove(Matrix(transform), scaleShear, 9 * sizeof(float));
    transform->Flags = PositionFlag | OrientationFlag | ScaleShearFlag;
}

void AssignTransformAndFlags(Transform* transform, const float* position, const float* orientation,
                             const float* scaleShear)
{
    AssignTransform(transform, position, orientation, scaleShear);
    UpdateTransformFlags(transform);
}

// Only the bits change; a deviation below tolerance stays in its field. Orientation (0, 0, 0, -1)
// is the same rotation as the identity but deviates by 2, so it keeps its flag.
void UpdateTransformFlags(Transform* transform)
{
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    uint32_t flags = 0;
    // A sum that is not a number fails every comparison and sets no flag.
    if (SummedDeviation(transform->Position, zero, 3) >= PositionTolerance)
        flags |= PositionFlag;
    if (SummedDeviation(transform->Orientation, IdentityOrientation, 4) >= OrientationTolerance)
        flags |= OrientationFlag;
    if (SummedDeviation(Matrix(transform), IdentityMatrix3x3, 9) >= ScaleShearTolerance)
        flags |= ScaleShearFlag;
    transform->Flags = flags;
}

void ApplyTransformToVector(float* vector, const Transform* transform)
{
    Mat3MulVec3(vector, Matrix(transform));
    RotateVectorByQuaternion(vector, transform->Orientation);
}

void ApplyTransformToPoint(float* out, const Transform* transform, const float* point)
{
    Vec3Copy(out, point);
    ApplyTransformToVector(out, transform);
    Vec3AddScaled(out, 1.0f, transform->Position);
}

void TransformToMatrix4x4(const Transform* transform, float* out)
{
    float m[9];
    Matrix3x3FromQuaternion(m, transform->Orientation);
    if (transform->Flags & ScaleShearFlag)
        MultiplyMatrix3x3(m, m, Matrix(transform));
    for (int row = 0; row < 3; ++row)
    {
        // The product is built for column vectors and written transposed for row vectors, so m[1]
        // lands in out[4].
        for (int column = 0; column < 3; ++column)
            out[row * 4 + column] = m[column * 3 + row];
        out[row * 4 + 3] = 0.0f;
    }
    Vec3Copy(out + 12, transform->Position);
    out[15] = 1.0f;
}

void ComposeTransforms(Transform* out, const Transform* a, const Transform* b)
{
    // Applying b, then a, gives Ra Sa Rb Sb, which equals (Ra Rb)(Rb^T Sa Rb) Sb. The bracketed
    // rotation becomes Orientation and the rest ScaleShear. out is written while a and b are still
    // being read, hence the need for distinct objects.
    ConjugateByRotation(Matrix(out), b->Orientation, Matrix(a));
    MultiplyMatrix3x3(Matrix(out), Matrix(out), Matrix(b));
    Vec3Copy(out->Position, b->Position);
    Mat3MulVec3(out->Position, Matrix(a));
    RotateVectorByQuaternion(out->Position, a->Orientation);
    Vec3AddScaled(out->Position, 1.0f, a->Position);
    MultiplyQuaternions(out->Orientation, a->Orientation, b->Orientation);
    // The union may claim too much but never too little: moves of +1 and -1 cancel, yet
    // PositionFlag stays set.
    out->Flags = a->Flags | b->Flags;
}

void PreComposeTransform(Transform* transform, const Transform* other)
{
    Transform composed;
    ComposeTransforms(&composed, other, transform);
    *transform = composed;
}

void InvertTransform(Transform* out, const Transform* in)
{
    Transform inverse;
    const float* q = in->Orientation;
    float conjugate[4] = {-q[0], -q[1], -q[2], q[3]};
    float inverseScale[9];
    InvertMatrix3x3OrPseudoInverse(inverseScale, Matrix(in));
    // The inverse S^-1 R^T is rewritten as R^T (R S^-1 R^T) to fit the rotation-last form. The
    // position follows from the new parts, so they come first: scale 2 with position (4, 0, 0)
    // inverts to scale 0.5 with position (-2, 0, 0).
    ConjugateByRotation(Matrix(&inverse), conjugate, inverseScale);
    Vec3Copy(inverse.Position, in->Position);
    Vec3Negate(inverse.Position);
    Mat3MulVec3(inverse.Position, Matrix(&inverse));
    RotateVectorByQuaternion(inverse.Position, conjugate);
    Vec4Copy(inverse.Orientation, conjugate);
    UpdateTransformFlags(&inverse);
    *out = inverse;
}

void BlendTransforms(Transform* out, const Transform* a, float weight, const Transform* b)
{
    Transform blend;
    // Parts flagged on neither side are not blended below and keep the identity set here.
    ResetTransform(&blend);
    blend.Flags = a->Flags | b->Flags;
    float keep = 1.0f - weight;
    if (blend.Flags & PositionFlag)
        for (int i = 0; i < 3; ++i)
            blend.Position[i] = keep * a->Position[i] + weight * b->Position[i];
    if (blend.Flags & OrientationFlag)
    {
        float dot = 0.0f;
        for (int i = 0; i < 4; ++i)
            dot += a->Orientation[i] * b->Orientation[i];
        // q and -q are the same rotation. Blending (0, 0, 0, 1) with (0, 0, 0, -1) at weight 0.5
        // would otherwise sum to zero and break the division by the length.
        float toward = (dot >= 0.0f) ? weight : -weight; // the short way round
        float lengthSq = 0.0f;
        for (int i = 0; i < 4; ++i)
        {
            blend.Orientation[i] = keep * a->Orientation[i] + toward * b->Orientation[i];
            lengthSq += blend.Orientation[i] * blend.Orientation[i];
        }
        float scale = 1.0f / ScalarSqrt(lengthSq);
        for (int i = 0; i < 4; ++i)
            blend.Orientation[i] *= scale;
    }
    if (blend.Flags & ScaleShearFlag)
        WeightedSumMatrix3x3(Matrix(&blend), keep, Matrix(a), weight, Matrix(b));
    *out = blend;
}

void ChangeBasisOfTransform(Transform* transform, const float* offset, const float* linear,
                            const float* inverseLinear)
{
    ChangeBasisTransformParts(offset, linear, inverseLinear, transform->Position, transform->Orientation,
                              Matrix(transform));
    // The change can make a part the identity or stop it being one, so the old bits no longer
    // hold.
    UpdateTransformFlags(transform);
}
