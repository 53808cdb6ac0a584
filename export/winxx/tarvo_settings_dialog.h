#pragma once
// The settings window as the export runs it.

struct HWND__;
struct settings_item;

enum settings_dialog_mode : int
{
    SettingsDialogAccept = 0,
    SettingsDialogExport = 1,
};

using settings_dialog_host_callback = void (*)(bool building);

// True when the user pressed Export (export mode) or Accept (accept mode). closeWhenComplete
// receives the user's choice for the progress window.
bool RunSettingsDialog(settings_item* root, HWND__* owner, bool* closeWhenComplete, settings_dialog_mode mode,
                       settings_dialog_host_callback hostCallback);
