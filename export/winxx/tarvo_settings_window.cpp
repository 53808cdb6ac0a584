/*
 * Shows a modal window for editing a tree of settings items: a list of the current item's children
 * on the left, and on the right a pane with the properties the selected rows have in common. The
 * pane works on merged copies, and each edit made there is applied to the selected items
 * themselves. A change of selection posts one request to rebuild the pane, while a change of level
 * refills the list and rebuilds at once. RunSettingsDialog owns the state, runs the message loop
 * until a result is set, and puts back a snapshot of the tree unless the user accepted.
 */
#include "export/winxx/tarvo_settings_window.h"

#include "export/shared/winxx/tarvo_file_dialog.h"
#include "export/shared/winxx/tarvo_message_box.h"
#include "export/shared/winxx/tarvo_requester_pane.h"
#include "export/shared/winxx/tarvo_window_utils.h"
#include "export/tarvo_settings_file.h"
#include "export/tarvo_settings_window_model.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/base/tarvo_stack_allocator.h"

#include <commctrl.h>

#include <vector>

namespace {

// The window procedures are tied to these two names in RegisterClasses; creating either window
// before that call fails.
const char DialogClass[] = "TarvoRootSettingsWindowClass";
const char PaneClass[] = "TarvoRequesterWindowClass";
// Window properties under which AddHelpedControl stores a control's help title and text. They hold
// bare pointers, so the strings must outlive the control; the ones used here are literals.
const char NameProp[] = "ButtonNameAtom";
const char DescriptionProp[] = "ButtonDescriptionAtom";
// Selection changes arrive one row at a time; the pane is rebuilt once per burst.
const UINT RebuildPaneMessage = WM_APP + 1;

const char NoSelectionText[] =
    "Select an item from the contents window on the left and its properties will appear "
    "here.  If you select multiple items, only their common properties will be shown.\r\n\r\n"
    "Double-clicking on an item in the contents window will bring up a list of its sub-items "
    "if it has any.  Use the 'Back' button to move up from a sub-item list.";

// One per open dialog, zero-initialised, which the checks for null handles and for Result 0 rely
// on. Both window procedures reach it through the dialog window's user data, so it must outlive
// that window.
struct settings_window
{
    HWND Window;
    int32_t Result; // 0 running, 1 Export or Accept, 2 Cancel or closed
    MemoryArena* Arena;
    StackAllocator RequesterPool; // the pane's copies, dropped at every rebuild
    StackAllocator SettingPool;
    requester* PaneRequester;
    bool Dragging;
    // True from the posting of a rebuild request until the pane is rebuilt, whichever way that
    // happens.
    bool RebuildPending;
    // Divider strip and drag range as of the last layout, in the dialog's client coordinates. The
    // mouse and help handlers read them, so they are only as fresh as the last LayoutWindow.
    window_rect DividerZone;
    int32_t RangeStart, RangeEnd;
    // The split is kept as a fraction of the range, not in pixels, so resizing the window keeps
    // the proportion.
    float DividerRatio;
    HWND List, Pane, Back, Location, Cancel, Accept, CloseWhenComplete, Detailed;
    HMENU FilesMenu;
    pane_scheme Scheme;
    pane_scroll_state Scroll;
    settings_item* Root;
    // The item whose children fill the list; Root at first, then moved by GoTo.
    settings_item* Current;
    bool DetailedInterface;
    settings_dialog_mode Mode;
};

// ------------------------------------------------------------ Files menu

char SettingsFileName[512] = "settings.tes";
const char SettingsFileDescription[] = "Tarvo Exporter Settings Files (*.tes)";

void ShowLevel(settings_window* state);

// Loads into the root whatever level is on show, then redraws the current level, since its rows
// and the pane's copies still hold the old values. The snapshot predates the message loop, so
// leaving by Cancel also goes back to the settings from before the load.
void LoadTopLevelSettings(settings_window* state, const char* label)
{
    if (!ShowOpenFileDialog(state->Window, label, sizeof(SettingsFileName), SettingsFileName,
                            SettingsFileDescription, "tes"))
        return;
    if (LoadSettingsFile(state->Root, SettingsFileName))
        ShowLevel(state);
    else
        ShowErrorBox(state->Window, "Unable to read settings file");
}

// Writes the tree as edited so far, before the user has accepted or cancelled; a later cancel does
// not touch the file. The name buffer is shared with the load command.
void SaveTopLevelSettings(settings_window* state, const char* label)
{
    if (!ShowSaveFileDialog(state->Window, label, sizeof(SettingsFileName), SettingsFileName,
                            SettingsFileDescription, "tes"))
        return;
    if (!SaveSettingsFile(state->Root, SettingsFileName))
        ShowErrorBox(state->Window, "Unable to write settings file");
}

// A row of the Files menu. The row's address travels as the menu item's data, so the same lookup
// serves the command and its help.
struct files_entry
{
    const char* Label;
    const char* Help;
    void (*Handler)(settings_window* state, const char* label);
};

// Must have static lifetime, because the menu keeps pointers to these rows.
const files_entry FilesEntries[] = {
    {"Load top-level settings from file",
     "Selecting this command allows you to load an exporter settings file (*.tes) into the "
     "current scene, which will replace all your current settings with the settings from the "
     "file.",
     LoadTopLevelSettings},
    {"Save top-level settings to file",
     "Selecting this command allows you to save the current top-level exporter settings to an "
     "export settings file (*.tes).",
     SaveTopLevelSettings},
};

// ------------------------------------------------------------ pop-up help

const char ItemColumnHelp[] =
    "This column shows the items at this level of the settings hierarchy.  To edit the "
    "settings of an item, select it.  To edit multiple items, select them all.  To edit "
    "sub-items of an item, double-click on the item.";
const char IncludedColumnHelp[] =
    "This column shows at-a-glance the included status of each contents item.  If it reads "
    "\"yes\", then the item will be included in the export.  If it reads \"name only\", the "
    "item will be included by reference, but its data will not be embedded in the file.  If "
    "it is blank, the item will not be in the file (or it is not an item that can be "
    "included).  To change the inclusion state, select the item, and click on the various "
    "include option checkboxes in the settings window.";
const char LockedColumnHelp[] =
    "This column shows at-a-glance how many properties of a particular item have their "
    "\"Lock\" buttons depressed.";
const char SubItemsColumnHelp[] =
    "This column shows how many sub-items this item has.  If this number is not zero, then "
    "you can double-click on the item to modify settings for it's sub-items directly.";
const char ContentsListHelp[] =
    "This window lists all the items at the current hierarchy level that have settings.  You "
    "can move down the hierarchy by double-clicking on one of the items in this list, or move "
    "up the hierarchy by clicking on the Back button above the list.  The contents location "
    "string next to the Back button always shows your current location in the hierarchy.";
const char DividerHelp[] =
    "This divider separates the contents list window from the settings window.  By clicking "
    "and dragging this bar, you can change the relative sizes of the contents list and the "
    "settings list to suit your tastes.";

// Menu help is placed at the mouse, since a menu item has no window of its own to place it by.
void ShowHelpAtCursor(settings_window* state, const char* name, const char* description)
{
    POINT cursor;
    GetCursorPos(&cursor);
    ShowPopupHelp(cursor.x, cursor.y, name, description, &state->Scheme);
}

// Picks the most specific help for a point on the list: a column header first, then a row's item,
// and otherwise the text for the list as a whole, which is set up front so that the early returns
// leave it in place.
void ListHelpAt(settings_window* state, POINT screen, const char** name, const char** description)
{
    static const char* const columnNames[] = {"Item", "Included", "Locked Properties", "Sub-items"};
    static const char* const columnHelp[] = {ItemColumnHelp, IncludedColumnHelp, LockedColumnHelp,
                                             SubItemsColumnHelp};
    *name = "Contents List";
    *description = ContentsListHelp;
    // The header is a child window with its own client coordinates, so the screen point is
    // converted once for it and again for the list.
    HWND header = reinterpret_cast<HWND>(SendMessageA(state->List, LVM_GETHEADER, 0, 0));
    HDHITTESTINFO headerHit = {};
    headerHit.pt = screen;
    ScreenToClient(header, &headerHit.pt);
    int32_t column = static_cast<int32_t>(
        SendMessageA(header, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&headerHit)));
    // The hit test gives the column's index, not its place on screen, so the names still match
    // after the user has dragged columns into another order.
    if (column >= 0 && column < 4 && (headerHit.flags & HHT_ONHEADER))
    {
        *name = columnNames[column];
        *description = columnHelp[column];
        return;
    }
    LVHITTESTINFO hit = {};
    hit.pt = screen;
    ScreenToClient(state->List, &hit.pt);
    // Off the rows, or over a column other than the first, the list's general help stays.
    if (SendMessageA(state->List, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)) < 0 ||
        hit.iSubItem != 0 || !(hit.flags & LVHT_ONITEM))
        return;
    LVITEMA row = {};
    row.mask = LVIF_PARAM;
    row.iItem = hit.iItem;
    SendMessageA(state->List, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&row));
    // Each row's lParam is its settings item, set in ShowLevel. An item without a requester has no
    // help of its own and keeps the general text.
    const requester* group = reinterpret_cast<settings_item*>(row.lParam)->Requester;
    if (group)
    {
        *name = group->Name;
        *description = group->Help;
    }
}

