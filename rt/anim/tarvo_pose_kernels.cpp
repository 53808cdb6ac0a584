#include "rt/anim/tarvo_pose_kernels_internal.h"

#include <cstring>

#include "rt/math/tarvo_math.h"
#include "rt/math/tarvo_transform.h"

#if TARVO_KERNEL_SELECTION
#include <xmmintrin.h>
#endif

namespace {

void MultiplyAffine(float* out, const float* a, const float* b)
{
    MultiplyAffine4x4Kernel.load(std::memory_order_acquire)(out, a, b);
}

// A row of the product: a x the parent's row 0 + b x row 1 + c x row 2, and the translation
// row, which adds row 3.
void WeighRows(const float* p, float a, float b, float c, float* out)
{
    for (int k = 0; k < 4; ++k)
        out[k] = a * p[k] + b * p[4 + k] + c * p[8 + k];
}

void TranslateRows(const float* p, const float* position, float* out)
{
    for (int k = 0; k < 4; ++k)
        out[k] = position[0] * p[k] + position[1] * p[4 + k] + position[2] * p[8 + k] + p[12 + k];
}

} // namespace

// The kernels read the parent into a copy first: out may be the parent, and the copy lets the
// compiler keep it in registers instead of reloading it after every store to out.
void PoseKernelCopyParent(const float* parent, float* out)
{
    float p[16];
    std::memcpy(p, parent, sizeof p);
    std::memcpy(out, p, sizeof p);
}

void PoseKernelPosition(const float* position, const float* parent, float* out)
{
    float p[16];
    std::memcpy(p, parent, sizeof p);
    std::memcpy(out, p, 12 * sizeof(float));
    TranslateRows(p, position, out + 12);
}

// The local matrix of a position and an orientation is never laid out: its rows, the columns
// of the rotation, weigh the parent's rows directly. Built in memory for the affine product,
// every load of it would stall on the stores that had just written it.
void PoseKernelPositionOrientation(const float* position, const float* orientation, const float* parent,
                                   float* out)
{
    float p[16];
    std::memcpy(p, parent, sizeof p);
    float x = orientation[0], y = orientation[1], z = orientation[2], w = orientation[3];
    WeighRows(p, 1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y), out);
    WeighRows(p, 2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x), out + 4);
    WeighRows(p, 2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y), out + 8);
    TranslateRows(p, position, out + 12);
}

void PoseKernelTransform(const Transform* transform, const float* parent, float* out)
{
    float local[16];
    TransformToMatrix4x4(transform, local);
    MultiplyAffine(out, local, parent);
}

void PoseKernelMultiply(const float* a, const float* b, float* out) { MultiplyAffine(out, a, b); }

void PoseKernelMultiplyComposite(const float* a, const float* b, float* out)
{
    MultiplyAffine4x4To3x4Kernel.load(std::memory_order_acquire)(out, a, b);
}

void BuildBoneWorldMatrix(const Transform* local, const float* parent, float* out)
{
    if (local->Flags & ScaleShearFlag)
        PoseTransform(local, parent, out);
    else if (local->Flags & OrientationFlag)
        PosePositionOrientation(local->Position, local->Orientation, parent, out);
    else if (local->Flags & PositionFlag)
        PosePosition(local->Position, parent, out);
    else
        PoseCopyParent(parent, out);
}

#if !TARVO_KERNEL_SELECTION

constinit pose_kernel_table PoseKernelTable = {
    PoseKernelCopyParent, PoseKernelPosition, PoseKernelPositionOrientation,
    PoseKernelTransform,  PoseKernelMultiply, PoseKernelMultiplyComposite,
};

#else

