#include "rt/base/tarvo_assert.h"

#if defined(TARVO_CHECKS)
#include <cstdio>
#include <cstdlib>

void TarvoAssertFailed(const char* condition, const char* sourceFile, int sourceLine)
{
    // Not through the log: an invariant that broke may have broken the log's state too.
    std::fprintf(stderr, "%s(%d): invariant failed: %s\n", sourceFile, sourceLine, condition);
    std::fflush(stderr);
    std::abort();
}
#endif
