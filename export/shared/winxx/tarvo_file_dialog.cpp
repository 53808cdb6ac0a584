/*
 * Shows the common save and open dialogs through one shared routine. The two public functions
 * differ in the system call, its name for the log and one flag, while RunFileDialog fills the
 * structure, shows the dialog and tells a cancelled one from a failed one.
 */
#include "export/shared/winxx/tarvo_file_dialog.h"

#include "export/shared/tarvo_file_filter.h"
#include "rt/base/tarvo_log.h"

#include <commdlg.h>

namespace {

using file_dialog_function = BOOL(WINAPI*)(LPOPENFILENAMEA);

bool RunFileDialog(file_dialog_function run, const char* call_name, DWORD flags, HWND owner,
                   const char* title, uint32_t buffer_size, char* file_name, const char* description,
                   const char* extension)
{
    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = BuildFileFilter(description, extension);
    // Read as well as written: it must hold a terminated string on entry, an empty one when there
    // is no name to propose.
    dialog.lpstrFile = file_name;
    dialog.nMaxFile = buffer_size;
    dialog.lpstrTitle = title;
    // The dialog appends this to a name typed without an extension.
    dialog.lpstrDefExt = extension;
    // The current directory belongs to the whole process, so OFN_NOCHANGEDIR asks the dialog to
    // put it back after browsing.
    dialog.Flags = OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | flags;
    if (run(&dialog))
        return true;
    // Cancelling is the user's choice, not a failure: only a dialog error is worth a line.
    DWORD dialog_error = CommDlgExtendedError();
    // A chosen path too long for the buffer also ends here, as an error and not as a cancel.
    if (dialog_error != 0)
    {
        TARVO_LOG_ERROR(LogCategoryWindowsServices, "%s failed with common dialog error 0x%x", call_name,
                        static_cast<uint32_t>(dialog_error));
    }
    return false;
}

} // namespace

bool ShowSaveFileDialog(HWND owner, const char* title, uint32_t buffer_size, char* file_name,
                        const char* description, const char* extension)
{
    return RunFileDialog(GetSaveFileNameA, "GetSaveFileName", OFN_OVERWRITEPROMPT, owner, title, buffer_size,
                         file_name, description, extension);
}

bool ShowOpenFileDialog(HWND owner, const char* title, uint32_t buffer_size, char* file_name,
                        const char* description, const char* extension)
{
    return RunFileDialog(GetOpenFileNameA, "GetOpenFileName", OFN_FILEMUSTEXIST, owner, title, buffer_size,
                         file_name, description, extension);
}