// Tries the sources from the most certain to the least: menu item, list, control with help
// properties, pane control, and last the divider, which is no window and has to be found by
// position. A point that matches none of them shows nothing.
void HandleHelp(settings_window* state, const HELPINFO* info)
{
    if (info->iContextType == HELPINFO_MENUITEM)
    {
        const files_entry* entry = static_cast<const files_entry*>(
            GetMenuCommandData(state->FilesMenu, info->iCtrlId));
        if (entry)
            ShowHelpAtCursor(state, entry->Label, entry->Help);
        return;
    }
    HWND control = static_cast<HWND>(info->hItemHandle);
    POINT cursor;
    GetCursorPos(&cursor);
    const char *name = nullptr, *description = nullptr;
    if (control == state->List || IsChild(state->List, control))
        ListHelpAt(state, cursor, &name, &description);
    else if (GetPropA(control, NameProp))
    {
        name = static_cast<const char*>(GetPropA(control, NameProp));
        description = static_cast<const char*>(GetPropA(control, DescriptionProp));
    }
    else if (!FindPaneHelp(control, &name, &description))
    {
        POINT client = cursor;
        ScreenToClient(state->Window, &client);
        if (!IsInsideRect(state->DividerZone, client.x, client.y))
            return;
        name = "Contents / Settings divider bar";
        description = DividerHelp;
    }
    ShowPopupHelp(cursor.x, cursor.y, name, description, &state->Scheme);
}

