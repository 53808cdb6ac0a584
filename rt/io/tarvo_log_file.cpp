#include "rt/io/tarvo_log_file.h"

#include "rt/base/tarvo_log.h"

#include "rt/io/tarvo_file_operations.h"
#include "rt/io/tarvo_file_writer.h"
#include "rt/base/tarvo_string.h"

#include <mutex>

namespace {

constexpr uint32_t kPathCapacity = 512;

// Selected and cleared on the host's UI thread only.
char g_logFilePath[kPathCapacity];

// Appends from several threads (curve-fitting workers log too) take turns: the file is
// opened for each line and not shared, so a line whose open meets another thread's would
// be lost.
std::mutex g_appendLock;

// Per thread: a message raised by this thread's own append (the file writer's warning when
// the log file cannot be opened) reaches the sink but not the file, while another thread's
// line still gets its own try.
thread_local bool t_appending = false;

} // namespace

bool IsLogFileSelected() { return g_logFilePath[0] != 0; }

void AppendLogFileLine(const char* line)
{
    if (!IsLogFileSelected() || t_appending)
        return;
    t_appending = true;
    {
        std::lock_guard<std::mutex> turn(g_appendLock);
        AppendLineToFile(g_logFilePath, line);
    }
    t_appending = false;
}

bool SelectLogFile(const char* path, bool erase)
{
    if (!path)
    {
        g_logFilePath[0] = 0;
        SetLogFileAppender(nullptr);
        return true;
    }
    // Messages raised while the selection is tried (a path cut to fit, a file that cannot
    // be opened) must not be appended to a file that may not stay selected.
    t_appending = true;
    CopyStringBounded(g_logFilePath, kPathCapacity, path);
    FileWriter* writer = IsLogFileSelected() ? NewFileWriter(g_logFilePath, erase) : nullptr;
    t_appending = false;
    if (!IsLogFileSelected())
    {
        SetLogFileAppender(nullptr);
        return true;
    }
    if (!writer)
    {
        g_logFilePath[0] = 0;
        SetLogFileAppender(nullptr);
        return false;
    }
    writer->Close(writer);
    SetLogFileAppender(AppendLogFileLine);
    return true;
}
