// The plain 4 by 4 products and the slots that callers reach them through.

#include "rt/math/tarvo_math.h"

#include "rt/math/tarvo_kernel_select_internal.h"

#include <cstring>

void MultiplyAffine4x4(float* out, const float* a, const float* b)
{
    // Built locally so that out may be a or b.
    float product[16];
    for (int row = 0; row < 4; ++row)
    {
        // The fourth columns of a and b are never read but assumed to be 0, 0, 0, 1. A matrix with
        // any other fourth column needs MultiplyMatrix4x4.
        for (int column = 0; column < 3; ++column)
            product[row * 4 + column] = a[row * 4] * b[column] + a[row * 4 + 1] * b[4 + column] +
                                        a[row * 4 + 2] * b[8 + column];
        product[row * 4 + 3] = 0.0f;
    }
    for (int column = 0; column < 3; ++column) // the translation row adds b's own
        product[12 + column] += b[12 + column];
    product[15] = 1.0f;
    std::memcpy(out, product, sizeof(product));
}

void MultiplyAffine4x4To3x4(float* out, const float* a, const float* b)
{
    float product[16];
    MultiplyAffine4x4(product, a, b);
    // Transposes while dropping the constant fourth column, so out receives twelve floats and the
    // translation ends each row: product[12] lands in out[3].
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            out[4 * j + i] = product[i * 4 + j];
}

void MultiplyMatrix4x4(float* out, const float* a, const float* b)
{
    // The full product reads all sixteen elements of both inputs, and the local copy again allows
    // out to be either one.
    float product[16];
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            product[row * 4 + column] = a[row * 4] * b[column] + a[row * 4 + 1] * b[4 + column] +
                                        a[row * 4 + 2] * b[8 + column] + a[row * 4 + 3] * b[12 + column];
    std::memcpy(out, product, sizeof(product));
}

#if TARVO_KERNEL_SELECTION
// A function address is a constant initialiser, so the slots are callable even from constructors
// of globals in other source files.
std::atomic<MatrixProductKernel*> MultiplyAffine4x4Kernel{SelectAffine4x4Kernel};
std::atomic<MatrixProductKernel*> MultiplyAffine4x4To3x4Kernel{SelectAffine4x4To3x4Kernel};
std::atomic<MatrixProductKernel*> MultiplyMatrix4x4Kernel{SelectMatrix4x4Kernel};
#else
std::atomic<MatrixProductKernel*> MultiplyAffine4x4Kernel{MultiplyAffine4x4};
std::atomic<MatrixProductKernel*> MultiplyAffine4x4To3x4Kernel{MultiplyAffine4x4To3x4};
std::atomic<MatrixProductKernel*> MultiplyMatrix4x4Kernel{MultiplyMatrix4x4};
#endif
