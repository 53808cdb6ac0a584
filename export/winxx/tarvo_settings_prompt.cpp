// The least settings window an export needs: the question whether to go on. The full
// window (tarvo_settings_window), with its contents list and requester pane, takes its
// place once the export drives it.
#include "export/winxx/tarvo_settings_prompt.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

bool RunSettingsPrompt(settings_item* root, HWND owner, bool* closeWhenComplete, settings_prompt_mode mode,
                       settings_prompt_host_callback hostCallback)
{
    if (hostCallback != nullptr)
        hostCallback(true);
    const char* text = mode == SettingsPromptExport ? "Export the scene with its stored settings?"
                                                    : "Keep the scene's settings?";
    const int answer = MessageBoxA(owner, text, "Tarvo Export Settings", MB_OKCANCEL | MB_SETFOREGROUND);
    if (hostCallback != nullptr)
        hostCallback(false);
    if (closeWhenComplete != nullptr)
        *closeWhenComplete = true; // nothing here to ask it with; the run does not wait
    return answer == IDOK;
}
