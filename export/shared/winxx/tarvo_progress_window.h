#pragma once
// The window that shows an export's or a cast's progress: title, stage and item lines, a bar
// with a percentage, a log box and Cancel. It has no thread of its own: every progress call
// repaints it and dispatches the calling thread's pending messages. While it exists it is
// the log's sink. Every operation accepts a null window and then does nothing, so callers
// run unchanged without progress display.
//
// Free of <windows.h>. Portable callers include only export/shared/tarvo_progress.h.
#include "export/shared/tarvo_progress.h"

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

// Returns at once when "Close when complete" is checked; otherwise turns Cancel into Close,
// shows the owner again and waits for Close unless the user has already cancelled.
void ProgressFinish(progress_window* window);
