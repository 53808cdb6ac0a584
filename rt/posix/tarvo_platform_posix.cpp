// The platform services on Linux, where the run-time is built for tests and
// tools only: the C heap, POSIX threads, and a message box on the standard
// error stream, since there is no window system to ask.

#include "rt/base/tarvo_platform.h"

#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "rt/base/tarvo_message_box.h"

void* PlatformHeapAllocate(uint64_t size)
{
    if (size > SIZE_MAX)
        return nullptr;
    return malloc(static_cast<size_t>(size));
}

void PlatformHeapFree(void* block) { free(block); }

void PlatformYield() { sched_yield(); }

namespace {
struct ThreadCall
{
    PlatformThreadProcedure* Procedure;
    void* Context;
    int32_t Result;
};
} // namespace

static void* RunThreadCall(void* argument)
{
    ThreadCall* call = static_cast<ThreadCall*>(argument);
    call->Result = call->Procedure(call->Context);
    return nullptr;
}

bool PlatformRunThreadAndWait(PlatformThreadProcedure* procedure, void* context, int32_t* result)
{
    ThreadCall call = {procedure, context, 0};
    pthread_t thread;
    if (pthread_create(&thread, nullptr, RunThreadCall, &call) != 0)
        return false;
    if (pthread_join(thread, nullptr) != 0)
        return false;
    if (result)
        *result = call.Result;
    return true;
}

// Nobody can press a button: the box is reported, and the answer is the one
// that lets the caller go on.
int32_t PlatformShowMessageBox(const char* text, const char* caption, uint32_t style)
{
    fprintf(stderr, "%s\n%s\n", caption ? caption : "", text ? text : "");
    return style == MessageBoxStyleAbortRetryIgnore ? MessageBoxButtonIgnore : MessageBoxButtonOk;
}
