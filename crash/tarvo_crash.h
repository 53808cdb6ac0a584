#pragma once
// The crash reporter. An export describes the product once with a crash_reporter_info
// record; when a fault reaches the export's guarded region, that region's exception filter
// calls CrashFilter on the faulting thread, which writes a minidump to the temporary
// folder and lets the user keep it on the desktop, upload it, or throw it away.
//
// The reporter has no thread of its own, installs no process-wide filter and logs nothing:
// the run-time log may be what failed.
//
// Arming, just before the guarded region (the record may live on the stack):
//     crash_reporter_info info;
//     InitCrashReporterInfo(&info);
//     info.application_name = "TarvoExporter";
//     info.subtype = "Max_x64";
//     info.version = "2.9.12.0";
//     info.contact = TarvoSupportAddress();      // crash/tarvo_product_values.h
//     SetCrashReporterInfo(&info);
// and in the region's exception filter, on the faulting thread:
//     CrashFilter(pointers);
//     return EXCEPTION_EXECUTE_HANDLER;
// Where no exception pointers exist (a C++ exception caught on a build whose unwinder does
// not raise one), CrashFilter(nullptr) still dumps the process as it stands.

#include <cstdint>

struct _EXCEPTION_POINTERS;

// Seven pointer-sized fields. The strings are not copied: they must outlive the
// installation (string literals and the product values are what the export passes).
struct crash_reporter_info
{
    uintptr_t full_memory; // low byte: the dump holds the whole process memory
    const char* application_name; // first part of the dump's name, named in the prompts
    const char* subtype; // sent as "subtype"; null sends nothing
    const char* version; // second part of the dump's name, sent as "version"
    const char* comment; // sent as "comment"
    const char* contact; // where the user may send a dump kept on the desktop
    intptr_t result; // what CrashFilter answers
};

// Fills the record with the defaults: no full memory, "VelkronApp", no strings, result 0.
void InitCrashReporterInfo(crash_reporter_info* info);

// Copies the record into the reporter; false, with nothing changed, for a null record.
bool SetCrashReporterInfo(const crash_reporter_info* info);

// The record CrashFilter and UploadDump work from.
const crash_reporter_info& InstalledCrashReporterInfo();

// Reports the exception described by pointers (null: the current state of the process,
// without an exception record) and answers the installed record's result, or 0 when the
// dump library cannot be loaded.
int32_t CrashFilter(_EXCEPTION_POINTERS* pointers);
