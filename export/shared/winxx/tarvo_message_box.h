#pragma once
// The three boxes shown to the user. Each formats its text with the run-time's formatter
// into one shared 64 KiB buffer (longer texts are cut), is task-modal and is brought to the
// foreground; the owner may be null.
#include <windows.h>

enum : UINT
{
    NotificationBoxStyle = MB_OK | MB_ICONINFORMATION | MB_TASKMODAL | MB_SETFOREGROUND,
    QuestionBoxStyle = MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION | MB_TASKMODAL | MB_SETFOREGROUND,
    ErrorBoxStyle = MB_OK | MB_ICONSTOP | MB_TASKMODAL | MB_SETFOREGROUND,
};

void ShowNotification(HWND owner, const char* format, ...);
// True when the user chose Yes; No is the default button.
bool AskQuestion(HWND owner, const char* format, ...);
int ShowErrorBox(HWND owner, const char* format, ...);
