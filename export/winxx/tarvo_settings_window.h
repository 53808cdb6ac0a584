#pragma once
// The modal export settings dialog: a contents list of one level of the settings item tree
// on the left, the requester pane with the selected items' common settings on the right,
// navigation up and down the tree and a Files menu for settings files. Every pane edit goes
// at once into the selected items and, as their locks allow, into their sub-items.
//
// Free of <windows.h> so that portable callers can hold and pass the owner.
#include "export/tarvo_settings_item.h"

struct HWND__;

enum class settings_dialog_mode : uint32_t
{
    accept = 0, // the right button reads "Accept"
    export_scene = 1, // the right button reads "Export"
};

// Called with true before the window is created and with false after it is gone.
using settings_host_callback = void (*)(bool opening);

// True when the user pressed Export or Accept; false on Cancel, on closing the window or
// when it cannot be made. Cancel and closing put back every value the dialog changed; the
// window's size and its two check boxes are written into the root either way, and
// closeWhenComplete receives the "Close when complete" box.
bool RunSettingsDialog(settings_item* root, HWND__* owner, bool* closeWhenComplete, settings_dialog_mode mode,
                       settings_host_callback hostCallback);
