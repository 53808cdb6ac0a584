#pragma once
// What the export asks before it runs; a name of its own, apart from the full settings
// window's RunSettingsDialog.

struct HWND__;
struct settings_item;

enum settings_prompt_mode : int
{
    SettingsPromptAccept = 0,
    SettingsPromptExport = 1,
};

using settings_prompt_host_callback = void (*)(bool building);

// True when the user pressed Export (export mode) or Accept (accept mode). closeWhenComplete
// receives the user's choice for the progress window.
bool RunSettingsPrompt(settings_item* root, HWND__* owner, bool* closeWhenComplete, settings_prompt_mode mode,
                       settings_prompt_host_callback hostCallback);
