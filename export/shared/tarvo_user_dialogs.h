#pragma once
// What portable code (casting) may ask the user without a window of its own: a yes-or-no
// question and a file to save to. The boxes themselves are Windows code
// (export/shared/winxx/tarvo_message_box.h, tarvo_file_dialog.h); both are task-modal.
#include <cstdint>

// True when the user chose Yes.
bool AskUserQuestion(const char* text);
// The buffer holds the proposed name on entry and the chosen path on return; false when no
// file was chosen.
bool AskUserSaveFile(const char* title, uint32_t bufferSize, char* fileName, const char* description,
                     const char* extension);