namespace {

// Each slot's first call installs the whole table and then goes on into its own slot.
void CopyParentTrampoline(const float* parent, float* out)
{
    InstallPoseKernels();
    PoseCopyParent(parent, out);
}
void PositionTrampoline(const float* position, const float* parent, float* out)
{
    InstallPoseKernels();
    PosePosition(position, parent, out);
}
void PositionOrientationTrampoline(const float* position, const float* orientation, const float* parent,
                                   float* out)
{
    InstallPoseKernels();
    PosePositionOrientation(position, orientation, parent, out);
}
void TransformTrampoline(const Transform* transform, const float* parent, float* out)
{
    InstallPoseKernels();
    PoseTransform(transform, parent, out);
}
void MultiplyTrampoline(const float* a, const float* b, float* out)
{
    InstallPoseKernels();
    PoseMultiply(a, b, out);
}
void MultiplyCompositeTrampoline(const float* a, const float* b, float* out)
{
    InstallPoseKernels();
    PoseMultiplyComposite(a, b, out);
}

__attribute__((target("sse"))) __m128 Row(const float* m, int row) { return _mm_loadu_ps(m + 4 * row); }

// Row i of the local matrix is column i of the rotation, so row i of the product sums the
// parent's rows weighted by that column; the translation row takes the position through them.
__attribute__((target("sse"))) void RotateIntoParent(const float* rotation, const float* position,
                                                     const float* parent, float* out)
{
    __m128 p0 = Row(parent, 0), p1 = Row(parent, 1), p2 = Row(parent, 2), p3 = Row(parent, 3);
    for (int i = 0; i < 3; ++i)
    {
        __m128 row = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(rotation[i]), p0),
                                           _mm_mul_ps(_mm_set1_ps(rotation[3 + i]), p1)),
                                _mm_mul_ps(_mm_set1_ps(rotation[6 + i]), p2));
        _mm_storeu_ps(out + 4 * i, row);
    }
    __m128 translation = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(position[0]), p0), _mm_mul_ps(_mm_set1_ps(position[1]), p1)),
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(position[2]), p2), p3));
    _mm_storeu_ps(out + 12, translation);
}

// Whole pointers, each stored alone: a thread that calls a slot meanwhile meets an old kernel
// or a new one, never a torn pointer.
void StoreKernels(PoseCopyParentKernel* copyParent, PosePositionKernel* position,
                  PosePositionOrientationKernel* positionOrientation, PoseTransformKernel* transform,
                  PoseMultiplyKernel* multiply, PoseMultiplyKernel* multiplyComposite)
{
    PoseKernelTable.CopyParent.store(copyParent, std::memory_order_release);
    PoseKernelTable.Position.store(position, std::memory_order_release);
    PoseKernelTable.PositionOrientation.store(positionOrientation, std::memory_order_release);
    PoseKernelTable.Transform.store(transform, std::memory_order_release);
    PoseKernelTable.Multiply.store(multiply, std::memory_order_release);
    PoseKernelTable.MultiplyComposite.store(multiplyComposite, std::memory_order_release);
}

} // namespace

constinit pose_kernel_table PoseKernelTable = {
    CopyParentTrampoline, PositionTrampoline, PositionOrientationTrampoline,
    TransformTrampoline,  MultiplyTrampoline, MultiplyCompositeTrampoline,
};

void InstallPoseKernels()
{
    StoreKernels(PoseKernelCopyParent, PoseKernelPosition, PoseKernelPositionOrientation, PoseKernelTransform,
                 PoseKernelMultiply, PoseKernelMultiplyComposite);
    if (!ProcessorHasSse())
        return;
    PoseKernelTable.PositionOrientation.store(PoseKernelPositionOrientationSse, std::memory_order_release);
    PoseKernelTable.Transform.store(PoseKernelTransformSse, std::memory_order_release);
}

void PoseKernelPositionOrientationSse(const float* position, const float* orientation, const float* parent,
                                      float* out)
{
    float rotation[9];
    Matrix3x3FromQuaternion(rotation, orientation);
    RotateIntoParent(rotation, position, parent, out);
}

void PoseKernelTransformSse(const Transform* transform, const float* parent, float* out)
{
    // Aligned, so that an SSE product installed in the affine slot may take its aligned path.
    alignas(16) float local[16];
    TransformToMatrix4x4(transform, local);
    MultiplyAffine(out, local, parent);
}

void ResetPoseKernelSelection()
{
    StoreKernels(CopyParentTrampoline, PositionTrampoline, PositionOrientationTrampoline, TransformTrampoline,
                 MultiplyTrampoline, MultiplyCompositeTrampoline);
}

#endif
