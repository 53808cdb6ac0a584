#pragma once
// The common save and open dialogs. The caller's buffer holds the proposed name on entry
// and the chosen path on return; false means no file was chosen.
#include <windows.h>

#include <cstdint>

bool ShowSaveFileDialog(HWND owner, const char* title, uint32_t buffer_size, char* file_name,
                        const char* description, const char* extension);
bool ShowOpenFileDialog(HWND owner, const char* title, uint32_t buffer_size, char* file_name,
                        const char* description, const char* extension);
