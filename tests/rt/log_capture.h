#pragma once
// A log sink for tests: installs itself for its lifetime, keeps every
// message it receives and puts the previous sink back when it goes.

#include <string>
#include <vector>

#include "rt/base/tarvo_log.h"

struct CapturedMessage
{
    LogSeverity Severity;
    LogCategory Category;
    std::string SourceFile;
    int32_t SourceLine;
    std::string Text;
};

class LogCapture
{
public:
    LogCapture()
    {
        GetLogSink(&m_previous);
        LogSink sink = {Receive, this};
        SetLogSink(&sink);
    }
    ~LogCapture() { SetLogSink(&m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<CapturedMessage>& Messages() const { return m_messages; }
    void Clear() { m_messages.clear(); }

private:
    static void Receive(LogSeverity severity, LogCategory category, const char* sourceFile,
                        int32_t sourceLine, const char* message, void* userData)
    {
        static_cast<LogCapture*>(userData)->m_messages.push_back(
            CapturedMessage{severity, category, sourceFile ? sourceFile : "", sourceLine, message});
    }

    LogSink m_previous;
    std::vector<CapturedMessage> m_messages;
};
