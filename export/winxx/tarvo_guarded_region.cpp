#include "export/winxx/tarvo_guarded_region.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "crash/tarvo_crash.h"

namespace {

// The code the g++ unwinder raises for a thrown exception on 64-bit Windows; it is caught
// at the region's edge like every thrown exception, also when the body catches it itself.
constexpr DWORD kGccThrowCode = 0x20474343;

struct guarded_region
{
    void* recovery[5]; // __builtin_setjmp's buffer
    bool faulted;
    std::atomic<bool>* shared; // the task's flag, or null for a region of its own
};

thread_local guarded_region* t_region = nullptr;
void* g_handler = nullptr;
LONG g_handler_users = 0;

// Informational and warning codes (debug output, thread naming) pass by; only errors end
// the region.
bool IsFault(DWORD code) { return (code & 0xF0000000u) == 0xC0000000u && code != kGccThrowCode; }

// The crash reporter runs for the first failure of a task only.
void ReportFault(guarded_region* region, EXCEPTION_POINTERS* pointers)
{
    if (region->shared == nullptr || !region->shared->exchange(true))
        CrashFilter(pointers);
}

[[noreturn]] void ReturnToRegion()
{
    guarded_region* region = t_region;
    region->faulted = true;
    __builtin_longjmp(region->recovery, 1);
}

LONG CALLBACK GuardedRegionHandler(EXCEPTION_POINTERS* pointers)
{
    guarded_region* region = t_region;
    if (region == nullptr || !IsFault(pointers->ExceptionRecord->ExceptionCode))
        return EXCEPTION_CONTINUE_SEARCH;
    ReportFault(region, pointers);
    CONTEXT* context = pointers->ContextRecord;
    // Continue in ReturnToRegion as if the faulting instruction had called it, on a stack
    // below the faulting frame (clear of any red zone) aligned as at a function's entry.
#ifdef _WIN64
    context->Rsp = ((context->Rsp - 256) & ~DWORD64(15)) - 8;
    context->Rip = reinterpret_cast<DWORD64>(&ReturnToRegion);
#else
    context->Esp = ((context->Esp - 256) & ~DWORD(15)) - 4;
    context->Eip = reinterpret_cast<DWORD>(&ReturnToRegion);
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

void ArmHandler()
{
    // The first of the process's regions installs the handler, the last removes it.
    if (InterlockedIncrement(&g_handler_users) == 1)
        g_handler = AddVectoredExceptionHandler(1, GuardedRegionHandler);
}

void DisarmHandler()
{
    if (InterlockedDecrement(&g_handler_users) == 0)
    {
        RemoveVectoredExceptionHandler(g_handler);
        g_handler = nullptr;
    }
}

// Kept out of line so that the saved frame outlives the jump back into it.
__attribute__((noinline)) bool RunInside(guarded_region* region, void (*body)(void*), void* context)
{
    if (__builtin_setjmp(region->recovery) == 0)
    {
        try
        {
            body(context);
        }
        catch (...)
        {
            ReportFault(region, nullptr);
            region->faulted = true;
        }
    }
    return !region->faulted;
}

} // namespace

bool RunGuardedRegion(void (*body)(void* context), void* context, std::atomic<bool>* faulted)
{
    if (t_region != nullptr)
    {
        body(context);
        return true;
    }
    guarded_region region = {};
    region.shared = faulted;
    ArmHandler();
    t_region = &region;
    const bool completed = RunInside(&region, body, context);
    t_region = nullptr;
    DisarmHandler();
    return completed;
}
