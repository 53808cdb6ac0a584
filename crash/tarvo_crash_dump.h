#pragma once
// Writing the minidump: its name, the dump library and the file.

#include <cstddef>
#include <cstdint>

struct _EXCEPTION_POINTERS;

// A dump of this size or more is too large to upload and is offered for the desktop.
inline constexpr uint64_t kLargeDumpBytes = 8u * 1024u * 1024u;

inline bool IsLargeDump(uint64_t bytes) { return bytes >= kLargeDumpBytes; }

// The local time as a file time (100 ns units since 1601); tests replace it.
using crash_clock = uint64_t (*)();

// Installs clock (null: the system's local time) and gives the one it replaced.
crash_clock SetCrashClock(crash_clock clock);
uint64_t CrashLocalFileTime();

// "<application>.<version or nover>_<high><low>.dmp", the low half of the time padded to
// eight characters with spaces; false when it does not fit in size bytes.
bool MakeCrashDumpName(char* out, size_t size, const char* application, const char* version,
                       uint64_t local_file_time);

// The dump library, loaded for one crash report.
struct dump_library
{
    void* module;
    void* write_dump; // MiniDumpWriteDump
};

// Loads the library from the system folder; false (and nothing held) when it or its
// writer is missing.
bool LoadDumpLibrary(dump_library* library);
void FreeDumpLibrary(dump_library* library);

// Writes a dump of this process to path and gives its size. On failure no file is left.
bool WriteCrashDump(const dump_library& library, const char* path, _EXCEPTION_POINTERS* pointers,
                    bool full_memory, uint64_t* bytes);
