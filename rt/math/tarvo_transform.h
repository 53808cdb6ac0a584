#pragma once
// The placement of a bone, a model or a track group: p -> R(Orientation) (ScaleShear p) +
// Position. Files store it exactly as it lies in memory (68 bytes, 4-byte packed).

#include <cstdint>

enum : uint32_t
{
    PositionFlag = 1,
    OrientationFlag = 2,
    ScaleShearFlag = 4,
};

#pragma pack(push, 4)
struct Transform
{
    // A set bit says that part differs from the identity; a clear bit is a promise that
    // it is the identity, so operations that look at the flags skip that part.
    uint32_t Flags;
    float Position[3];
    float Orientation[4]; // x, y, z, w
    float ScaleShear[3][3]; // row-major, acting on column vectors
};
#pragma pack(pop)
static_assert(sizeof(Transform) == 68, "a transform is 17 words in files");

void ResetTransform(Transform* transform);
// Sets all three flags whatever the values.
void AssignTransform(Transform* transform, const float* position, const float* orientation,
                     const float* scaleShear);
void AssignTransformAndFlags(Transform* transform, const float* position, const float* orientation,
                             const float* scaleShear);
void UpdateTransformFlags(Transform* transform);

void ApplyTransformToVector(float* vector, const Transform* transform); // no translation
void ApplyTransformToPoint(float* out, const Transform* transform, const float* point); // out != point
// Row-vector form with the translation in the last row; ScaleShear counts only when flagged.
void TransformToMatrix4x4(const Transform* transform, float* out);

// Applying out equals applying b, then a. out must be distinct from a and b.
void ComposeTransforms(Transform* out, const Transform* a, const Transform* b);
void PreComposeTransform(Transform* transform, const Transform* other); // other * transform
// out may be in. A singular scale-shear is inverted through its pseudo-inverse, with a warning.
void InvertTransform(Transform* out, const Transform* in);
// Weight 0 gives a, 1 gives b; out may be a or b.
void BlendTransforms(Transform* out, const Transform* a, float weight, const Transform* b);
void ChangeBasisOfTransform(Transform* transform, const float* offset, const float* linear,
                            const float* inverseLinear);
