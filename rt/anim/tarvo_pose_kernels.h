#pragma once
// The six small functions that build a bone's world matrix from its local part and its
// parent's world matrix (4 by 4, row-major, translation in the last row: world = local x
// parent), in a process-wide table of replaceable slots. Samplers and poses call them only
// through the table. 32-bit x86 builds start every slot with a first-call trampoline that
// installs the plain kernels, or SSE ones for slots 2 and 3, by the processor test that
// chooses the matrix kernels; other builds hold the plain kernels from the start.

#include <atomic>

struct Transform;

typedef void PoseCopyParentKernel(const float* parent, float* out);
typedef void PosePositionKernel(const float* position, const float* parent, float* out);
typedef void PosePositionOrientationKernel(const float* position, const float* orientation,
                                           const float* parent, float* out);
typedef void PoseTransformKernel(const Transform* transform, const float* parent, float* out);
typedef void PoseMultiplyKernel(const float* a, const float* b, float* out);

// The plain kernels. Slots 3 and 4 multiply through the matrix kernels' affine product slot and
// slot 5 through its composite (3 rows of 4) product slot, so a faster product installed there
// speeds them up too; slot 2 weighs the parent's rows by the rotation directly.
void PoseKernelCopyParent(const float* parent, float* out);
// The parent with its translation replaced by the position taken through it.
void PoseKernelPosition(const float* position, const float* parent, float* out);
void PoseKernelPositionOrientation(const float* position, const float* orientation, const float* parent,
                                   float* out);
void PoseKernelTransform(const Transform* transform, const float* parent, float* out);
void PoseKernelMultiply(const float* a, const float* b, float* out); // out = a x b
void PoseKernelMultiplyComposite(const float* a, const float* b, float* out); // 12 floats out

struct pose_kernel_table
{
    std::atomic<PoseCopyParentKernel*> CopyParent;
    std::atomic<PosePositionKernel*> Position;
    std::atomic<PosePositionOrientationKernel*> PositionOrientation;
    std::atomic<PoseTransformKernel*> Transform;
    std::atomic<PoseMultiplyKernel*> Multiply;
    std::atomic<PoseMultiplyKernel*> MultiplyComposite;
};
extern pose_kernel_table PoseKernelTable;

// Calls through the table.
inline void PoseCopyParent(const float* parent, float* out)
{
    PoseKernelTable.CopyParent.load(std::memory_order_acquire)(parent, out);
}
inline void PosePosition(const float* position, const float* parent, float* out)
{
    PoseKernelTable.Position.load(std::memory_order_acquire)(position, parent, out);
}
inline void PosePositionOrientation(const float* position, const float* orientation, const float* parent,
                                    float* out)
{
    PoseKernelTable.PositionOrientation.load(std::memory_order_acquire)(position, orientation, parent, out);
}
inline void PoseTransform(const Transform* transform, const float* parent, float* out)
{
    PoseKernelTable.Transform.load(std::memory_order_acquire)(transform, parent, out);
}
inline void PoseMultiply(const float* a, const float* b, float* out)
{
    PoseKernelTable.Multiply.load(std::memory_order_acquire)(a, b, out);
}
inline void PoseMultiplyComposite(const float* a, const float* b, float* out)
{
    PoseKernelTable.MultiplyComposite.load(std::memory_order_acquire)(a, b, out);
}

// A bone's world matrix from its local transform and its parent's world matrix, through the
// slot the transform's Flags call for: the whole transform, position and orientation, the
// position alone, or the parent copied.
void BuildBoneWorldMatrix(const Transform* local, const float* parent, float* out);
