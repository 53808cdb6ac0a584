#pragma once
// How the 32-bit x86 builds fill the pose-kernel table: the trampolines each slot starts
// with, the installer they run, the SSE kernels, and the reset the tests use.

#include "rt/anim/tarvo_pose_kernels.h"
#include "rt/math/tarvo_kernel_select.h"

#if TARVO_KERNEL_SELECTION

// The plain kernels into all six slots, then the SSE ones into slots 2 and 3 when the
// processor runs SSE. Running it twice gives the same table.
void InstallPoseKernels();

void PoseKernelPositionOrientationSse(const float* position, const float* orientation, const float* parent,
                                      float* out);
void PoseKernelTransformSse(const Transform* transform, const float* parent, float* out);

// Puts the trampolines back, so that the next call chooses again (after ResetKernelSelection
// has put in the processor a test plays).
void ResetPoseKernelSelection();

#endif
