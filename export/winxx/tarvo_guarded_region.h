#pragma once
// A region of code on one thread inside which every exception, a processor fault or a
// thrown C++ exception alike, first runs the crash reporter on the faulting thread and then
// leaves the region as failed instead of ending the process.
//
// g++ has no structured exception handling syntax, so the region is made from what Windows
// offers: a vectored handler, armed only for the thread that runs the region, reports the
// fault and sends the thread to a recovery point saved when the region was entered. Thrown
// exceptions are caught at the region's edge; where the unwinder raises no Windows
// exception there are no exception pointers, and the reporter dumps the process as it
// stands.
//
// Nothing of the abandoned frames is unwound after a fault: the region's body must keep
// what it needs to clean up where the caller can reach it (the export keeps its file
// builder in its own context and aborts it afterwards).

#include <atomic>

// Runs body(context) inside the region. True when the body returned; false after a fault
// or an exception, once the crash reporter has run. A region entered inside another on the
// same thread is part of the outer one: a fault leaves the outer region.
//
// Regions that serve one task side by side on several threads (the curve-fitting workers of
// one pass) share `faulted`: the first of them to fail sets it before anything else and is
// the only one to run the crash reporter; the others leave as failed without a report.
bool RunGuardedRegion(void (*body)(void* context), void* context, std::atomic<bool>* faulted = nullptr);
