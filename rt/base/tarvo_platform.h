#pragma once
// The few platform services of the allocator and the message box. Each
// platform layer (rt/winxx, rt/posix) implements them; nothing else in the
// run-time knows the platform.

#include <cstdint>

// The process heap. Null when the heap refuses, also for sizes the address
// space cannot hold.
void* PlatformHeapAllocate(uint64_t size);
void PlatformHeapFree(void* block);

// Gives the rest of the processor's time slice to another thread.
void PlatformYield();

// Runs procedure(context) on a new thread and waits for it without a time
// limit. False when the thread could not be started or its result not read.
typedef int32_t PlatformThreadProcedure(void* context);
bool PlatformRunThreadAndWait(PlatformThreadProcedure* procedure, void* context, int32_t* result);

// The platform's own message box, with no owner window.
int32_t PlatformShowMessageBox(const char* text, const char* caption, uint32_t style);
