#pragma once
// Keeping a crash dump on the user's desktop.

#include <cstddef>

// Moves the dump at path to the desktop folder under file_name and leaves the new path in
// new_path; false when the desktop is unknown, the new path does not fit or the move fails
// (the dump then stays where it was).
bool SaveDumpToDesktop(const char* path, const char* file_name, char* new_path, size_t new_path_size);
