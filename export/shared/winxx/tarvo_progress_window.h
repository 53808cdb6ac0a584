#pragma once
// The window that shows an export's or a cast's progress: title, stage and item lines, a bar
// with a percentage, a log box and Cancel. It has no thread of its own: every progress call
// repaints it and dispatches the calling thread's pending messages. While it exists it is
// the log's sink. Every operation accepts a null window and then does nothing, so callers
// run unchanged without progress display.
//
// Free of <windows.h> so that portable callers can hold and pass the window.
#include <cstdint>

struct HWND__;
struct progress_window;

// Called with true before the window's controls are built and with false after.
using progress_host_callback = void (*)(bool building);

// Disables the owner for the window's life. Null when the window cannot be made, with the
// owner enabled again.
progress_window* ProgressCreate(HWND__* owner, bool close_when_complete,
                                progress_host_callback host_callback);
// Gives the log its previous sink back, enables the owner and destroys the window.
void ProgressDestroy(progress_window* window);

void ProgressSetTotal(progress_window* window, int32_t total);
// The texts are copied: the caller need not keep them.
void ProgressSetTitle(progress_window* window, const char* text);
void ProgressSetStatus(progress_window* window, const char* text);
// One step, with a line in the log box; a null name is shown as "(unnamed)".
void ProgressSetItem(progress_window* window, const char* name);
// One step, without a log line.
void ProgressStepItem(progress_window* window, const char* text);
void ProgressAdvance(progress_window* window, int32_t steps);
void ProgressSetCurrent(progress_window* window, int32_t current);
int32_t ProgressGetCurrent(progress_window* window);
// False once the user has cancelled.
bool ProgressPoll(progress_window* window);
// Appends a line to the log box without repainting.
void ProgressPrintf(progress_window* window, const char* format, ...);
// What the Cancel button does: marks the run cancelled and disables Cancel and the check box.
void ProgressCancel(progress_window* window);
// Returns at once when "Close when complete" is checked; otherwise turns Cancel into Close,
// shows the owner again and waits for Close unless the user has already cancelled.
void ProgressFinish(progress_window* window);