// ----------------------------------------------------------- contents list

settings_item* RowItem(HWND list, int32_t row)
{
    // Gives null when the list has no such row, for example row -1 from a double-click on empty
    // space.
    LVITEMA item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)))
        return nullptr;
    return reinterpret_cast<settings_item*>(item.lParam);
}

// Rows come in ascending order. The search starts after the given row, so with rows 1 and 3
// selected it goes from -1 to 1, then 3, and ends when the list answers -1.
std::vector<int32_t> SelectedRows(HWND list)
{
    std::vector<int32_t> rows;
    for (int32_t row = -1;;)
    {
        row = static_cast<int32_t>(SendMessageA(list, LVM_GETNEXTITEM, row, LVNI_SELECTED));
        if (row < 0)
            return rows;
        rows.push_back(row);
    }
}

std::vector<settings_item*> SelectedItems(HWND list)
{
    std::vector<settings_item*> items;
    for (int32_t row : SelectedRows(list))
        items.push_back(RowItem(list, row));
    return items;
}

void SetColumnText(HWND list, int32_t row, int32_t column, const char* text)
{
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = const_cast<char*>(text);
    SendMessageA(list, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
}

// Called when a row is added and again after each edit, since an edit can change what these
// columns show.
void FillCountingColumns(HWND list, int32_t row, const settings_item* item)
{
    char text[32];
    for (uint32_t column = IncludedColumn; column <= SubItemsColumn; ++column)
    {
        // One buffer serves all the columns because the list copies the text when it is set.
        FormatContentsColumn(item, column, text, sizeof(text));
        SetColumnText(list, row, static_cast<int32_t>(column), text);
    }
}

// The array's order sets each column's index. That index comes back as iSubItem when a header is
// clicked and becomes the sort column, and ListHelpAt uses the same order for its texts.
void AddListColumns(HWND list)
{
    static const struct
    {
        const char* Title;
        int32_t Width;
        int32_t Format;
    } columns[] = {{"Item", 125, LVCFMT_LEFT},
                   {"Included", 50, LVCFMT_CENTER},
                   {"Locked Properties", 50, LVCFMT_CENTER},
                   {"Sub-items", 50, LVCFMT_CENTER}};
    for (int32_t index = 0; index < 4; ++index)
    {
        LVCOLUMNA column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        column.fmt = columns[index].Format;
        column.cx = columns[index].Width;
        column.pszText = const_cast<char*>(columns[index].Title);
        column.iSubItem = index;
        SendMessageA(list, LVM_INSERTCOLUMNA, index, reinterpret_cast<LPARAM>(&column));
    }
}

// The list sorts by passing each row's lParam, which is the settings item, so no lookup by row is
// needed while rows are moving. The third argument is the clicked column.
int CALLBACK CompareRows(LPARAM a, LPARAM b, LPARAM column)
{
    return CompareContentsRows(reinterpret_cast<settings_item*>(a), reinterpret_cast<settings_item*>(b),
                               static_cast<uint32_t>(column));
}

// --------------------------------------------------------------- the pane

void LayoutPane(settings_window* state)
{
    // With nothing to edit, the pane is a plain text control and has neither contents to lay out
    // nor a scroll range.
    if (!state->PaneRequester || !state->Pane)
        return;
    RECT client;
    GetClientRect(state->Pane, &client);
    int32_t height = 0;
    // The content is shifted up by the scroll position: at position 40 it starts at -40. The value
    // is kept so that a change made by the scroll calls below can be seen.
    const int32_t position = state->Scroll.Y.Position;
    LayoutRequesterPane(state->Pane, &state->Scheme, -position, &height);
    SetPaneScrollRange(&state->Scroll, client.right - 1, height);
    SetPaneScrollPage(&state->Scroll, client.right, client.bottom);
    // A shorter content may have moved the position back, or a scroll bar come or gone:
    // lay out again only then, since a pane can hold hundreds of controls.
    RECT now;
    GetClientRect(state->Pane, &now);
    // If the position was 300 and the shorter content allows 120, the controls still stand at -300
    // and are moved to -120 here.
    if (state->Scroll.Y.Position != position || now.right != client.right)
        LayoutRequesterPane(state->Pane, &state->Scheme, -state->Scroll.Y.Position, &height);
}

void LayoutWindow(settings_window* state);

// Replaces the pane for the current selection. Clearing the pending flag first makes a request
// that is still in the queue do nothing when it arrives.
void RebuildPane(settings_window* state)
{
    state->RebuildPending = false;
    // The old pane was built from the requester copies, so its window has to go before their
    // memory is released.
    if (state->Pane)
        DestroyWindow(state->Pane);
    state->Pane = nullptr;
    state->PaneRequester = nullptr;
    MemoryArenaReset(state->Arena);
    StackAllocatorRelease(&state->RequesterPool);
    StackAllocatorRelease(&state->SettingPool);
    // The pools start afresh for every pane, so a pointer to a copied setting or requester must
    // not be kept across a rebuild.
    StackAllocatorInit(&state->RequesterPool, sizeof(requester), 1024);
    StackAllocatorInit(&state->SettingPool, sizeof(setting), 4096);

    std::vector<settings_item*> selected = SelectedItems(state->List);
    if (!selected.empty())
        state->PaneRequester = MergeSelectedRequesters(state->Arena, &state->RequesterPool,
                                                       &state->SettingPool, selected.data(),
                                                       static_cast<uint32_t>(selected.size()));
    // Reached with no row selected, or when the merge gives nothing to show. PaneRequester stays
    // null, which makes LayoutPane skip the text control.
    if (!state->PaneRequester)
    {
        state->Pane = CreateWindowExA(0, "STATIC", NoSelectionText, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                      state->Window, nullptr, GetWindowModule(), nullptr);
        SetWindowFont(state->Pane, GetDialogFont());
        LayoutWindow(state);
        return;
    }
    state->Pane = CreateWindowExA(WS_EX_CLIENTEDGE, PaneClass, "",
                                  WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_CLIPCHILDREN, 0, 0, 0,
                                  0, state->Window, nullptr, GetWindowModule(), nullptr);
    if (!state->Pane)
        return;
    // The scroll state belongs to one window, so it is set up again for each new pane, before
    // LayoutWindow uses it through LayoutPane.
    InitPaneScroll(&state->Scroll, state->Pane);
    BuildRequesterPane(state->Pane, state->PaneRequester, &state->Scheme, state->DetailedInterface ? 1 : 0);
    RefreshRequesterPane(state->Pane);
    LayoutWindow(state);
}

// Moving the selection from row 2 to row 5 sends one notice for each row. The first posts the
// message, the second finds the flag set, and the pane is built once, after both rows have their
// final state.
void RequestPaneRebuild(settings_window* state)
{
    if (state->RebuildPending)
        return;
    state->RebuildPending = true;
    PostMessageA(state->Window, RebuildPaneMessage, 0, 0);
}

// Carries an edit of the pane's merged copy over to every selected item. The path and its length
// come from HandlePaneMessage and are passed on as they are; lockToggle tells a click on a lock
// from a change of value.
void ApplyEdit(settings_window* state, const setting* changed, uint32_t pathLength, const uint32_t* path,
               bool lockToggle)
{
    std::vector<int32_t> rows = SelectedRows(state->List);
    std::vector<settings_item*> items;
    for (int32_t row : rows)
        items.push_back(RowItem(state->List, row));
    ApplyPaneEdit(changed, pathLength, path, lockToggle, items.data(), static_cast<uint32_t>(items.size()));
    // Rows and items were gathered in the same order, so index i means the same entry in both.
    for (size_t i = 0; i < rows.size(); ++i)
        FillCountingColumns(state->List, rows[i], items[i]);
    RefreshRequesterPane(state->Pane);
    // Only a change of a combobox lays the pane out again; after other edits the controls stay
    // where they are.
    if (changed->Kind == combobox_setting)
        LayoutPane(state);
}

// Refills the list from Current's children and renews everything that depends on the level: first
// column title, location text, pane and Back button.
void ShowLevel(settings_window* state)
{
    SendMessageA(state->List, LVM_DELETEALLITEMS, 0, 0);
    LVCOLUMNA column = {};
    column.mask = LVCF_TEXT;
    column.pszText = const_cast<char*>(state->Current->Label ? state->Current->Label : "Item");
    SendMessageA(state->List, LVM_SETCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
    for (settings_item* child = state->Current->FirstChild; child; child = child->NextSibling)
    {
        LVITEMA row = {};
        row.mask = LVIF_TEXT | LVIF_PARAM;
        // Asks for the end of the list, but the list sorts as rows are added, so the row may land
        // elsewhere.
        row.iItem = 0x7FFFFFFF;
        row.pszText = const_cast<char*>(child->Name ? child->Name : "");
        row.lParam = reinterpret_cast<LPARAM>(child);
        // The returned index is where the row really went, and the other columns must be filled
        // there. It holds just until the next insertion, which may move the row.
        int32_t index = static_cast<int32_t>(
            SendMessageA(state->List, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&row)));
        if (index >= 0)
            FillCountingColumns(state->List, index, child);
    }
    char location[1024];
    BuildLocationText(state->Current, location, sizeof(location));
    SetWindowTextA(state->Location, location);
    // Rebuilt directly instead of by request: the rows that the old pane edited are gone, so it
    // must not take another edit.
    RebuildPane(state);
    // The root has no parent, so Back is greyed out at the top level.
    EnableWindow(state->Back, state->Current->Parent != nullptr);
}

void GoTo(settings_window* state, settings_item* item)
{
    if (!item)
        return;
    state->Current = item;
    ShowLevel(state);
}

// ----------------------------------------------------------------- layout

int32_t TextWidth(settings_window* state, HWND control)
{
    // At most 127 characters are measured, which is ample for the short button captions.
    char text[128] = "";
    GetWindowTextA(control, text, sizeof(text));
    return MeasureTextWithFont(state->Window, GetDialogFont(), text).cx;
}

// Places every control from the client size, the font height and the split, so it must run after
// each change to one of these and after each new pane. It ends with LayoutPane, because the pane's
// contents depend on its new width.
void LayoutWindow(settings_window* state)
{
    RECT client;
    GetClientRect(state->Window, &client);
    int32_t h = GetFontTextHeight(state->Window, GetDialogFont());
    settings_window_widths widths = {
        TextWidth(state, state->Back), TextWidth(state, state->Cancel), TextWidth(state, state->Accept),
        TextWidth(state, state->CloseWhenComplete), TextWidth(state, state->Detailed)};
    settings_window_layout layout = LayoutSettingsWindow(
        {client.left, client.top, client.right, client.bottom}, h, state->DividerRatio, widths);
    state->DividerZone = layout.Divider;
    state->RangeStart = layout.RangeStart;
    state->RangeEnd = layout.RangeEnd;
    SetWindowRect(state->List, layout.List);
    // The pane may be null, before the first rebuild or when its window could not be created.
    if (state->Pane)
        SetWindowRect(state->Pane, layout.Pane);
    SetWindowRect(state->Back, layout.Back);
    SetWindowRect(state->Location, layout.Location);
    SetWindowRect(state->Cancel, layout.Cancel);
    SetWindowRect(state->Accept, layout.Accept);
    SetWindowRect(state->CloseWhenComplete, layout.CloseWhenComplete);
    SetWindowRect(state->Detailed, layout.Detailed);
    LayoutPane(state);
    // Erases the places the controls have moved away from, which would otherwise keep their old
    // image.
    InvalidateRect(state->Window, nullptr, TRUE);
}

// --------------------------------------------------------------- creation

HWND AddHelpedControl(settings_window* state, const char* className, const char* text, DWORD style,
                      DWORD extendedStyle, const char* name, const char* description)
{
    // The size of 10 by 10 is a placeholder; LayoutWindow gives the control its real place before
    // the window is shown.
    HWND control = CreateWindowExA(extendedStyle, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10,
                                   10, state->Window, nullptr, GetWindowModule(), nullptr);
    SetWindowFont(control, GetDialogFont());
    SetPropA(control, NameProp, const_cast<char*>(name));
    SetPropA(control, DescriptionProp, const_cast<char*>(description));
    return control;
}

// Creates the fixed controls; the pane is left to RebuildPane. The list comes last on purpose of
// order: WM_SIZE takes a non-null List as the sign that the layout can run.
bool CreateControls(settings_window* state)
{
    const char* acceptText = state->Mode == settings_dialog_mode::export_scene ? "Export" : "Accept";
    state->Back = AddHelpedControl(
        state, "BUTTON", "Back", BS_PUSHBUTTON, 0, "Back",
        "Clicking on this button moves back up the settings hierarchy to the previous settings "
        "category listed to the right of the button.  Once you are at the top level of "
        "settings, this button is grayed out since you can go no further back.  The opposite "
        "of clicking on the back button is double-clicking on an item listed in the list "
        "window, which will go down that branch of the settings hierarchy where you can "
        "control the settings of its sub-items.");
    // SS_NOTIFY lets the text be hit by the mouse. Without it a static control is transparent to
    // hit tests, and a help click would land on the dialog behind it.
    state->Location = AddHelpedControl(
        state, "STATIC", "", SS_PATHELLIPSIS | SS_NOTIFY, 0, "Settings location",
        "This string describes your current location in the settings hierarchy.  It is "
        "controlled by the Back button and the list window.");
    state->Cancel = AddHelpedControl(
        state, "BUTTON", "Cancel", BS_PUSHBUTTON, 0, "Cancel",
        "Clicking on this button will cancel the settings changes you have made, and the "
        "export process, and return you to the art tool as it was before you began exporting.");
    state->Accept = AddHelpedControl(
        state, "BUTTON", acceptText, BS_PUSHBUTTON, 0, acceptText,
        "Clicking on this button will save the settings changes you have made, and begin "
        "exporting the scene.  You will be presented with a progress window which will "
        "describe the state of the export process, and allow you to cancel mid-export at any "
        "time.");
    state->CloseWhenComplete = AddHelpedControl(
        state, "BUTTON", "Close when complete", BS_AUTOCHECKBOX, 0, "Close when complete",
        "If this checkbox is checked, the export progress window will automatically close "
        "itself when the export is complete.");
    state->Detailed = AddHelpedControl(
        state, "BUTTON", "Show Detailed Interface", BS_AUTOCHECKBOX, 0, "Show Detailed Interface",
        "If this checkbox is checked, the export dialog will display all available export "
        "options, rather than the most commonly used subset.");
    // LVS_SHOWSELALWAYS keeps the selected rows marked while the focus is in the pane, where the
    // user edits those very rows.
    state->List = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS |
                                      LVS_SORTASCENDING,
                                  0, 0, 10, 10, state->Window, nullptr, GetWindowModule(), nullptr);
    if (!state->List || !state->Back || !state->Cancel || !state->Accept)
        return false;
    SendMessageA(state->List, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_HEADERDRAGDROP, LVS_EX_HEADERDRAGDROP);
    SetWindowFont(state->List, GetDialogFont());
    AddListColumns(state->List);
    return true;
}

