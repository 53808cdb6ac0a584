/*
 * Keeps one process-wide copy of the export's record and, on a crash, writes a dump and carries
 * out what the user decides about it. CrashFilter loads the dump library and hands over to
 * ReportCrash, which names and writes the file; its size then decides between the desktop offer
 * and the upload offer. The handlers pass one crash_dump along and settle what becomes of the
 * temporary file. The record has to be installed before the fault, or the defaults apply.
 */
#include "crash/tarvo_crash.h"

#include <winsock2.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "crash/tarvo_crash_desktop.h"
#include "crash/tarvo_crash_dump.h"
#include "crash/tarvo_crash_prompts.h"
#include "crash/tarvo_crash_text.h"
#include "crash/tarvo_crash_upload.h"

namespace {

constexpr const char* kDefaultApplicationName = "VelkronApp";

// Constant-initialised, so that an export armed from a static initialiser is not undone.
constinit crash_reporter_info g_installed = {0, kDefaultApplicationName, nullptr, nullptr, nullptr, nullptr,
                                             0};

// A record whose name was cleared still names something in the dump's name and prompts.
const char* ApplicationName()
{
    return g_installed.application_name ? g_installed.application_name : kDefaultApplicationName;
}

struct crash_dump
{
    // path is the temporary folder plus name; name alone is reused for the desktop copy and the
    // upload. bytes is set only once WriteCrashDump has succeeded.
    char path[MAX_PATH];
    char name[MAX_PATH];
    uint64_t bytes;
};

bool NameDumpInTempFolder(crash_dump* dump)
{
    char folder[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH, folder);
    // GetTempPathA answers 0 on failure and the size it needs when the buffer is too small, so
    // folder is usable only between the two. It ends in a backslash, hence no separator in the
    // path below.
    if (length == 0 || length >= MAX_PATH)
        return false;
    return MakeCrashDumpName(dump->name, sizeof dump->name, ApplicationName(), g_installed.version,
                             CrashLocalFileTime()) &&
           FormatBounded(dump->path, sizeof dump->path, "%s%s", folder, dump->name);
}

void OfferDesktop(const crash_dump& dump)
{
    if (!AskToKeepLargeDump(ApplicationName(), dump.bytes, g_installed.contact))
    {
        DeleteFileA(dump.path);
        return;
    }
    char kept[MAX_PATH];
    if (SaveDumpToDesktop(dump.path, dump.name, kept, sizeof kept))
        ShowLargeDumpSaved(kept);
    else
        DeleteFileA(dump.path);
}

void SendDump(const crash_dump& dump)
{
    WSADATA sockets;
    // Without sockets the dump stays in the temporary folder, where a later look may find it.
    if (WSAStartup(MAKEWORD(2, 2), &sockets) != 0)
        return;
    // The upload has to finish before WSACleanup. The temporary file is then deleted whether or
    // not it was sent.
    const bool sent = UploadDump(dump.path, dump.name);
    WSACleanup();
    DeleteFileA(dump.path);
    ShowUploadResult(sent);
}

void KeepDump(const crash_dump& dump)
{
    char kept[MAX_PATH];
    if (SaveDumpToDesktop(dump.path, dump.name, kept, sizeof kept))
        ShowDumpKept(kept, g_installed.contact);
    else
        DeleteFileA(dump.path);
}

void OfferUpload(const crash_dump& dump)
{
    switch (AskToUploadDump(ApplicationName(), dump.bytes))
    {
    case upload_answer::send:
        SendDump(dump);
        break;
    case upload_answer::keep:
        KeepDump(dump);
        break;
    case upload_answer::forget:
        DeleteFileA(dump.path);
        break;
    }
}

void ReportCrash(const dump_library& library, _EXCEPTION_POINTERS* pointers)
{
    crash_dump dump;
    if (!NameDumpInTempFolder(&dump))
        return;
    // Only the low byte counts: 0x100 means a normal dump, 0x101 full memory.
    const bool full_memory = (g_installed.full_memory & 0xFF) != 0;
    if (!WriteCrashDump(library, dump.path, pointers, full_memory, &dump.bytes))
        return;
    if (IsLargeDump(dump.bytes))
        OfferDesktop(dump);
    else
        OfferUpload(dump);
}

} // namespace

void InitCrashReporterInfo(crash_reporter_info* info)
{
    if (!info)
        return;
    info->full_memory = 0;
    info->application_name = kDefaultApplicationName;
    info->subtype = nullptr;
    info->version = nullptr;
    info->comment = nullptr;
    info->contact = nullptr;
    info->result = 0;
}

bool SetCrashReporterInfo(const crash_reporter_info* info)
{
    if (!info)
        return false;
    g_installed = *info;
    return true;
}

const crash_reporter_info& InstalledCrashReporterInfo() { return g_installed; }

int32_t CrashFilter(_EXCEPTION_POINTERS* pointers)
{
    dump_library library;
    if (!LoadDumpLibrary(&library))
        return 0;
    // The library stays loaded until the report is done, because its write_dump points into that
    // module. A dump that cannot be written still ends in the installed result.
    ReportCrash(library, pointers);
    FreeDumpLibrary(&library);
    return static_cast<int32_t>(g_installed.result);
}
