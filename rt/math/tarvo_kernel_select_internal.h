#pragma once
// 32-bit x86 builds choose between plain and SSE matrix kernels on the first product any
// slot is asked for; other builds have only the plain kernels and none of this.

#include <cstdint>

#if defined(__i386__) || defined(_M_IX86)
#define TARVO_KERNEL_SELECTION 1
#else
#define TARVO_KERNEL_SELECTION 0
#endif

#if TARVO_KERNEL_SELECTION

// True when the processor runs SSE; the processor is asked once, then the answer is cached.
bool ProcessorHasSse();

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

// How the processor is asked. Tests put in one that plays an older processor.
struct ProcessorProbe
{
    bool (*CanToggleIdFlag)(); // false: no CPUID instruction
    uint32_t (*CpuidLeaf1Edx)();
};
// Installs the probe (null: the real processor), forgets the cached answer and puts the
// first-call selectors back into the slots.
void ResetKernelSelection(const ProcessorProbe* probe);

#endif
