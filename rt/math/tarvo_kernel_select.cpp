/*
 * Picks portable or SSE matrix kernels at run time and holds the SSE ones. Callers go through
 * atomic kernel pointers; after ResetKernelSelection each points at a Select function, which
 * checks the processor, replaces all three pointers and then runs the chosen kernel on the same
 * arguments. Later calls reach a kernel directly. The SSE dispatchers choose the aligned or
 * unaligned form on each call from the addresses given. Matrices are stored row by row, and the
 * product is a times b.
 */
#include "rt/math/tarvo_kernel_select_internal.h"

#if TARVO_KERNEL_SELECTION

#include "rt/math/tarvo_math.h"

#include <atomic>
#include <cpuid.h>
#include <xmmintrin.h>

namespace {

constexpr uint32_t IdFlag = 1u << 21;
constexpr uint32_t SseFeatureBit = 1u << 25;

// A 32-bit x86 processor has CPUID only if software can flip the ID bit in EFLAGS. The flags are
// written back with that bit inverted and read again; a bit that kept its new value proves
// support. The original flags are restored before the block ends.
bool RealCanToggleIdFlag()
{
    uint32_t original, toggled;
    __asm__ volatile("pushfl\n\t"
                     "popl %0\n\t"
                     "movl %0, %1\n\t"
                     "xorl %2, %1\n\t"
                     "pushl %1\n\t"
                     "popfl\n\t"
                     "pushfl\n\t"
                     "popl %1\n\t"
                     "pushl %0\n\t"
                     "popfl"
                     : "=&r"(original), "=&r"(toggled)
                     : "i"(IdFlag)
                     : "cc");
    return ((original ^ toggled) & IdFlag) != 0;
}

uint32_t RealCpuidLeaf1Edx()
{
    uint32_t a, b, c, d;
    __cpuid(1, a, b, c, d);
    return d;
}

const ProcessorProbe RealProbe = {RealCanToggleIdFlag, RealCpuidLeaf1Edx};

std::atomic<const ProcessorProbe*> Probe{&RealProbe};
std::atomic<bool> FirstCallMark{true};
std::atomic<bool> HasSse{false};

// The portable kernels go in first, so without SSE nothing more is needed, and a concurrent caller
// finds a usable kernel after either store.
void InstallKernels(bool sse)
{
    MultiplyAffine4x4Kernel.store(MultiplyAffine4x4, std::memory_order_release);
    MultiplyAffine4x4To3x4Kernel.store(MultiplyAffine4x4To3x4, std::memory_order_release);
    MultiplyMatrix4x4Kernel.store(MultiplyMatrix4x4, std::memory_order_release);
    if (!sse)
        return;
    MultiplyAffine4x4Kernel.store(MultiplyAffine4x4SseDispatch, std::memory_order_release);
    MultiplyAffine4x4To3x4Kernel.store(MultiplyAffine4x4To3x4SseDispatch, std::memory_order_release);
    MultiplyMatrix4x4Kernel.store(MultiplyMatrix4x4SseDispatch, std::memory_order_release);
}

bool IsAligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

// Row i of a b as a sum of b's rows weighted by a's row i; rows counts the rows of b used.
template <bool Aligned>
__attribute__((target("sse"))) __m128 ProductRow(const float* aRow, const float* b, int rows)
{
    // Each float of a is read singly and spread over a register, so a's alignment does not matter;
    // only b's loads depend on Aligned.
    __m128 sum = _mm_setzero_ps();
    for (int k = 0; k < rows; ++k)
    {
        __m128 bRow = Aligned ? _mm_load_ps(b + 4 * k) : _mm_loadu_ps(b + 4 * k);
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(aRow[k]), bRow));
    }
    return sum;
}

// The affine product's rows: a's fourth column is taken as 0, 0, 0, 1.
template <bool Aligned>
__attribute__((target("sse"))) void AffineRows(__m128* rows, const float* a, const float* b)
{
    for (int i = 0; i < 4; ++i)
        rows[i] = ProductRow<Aligned>(a + 4 * i, b, 3);
    // The last row's weight for b's fourth row is 1, so that row is added whole; for the other
    // rows the weight is 0.
    rows[3] = _mm_add_ps(rows[3], Aligned ? _mm_load_ps(b + 12) : _mm_loadu_ps(b + 12));
}

// The target attribute allows SSE here while the rest of the program may be built for processors
// without it. An aligned store off a 16-byte boundary faults.
template <bool Aligned>
__attribute__((target("sse"))) void StoreRows(float* out, const __m128* rows, int count)
{
    for (int i = 0; i < count; ++i)
        Aligned ? _mm_store_ps(out + 4 * i, rows[i]) : _mm_storeu_ps(out + 4 * i, rows[i]);
}

template <bool Aligned>
__attribute__((target("sse"))) void Affine4x4Sse(float* out, const float* a, const float* b)
{
    // The rows are all computed before the first store, so this form stays correct even when out
    // overlaps a or b.
    __m128 rows[4];
    AffineRows<Aligned>(rows, a, b);
    StoreRows<Aligned>(out, rows, 4);
}

