/*
 * Measures stages by hooking the window messages sent to the calling thread and noting when text
 * is inserted into an edit control. Lines that look like stage names are stored with their arrival
 * time, and a stage lasts until the next such line or the end of the run. The start call must be
 * made on the thread that owns the log window, before the export; the report call removes the hook
 * and prints from the stored lines.
 */
#include "standin/host/export_timing.h"

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

struct stage_line
{
    std::string Text;
    clock_type::time_point At;
};

clock_type::time_point g_start;
std::vector<stage_line> g_lines;
HHOOK g_hook = nullptr;

// Stage lines are one unindented line of plain words; items are indented, and log lines
// name their source as "file (line)".
bool IsStageLine(const char* text)
{
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // "Writing meshes\r\n" passes; an indented line, one with a parenthesis, or text with a break
    // in the middle does not.
    return !line.empty() && line[0] != ' ' && line.find_first_of("\r\n(") == std::string::npos;
}

LRESULT CALLBACK WatchMessages(int code, WPARAM w, LPARAM l)
{
    const CWPSTRUCT* message = reinterpret_cast<const CWPSTRUCT*>(l);
    // Inserting text into an edit control sends EM_REPLACESEL with the string in lParam. The hook
    // sees it before the window does, so the time excludes the drawing.
    if (code == HC_ACTION && message->message == EM_REPLACESEL && message->lParam != 0)
    {
        const char* text = reinterpret_cast<const char*>(message->lParam);
        if (IsStageLine(text))
        {
            std::string line(text);
            line.erase(line.find_last_not_of("\r\n") + 1);
            g_lines.push_back(stage_line{line, clock_type::now()});
        }
    }
    return CallNextHookEx(g_hook, code, w, l);
}

double Seconds(clock_type::time_point from, clock_type::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

void StartExportTiming()
{
    g_lines.clear();
    // Limited to this thread, so no separate module is needed. If hooking fails, no lines arrive
    // and the report puts the whole time before the first stage.
    g_hook = SetWindowsHookExA(WH_CALLWNDPROC, WatchMessages, nullptr, GetCurrentThreadId());
    g_start = clock_type::now();
}

void ReportExportTiming(FILE* out)
{
    // Taken first, so that unhooking and printing are not counted.
    const clock_type::time_point end = clock_type::now();
    if (g_hook)
        UnhookWindowsHookEx(g_hook);
    g_hook = nullptr;
    std::fprintf(out, "timing: %-24s %8.3f s\n", "(before the first stage)",
                 Seconds(g_start, g_lines.empty() ? end : g_lines.front().At));
    for (size_t i = 0; i < g_lines.size(); ++i)
    {
        // With lines at 2 s and 5 s and the end at 9 s, the stages take 3 s and 4 s, after 2 s
        // before the first.
        const clock_type::time_point next = i + 1 < g_lines.size() ? g_lines[i + 1].At : end;
        std::fprintf(out, "timing: %-24s %8.3f s\n", g_lines[i].Text.c_str(), Seconds(g_lines[i].At, next));
    }
    std::fprintf(out, "timing: %-24s %8.3f s\n", "(whole export)", Seconds(g_start, end));
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory))
        std::fprintf(out, "memory: peak working set %.1f MB, peak committed %.1f MB\n",
                     double(memory.PeakWorkingSetSize) / 1048576.0,
                     double(memory.PeakPagefileUsage) / 1048576.0);
}
