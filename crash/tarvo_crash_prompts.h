#pragma once
// The boxes the crash reporter shows. They have no owner window: the host's windows may
// be what faulted.

#include <cstddef>
#include <cstdint>

inline constexpr const char* kCrashHandlerTitle = "Velkron Crash Handler";
inline constexpr const char* kReportSavedTitle = "Report saved";
inline constexpr const char* kReportDeliveredTitle = "Report delivered!";
inline constexpr const char* kReportNotSentTitle = "Report NOT Sent";

// Box texts are a few hundred bytes around names and paths of at most MAX_PATH; only a
// very long contact can be cut, and a cut text still tells the user what happened.
inline constexpr size_t kBoxTextBytes = 2048;

// The texts of the boxes; a null contact reads "your Velkron support contact".
void FormatKeepLargeDumpQuestion(char* text, size_t size, const char* application, uint64_t bytes,
                                 const char* contact);
void FormatUploadQuestion(char* text, size_t size, const char* application, uint64_t bytes);
void FormatLargeDumpSaved(char* text, size_t size, const char* path);
void FormatDumpKept(char* text, size_t size, const char* path, const char* contact);

enum class upload_answer
{
    send,
    keep,
    forget
};

// A dump too large to upload: true when the user wants it kept on the desktop.
bool AskToKeepLargeDump(const char* application, uint64_t bytes, const char* contact);

// A dump small enough to upload: send it, keep it on the desktop, or forget it.
upload_answer AskToUploadDump(const char* application, uint64_t bytes);

void ShowLargeDumpSaved(const char* path);
void ShowUploadResult(bool sent);
void ShowDumpKept(const char* path, const char* contact);
