#pragma once
// 32-bit x86 builds choose between plain and SSE matrix kernels on the first product any
// slot is asked for; other builds have only the plain kernels and none of this. Every choice
// of an SSE kernel, in this layer or above it, rests on the one processor test here.

#if defined(__i386__) || defined(_M_IX86)
#define TARVO_KERNEL_SELECTION 1
#else
#define TARVO_KERNEL_SELECTION 0
#endif

#if TARVO_KERNEL_SELECTION

#include <cstdint>

// True when the processor runs SSE; the processor is asked once, then the answer is cached.
bool ProcessorHasSse();

// How the processor is asked. Tests put in one that plays an older processor.
struct ProcessorProbe
{
    bool (*CanToggleIdFlag)(); // false: no CPUID instruction
    uint32_t (*CpuidLeaf1Edx)();
};
// Installs the probe (null: the real processor), forgets the cached answer and puts the
// first-call selectors back into the matrix slots. Kernel tables above this layer that rest
// on the same answer put their own selectors back with their own reset.
void ResetKernelSelection(const ProcessorProbe* probe);

#endif
