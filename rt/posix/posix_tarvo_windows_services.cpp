/*
 * Logs the errno that a failed call left behind, as an error or a warning, with the call's name
 * and its place in the source. It has to be called before anything else can change errno, and it
 * logs nothing when errno is 0.
 */
#include "rt/base/tarvo_windows_services.h"

#include "rt/base/tarvo_log.h"

#include <cerrno>
#include <cstring>

void LogLastWindowsError(bool isError, const char* sourceFile, int32_t sourceLine, const char* failedCall)
{
    // Taken first, because strerror may itself set errno.
    int code = errno;
    if (code == 0)
        return;
    const char* text = std::strerror(code);
    if (!text || !*text)
        text = "unknown windows error";
    TARVO_LOG(isError ? LogSeverityError : LogSeverityWarning, LogCategoryWindowsServices,
              "%s failed with error \"%s\" at %s(%d)", failedCall, text, sourceFile, sourceLine);
}
