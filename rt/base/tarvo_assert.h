#pragma once
// Invariants the code relies on but that no input may break: ring and chain links, fixup
// bounds, group numbers. They are live where a broken one should stop the run at its place (the
// native and fuzz builds define TARVO_CHECKS, so fuzzers catch logic errors, not only memory
// errors) and compiled out of the deliverables and benchmarks. An invariant never replaces the
// checks of outside input: those log and fail in every build.

#if defined(TARVO_CHECKS)
[[noreturn]] void TarvoAssertFailed(const char* condition, const char* sourceFile, int sourceLine);
#define TARVO_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : TarvoAssertFailed(#condition, __FILE__, __LINE__))
#else
// Unevaluated, yet the names in it count as used.
#define TARVO_ASSERT(condition) static_cast<void>(sizeof(!(condition)))
#endif
