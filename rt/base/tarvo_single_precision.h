#pragma once
// Where the compiler keeps floating-point values wider than their type (the x87 unit of the
// 32-bit builds), a value that every build must round alike goes through memory; elsewhere the
// value already has its type's precision and nothing is done.

#include <cfloat>

template <typename T>
inline T RoundedToType(T value)
{
#if FLT_EVAL_METHOD == 0
    return value;
#else
    volatile T stored = value;
    return stored;
#endif
}
