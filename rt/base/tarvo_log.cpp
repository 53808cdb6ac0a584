#include "rt/base/tarvo_log.h"

#include "rt/base/tarvo_format.h"
#include "rt/io/tarvo_log_file.h"

// Read and written without a lock: installing happens on the UI thread only.
static LogSink g_logSink = {nullptr, nullptr};

void EmitLogMessageV(LogSeverity severity, LogCategory category, const char* sourceFile,
                     int32_t sourceLine, const char* format, va_list arguments)
{
    if (severity == LogSeverityIgnored)
        return;
    const LogSink sink = g_logSink;
    const bool toFile = IsLogFileSelected();
    if (!toFile && !sink.Callback)
        return; // nothing formatted, so nothing of the arguments is read

    // On the caller's stack, so that a message raised while memory is
    // exhausted still gets out.
    char line[LogLineCapacity];
    const uint32_t prefixLength = FormatString(LogLineCapacity, line, "%s(%d): ", sourceFile, sourceLine);
    FormatStringV(LogLineCapacity - prefixLength, line + prefixLength, format, arguments);

    if (toFile)
        AppendLogFileLine(line);
    if (sink.Callback)
        sink.Callback(severity, category, sourceFile, sourceLine, line + prefixLength, sink.UserData);
}

void EmitLogMessage(LogSeverity severity, LogCategory category, const char* sourceFile,
                    int32_t sourceLine, const char* format, ...)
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
