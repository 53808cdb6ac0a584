// Logging of a failed system call with the system's own text for the last error.
#pragma once

#include <cstdint>

// Nothing when the last error is 0; otherwise "<call> failed with error "<text>" at
// <file>(<line>)", category 4, as an error or a warning. The log line carries this
// operation's own position; the caller's is in the message.
void LogLastWindowsError(bool isError, const char* sourceFile, int32_t sourceLine, const char* failedCall);
