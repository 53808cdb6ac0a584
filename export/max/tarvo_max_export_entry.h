#pragma once
// The two doors from the host side into an export: exporting the scene to a file, and
// editing the scene's settings without exporting. Each builds its working state from
// nothing, frees it before it returns and turns an escaping exception into a box, so that
// the host keeps running.

#include <cstdint>

// 1 when the file was written or the user cancelled the settings window, 0 otherwise.
int ExportEntry(const char* path, const char* attachedFile, const char* sceneRootBoneName, uint8_t localRoot,
                uint8_t showSettingsWindow, uint8_t showProgressWindow, uint8_t selectedOnly);
// 1 when the user accepted the settings window, 0 otherwise.
int ChangeSettingsEntry(uint8_t selectedOnly);
