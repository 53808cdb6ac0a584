#pragma once
// The run-time's one reporting entry point. A message goes to the log file
// (while one is selected) and to the installed sink (while there is one);
// with neither, nothing is formatted.

#include <cstdarg>
#include <cstdint>

typedef int32_t LogSeverity;
typedef int32_t LogCategory;

// Severity 0 drops the message before anything else happens. Callers raise
// only warnings and errors; any other value is passed on untouched.
enum : LogSeverity
{
    LogSeverityIgnored = 0,
    LogSeverityWarning = 2,
    LogSeverityError = 3,
};

// The area that raised a message; sinks and log readers rely on the numbers.
enum : LogCategory
{
    LogCategoryGeneral = 0,
    LogCategoryWindowsServices = 4,
    LogCategoryHostScene = 18,
    LogCategoryFileWriting = 23,
    LogCategoryFileReading = 24,
    LogCategoryExporter = 25,
    LogCategoryCompression = 26,
    LogCategoryStrings = 27,
    LogCategoryStringTable = 28,
    LogCategoryVertexData = 29,
    LogCategoryTriangleTopology = 30,
    LogCategorySkeletons = 32,
    LogCategoryAnimationBinding = 33,
    LogCategoryTextures = 35,
    LogCategoryBSplines = 36,
    LogCategoryPointerHash = 37,
    LogCategoryDataTypes = 40,
    LogCategoryRetargeting = 43,
    LogCategoryStackAllocator = 44,
    LogCategoryLocalPose = 48,
    LogCategoryWorldPose = 49,
    LogCategoryControlledAnimation = 51,
    LogCategoryBasisConversion = 53,
    LogCategoryMemory = 55,
    LogCategoryVoxelGrid = 57,
    LogCategoryImageFiles = 58,
    LogCategoryCurves = 60,
    LogCategoryTrackGroups = 61,
    LogCategoryMemoryArena = 66,
    LogCategoryFileOperations = 67,
};

// The longest line, prefix and message together; text beyond it is cut.
constexpr uint32_t LogLineCapacity = 1024;

typedef void LogCallback(LogSeverity severity, LogCategory category, const char* sourceFile,
                         int32_t sourceLine, const char* message, void* userData);

struct LogSink
{
    LogCallback* Callback; // null: no sink installed
    void* UserData;
};

// Formats with the run-time's own formatter (tarvo_format.h), not printf:
// pass 32-bit values to %d/%u/%x and 64-bit values only to %I64d and friends.
void EmitLogMessage(LogSeverity severity, LogCategory category, const char* sourceFile, int32_t sourceLine,
                    const char* format, ...);
void EmitLogMessageV(LogSeverity severity, LogCategory category, const char* sourceFile, int32_t sourceLine,
                     const char* format, va_list arguments);

void GetLogSink(LogSink* sink);
// A sink with a null callback uninstalls. Callers that install one for a
// while read the previous one first and put it back afterwards.
void SetLogSink(const LogSink* sink);

// The log file lives above the log (it needs file access), so it hands the log its line
// appender while a file is selected and null when none is.
typedef void LogFileAppender(const char* line);
void SetLogFileAppender(LogFileAppender* appender);

// The text that every argument check logs for a bad argument.
#define TARVO_PARAMETER_CHECK_TEXT "Parameter check failed. (Verbose logging disabled)"

#define TARVO_LOG(severity, category, ...) \
    EmitLogMessage((severity), (category), __FILE__, __LINE__, __VA_ARGS__)
#define TARVO_LOG_WARNING(category, ...) TARVO_LOG(LogSeverityWarning, (category), __VA_ARGS__)
#define TARVO_LOG_ERROR(category, ...) TARVO_LOG(LogSeverityError, (category), __VA_ARGS__)
#define TARVO_LOG_PARAMETER_CHECK(category) TARVO_LOG_ERROR((category), TARVO_PARAMETER_CHECK_TEXT)