void AddFilesMenu(settings_window* state)
{
    HMENU bar = CreateMenu();
    state->FilesMenu = CreatePopupMenu();
    for (const files_entry& entry : FilesEntries)
        AppendMenuCommand(state->FilesMenu, entry.Label, false, true, const_cast<files_entry*>(&entry));
    AppendSubmenu(bar, "Files", state->FilesMenu);
    SetMenu(state->Window, bar);
}

// --------------------------------------------------------------- messages

settings_window* StateOf(HWND window)
{
    // Null until WM_NCCREATE has stored the pointer, so callers have to check it.
    return reinterpret_cast<settings_window*>(GetWindowData(window, GWLP_USERDATA));
}

// True when the notice has been dealt with; the others go on to default handling.
bool HandleListNotice(settings_window* state, const NMHDR* header)
{
    switch (header->code)
    {
    case LVN_ITEMCHANGED: {
        const NMLISTVIEW* change = reinterpret_cast<const NMLISTVIEW*>(header);
        // Focus changes arrive here too and must not rebuild the pane. A row going from focused
        // (1) to focused and selected (3) differs in bit 2 and counts; going from 3 to 2 loses
        // just the focus, so the test gives 0.
        if ((change->uChanged & LVIF_STATE) && ((change->uOldState ^ change->uNewState) & LVIS_SELECTED))
            RequestPaneRebuild(state);
        return true;
    }
    case NM_DBLCLK: {
        const NMITEMACTIVATE* activate = reinterpret_cast<const NMITEMACTIVATE*>(header);
        settings_item* item = RowItem(state->List, activate->iItem);
        // A row without sub-items is not entered by a double-click, as its level would be empty.
        if (item && item->FirstChild)
            GoTo(state, item);
        return true;
    }
    case LVN_KEYDOWN:
        if (reinterpret_cast<const NMLVKEYDOWN*>(header)->wVKey == VK_RETURN)
        {
            // With several rows selected the topmost is entered, since the rows come in ascending
            // order.
            std::vector<int32_t> rows = SelectedRows(state->List);
            if (!rows.empty())
                GoTo(state, RowItem(state->List, rows[0]));
        }
        return true;
    case LVN_COLUMNCLICK:
        SendMessageA(state->List, LVM_SORTITEMS, reinterpret_cast<const NMLISTVIEW*>(header)->iSubItem,
                     reinterpret_cast<LPARAM>(CompareRows));
        return true;
    default:
        return false;
    }
}

