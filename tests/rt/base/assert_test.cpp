#include <gtest/gtest.h>

#include "rt/base/tarvo_assert.h"
#include "rt/base/tarvo_sieve.h"

// The invariants stop the run at their place in the builds that check them (native and fuzz),
// so a fuzzer finds a broken link or a wrong group number, not only a bad memory access.
TEST(Invariants, ABrokenOneStopsWhereItBroke)
{
#if defined(TARVO_CHECKS)
    Sieve* sieve = SieveCreate(2, sizeof(int32_t));
    ASSERT_NE(sieve, nullptr);
    EXPECT_DEATH(SieveAddUnit(sieve, 2), "tarvo_sieve.cpp\\([0-9]+\\): invariant failed: group >= 0");
    SieveDestroy(sieve);
#else
    GTEST_SKIP() << "invariants are compiled out of this build";
#endif
}

TEST(Invariants, CompiledOutTheyEvaluateNothing)
{
    int evaluated = 0;
#if !defined(TARVO_CHECKS)
    TARVO_ASSERT(++evaluated == 1);
#endif
    EXPECT_EQ(evaluated, 0);
}
