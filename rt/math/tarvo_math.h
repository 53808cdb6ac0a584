#pragma once
// Single-precision vector, quaternion and matrix routines on caller memory.
//
// Layouts every caller relies on:
// - a quaternion is x, y, z, w (w last);
// - a 3 by 3 matrix is nine floats, row-major, acting on column vectors (v' = M v);
// - a 4 by 4 matrix is sixteen floats, row-major, in row-vector form (p' = p M): the
//   translation is elements 12 to 14 and an affine matrix ends its columns with 0, 0, 0, 1.
//
// Nothing here allocates or checks its arguments. The only routines that log are the few
// that meet a singular matrix they cannot refuse (they warn and produce a defined result).

#include <atomic>
#include <cstdint>

// Below this length a vector or quaternion normalises to zero.
constexpr float NormalizeSafeThreshold = 1e-5f;

float ScalarSquare(float x);
float ScalarSqrt(float x);
float ScalarAbs(float x);
// Truncated towards zero and held to the i32 range; 0 for not a number.
int32_t TruncateToInt32(float x);
float CosForward(float x);
double Atan2Forward(double y, double x);

void Vec3Zero(float* v);
void Vec3Copy(float* destination, const float* source);
void Vec4Copy(float* destination, const float* source);
void Vec3Sub(float* out, const float* a, const float* b);
void Vec3Scale(float* v, float s);
void Vec3Negate(float* v);
void Vec3AddScaled(float* a, float s, const float* b); // a += s * b
float Vec3Dot(const float* a, const float* b);
void Vec3Cross(float* out, const float* a, const float* b); // out may be a or b
float Vec3LengthSq(const float* v);
float Vec3Length(const float* v);
void Vec3Normalize(float* v); // no guard for length 0
// Normalise and return the old length, or zero the vector and return 0 when it is
// not longer than NormalizeSafeThreshold.
float Vec3NormalizeSafe(float* v);
float Vec4NormalizeSafe(float* v);
void Mat3MulVec3(float* v, const float* m); // v = M v
void AddScaledMatrix3x3(float* m, float s, const float* a); // M += s A
void WeightedSumMatrix3x3(float* out, float a, const float* ma, float b, const float* mb);

// Quaternions.
void QuaternionFromAxisAngle(float* out, const float* axis, float angle); // axis taken as is
void MultiplyQuaternions(float* out, const float* a, const float* b); // a (x) b, may alias
void MultiplyConjugateQuaternion(float* out, const float* a, const float* b); // conj(a) (x) b
void RotateVectorByQuaternion(float* v, const float* q); // q taken as unit
// Negates each element whose dot product with the (adjusted) previous one is not at least 0,
// so that interpolation between neighbours takes the short way.
void AlignQuaternionSigns(uint32_t count, float* quaternions);
// The rotation vector (axis times angle) that turns a into b.
void QuaternionDifferenceVector(float* out, const float* a, const float* b);
void Matrix3x3FromQuaternion(float* out, const float* q);
void QuaternionFromMatrix3x3(float* out, const float* m);

// 3 by 3 matrices.
void MultiplyMatrix3x3(float* out, const float* a, const float* b); // a b
void TransposeMultiplyMatrix3x3(float* out, const float* a, const float* b); // a^T b
float DeterminantMatrix3x3(const float* m);
// False, with out untouched, when the determinant is exactly 0.
bool InvertMatrix3x3(float* out, const float* m);
// The inverse, or for a singular matrix its pseudo-inverse (zero-scale nodes are routine
// in scenes and must not leave stale values behind); false and a warning when singular.
bool InvertMatrix3x3OrPseudoInverse(float* out, const float* m);
void TransformPointAffine(const float* t, const float* m, float* p); // p = M p + t
// Polar decomposition M = Q S with Q a proper rotation; true when the iteration converged
// below the tolerance (summed absolute change of Q's elements) within 1000 steps.
bool DecomposeRotationStretch(const float* m, float tolerance, float* rotation, float* stretch);

// 4 by 4 matrices in row-vector form. The inverse of a matrix whose 3 by 3 part is singular
// is built from that part's pseudo-inverse (with a warning), and the result is false.
bool InvertAffineMatrix4x4(float* out, const float* m);
void ComposeAffine4x4(float* out, const float* a, const float* b); // through the kernel slot

// Changes of basis. A maps into the new space and B is its inverse as the caller has it;
// the pair need not be a rotation (mirroring axis swaps are typical).
void ChangeBasisMatrix3x3(const float* a, const float* b, float* m); // M = A M B
// Keeps the quaternion's length; a zero quaternion stays zero.
void ChangeBasisQuaternion(const float* a, const float* b, float* q);
void ChangeBasisTransformParts(const float* offset, const float* a, const float* b, float* position,
                               float* orientation, float* scaleShear);
// For a bone's inverse world matrix: translation -> A t + offset, linear part (A L^T B)^T,
// the fourth column untouched.
void ChangeBasisMatrix4x4(const float* offset, const float* a, const float* b, float* m);

// The matrix products behind replaceable slots. Each slot starts out with its plain kernel
// (32-bit x86 builds: with a first-call selector that installs plain or SSE kernels).
typedef void MatrixProductKernel(float* out, const float* a, const float* b);
void MultiplyAffine4x4(float* out, const float* a, const float* b);
// The affine product a b written as three rows of four: out[4j + i] = (a b)[i][j].
void MultiplyAffine4x4To3x4(float* out, const float* a, const float* b);
void MultiplyMatrix4x4(float* out, const float* a, const float* b);

extern std::atomic<MatrixProductKernel*> MultiplyAffine4x4Kernel;
extern std::atomic<MatrixProductKernel*> MultiplyAffine4x4To3x4Kernel;
extern std::atomic<MatrixProductKernel*> MultiplyMatrix4x4Kernel;

float DegreesToRadians(float degrees);