// A click sent from another thread is handled inside GetMessage, which then goes on waiting
// for a posted message: the posted wake-up lets the modal loop see the result at once.
void Finish(settings_window* state, int32_t result)
{
    state->Result = result;
    PostMessageA(state->Window, WM_NULL, 0, 0);
}

void HandleCommand(settings_window* state, WPARAM wparam, LPARAM lparam)
{
    HWND control = reinterpret_cast<HWND>(lparam);
    // A menu command comes without a control handle and with a zero high word, which sets it apart
    // from a button's notice.
    if (!control && HIWORD(wparam) == 0)
    {
        const files_entry* entry = static_cast<const files_entry*>(
            GetMenuCommandData(state->FilesMenu, LOWORD(wparam)));
        if (entry)
            entry->Handler(state, entry->Label);
        return;
    }
    if (HIWORD(wparam) != BN_CLICKED)
        return;
    // A click on "Close when complete" needs no branch: its state is read from the control once
    // the loop has ended.
    if (control == state->Accept)
        Finish(state, 1);
    else if (control == state->Cancel)
        Finish(state, 2);
    else if (control == state->Back && state->Current->Parent)
        GoTo(state, state->Current->Parent);
    else if (control == state->Detailed)
    {
        // The checkbox flips itself before this notice is sent, so the state read here is the new
        // one. The choice affects which controls are built, hence a full rebuild and not just a
        // new layout.
        state->DetailedInterface = SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
        RebuildPane(state);
    }
}

