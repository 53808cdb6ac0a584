/*
 * Raises a real access violation on a second thread and checks the minidump that the reporter
 * leaves on the desktop. A vectored handler runs CrashFilter on the faulting thread and then sends
 * that thread to its exit, while a box_answerer declines the upload. The test thread waits for the
 * exit before it reads the dump.
 */
#include <gtest/gtest.h>

#include <string>

#include "crash/tarvo_crash.h"
#include "crash/tarvo_crash_dump.h"
#include "crash/tarvo_crash_prompts.h"
#include "crash_test_support.h"

namespace {

// Stands in for the export's guarded region: the faulting thread runs the reporter from
// an exception handler and then ends instead of resuming at the faulting instruction.
DWORD g_faulting_thread = 0;

[[noreturn]] void WINAPI EndFaultingThread() { ExitThread(0); }

LONG CALLBACK GuardFaultingThread(EXCEPTION_POINTERS* pointers)
{
    // A vectored handler sees the exceptions of the whole process, so others are passed on
    // untouched.
    if (GetCurrentThreadId() != g_faulting_thread ||
        pointers->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
        return EXCEPTION_CONTINUE_SEARCH;
    CrashFilter(pointers);
#ifdef _WIN64
    // Resuming at the faulting instruction would only fault again, so the thread continues in
    // EndFaultingThread.
    pointers->ContextRecord->Rip = reinterpret_cast<DWORD64>(&EndFaultingThread);
    // On x64 a function is entered with the stack pointer 8 below a multiple of 16, as if a call
    // had just pushed its return address: 0x1238 becomes 0x1230, then 0x1228.
    pointers->ContextRecord->Rsp = (pointers->ContextRecord->Rsp & ~DWORD64(15)) - 8;
#else
    pointers->ContextRecord->Eip = reinterpret_cast<DWORD>(&EndFaultingThread);
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

DWORD WINAPI Fault(void*)
{
    *static_cast<volatile int*>(nullptr) = 1;
    return 0;
}

TEST(CrashFault, AFaultOnAnArmedThreadLeavesAReadableMinidump)
{
    const uint64_t time = UniqueDumpTime(0xF0);
    fixed_clock_scope clock(time);
    crash_reporter_info info;
    InitCrashReporterInfo(&info);
    info.application_name = "TarvoExporter";
    info.version = "2.9.12.0";
    SetCrashReporterInfo(&info);
    char name[MAX_PATH];
    MakeCrashDumpName(name, sizeof name, "TarvoExporter", "2.9.12.0", time);
    const std::string kept = DesktopFolder() + "\\" + name;
    DeleteFileA(kept.c_str());

    void* guard = AddVectoredExceptionHandler(1, GuardFaultingThread);
    box_answerer answerer({{kCrashHandlerTitle, IDNO}, {kReportNotSentTitle, IDOK}});
    // Created suspended so that g_faulting_thread is set before the fault, as the handler compares
    // against it.
    HANDLE thread = CreateThread(nullptr, 0, Fault, nullptr, CREATE_SUSPENDED, &g_faulting_thread);
    ResumeThread(thread);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    RemoveVectoredExceptionHandler(guard);
    const auto seen = answerer.finish();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].expected);

    const std::string dump = ReadWholeFile(kept);
    std::string exception;
    ASSERT_TRUE(FindDumpStream(dump, 6, &exception));
    ASSERT_GE(exception.size(), 12u);
    uint32_t thread_id = 0, code = 0;
    // The exception stream starts with the thread id, then four bytes of alignment, then the
    // exception record, whose first field is the code.
    memcpy(&thread_id, exception.data(), 4);
    memcpy(&code, exception.data() + 8, 4);
    EXPECT_EQ(thread_id, g_faulting_thread);
    EXPECT_EQ(code, EXCEPTION_ACCESS_VIOLATION);
    DeleteFileA(kept.c_str());
    // The installed record outlives the test, so the defaults are put back for the next one.
    InitCrashReporterInfo(&info);
    SetCrashReporterInfo(&info);
}

} // namespace
