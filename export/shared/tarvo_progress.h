#pragma once
// What portable code (the scene parser, casting) may ask of the progress window: its steps,
// texts, log lines and the user's Cancel. The window itself, with its creation and its end,
// is Windows code (export/shared/winxx/tarvo_progress_window.h). Every operation accepts a
// null window and then does nothing, so callers run unchanged without progress display.
#include <cstdint>

struct progress_window;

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
