#pragma once
// Settings files (".tes"): the top-level settings of a settings item tree
// (the root's own settings, "File" and every category's defaults) as the
// root's item block written with depth 1, without header or trailer.

#include "export/tarvo_settings_item.h"

// Writes beside the target first and replaces it only once the whole block
// is written, so a failed save leaves an existing file as it was.
bool SaveSettingsFile(const settings_item* root, const char* path);
// Reads the file into the tree, then passes every category's values down to
// the objects below it that have not locked them. False, with the tree as it
// was, when the file cannot be read or its block is corrupted.
bool LoadSettingsFile(settings_item* root, const char* path);
// Reads the file into the tree and writes each category's direct settings as
// text lines. False when either file fails or the block is corrupted.
bool DumpSettingsFile(settings_item* root, const char* settingsPath, const char* textPath);
