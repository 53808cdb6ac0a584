#pragma once
// The runs that the host's entry points start: an export of the scene to a file, an edit of
// the scene's settings without exporting, and an attribute cast.

#include <cstdint>

struct HWND__;
struct max_tool_interface;
struct tool_node_graph;
struct cast_parameters;

// What an export entry hands to the export.
struct export_options
{
    const char* AttachedFile; // embedded in the file, or null
    uint8_t ShowSettingsWindow;
    uint8_t ShowProgressWindow;
};

// True when the file was written, and when the user cancelled the settings window (nothing
// is written then); false otherwise. Every window and box is owned by owner.
bool ExportToFile(max_tool_interface* tool, HWND__* owner, const char* path, const export_options* options);
// True when the user accepted the settings window; the settings are then stored in the scene.
bool RunSettingsOnly(max_tool_interface* tool, HWND__* owner);

// Casts the high-resolution graph's meshes onto the low-resolution graph's under a progress
// window over owner. True when the cast ran to its end without a cancel; false also when it
// failed, after the failure box.
bool RunNormalCasting(max_tool_interface* tool, HWND__* owner, tool_node_graph* lowRes,
                      tool_node_graph* highRes, const cast_parameters* parameters);

// The root with the first number n for which no "<root>_<n>*.utf" is in the folder, as
// "<root>_<n>", in a buffer of the operation's own, valid until the next call. Null, with an
// error logged, when every number up to 4999 is taken.
const char* UniqueTempFileRoot(const char* folder, const char* root);