HBRUSH BackgroundBrush() { return SystemColorBrushHook(COLOR_BTNFACE); }

// Procedure of the dialog window. Messages sent while CreateWindowExA is still running find Window
// and the control handles null, so the handlers that need them have to check.
LRESULT CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    settings_window* state = StateOf(window);
    if (message == WM_NCCREATE)
    {
        const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
        // The state pointer passed to CreateWindowExA is stored here, so that the messages that
        // follow can find it.
        SetWindowData(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcA(window, message, wparam, lparam);
    }
    // Windows sends some messages, such as WM_GETMINMAXINFO, ahead of WM_NCCREATE, when there is
    // no state yet.
    if (!state)
        return DefWindowProcA(window, message, wparam, lparam);
    switch (message)
    {
    case WM_SIZE:
        // The first WM_SIZE comes during creation, before there are controls to place.
        if (state->List)
            LayoutWindow(state);
        return 0;
    case WM_GETMINMAXINFO:
        reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = {600, 300};
        return 0;
    case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(window, &client);
        FillRect(reinterpret_cast<HDC>(wparam), &client, BackgroundBrush());
        return 1;
    }
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
        // The controls are coloured here just when the hook gives a brush other than the system's;
        // otherwise the default handling already gives the right colour.
        if (BackgroundBrush() != GetSysColorBrush(COLOR_BTNFACE))
        {
            SetBkColor(reinterpret_cast<HDC>(wparam), SystemColorHook(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(BackgroundBrush());
        }
        break;
    case WM_COMMAND:
        HandleCommand(state, wparam, lparam);
        return 0;
    case WM_NOTIFY:
        if (reinterpret_cast<const NMHDR*>(lparam)->hwndFrom == state->List &&
            HandleListNotice(state, reinterpret_cast<const NMHDR*>(lparam)))
            return 0;
        break;
    case RebuildPaneMessage:
        // A rebuild for another reason, such as a change of level, may have overtaken the request;
        // the flag is then clear and the work is not done twice.
        if (state->RebuildPending)
            RebuildPane(state);
        return 0;
    case WM_HELP:
        HandleHelp(state, reinterpret_cast<const HELPINFO*>(lparam));
        return TRUE;
    case WM_LBUTTONDOWN:
        if (IsInsideRect(state->DividerZone, static_cast<short>(LOWORD(lparam)),
                         static_cast<short>(HIWORD(lparam))))
        {
            state->Dragging = true;
            // With the capture, moves and the button's release still arrive here when the mouse
            // leaves the window or passes over a child.
            SetCapture(window);
            SetCursor(LoadCursorA(nullptr, IDC_SIZEWE));
        }
        return 0;
    case WM_MOUSEMOVE:
        if (state->Dragging)
        {
            // During a captured drag the mouse can be left of the window. The cast to short keeps
            // the sign: 0xFFF6 becomes -10 and not 65526.
            state->DividerRatio = DividerRatioAt(static_cast<short>(LOWORD(lparam)), state->RangeStart,
                                                 state->RangeEnd);
            LayoutWindow(state);
        }
        return 0;
    case WM_LBUTTONUP:
        if (state->Dragging)
        {
            state->Dragging = false;
            ReleaseCapture();
        }
        return 0;
    case WM_SETCURSOR:
        // Child windows ask here about their own cursor first; those requests are left to the
        // default handling. Returning TRUE stops it from putting the class's arrow back over the
        // divider.
        if (reinterpret_cast<HWND>(wparam) == window && LOWORD(lparam) == HTCLIENT)
        {
            POINT cursor;
            GetCursorPos(&cursor);
            ScreenToClient(window, &cursor);
            bool over = IsInsideRect(state->DividerZone, cursor.x, cursor.y);
            SetCursor(LoadCursorA(nullptr, over ? IDC_SIZEWE : IDC_ARROW));
            return TRUE;
        }
        break;
    case WM_CLOSE:
        // Only the result is set. The window has to stay until the loop has ended, because
        // WriteBack still reads its size and checkboxes.
        Finish(state, 2);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

// Procedure of the requester pane. It has no state of its own and uses the parent dialog's, so a
// window of this class must be a direct child of the dialog.
LRESULT CALLBACK PaneProc(HWND pane, UINT message, WPARAM wparam, LPARAM lparam)
{
    settings_window* state = StateOf(GetParent(pane));
    if (!state)
        return DefWindowProcA(pane, message, wparam, lparam);
    // The pane's own scroll bars send a zero lparam; a scroll message from a control carries its
    // handle and goes on to the code below.
    if ((message == WM_VSCROLL || message == WM_HSCROLL) && lparam == 0)
    {
        ScrollPane(&state->Scroll, message, wparam, true);
        return 0;
    }
    setting* changed = nullptr;
    uint32_t path[PanePathCapacity];
    uint32_t pathLength = 0;
    bool lockToggle = false;
    // Recognises the messages that belong to the pane's controls. A message can be handled without
    // changing a setting, and changed then stays null and nothing is applied.
    if (HandlePaneMessage(pane, message, wparam, lparam, &changed, PanePathCapacity, path, &pathLength,
                          &lockToggle))
    {
        if (changed)
            ApplyEdit(state, changed, pathLength, path, lockToggle);
        return message == WM_HELP ? TRUE : 0;
    }
    switch (message)
    {
    case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(pane, &client);
        FillRect(reinterpret_cast<HDC>(wparam), &client, BackgroundBrush());
        return 1;
    }
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
        // Passed to the dialog, so that the controls in the pane get the same background as those
        // around it.
        return SendMessageA(GetParent(pane), message, wparam, lparam);
    default:
        return DefWindowProcA(pane, message, wparam, lparam);
    }
}

// Registers both classes once; later calls return at once. After a failure the flag stays false,
// so the next dialog tries again.
bool RegisterClasses()
{
    static bool registered = false;
    if (registered)
        return true;
    // A name that is still registered, for instance because one of the two registrations failed
    // last time, would make RegisterClassA fail.
    UnregisterClassA(DialogClass, GetWindowModule());
    UnregisterClassA(PaneClass, GetWindowModule());
    WNDCLASSA dialog = {};
    dialog.lpfnWndProc = DialogProc;
    dialog.hInstance = GetWindowModule();
    dialog.hIcon = LoadIconA(GetWindowModule(), MAKEINTRESOURCEA(101));
    dialog.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    dialog.lpszClassName = DialogClass;
    WNDCLASSA pane = {};
    pane.lpfnWndProc = PaneProc;
    pane.hInstance = GetWindowModule();
    pane.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    pane.hbrBackground = SystemColorBrushHook(COLOR_BTNFACE);
    pane.lpszClassName = PaneClass;
    registered = RegisterClassA(&dialog) != 0 && RegisterClassA(&pane) != 0;
    return registered;
}

// Stores the window's own choices in the root: outer size, auto-close and detailed view. A window
// from x 100 to x 900 gives a width of 800. Needs the window and its controls to be alive.
void WriteBack(settings_window* state)
{
    RECT outer;
    GetWindowRect(state->Window, &outer);
    SetItemSettingInt(state->Root, DialogWidthSettingId, outer.right - outer.left);
    SetItemSettingInt(state->Root, DialogHeightSettingId, outer.bottom - outer.top);
    SetItemSettingInt(state->Root, AutoCloseSettingId,
                      SendMessageA(state->CloseWhenComplete, BM_GETCHECK, 0, 0) == BST_CHECKED);
    SetItemSettingInt(state->Root, DetailedSettingsSettingId, state->DetailedInterface);
}

// Called after the window is destroyed, since destroying it still sends messages that read the
// state. The arena can be null when its creation failed.
void FreeState(settings_window* state)
{
    StackAllocatorRelease(&state->RequesterPool);
    StackAllocatorRelease(&state->SettingPool);
    if (state->Arena)
        MemoryArenaDestroy(state->Arena);
    delete state;
}

} // namespace

bool RunSettingsDialog(settings_item* root, HWND owner, bool* closeWhenComplete, settings_dialog_mode mode,
                       settings_host_callback hostCallback)
{
    // The host gets one call with true and one with false on every path, failed creation included.
    if (hostCallback)
        hostCallback(true);
    // Disabling the owner is what makes the window modal; both exits enable it again.
    if (owner)
        EnableWindow(owner, FALSE);
    settings_window* state = root ? new settings_window() : nullptr;
    bool created = state && RegisterClasses();
    if (created)
    {
        state->Arena = MemoryArenaCreate();
        StackAllocatorInit(&state->RequesterPool, sizeof(requester), 1024);
        StackAllocatorInit(&state->SettingPool, sizeof(setting), 4096);
        state->DividerRatio = 0.5f;
        state->Mode = mode;
        state->Root = state->Current = root;
        InitPaneScheme(&state->Scheme);
        state->DetailedInterface = GetItemSettingBool(root, DetailedSettingsSettingId);
        window_placement place = CenteredPlacement(owner, GetItemSettingInt(root, DialogWidthSettingId),
                                                   GetItemSettingInt(root, DialogHeightSettingId));
        // Must come before CreateControls, because the list view's class has to be registered by
        // then.
        BuildRequesterPane(nullptr, nullptr, nullptr, 0); // registers the common controls
        state->Window = CreateWindowExA(WS_EX_CONTEXTHELP, DialogClass, "Tarvo Export Settings",
                                        WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN, place.X,
                                        place.Y, place.Width, place.Height, owner, nullptr, GetWindowModule(),
                                        state);
        created = state->Window && state->Arena && CreateControls(state);
    }
    if (!created)
    {
        // Undoes a partial creation: window first, then the state its procedure uses. The tree has
        // not been changed at this point.
        if (state && state->Window)
            DestroyWindow(state->Window);
        if (state)
            FreeState(state);
        if (owner)
            EnableWindow(owner, TRUE);
        if (hostCallback)
            hostCallback(false);
        return false;
    }
    // Taken before the first message is handled, so it holds the tree as it was before any edit in
    // the window.
    settings_snapshot before = TakeSettingsSnapshot(root);
    AddFilesMenu(state);
    SendMessageA(state->CloseWhenComplete, BM_SETCHECK,
                 GetItemSettingBool(root, AutoCloseSettingId) ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessageA(state->Detailed, BM_SETCHECK, state->DetailedInterface ? BST_CHECKED : BST_UNCHECKED, 0);
    // Fills the list, builds the first pane and lays out all the controls while the window is
    // still hidden.
    ShowLevel(state);
    ShowWindow(state->Window, SW_SHOW);
    UpdateWindow(state->Window);

    MSG message;
    // The loop fetches messages for the whole thread, not just this window, so the host's other
    // windows keep painting.
    while (state->Result == 0)
    {
        BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got <= 0)
        {
            // A quit request was meant for the host's own loop, so it is posted again with its
            // exit code. Both this and a failed fetch (-1) end the dialog as cancelled.
            if (got == 0)
                PostQuitMessage(static_cast<int>(message.wParam));
            state->Result = 2;
            break;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }

    // Leaving without Export or Accept must not keep half-made edits in the tree.
    if (state->Result != 1)
        RestoreSettingsSnapshot(root, before);
    // Comes after the restore, which would otherwise undo it: the window's size and its two
    // checkboxes are written to the tree even after a cancel.
    WriteBack(state);
    if (closeWhenComplete)
        *closeWhenComplete = SendMessageA(state->CloseWhenComplete, BM_GETCHECK, 0, 0) == BST_CHECKED;
    bool accepted = state->Result == 1;
    // The owner is enabled before the window goes away; were it still disabled, Windows would
    // activate some other window instead.
    if (owner)
        EnableWindow(owner, TRUE);
    DestroyWindow(state->Window);
    FreeState(state);
    if (hostCallback)
        hostCallback(false);
    return accepted;
}
