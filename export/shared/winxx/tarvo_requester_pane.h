#pragma once
// The right half of the settings window: a scrollable child window that turns one requester
// into controls, one row per setting, with a "Lock" toggle beside every editable setting,
// rows indented along their dependency chains, settings greyed while their enabling setting
// is off and each combobox option's own settings shown only while it is selected. Every
// control is tied to its setting by window properties, and every edit is reported with the
// identifier path that carries it into other requesters.
#include "export/shared/tarvo_pane_layout.h"

#include <windows.h>

struct pane_scheme
{
    pane_metrics Metrics;
    HFONT ButtonFont; // buttons, check boxes and comboboxes
    HFONT LabelFont; // labels and the pop-up help
    HFONT EditFont; // number edits
    HFONT SpareFont;
};

// The metrics' defaults and the dialog font everywhere.
void InitPaneScheme(pane_scheme* scheme);

struct pane_scroll_state
{
    HWND Window;
    pane_scroll_axis X;
    pane_scroll_axis Y;
};

constexpr uint32_t PanePathCapacity = 32;

void BuildRequesterPane(HWND pane, requester* group, const pane_scheme* scheme, uint32_t detailLevel);
// Every control from its setting, every enabled state from the dependency chain.
void RefreshRequesterPane(HWND window);
// Positions every control in one deferred batch per window; the height the content needs.
void LayoutRequesterPane(HWND window, const pane_scheme* scheme, int32_t yOffset, int32_t* contentHeight);

// Whether the message was the pane's. An edit sets changed (else null), the identifier
// path and whether the edit was a lock toggle.
bool HandlePaneMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, setting** changed,
                       uint32_t capacity, uint32_t* path, uint32_t* pathLength, bool* lockToggle);
uint32_t BuildSettingPath(uint32_t capacity, uint32_t* ids, HWND control);

// A borderless window at a screen position that closes at the next key or button press.
void ShowPopupHelp(int32_t x, int32_t y, const char* name, const char* description,
                   const pane_scheme* scheme);
// The name and description a help request over a pane control shows; false when the
// control is not the pane's.
bool FindPaneHelp(HWND control, const char** name, const char** description);

void InitPaneScroll(pane_scroll_state* state, HWND window);
void SetPaneScrollPage(pane_scroll_state* state, int32_t width, int32_t height);
void SetPaneScrollRange(pane_scroll_state* state, int32_t width, int32_t height);
// WM_VSCROLL or WM_HSCROLL with its request; true when the position changed.
bool ScrollPane(pane_scroll_state* state, UINT message, WPARAM request, bool moveControls);

// The text of the lock's pop-up help.
extern const char LockHelpText[];
