/*
 * Passes two user prompts on to the Windows dialogs without an owner window; the fixed "%s" format
 * keeps percent signs in the text literal.
 */
#include "export/shared/tarvo_user_dialogs.h"

#include "export/shared/winxx/tarvo_file_dialog.h"
#include "export/shared/winxx/tarvo_message_box.h"

bool AskUserQuestion(const char* text) { return AskQuestion(nullptr, "%s", text); }

bool AskUserSaveFile(const char* title, uint32_t bufferSize, char* fileName, const char* description,
                     const char* extension)
{
    return ShowSaveFileDialog(nullptr, title, bufferSize, fileName, description, extension);
}
