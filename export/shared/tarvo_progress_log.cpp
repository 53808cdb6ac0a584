#include "export/shared/tarvo_progress_log.h"

#include "rt/base/tarvo_format.h"

#include <cstdarg>

// Formats into all but two bytes of room so that a cut text still ends with its line break.
uint32_t FormatProgressLineV(char* buffer, uint32_t size, const char* format, va_list arguments)
{
    if (size < 3)
    {
        if (size > 0)
            buffer[0] = 0;
        return 0;
    }
    uint32_t written = FormatStringV(size - 2, buffer, format, arguments);
    buffer[written++] = '\r';
    buffer[written++] = '\n';
    buffer[written] = 0;
    return written;
}

uint32_t FormatProgressLine(char* buffer, uint32_t size, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    uint32_t written = FormatProgressLineV(buffer, size, format, arguments);
    va_end(arguments);
    return written;
}

uint32_t FormatProgressLogLine(char* buffer, uint32_t size, const char* source_file, int32_t line,
                               const char* message)
{
    return FormatProgressLine(buffer, size, "%s (%d) %s", source_file, line, message);
}

uint32_t FormatProgressItemLine(char* buffer, uint32_t size, const char* name)
{
    return FormatProgressLine(buffer, size, "    %s", name ? name : "(unnamed)");
}

void QueueProgressLogText(progress_log_queue& queue, const char* text)
{
    try
    {
        std::lock_guard<std::mutex> hold(queue.Lock);
        queue.Pending += text;
    }
    catch (...)
    {
        // A log call never fails towards its caller: without memory the line is lost.
    }
}

std::string TakeProgressLogText(progress_log_queue& queue)
{
    std::string taken;
    std::lock_guard<std::mutex> hold(queue.Lock);
    taken.swap(queue.Pending);
    return taken;
}
