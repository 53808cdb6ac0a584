#include "rt/base/tarvo_log.h"

#include "rt/base/tarvo_format.h"

#include <atomic>

// Read and written without a lock: installing happens on the UI thread only.
static LogSink g_logSink = {nullptr, nullptr};

// Set by the log file while one is selected; atomic because worker threads log too.
static std::atomic<LogFileAppender*> g_logFileAppender{nullptr};

void EmitLogMessageV(LogSeverity severity, LogCategory category, const char* sourceFile, int32_t sourceLine,
                     const char* format, va_list arguments)
{
    if (severity == LogSeverityIgnored)
        return;
    const LogSink sink = g_logSink;
    LogFileAppender* const appendToFile = g_logFileAppender.load(std::memory_order_acquire);
    if (!appendToFile && !sink.Callback)
        return; // nothing formatted, so nothing of the arguments is read

    // On the caller's stack, so that a message raised while memory is
    // exhausted still gets out.
    char line[LogLineCapacity];
    const uint32_t prefixLength = FormatString(LogLineCapacity, line, "%s(%d): ", sourceFile, sourceLine);
    FormatStringV(LogLineCapacity - prefixLength, line + prefixLength, format, arguments);

    if (appendToFile)
        appendToFile(line);
    if (sink.Callback)
        sink.Callback(severity, category, sourceFile, sourceLine, line + prefixLength, sink.UserData);
}

void EmitLogMessage(LogSeverity severity, LogCategory category, const char* sourceFile, int32_t sourceLine,
                    const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    EmitLogMessageV(severity, category, sourceFile, sourceLine, format, arguments);
    va_end(arguments);
}

void GetLogSink(LogSink* sink)
{
    if (sink)
        *sink = g_logSink;
}

void SetLogSink(const LogSink* sink)
{
    if (sink && sink->Callback)
        g_logSink = *sink;
    else
        g_logSink = LogSink{nullptr, nullptr};
}

void SetLogFileAppender(LogFileAppender* appender)
{
    g_logFileAppender.store(appender, std::memory_order_release);
}
