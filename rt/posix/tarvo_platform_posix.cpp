// The platform services on Linux, where the run-time is built for tests and
// tools only: the C heap, POSIX threads, and a message box on the standard
// error stream, since there is no window system to ask.

#include "rt/base/tarvo_platform.h"

#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "rt/base/tarvo_message_box.h"

namespace {
// A fresh page costs far more than writing its bytes, and a block of hundreds of megabytes,
// such as a large file's section, is first touched page by page. Blocks of a few huge pages
// or more ask the kernel for huge pages, so that they are faulted in 2 MiB at a time; where it
// declines (or keeps huge pages for those who ask and has none free) nothing changes.
constexpr size_t HugePageAdviceBytes = size_t{4} << 20;

void AdviseHugePages(void* block, size_t size)
{
#ifdef MADV_HUGEPAGE
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0)
        return;
    const uintptr_t page = static_cast<uintptr_t>(pageSize);
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)block;
    (void)size;
#endif
}
} // namespace

void* PlatformHeapAllocate(uint64_t size)
{
    if (size > SIZE_MAX)
        return nullptr;
    void* block = malloc(static_cast<size_t>(size));
    if (block && size >= HugePageAdviceBytes)
        AdviseHugePages(block, static_cast<size_t>(size));
    return block;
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
