// Times an export from the host's side, for the benchmark of real scenes: the host watches
// the lines the export's progress window shows and takes the time of each stage's line, so
// that the plug-in is measured as it is, with nothing of its own added.
#pragma once

#include <cstdio>

// From now on, every line the progress window's log box gets is timed.
void StartExportTiming();
// Stops timing and prints each stage with its seconds, the seconds before the first stage
// (the scene walk and the settings), the whole, and the process's peak memory.
void ReportExportTiming(FILE* out);