template <bool Aligned>
__attribute__((target("sse"))) void Affine4x4To3x4Sse(float* out, const float* a, const float* b)
{
    __m128 rows[4];
    AffineRows<Aligned>(rows, a, b);
    // The product's columns become rows, and the fourth, which is 0, 0, 0, 1 for affine inputs, is
    // dropped. out receives 12 floats, with the translation at indexes 3, 7 and 11.
    _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
    StoreRows<false>(out, rows, 3); // out needs no alignment here
}

template <bool Aligned>
__attribute__((target("sse"))) void Matrix4x4Sse(float* out, const float* a, const float* b)
{
    __m128 rows[4];
    for (int i = 0; i < 4; ++i)
        rows[i] = ProductRow<Aligned>(a + 4 * i, b, 4);
    StoreRows<Aligned>(out, rows, 4);
}

void SelectKernels() { InstallKernels(ProcessorHasSse()); }

} // namespace

bool ProcessorHasSse()
{
    // Later calls return the stored answer until ResetKernelSelection sets the mark again.
    if (!FirstCallMark.load(std::memory_order_acquire))
        return HasSse.load(std::memory_order_acquire);
    FirstCallMark.store(false, std::memory_order_release);
    HasSse.store(false, std::memory_order_release);
    const ProcessorProbe* probe = Probe.load(std::memory_order_acquire);
    // CPUID is an invalid instruction on processors without it, so it runs only once the flag test
    // passes; otherwise the answer stays false.
    if (probe->CanToggleIdFlag())
        HasSse.store((probe->CpuidLeaf1Edx() & SseFeatureBit) != 0, std::memory_order_release);
    return HasSse.load(std::memory_order_acquire);
}

void SelectAffine4x4Kernel(float* out, const float* a, const float* b)
{
    // Replaces the pointer that led here, so the load below finds a real kernel and not this
    // function again.
    SelectKernels();
    MultiplyAffine4x4Kernel.load(std::memory_order_acquire)(out, a, b);
}

void SelectAffine4x4To3x4Kernel(float* out, const float* a, const float* b)
{
    SelectKernels();
    MultiplyAffine4x4To3x4Kernel.load(std::memory_order_acquire)(out, a, b);
}

void SelectMatrix4x4Kernel(float* out, const float* a, const float* b)
{
    SelectKernels();
    MultiplyMatrix4x4Kernel.load(std::memory_order_acquire)(out, a, b);
}

void MultiplyAffine4x4Sse(float* out, const float* a, const float* b) { Affine4x4Sse<false>(out, a, b); }
void MultiplyAffine4x4SseAligned(float* out, const float* a, const float* b)
{
    Affine4x4Sse<true>(out, a, b);
}
void MultiplyAffine4x4To3x4Sse(float* out, const float* a, const float* b)
{
    Affine4x4To3x4Sse<false>(out, a, b);
}
void MultiplyAffine4x4To3x4SseAligned(float* out, const float* a, const float* b)
{
    Affine4x4To3x4Sse<true>(out, a, b);
}
void MultiplyMatrix4x4Sse(float* out, const float* a, const float* b) { Matrix4x4Sse<false>(out, a, b); }
void MultiplyMatrix4x4SseAligned(float* out, const float* a, const float* b)
{
    Matrix4x4Sse<true>(out, a, b);
}

void MultiplyAffine4x4SseDispatch(float* out, const float* a, const float* b)
{
    // The aligned form needs both addresses to be multiples of 16; one ending in hex 8 sends the
    // call to the unaligned form.
    if (IsAligned16(out) && IsAligned16(b))
        MultiplyAffine4x4SseAligned(out, a, b);
    else
        MultiplyAffine4x4Sse(out, a, b);
}

void MultiplyAffine4x4To3x4SseDispatch(float* out, const float* a, const float* b)
{
    // out is not tested, as both forms store it unaligned.
    if (IsAligned16(b))
        MultiplyAffine4x4To3x4SseAligned(out, a, b);
    else
        MultiplyAffine4x4To3x4Sse(out, a, b);
}

void MultiplyMatrix4x4SseDispatch(float* out, const float* a, const float* b)
{
    if (IsAligned16(out) && IsAligned16(b))
        MultiplyMatrix4x4SseAligned(out, a, b);
    else
        MultiplyMatrix4x4Sse(out, a, b);
}

void ResetKernelSelection(const ProcessorProbe* probe)
{
    // The probe and the mark are set before the pointers, so a selection started through a new
    // pointer uses this probe and not an old answer.
    Probe.store(probe ? probe : &RealProbe, std::memory_order_release);
    FirstCallMark.store(true, std::memory_order_release);
    HasSse.store(false, std::memory_order_release);
    MultiplyAffine4x4Kernel.store(SelectAffine4x4Kernel, std::memory_order_release);
    MultiplyAffine4x4To3x4Kernel.store(SelectAffine4x4To3x4Kernel, std::memory_order_release);
    MultiplyMatrix4x4Kernel.store(SelectMatrix4x4Kernel, std::memory_order_release);
}

#endif
