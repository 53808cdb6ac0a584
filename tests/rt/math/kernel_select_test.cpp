/*
 * Checks how three matrix product slots choose between plain and SSE kernels. Each slot is an
 * atomic function pointer; after ResetKernelSelection the first call through one of them queries
 * the processor, fills all three and still delivers its product, and later calls go straight to
 * the installed kernel. A fake probe lets the tests decide what the processor reports. The
 * selection is shared by the process, so the fixture resets it after each test.
 */
#include <gtest/gtest.h>

#include "rt/math/tarvo_kernel_select_internal.h"

#if TARVO_KERNEL_SELECTION

#include <cmath>
#include <cstring>

#include "math_reference.h"
#include "rt/math/tarvo_math.h"

namespace {

// A processor played by the test: whether CPUID exists, the feature bits it reports, and
// how often it was asked.
struct FakeProcessor
{
    // The state is static because a ProcessorProbe holds plain function pointers, which carry no
    // object. The test sets all three before each reset.
    static bool HasCpuid;
    static uint32_t Edx;
    static int CpuidCalls;
    static bool CanToggle() { return HasCpuid; }
    static uint32_t Leaf1Edx()
    {
        ++CpuidCalls;
        return Edx;
    }
};
bool FakeProcessor::HasCpuid;
uint32_t FakeProcessor::Edx;
int FakeProcessor::CpuidCalls;
const ProcessorProbe FakeProbe = {FakeProcessor::CanToggle, FakeProcessor::Leaf1Edx};

class KernelSelection : public ::testing::Test
{
protected:
    // Goes back to the real processor, so that no later code runs on kernels chosen for the fake
    // one.
    void TearDown() override { ResetKernelSelection(nullptr); }
};

// The index order matches Case::Expected: affine, affine to 3x4, full 4x4.
MatrixProductKernel* Slot(int index)
{
    std::atomic<MatrixProductKernel*>* slots[] = {&MultiplyAffine4x4Kernel, &MultiplyAffine4x4To3x4Kernel,
                                                  &MultiplyMatrix4x4Kernel};
    return slots[index]->load();
}

TEST_F(KernelSelection, FirstCallInstallsKernelsForTheProcessor)
{
    struct Case
    {
        bool HasCpuid;
        uint32_t Edx;
        MatrixProductKernel* Expected[3];
    };
    // Bit 25 of EDX in CPUID leaf 1 reports SSE. The first case sets it without CPUID, so it must
    // be ignored; the second sets every other bit, and none of those may count as SSE.
    const Case cases[] = {
        {false, 1u << 25, {MultiplyAffine4x4, MultiplyAffine4x4To3x4, MultiplyMatrix4x4}},
        {true, ~(1u << 25), {MultiplyAffine4x4, MultiplyAffine4x4To3x4, MultiplyMatrix4x4}},
        {true,
         1u << 25,
         {MultiplyAffine4x4SseDispatch, MultiplyAffine4x4To3x4SseDispatch, MultiplyMatrix4x4SseDispatch}},
    };
    RandomFloats random(71);
    for (const Case& c : cases)
        for (int entered = 0; entered < 3; ++entered) // whichever slot is called first
        {
            FakeProcessor::HasCpuid = c.HasCpuid;
            FakeProcessor::Edx = c.Edx;
            FakeProcessor::CpuidCalls = 0;
            ResetKernelSelection(&FakeProbe);
            // Zeroed because the 3x4 kernel writes just 12 floats; the last four must still
            // compare equal in the memcmp.
            float a[16], b[16], first[16] = {}, later[16] = {};
            random.Affine4x4(a);
            random.Affine4x4(b);
            Slot(entered)(first, a, b);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(Slot(i), c.Expected[i]) << "slot " << i << " after entering " << entered;
            Slot(entered)(later, a, b);
            EXPECT_EQ(std::memcmp(first, later, sizeof(first)), 0);
            EXPECT_EQ(ProcessorHasSse(), c.HasCpuid && (c.Edx & (1u << 25)));
            // Two products, three filled slots and ProcessorHasSse share a single query. Without
            // CPUID the leaf must not be read at all.
            EXPECT_EQ(FakeProcessor::CpuidCalls, c.HasCpuid ? 1 : 0);
        }
}

TEST_F(KernelSelection, RealProcessorIsAskedOnce)
{
    ResetKernelSelection(nullptr);
    bool answer = ProcessorHasSse();
    EXPECT_EQ(ProcessorHasSse(), answer);
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, out[16];
    // ComposeAffine4x4 calls through slot 0, which triggers the selection if it is still open.
    ComposeAffine4x4(out, identity, identity);
    EXPECT_EQ(Slot(0), answer ? MultiplyAffine4x4SseDispatch : MultiplyAffine4x4);
}

// Both kernels of a slot on the same inputs, from aligned and from unaligned storage.
TEST_F(KernelSelection, SseKernelsMatchPlainKernels)
{
    if (!ProcessorHasSse())
        GTEST_SKIP() << "this processor has no SSE";
    struct Variant
    {
        MatrixProductKernel* Plain;
        MatrixProductKernel* Sse[3];
        int OutputFloats;
        bool Affine;
    };
    const Variant variants[] = {
        {MultiplyAffine4x4,
         {MultiplyAffine4x4Sse, MultiplyAffine4x4SseAligned, MultiplyAffine4x4SseDispatch},
         16,
         true},
        {MultiplyAffine4x4To3x4,
         {MultiplyAffine4x4To3x4Sse, MultiplyAffine4x4To3x4SseAligned, MultiplyAffine4x4To3x4SseDispatch},
         12,
         true},
        {MultiplyMatrix4x4,
         {MultiplyMatrix4x4Sse, MultiplyMatrix4x4SseAligned, MultiplyMatrix4x4SseDispatch},
         16,
         false},
    };
    RandomFloats random(73);
    // Twenty floats hold a 4x4 matrix plus the shift of one. A row is 80 bytes, a multiple of 16,
    // so all three rows start aligned and a shift of 1 puts them 4 bytes off.
    alignas(16) float storage[3][20];
    for (const Variant& v : variants)
        for (int trial = 0; trial < 200; ++trial)
        {
            int shift = (trial % 2) ? 1 : 0; // unaligned operands every other trial
            float* a = storage[0] + shift;
            float* b = storage[1] + shift;
            float* out = storage[2] + shift;
            if (v.Affine)
            {
                random.Affine4x4(a);
                random.Affine4x4(b);
            }
            else
            {
                random.Fill(a, 16);
                random.Fill(b, 16);
            }
            float expected[16];
            v.Plain(expected, a, b);
            for (int k = 0; k < 3; ++k)
            {
                if (k == 1 && shift)
                    continue; // the aligned kernel needs aligned operands
                v.Sse[k](out, a, b);
                // The error bound is relative above 1 and absolute below: an expected 50 allows
                // 5e-4, an expected 0.2 allows 1e-5.
                for (int i = 0; i < v.OutputFloats; ++i)
                    EXPECT_NEAR(out[i], expected[i], 1e-5f * std::max(1.0f, std::fabs(expected[i])))
                        << "kernel " << k << " element " << i;
            }
        }
}

} // namespace

#endif
