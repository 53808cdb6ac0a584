#pragma once
// How the 32-bit x86 builds choose their matrix kernels: the first-call selectors, the SSE
// kernels and their dispatchers, and the probe tests put in place of the processor.

#include <cstdint>

#include "rt/math/tarvo_kernel_select.h"

#if TARVO_KERNEL_SELECTION

// What each slot holds before its first call: installs the kernels of all three slots,
// then performs the product through its own slot.
void SelectAffine4x4Kernel(float* out, const float* a, const float* b);
void SelectAffine4x4To3x4Kernel(float* out, const float* a, const float* b);
void SelectMatrix4x4Kernel(float* out, const float* a, const float* b);

// The SSE kernels (unaligned loads, or 16-byte aligned loads and stores) and the
// dispatchers the slots receive, which pick one per call by the operands' alignment.
void MultiplyAffine4x4Sse(float* out, const float* a, const float* b);
void MultiplyAffine4x4SseAligned(float* out, const float* a, const float* b);
void MultiplyAffine4x4SseDispatch(float* out, const float* a, const float* b);
void MultiplyAffine4x4To3x4Sse(float* out, const float* a, const float* b);
void MultiplyAffine4x4To3x4SseAligned(float* out, const float* a, const float* b);
void MultiplyAffine4x4To3x4SseDispatch(float* out, const float* a, const float* b);
void MultiplyMatrix4x4Sse(float* out, const float* a, const float* b);
void MultiplyMatrix4x4SseAligned(float* out, const float* a, const float* b);
void MultiplyMatrix4x4SseDispatch(float* out, const float* a, const float* b);

#endif
