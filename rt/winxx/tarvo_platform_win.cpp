// The platform services on Windows: the process heap, Win32 threads and the
// system's message box.

#include "rt/base/tarvo_platform.h"

#include <stdint.h>
#include <windows.h>

void* PlatformHeapAllocate(uint64_t size)
{
    // Matters where SIZE_T has 32 bits: the cast would cut a request of 4 GiB plus 16 bytes down
    // to 16.
    if (size > SIZE_MAX)
        return nullptr;
    return HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(size));
}

void PlatformHeapFree(void* block) { HeapFree(GetProcessHeap(), 0, block); }

void PlatformYield() { SwitchToThread(); }

namespace {
struct ThreadCall
{
    PlatformThreadProcedure* Procedure;
    void* Context;
};
} // namespace

// Adapts the portable procedure to the Win32 signature. A negative result survives the exit code:
// -1 travels as 4294967295 and is cast back by the waiting side.
static DWORD WINAPI RunThreadCall(LPVOID argument)
{
    const ThreadCall* call = static_cast<const ThreadCall*>(argument);
    return static_cast<DWORD>(call->Procedure(call->Context));
}

bool PlatformRunThreadAndWait(PlatformThreadProcedure* procedure, void* context, int32_t* result)
{
    ThreadCall call = {procedure, context};
    HANDLE thread = CreateThread(nullptr, 0, RunThreadCall, &call, 0, nullptr);
    if (!thread)
        return false;
    // The call record lives on this stack frame, so returning before the thread ends would leave
    // it reading a dead variable.
    WaitForSingleObject(thread, INFINITE);
    DWORD exitCode = 0;
    const BOOL haveExitCode = GetExitCodeThread(thread, &exitCode);
    CloseHandle(thread);
    if (!haveExitCode)
        return false;
    if (result)
        *result = static_cast<int32_t>(exitCode);
    return true;
}

int32_t PlatformShowMessageBox(const char* text, const char* caption, uint32_t style)
{
    return MessageBoxA(nullptr, text, caption, style);
}
