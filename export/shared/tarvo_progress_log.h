#pragma once
// The texts that the progress window appends to its log box, and the queue that carries
// log lines raised on other threads to the window's own thread.
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

// "<file> (<line>) <message>" and a line break; severity and category are not shown. A
// text too long for the buffer is cut before its line break, so the next line still starts
// on a line of its own. Always NUL-terminated; returns the characters written.
uint32_t FormatProgressLogLine(char* buffer, uint32_t size, const char* source_file, int32_t line,
                               const char* message);

// Any text for the log box, formatted and ended by a line break, cut like a log line.
uint32_t FormatProgressLine(char* buffer, uint32_t size, const char* format, ...);
uint32_t FormatProgressLineV(char* buffer, uint32_t size, const char* format, va_list arguments);

// Four blanks, the item's name or "(unnamed)", and a line break, cut like a log line.
uint32_t FormatProgressItemLine(char* buffer, uint32_t size, const char* name);

// A thread that does not own the window must never wait for the window's thread (which may
// itself be waiting for that thread), so its lines are parked here under a lock that is only
// ever held for a copy, and the owner takes them all at its next progress call.
struct progress_log_queue
{
    std::mutex Lock;
    std::string Pending;
};

void QueueProgressLogText(progress_log_queue& queue, const char* text);

// Moves every parked line, oldest first, into the result; empty when nothing is parked.
std::string TakeProgressLogText(progress_log_queue& queue);
