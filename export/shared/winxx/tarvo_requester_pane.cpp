/*
 * Turns a tree of requester groups and their settings into native child windows and keeps the two
 * in step. BuildRequesterPane creates the controls; RefreshRequesterPane then fills in checks,
 * slider positions, file texts and combobox lists; LayoutRequesterPane gives everything its place.
 * User edits climb through the nested containers to the pane's window procedure, which hands them
 * to HandlePaneMessage to write into the setting and report with its path. The link between a
 * window and its data is kept in window properties holding plain pointers, so the tree and the
 * scheme must outlive the windows. Pop-up help and scrolling are separate helpers at the end.
 */
#include "export/shared/winxx/tarvo_requester_pane.h"

#include "export/shared/tarvo_requester_lookup.h"
#include "export/shared/winxx/tarvo_window_utils.h"
#include "rt/base/tarvo_format.h"
#include "rt/base/tarvo_number_text.h"

#include <commctrl.h>

const char LockHelpText[] =
    "When depressed, the lock buton makes sure this setting on this item can only be changed "
    "when directly modifying it.  If it is not depressed, the setting can be changed by "
    "changing the global properties for that item's type.  So, it is generally used for "
    "setting a special setting on a sub-item that you don't want to accidentally change when "
    "modifying the global properties for that item's type.";

namespace {

// Marks the pane itself and each container built into it. BuildSettingPath climbs parents for as
// long as it finds this property.
const char RequesterProp[] = "LayoutRequesterAtom";
const char SchemeProp[] = "SchemeAtom";
// The setting a control belongs to. Labels and separators carry it too, so layout, enabling and
// help work for them.
const char ItemProp[] = "LayoutItemAtom";
// Set in addition to ItemProp on controls that show or change the value. Refresh and message
// handling look at this one, so labels are passed over there.
const char UpdateItemProp[] = "LayoutUpdateItemAtom";
const char LabelProp[] = "LayoutLabelAtom";
const char LockProp[] = "LayoutLockAtom";
// Besides asking for spare width, this tells a file setting's path text from its "<<" button in
// RefreshControl.
const char GrowProp[] = "LayoutHorizontalGrowAtom";
const char GroupProp[] = "LayoutGroupAtom";
// On an option's block: the combobox window that chooses it. SubGroupProp on the same block holds
// the option itself, and both are needed to form a path hop.
const char ComboBoxProp[] = "LayoutComboBoxAtom";
const char SubGroupProp[] = "LayoutComboBoxSubGroupAtom";
// Stored on a trackbar's tooltip window, not on the trackbar, and points back to the trackbar.
const char ToolTipProp[] = "LayoutToolTipAssociationAtom";
// The size a control asks for, before growing controls take their share.
const char NaturalSizeProp[] = "LayoutNaturalSizeAtom";
const char PopupNameProp[] = "PopupNameAtom";
const char PopupDescriptionProp[] = "PopupDescriptionAtom";

// Set while the pane writes a number edit's text, so the edit's change notice is not taken
// for the user's.
bool WritingEditText = false;

// A missing property and a stored null both come back as null, so callers need a single test.
template <typename T>
T* GetPointerProp(HWND window, const char* name)
{
    return static_cast<T*>(GetPropA(window, name));
}

// Stores the address only. Nothing is copied or owned, so the object must live as long as the
// window can be asked for it.
void SetPointerProp(HWND window, const char* name, const void* value)
{
    SetPropA(window, name, const_cast<void*>(value));
}

setting* SettingOf(HWND control) { return GetPointerProp<setting>(control, ItemProp); }

// Packs both sizes into one property value, width in the upper 16 bits and height in the lower:
// 200 by 24 becomes 200 * 65536 + 24 = 13107224. Each size must therefore lie within 0 to 65535.
void SetNaturalSize(HWND control, int32_t width, int32_t height)
{
    SetPropA(control, NaturalSizeProp,
             reinterpret_cast<HANDLE>(static_cast<intptr_t>((width << 16) | (height & 0xFFFF))));
}

// Undoes the packing of SetNaturalSize. A window without the property yields 0 by 0.
SIZE NaturalSize(HWND control)
{
    intptr_t packed = reinterpret_cast<intptr_t>(GetPropA(control, NaturalSizeProp));
    return {static_cast<LONG>((packed >> 16) & 0xFFFF), static_cast<LONG>(packed & 0xFFFF)};
}

// Group and option windows pass what their controls send on to the pane, so one window
// procedure sees every edit.
LRESULT CALLBACK ForwardingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message)
    {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_HELP:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        // The parent's result has to go back to the sender: colour messages return a brush and
        // notifications may return an answer. In a nested container the parent is another
        // forwarding window, so the message climbs one level at a time until it reaches the pane.
        return SendMessageA(GetParent(window), message, wparam, lparam);
    default:
        break;
    }
    // The window's own procedure slot now holds ForwardingProc, so the original is taken from the
    // window class. Reading it from the window would call this function again without end.
    WNDPROC base = reinterpret_cast<WNDPROC>(GetWindowClassData(window, GCLP_WNDPROC));
    return CallWindowProcA(base, window, message, wparam, lparam);
}

// Makes the framed child window that holds a group's or an option's controls. The size given here
// is provisional, since PlaceBlock sets the real one. Passing 0 for visible creates it hidden.
HWND MakeContainer(HWND parent, int32_t width, int32_t height, DWORD visible = WS_VISIBLE)
{
    HWND container = CreateWindowExA(WS_EX_STATICEDGE, "STATIC", "", WS_CHILD | visible | WS_CLIPSIBLINGS, 0,
                                     0, width, height, parent, nullptr, GetWindowModule(), nullptr);
    // The old procedure need not be saved, because ForwardingProc fetches it from the class.
    if (container)
        SetWindowLongPtrA(container, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ForwardingProc));
    return container;
}

// What AddControl needs to create one control. A zero Width or Height means it is measured from
// Text in Font.
struct control_spec
{
    const char* ClassName;
    const char* Text;
    DWORD Style;
    DWORD ExtendedStyle;
    HFONT Font;
    int32_t Width; // 0: the text's width with the insets
    int32_t Height; // 0: the text's height with the insets
    bool Grows;
};

// Creates a control and records its natural size and its setting. A new child window goes to the
// bottom of the Z order, so walking siblings later yields creation order; the layout depends on
// that for left to right and top to bottom. Returns null when the window cannot be made.
HWND AddControl(HWND container, const pane_scheme* scheme, const control_spec& wanted, const setting* owner)
{
    // With a text 40 wide and a ButtonInsetX of 6, a zero Width becomes 40 + 2 * 6 = 52.
    SIZE text = MeasureTextWithFont(container, wanted.Font, wanted.Text ? wanted.Text : "");
    int32_t width = wanted.Width ? wanted.Width : text.cx + 2 * scheme->Metrics.ButtonInsetX;
    int32_t height = wanted.Height ? wanted.Height : text.cy + 2 * scheme->Metrics.TextInsetY;
    HWND control = CreateWindowExA(wanted.ExtendedStyle, wanted.ClassName, wanted.Text ? wanted.Text : "",
                                   WS_CHILD | WS_VISIBLE | wanted.Style, 0, 0, width, height, container,
                                   nullptr, GetWindowModule(), nullptr);
    if (!control)
        return nullptr;
    SetWindowFont(control, wanted.Font);
    // Layout stretches the window, so the size asked for is kept apart; otherwise each layout
    // would start from the previous one's result.
    SetNaturalSize(control, width, height);
    SetPointerProp(control, ItemProp, owner);
    if (wanted.Grows)
        SetPropA(control, GrowProp, reinterpret_cast<HANDLE>(1));
    return control;
}

// Adds a control that takes part in refresh and editing, by setting UpdateItemProp on top of what
// AddControl records.
HWND AddMainControl(HWND container, const pane_scheme* scheme, const control_spec& wanted,
                    const setting* owner)
{
    HWND control = AddControl(container, scheme, wanted, owner);
    if (control)
        SetPointerProp(control, UpdateItemProp, owner);
    return control;
}

// The lock button refers to the same setting as the value control beside it. Code that branches on
// the setting's kind must therefore test LockProp first, or a click on the lock would be taken for
// a change of the value.
void AddLock(HWND container, const pane_scheme* scheme, const setting* owner)
{
    HWND lock = AddMainControl(
        container, scheme,
        {"BUTTON", "Lock", BS_AUTOCHECKBOX | BS_PUSHLIKE, 0, scheme->ButtonFont, 0, 0, false}, owner);
    if (lock)
        SetPropA(lock, LockProp, reinterpret_cast<HANDLE>(1));
}

void AddLabel(HWND container, const pane_scheme* scheme, const setting* owner)
{
    HWND label = AddControl(container, scheme,
                            {"STATIC", owner->Name, SS_LEFT, 0, scheme->LabelFont, 0, 0, false}, owner);
    if (label)
        SetPropA(label, LabelProp, reinterpret_cast<HANDLE>(1));
}

// A single-line edit sends EN_CHANGE from inside SetWindowTextA. The flag covers just that call,
// so HandleCommand does not parse the formatted text back into the setting and report it as an
// edit.
void SetEditNumber(HWND edit, const setting* owner)
{
    char text[64];
    FormatString(sizeof(text), text, "%f", static_cast<double>(GetSettingFloat(owner)));
    WritingEditText = true;
    SetWindowTextA(edit, text);
    WritingEditText = false;
}

// Declared early because the recursion runs through AddSettingControls and AddComboboxControls: an
// option's block is built like any other group.
void BuildInto(HWND container, requester* group, const pane_scheme* scheme, uint32_t detailLevel);

// Sets limits and ticks only. The thumb gets its position from RefreshControl.
void AddRangeControls(HWND container, const pane_scheme* scheme, const setting* owner)
{
    const pane_metrics& metrics = scheme->Metrics;
    HWND trackbar = AddMainControl(container, scheme,
                                   {TRACKBAR_CLASSA, "", TBS_AUTOTICKS | TBS_BOTH | TBS_TOOLTIPS, 0,
                                    scheme->ButtonFont, metrics.TrackbarWidth, metrics.TrackbarHeight, true},
                                   owner);
    if (!trackbar)
        return;
    const range_value& range = owner->Value.Range;
    int32_t frequency = RangeTickFrequency(range.Minimum, range.Maximum);
    SendMessageA(trackbar, TBM_SETRANGEMIN, FALSE, range.Minimum);
    SendMessageA(trackbar, TBM_SETRANGEMAX, FALSE, range.Maximum);
    // Page size equals tick spacing, so a page key or a click in the channel moves the thumb by
    // one tick interval.
    SendMessageA(trackbar, TBM_SETPAGESIZE, 0, frequency);
    SendMessageA(trackbar, TBM_SETTICFREQ, frequency, 0);
    // The tooltip belongs to the trackbar and names itself as the sender when it asks for text.
    // The back link lets HandleToolTip find the trackbar and through it the setting.
    HWND tip = reinterpret_cast<HWND>(SendMessageA(trackbar, TBM_GETTOOLTIPS, 0, 0));
    if (tip)
        SetPointerProp(tip, ToolTipProp, trackbar);
}

// Adds the drop-down and, after it in the same container, one hidden block for each option. Since
// layout follows creation order, the chosen block appears directly below the combobox's row. The
// list itself stays empty until RefreshControl fills it.
void AddComboboxControls(HWND container, requester* group, const pane_scheme* scheme, uint32_t detailLevel,
                         setting* owner)
{
    const pane_metrics& metrics = scheme->Metrics;
    DWORD sorted = owner->Value.Combobox.Sorted ? CBS_SORT : 0;
    HWND combo = AddMainControl(container, scheme,
                                {"COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | sorted, 0,
                                 scheme->ButtonFont, metrics.ComboboxWidth, 0, true},
                                owner);
    if (!combo)
        return;
    RECT field;
    // The height passed at creation of a drop-down combobox covers the list as well, while the
    // window rectangle gives the closed field. That real height replaces the one AddControl
    // estimated from the text; FlushRow adds room for the list.
    GetWindowRect(combo, &field);
    SetNaturalSize(combo, metrics.ComboboxWidth, field.bottom - field.top);
    const requester* options = owner->Value.Combobox.Options;
    for (requester* option = options ? options->FirstChild : nullptr; option; option = option->NextSibling)
    {
        // Hidden until chosen: the layout shows the selected option's block only.
        HWND sub = MakeContainer(container, 200, 200, 0);
        if (!sub)
            continue;
        SetPointerProp(sub, ComboBoxProp, combo);
        SetPointerProp(sub, SubGroupProp, option);
        // Options not chosen are built in full too, so changing the selection later needs a layout
        // and no new windows.
        BuildInto(sub, option, scheme, detailLevel);
    }
    (void)group;
}

// Creates one setting's row. The order of the calls is the order of the controls in the row, with
// the lock first where there is one.
void AddSettingControls(HWND container, requester* group, const pane_scheme* scheme, uint32_t detailLevel,
                        setting* owner)
{
    const pane_metrics& metrics = scheme->Metrics;
    switch (owner->Kind)
    {
    case button_setting:
        AddMainControl(container, scheme,
                       {"BUTTON", owner->Name, BS_PUSHBUTTON, 0, scheme->ButtonFont, 0, 0, true}, owner);
        break;
    case bool_setting: {
        AddLock(container, scheme, owner);
        SIZE text = MeasureTextWithFont(container, scheme->ButtonFont, owner->Name);
        // The text measure leaves out the box itself. For a text of 60, an allowance of 18 and
        // insets of 6 the width is 60 + 18 + 2 * 6 = 90.
        int32_t width = text.cx + metrics.CheckBoxAllowance + 2 * metrics.ButtonInsetX;
        AddMainControl(container, scheme,
                       {"BUTTON", owner->Name, BS_AUTOCHECKBOX, 0, scheme->ButtonFont, width, 0, false},
                       owner);
        break;
    }
    case number_setting: {
        AddLock(container, scheme, owner);
        AddLabel(container, scheme, owner);
        HWND edit = AddMainControl(container, scheme,
                                   {"EDIT", "", ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, scheme->EditFont,
                                    metrics.NumberEditWidth, 0, true},
                                   owner);
        if (edit)
            SetEditNumber(edit, owner);
        break;
    }
    case label_setting:
        AddLabel(container, scheme, owner);
        break;
    case range_setting:
        AddLock(container, scheme, owner);
        AddLabel(container, scheme, owner);
        AddRangeControls(container, scheme, owner);
        break;
    case filestring_setting:
        AddLock(container, scheme, owner);
        AddMainControl(container, scheme, {"BUTTON", "<<", BS_PUSHBUTTON, 0, scheme->ButtonFont, 0, 0, false},
                       owner);
        // The path text grows and the "<<" button does not. RefreshControl relies on this
        // difference, so changing either flag changes which of them receives the path.
        AddMainControl(container, scheme,
                       {"STATIC", owner->Value.FileString.Text, SS_PATHELLIPSIS, 0, scheme->LabelFont,
                        metrics.FileTextWidth, 0, true},
                       owner);
        break;
    case separator_setting:
        // Uses AddControl, not AddMainControl: a separator has no value to refresh or edit.
        AddControl(
            container, scheme,
            {"STATIC", "", 0, 0, scheme->LabelFont, metrics.SeparatorWidth, metrics.SeparatorHeight, false},
            owner);
        break;
    case combobox_setting:
        AddLock(container, scheme, owner);
        AddLabel(container, scheme, owner);
        AddComboboxControls(container, group, scheme, detailLevel, owner);
        break;
    }
}

// Fills a container from a group, child groups first and settings after, which puts nested groups
// above the group's own rows. A group whose window cannot be made is left out and the rest is
// still built.
void BuildInto(HWND container, requester* group, const pane_scheme* scheme, uint32_t detailLevel)
{
    SetPointerProp(container, RequesterProp, group);
    SetPointerProp(container, SchemeProp, scheme);
    for (requester* child = group->FirstChild; child; child = child->NextSibling)
    {
        HWND window = MakeContainer(container, 0, 0);
        if (!window)
            continue;
        SetPointerProp(window, GroupProp, child);
        BuildInto(window, child, scheme, detailLevel);
    }
    // The last setting that really got a row, not the last one in the list. Skipped settings do
    // not count when the next row is judged.
    const setting* previous = nullptr;
    for (setting* at = group->FirstSetting; at; at = at->Next)
    {
        if (!IsPaneRowShown(at, detailLevel, previous))
            continue;
        AddSettingControls(container, group, scheme, detailLevel, at);
        previous = at;
    }
}

// True for the windows RefreshRequesterPane must descend into. Neither property is set on the pane
// itself or on a control.
bool IsContainer(HWND window) { return GetPropA(window, GroupProp) || GetPropA(window, SubGroupProp); }

// Copies the setting's state into the control. The messages used here do not raise click,
// selection or scroll notices, so a refresh is not mistaken for the user's edit.
void RefreshControl(HWND control)
{
    setting* shown = GetPointerProp<setting>(control, UpdateItemProp);
    if (shown)
    {
        // Tested before the kinds, since a lock shares its setting with the value control.
        if (GetPropA(control, LockProp))
            SendMessageA(control, BM_SETCHECK, shown->Locked ? BST_CHECKED : BST_UNCHECKED, 0);
        else if (shown->Kind == bool_setting)
            SendMessageA(control, BM_SETCHECK, shown->Value.Bool.Value ? BST_CHECKED : BST_UNCHECKED, 0);
        else if (shown->Kind == range_setting)
            SendMessageA(control, TBM_SETPOS, TRUE, shown->Value.Range.Index);
        else if (shown->Kind == filestring_setting && !GetPropA(control, GrowProp))
            ; // the "<<" button keeps its text
        else if (shown->Kind == filestring_setting)
            SetWindowTextA(control, shown->Value.FileString.Text ? shown->Value.FileString.Text : "");
        else if (shown->Kind == combobox_setting)
        {
            // The list is rebuilt at each refresh, so added, removed or renamed options show up.
            SendMessageA(control, CB_RESETCONTENT, 0, 0);
            const requester* options = shown->Value.Combobox.Options;
            for (requester* option = options ? options->FirstChild : nullptr; option;
                 option = option->NextSibling)
            {
                LRESULT index = SendMessageA(control, CB_ADDSTRING, 0,
                                             reinterpret_cast<LPARAM>(option->Name ? option->Name : ""));
                // The option pointer travels with its entry. In a sorted list the index says
                // nothing about the option's place in the tree, so HandleCommand reads this
                // pointer back.
                SendMessageA(control, CB_SETITEMDATA, index, reinterpret_cast<LPARAM>(option));
                if (option == shown->Value.Combobox.Selection)
                    SendMessageA(control, CB_SETCURSEL, index, 0);
            }
            // CB_SETCURSEL before a sorted insertion may point at another entry: select again.
            LRESULT count = SendMessageA(control, CB_GETCOUNT, 0, 0);
            // Say B is chosen and added at index 0, and A then sorts in ahead of it: B is now at
            // 1, and its item data finds it there. With no selection nothing matches and the field
            // stays blank.
            for (LRESULT index = 0; index < count; ++index)
                if (reinterpret_cast<requester*>(SendMessageA(control, CB_GETITEMDATA, index, 0)) ==
                    shown->Value.Combobox.Selection)
                    SendMessageA(control, CB_SETCURSEL, index, 0);
        }
    }
}

// Containers have no ItemProp and are left alone, so enabling works control by control.
void RefreshEnabled(HWND control)
{
    setting* owner = SettingOf(control);
    if (!owner)
        return;
    bool enabled = IsSettingEnabled(owner);
    // Acting only on a difference spares a repaint of each control at each refresh.
    if ((IsWindowEnabled(control) != FALSE) != enabled)
    {
        EnableWindow(control, enabled);
        RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
}

// ------------------------------------------------------------------ layout

uint32_t BaseDepth(HWND container)
{
    // Finds the smallest dependency depth among the container's own controls, for PaneRowLeft to
    // set against each row's depth. Depths of 2, 3 and 3 give 2. Nested containers do not count,
    // and a container without setting controls gives 0.
    uint32_t base = UINT32_MAX;
    for (HWND child = GetWindow(container, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    {
        setting* owner = SettingOf(child);
        if (owner)
        {
            uint32_t depth = GetDependencyDepth(owner);
            base = depth < base ? depth : base;
        }
    }
    return base == UINT32_MAX ? 0 : base;
}

// The frame's share of a block's outer size, both sides together: an edge of 2 gives 4. PlaceBlock
// uses the same value for width and height.
int32_t FrameAllowance() { return 2 * GetSystemMetrics(SM_CXEDGE); }

// Gathers the controls of one setting until FlushRow places them. Controls and Places run in
// parallel, and Owner is null while no row is open.
struct row_builder
{
    HWND Controls[16];
    pane_row_control Places[16];
    uint32_t Count = 0;
    const setting* Owner = nullptr;
    int32_t ComboDropHeight = -1; // measured once per container: a font measure is slow
};

// LayoutContainer and PlaceBlock call each other, one level of nesting at a time.
int32_t LayoutContainer(HWND container, const pane_scheme* scheme, int32_t width, int32_t yOffset);

// Places the gathered row at *y and moves *y on for the next one. An empty row returns early and
// leaves *y and *anyRows as they were, so callers may flush without checking.
void FlushRow(HDWP* batch, row_builder& row, const pane_scheme* scheme, int32_t width, uint32_t baseDepth,
              int32_t* y, bool* anyRows)
{
    if (row.Count == 0)
        return;
    const pane_metrics& metrics = scheme->Metrics;
    int32_t left = PaneRowLeft(metrics, GetDependencyDepth(row.Owner), baseDepth);
    *y = LayoutPaneRow(metrics, left, width - metrics.LeftMargin, *y, row.Places, row.Count);
    for (uint32_t i = 0; i < row.Count; ++i)
    {
        const pane_row_control& place = row.Places[i];
        int32_t height = place.Height;
        char className[16] = "";
        GetClassNameA(row.Controls[i], className, sizeof(className));
        if (lstrcmpiA(className, "COMBOBOX") == 0)
        {
            if (row.ComboDropHeight < 0)
                row.ComboDropHeight = 12 * GetFontTextHeight(row.Controls[i], scheme->ButtonFont);
            // A combobox's window height also limits its open list, so twelve text lines are added
            // here only. With a field of 22 and a text height of 13 the window gets 22 + 156 =
            // 178, while *y was already advanced by the row itself and the next row stays close.
            height += row.ComboDropHeight;
        }
        *batch = DeferWindowPos(*batch, row.Controls[i], nullptr, place.X, place.Y, place.PlacedWidth, height,
                                SWP_NOZORDER | SWP_NOACTIVATE);
    }
    *anyRows = true;
    // Resets the row but keeps ComboDropHeight, which holds for the whole container.
    row.Count = 0;
    row.Owner = nullptr;
}

// Lays out a block's content first, because its height decides the block's own. A block without
// content gets height 0, is hidden and takes no space. For an option's block this is also the step
// that makes it visible.
void PlaceBlock(HDWP* batch, HWND block, const pane_scheme* scheme, int32_t width, int32_t* y, bool* anyRows)
{
    const pane_metrics& metrics = scheme->Metrics;
    // For a width of 300 and a LeftMargin of 8 the block is 284 wide, and with a frame allowance
    // of 4 its content gets 280.
    int32_t blockWidth = width - 2 * metrics.LeftMargin;
    // The offset is 0 because children are placed relative to their block and scroll along with
    // it.
    int32_t inner = LayoutContainer(block, scheme, blockWidth - FrameAllowance(), 0);
    int32_t height = inner ? inner + FrameAllowance() : 0;
    *batch = DeferWindowPos(*batch, block, nullptr, metrics.LeftMargin, *y, blockWidth, height,
                            SWP_NOZORDER | SWP_NOACTIVATE | (height ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    if (height)
    {
        *y += height + metrics.VerticalGap;
        *anyRows = true;
    }
}

// Compares option pointers, not names, so options of equal name stay distinct. False when the
// block has no combobox or the combobox no setting.
bool IsSelectedOption(HWND sub)
{
    HWND combo = GetPointerProp<HWND__>(sub, ComboBoxProp);
    const setting* owner = combo ? SettingOf(combo) : nullptr;
    return owner && owner->Value.Combobox.Selection == GetPointerProp<requester>(sub, SubGroupProp);
}

// Walks the children in creation order, collects consecutive controls of the same setting into a
// row, and puts group and option blocks between rows. yOffset shifts the whole content, for a
// scrolled pane. The result is the content's height without that shift.
int32_t LayoutContainer(HWND container, const pane_scheme* scheme, int32_t width, int32_t yOffset)
{
    const pane_metrics& metrics = scheme->Metrics;
    uint32_t baseDepth = BaseDepth(container);
    int32_t y = metrics.TopMargin + yOffset;
    bool anyRows = false;
    row_builder row;
    // The 64 is only a starting capacity; the batch grows when more windows are added.
    HDWP batch = BeginDeferWindowPos(64);
    for (HWND child = GetWindow(container, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    {
        if (GetPropA(child, GroupProp))
        {
            // The open row must be placed before the block, or the block would take its position
            // and the row would land underneath.
            FlushRow(&batch, row, scheme, width, baseDepth, &y, &anyRows);
            PlaceBlock(&batch, child, scheme, width, &y, &anyRows);
            continue;
        }
        if (GetPropA(child, SubGroupProp))
        {
            FlushRow(&batch, row, scheme, width, baseDepth, &y, &anyRows);
            // A combobox offers every option's block, and a pane holds hundreds of them:
            // moving the hidden ones again at every layout is what made layouts slow.
            if (IsSelectedOption(child))
                PlaceBlock(&batch, child, scheme, width, &y, &anyRows);
            else if (GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE) // the pane may be frozen
                batch = DeferWindowPos(batch, child, nullptr, 0, 0, 0, 0,
                                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
            continue;
        }
        const setting* owner = SettingOf(child);
        if (!owner)
            continue;
        // A change of setting starts a new row. The count test keeps the fixed arrays from
        // overflowing: a seventeenth control of one setting goes on to another row.
        if (row.Owner != owner || row.Count == 16 || owner->Kind == separator_setting)
            FlushRow(&batch, row, scheme, width, baseDepth, &y, &anyRows);
        SIZE natural = NaturalSize(child);
        row.Controls[row.Count] = child;
        row.Places[row.Count] = {natural.cx,
                                 natural.cy,
                                 GetPropA(child, GrowProp) != nullptr,
                                 GetPropA(child, LockProp) != nullptr,
                                 0,
                                 0,
                                 0};
        row.Owner = owner;
        ++row.Count;
    }
    // Rows are flushed by what follows them, so the last one needs its own call.
    FlushRow(&batch, row, scheme, width, baseDepth, &y, &anyRows);
    if (batch)
        EndDeferWindowPos(batch);
    // Takes off the gap after the last row and the scroll offset. One block of height 54 with a
    // TopMargin of 8, a gap of 4 and an offset of -40 ends at y = 26, and 26 - 4 + 40 = 62, which
    // is 8 + 54.
    return PaneContentHeight(metrics, y - metrics.VerticalGap - yOffset, anyRows);
}

// ---------------------------------------------------------------- messages

void Report(setting* owner, HWND control, bool lock, setting** changed, uint32_t capacity, uint32_t* path,
            uint32_t* pathLength, bool* lockToggle)
{
    *changed = owner;
    *pathLength = BuildSettingPath(capacity, path, control);
    *lockToggle = lock;
}

// Writes an edit into the setting. True means the command came from a control tied to a setting;
// whether anything changed is told by *changed, which stays null otherwise. Menu and accelerator
// commands carry no control and return false.
bool HandleCommand(WPARAM wparam, LPARAM lparam, setting** changed, uint32_t capacity, uint32_t* path,
                   uint32_t* pathLength, bool* lockToggle)
{
    HWND control = reinterpret_cast<HWND>(lparam);
    setting* owner = control ? GetPointerProp<setting>(control, UpdateItemProp) : nullptr;
    if (!owner)
        return false;
    const UINT code = HIWORD(wparam);
    // An automatic check box flips before it sends its click, so this is already the new state.
    // Only the two click branches use it.
    bool checked = SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
    // Notice codes are unique only within a control class, so the branches test the lock mark or
    // the setting's kind along with the code.
    if (code == BN_CLICKED && GetPropA(control, LockProp))
    {
        owner->Locked = checked ? 1 : 0;
        Report(owner, control, true, changed, capacity, path, pathLength, lockToggle);
    }
    else if (code == BN_CLICKED && owner->Kind == bool_setting)
    {
        owner->Value.Bool.Value = checked ? 1 : 0;
        Report(owner, control, false, changed, capacity, path, pathLength, lockToggle);
    }
    else if (code == EN_CHANGE && owner->Kind == number_setting && !WritingEditText)
    {
        // Each keystroke is parsed and reported while the user's text is left as typed. Only when
        // the edit loses focus does SetEditNumber rewrite it in the standard form.
        char text[65] = "";
        GetWindowTextA(control, text, sizeof(text));
        SetSettingFloat(owner, ParseReal32(text, true));
        Report(owner, control, false, changed, capacity, path, pathLength, lockToggle);
    }
    else if (code == EN_KILLFOCUS && owner->Kind == number_setting)
        SetEditNumber(control, owner);
    else if (code == CBN_SELCHANGE && owner->Kind == combobox_setting)
    {
        LRESULT index = SendMessageA(control, CB_GETCURSEL, 0, 0);
        requester* option = index == CB_ERR ? nullptr
                                            : reinterpret_cast<requester*>(
                                                  SendMessageA(control, CB_GETITEMDATA, index, 0));
        // Choosing the current option again is not a change. After a real one the caller must lay
        // out the pane again, since only the layout swaps the visible option block.
        if (option && option != owner->Value.Combobox.Selection)
        {
            SetComboboxSelection(owner, option);
            Report(owner, control, false, changed, capacity, path, pathLength, lockToggle);
        }
    }
    return true;
}

// Handles the trackbars' scroll messages. The pane's own scroll bar sends a null control and gets
// false, which leaves that message to the caller. Movement before the end of a drag returns true
// with nothing reported.
bool HandleTrackbar(WPARAM wparam, LPARAM lparam, setting** changed, uint32_t capacity, uint32_t* path,
                    uint32_t* pathLength, bool* lockToggle)
{
    HWND control = reinterpret_cast<HWND>(lparam);
    setting* owner = control ? GetPointerProp<setting>(control, UpdateItemProp) : nullptr;
    if (!owner || owner->Kind != range_setting)
        return false;
    // Intermediate positions would flood every selected item with values being passed by.
    if (LOWORD(wparam) == TB_ENDTRACK)
    {
        // TB_ENDTRACK does not carry the position in its message, so the control is asked for it.
        owner->Value.Range.Index = static_cast<int32_t>(SendMessageA(control, TBM_GETPOS, 0, 0));
        Report(owner, control, false, changed, capacity, path, pathLength, lockToggle);
    }
    return true;
}

// Answers a trackbar tooltip's request for text. Tips without the back link, and other
// notifications, return false.
bool HandleToolTip(LPARAM lparam)
{
    NMHDR* header = reinterpret_cast<NMHDR*>(lparam);
    if (header->code != TTN_GETDISPINFOA)
        return false;
    HWND trackbar = GetPointerProp<HWND__>(header->hwndFrom, ToolTipProp);
    if (!trackbar)
        return false;
    NMTTDISPINFOA* info = reinterpret_cast<NMTTDISPINFOA*>(lparam);
    FormatTrackbarTip(SettingOf(trackbar), static_cast<int32_t>(SendMessageA(trackbar, TBM_GETPOS, 0, 0)),
                      info->szText, sizeof(info->szText));
    // The text sits in the notification's own buffer, so it stays valid while the tooltip reads
    // it.
    info->lpszText = info->szText;
    return true;
}

// ------------------------------------------------------------------ pop-up

const char PopupClass[] = "TarvoPopupHelpClass";
const int32_t PopupWidth = 320, PopupInset = 10, NameBand = 20, DescriptionTop = 30;

// Divides the pop-up's client area into a name line and a description. A client of 320 by 100
// gives a name from 10 to 30 and a description from 40 to 90, both 300 wide. Painting and
// measuring share this function so that they agree.
void PopupTextRects(RECT client, RECT* name, RECT* description)
{
    InflateRect(&client, -PopupInset, -PopupInset);
    *name = {client.left, client.top, client.right, client.top + NameBand};
    *description = {client.left, client.top + DescriptionTop, client.right, client.bottom};
}

// Uses the font and the rectangles that MeasurePopupHeight measured with; a different choice in
// either place would cut the text off or leave a gap. The system colour brushes are shared and
// must not be deleted.
void PaintPopup(HWND window)
{
    PAINTSTRUCT paint;
    HDC context = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    HBRUSH background = GetSysColorBrush(COLOR_INFOBK);
    FillRect(context, &client, background);
    FrameRect(context, &client, GetSysColorBrush(COLOR_INFOTEXT));
    const pane_scheme* scheme = GetPointerProp<pane_scheme>(window, SchemeProp);
    HGDIOBJ previous = SelectObject(context, scheme ? scheme->LabelFont : GetDialogFont());
    SetTextColor(context, GetSysColor(COLOR_INFOTEXT));
    SetBkColor(context, GetSysColor(COLOR_INFOBK));
    RECT name, description;
    PopupTextRects(client, &name, &description);
    const char* nameText = GetPointerProp<const char>(window, PopupNameProp);
    const char* descriptionText = GetPointerProp<const char>(window, PopupDescriptionProp);
    DrawTextA(context, nameText ? nameText : "", -1, &name, DT_LEFT | DT_SINGLELINE);
    DrawTextA(context, descriptionText ? descriptionText : "", -1, &description, DT_LEFT | DT_WORDBREAK);
    // The device context must not be given back with the scheme's font still selected.
    SelectObject(context, previous);
    EndPaint(window, &paint);
}

// A key press or mouse button closes the pop-up. ShowPopupHelp gives it the focus and the capture,
// which is how keys and clicks outside its area get here.
LRESULT CALLBACK PopupProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message)
    {
    case WM_PAINT:
        PaintPopup(window);
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        // Another window may have taken the capture by now, and that one must not lose it.
        if (GetCapture() == window)
            ReleaseCapture();
        RemovePropA(window, SchemeProp);
        RemovePropA(window, PopupNameProp);
        RemovePropA(window, PopupDescriptionProp);
        return 0;
    default:
        return DefWindowProcA(window, message, wparam, lparam);
    }
}

// Registers the class once per process. A failure is not remembered, so the next pop-up tries
// again.
bool RegisterPopupClass()
{
    static bool registered = false;
    if (registered)
        return true;
    WNDCLASSA popup = {};
    popup.lpfnWndProc = PopupProc;
    popup.hInstance = GetWindowModule();
    popup.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    popup.hbrBackground = GetSysColorBrush(COLOR_INFOBK);
    popup.lpszClassName = PopupClass;
    registered = RegisterClassA(&popup) != 0;
    return registered;
}

// DT_CALCRECT draws nothing and moves the rectangle's bottom to the end of the wrapped text, so
// the 1000 is only a provisional height. Three lines of 13 starting at 40 end at 79, and the inset
// makes the window 89 high.
int32_t MeasurePopupHeight(HWND window, const char* description, HFONT font)
{
    RECT client = {0, 0, PopupWidth, 1000};
    RECT name, text;
    PopupTextRects(client, &name, &text);
    HDC context = GetDC(window);
    HGDIOBJ previous = SelectObject(context, font);
    DrawTextA(context, description ? description : "", -1, &text, DT_LEFT | DT_WORDBREAK | DT_CALCRECT);
    SelectObject(context, previous);
    ReleaseDC(window, context);
    return text.bottom + PopupInset;
}

// Serves the pane, containers and controls alike: removing a property a window does not have does
// nothing.
void RemoveProps(HWND window)
{
    static const char* const names[] = {RequesterProp, SchemeProp,   ItemProp,       UpdateItemProp,
                                        LabelProp,     LockProp,     GrowProp,       GroupProp,
                                        ComboBoxProp,  SubGroupProp, NaturalSizeProp};
    for (const char* name : names)
        RemovePropA(window, name);
}

BOOL CALLBACK RemoveChildProps(HWND child, LPARAM)
{
    RemoveProps(child);
    HWND tip = reinterpret_cast<HWND>(SendMessageA(child, TBM_GETTOOLTIPS, 0, 0));
    (void)tip;
    return TRUE;
}

} // namespace

// Overwrites metrics and fonts, so a caller's own choices must be made after this call. All four
// font fields share one handle.
void InitPaneScheme(pane_scheme* scheme)
{
    scheme->Metrics = pane_metrics();
    HFONT font = GetDialogFont();
    scheme->ButtonFont = scheme->LabelFont = scheme->EditFont = scheme->SpareFont = font;
}

// Adds controls to whatever the pane already holds and removes nothing, so it is meant for an
// empty pane. With a null pane, group or scheme it builds nothing. Refresh and layout must follow
// before the pane is usable.
void BuildRequesterPane(HWND pane, requester* group, const pane_scheme* scheme, uint32_t detailLevel)
{
    static bool commonControls = false;
    // The trackbar class must be registered before BuildInto creates one. A failed attempt is
    // repeated at the next call.
    if (!commonControls)
    {
        INITCOMMONCONTROLSEX classes = {sizeof(classes), ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
        commonControls = InitCommonControlsEx(&classes) != FALSE;
    }
    if (pane && group && scheme)
        BuildInto(pane, group, scheme, detailLevel);
}

// Descends through all containers, including hidden option blocks, so a block already shows
// current values when its option is chosen.
void RefreshRequesterPane(HWND window)
{
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    {
        if (IsContainer(child))
            RefreshRequesterPane(child);
        else
            RefreshControl(child);
        RefreshEnabled(child);
    }
}

void LayoutRequesterPane(HWND window, const pane_scheme* scheme, int32_t yOffset, int32_t* contentHeight)
{
    RECT client;
    GetClientRect(window, &client);
    // One repaint after every control has moved, instead of one per control.
    SendMessageA(window, WM_SETREDRAW, FALSE, 0);
    // While redraw is off, the pane itself counts as hidden. LayoutContainer therefore tests a
    // child's own style bit and not IsWindowVisible, which also looks at the parents.
    int32_t height = LayoutContainer(window, scheme, client.right - client.left, yOffset);
    SendMessageA(window, WM_SETREDRAW, TRUE, 0);
    // Turning redraw on again does not repaint what changed meanwhile, so the pane, its frame and
    // all children are invalidated here.
    RedrawWindow(window, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
    if (contentHeight)
        *contentHeight = height;
}

// The pane's window procedure passes its messages through here. The three outputs are cleared
// first, so they are valid whatever the message. True means handled; a non-null *changed means the
// user edited that setting, with path and *pathLength saying where it lies.
bool HandlePaneMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, setting** changed,
                       uint32_t capacity, uint32_t* path, uint32_t* pathLength, bool* lockToggle)
{
    *changed = nullptr;
    *pathLength = 0;
    *lockToggle = false;
    switch (message)
    {
    case WM_COMMAND:
        return HandleCommand(wparam, lparam, changed, capacity, path, pathLength, lockToggle);
    // The trackbars are horizontal, so WM_VSCROLL is not taken here and remains with the caller.
    case WM_HSCROLL:
        return HandleTrackbar(wparam, lparam, changed, capacity, path, pathLength, lockToggle);
    case WM_NOTIFY:
        return HandleToolTip(lparam);
    case WM_HELP: {
        const HELPINFO* info = reinterpret_cast<const HELPINFO*>(lparam);
        const char *name = nullptr, *description = nullptr;
        if (!FindPaneHelp(static_cast<HWND>(info->hItemHandle), &name, &description))
            return false;
        POINT cursor;
        GetCursorPos(&cursor);
        ShowPopupHelp(cursor.x, cursor.y, name, description, GetPointerProp<pane_scheme>(window, SchemeProp));
        return true;
    }
    case WM_DESTROY:
        // A parent receives WM_DESTROY while its children still exist, and the enumeration reaches
        // nested ones too. Returning false afterwards lets the caller do its own cleanup.
        EnumChildWindows(window, RemoveChildProps, 0);
        RemoveProps(window);
        return false;
    default:
        return false;
    }
}

// Finds the help texts for a control without copying them. On false, *name and *description are
// left untouched.
bool FindPaneHelp(HWND control, const char** name, const char** description)
{
    setting* owner = control ? SettingOf(control) : nullptr;
    if (!owner)
        return false;
    if (GetPropA(control, LockProp))
    {
        *name = "Lock";
        *description = LockHelpText;
        return true;
    }
    // The drop-down explains the chosen option. Its label has no UpdateItemProp, so it falls
    // through to the help of the setting itself.
    if (owner->Kind == combobox_setting && owner->Value.Combobox.Selection &&
        GetPropA(control, UpdateItemProp))
    {
        *name = owner->Value.Combobox.Selection->Name;
        *description = owner->Value.Combobox.Selection->Help;
        return true;
    }
    *name = owner->Name;
    *description = owner->Help;
    return true;
}

// Names a setting by the combobox choices that lead to it. Climbing from the control, each option
// block adds a hop of combobox id and option id, while plain groups add none. Returns 0 for a
// control without a setting.
uint32_t BuildSettingPath(uint32_t capacity, uint32_t* ids, HWND control)
{
    const setting* owner = control ? SettingOf(control) : nullptr;
    if (!owner)
        return 0;
    pane_option_hop hops[PanePathCapacity];
    uint32_t count = 0;
    for (HWND at = GetParent(control); at && GetPropA(at, RequesterProp); at = GetParent(at))
    {
        const requester* option = GetPointerProp<requester>(at, SubGroupProp);
        HWND combo = GetPointerProp<HWND__>(at, ComboBoxProp);
        if (!option || !combo || count == PanePathCapacity)
            continue;
        hops[count++] = {SettingOf(combo)->Id, option->Id};
    }
    // Collected innermost first; the path runs from the pane down.
    for (uint32_t i = 0; i < count / 2; ++i)
    {
        // A control in option 7 of combobox 3, itself in option 5 of combobox 2, is collected as
        // (3, 7), (2, 5) and turned into (2, 5), (3, 7).
        pane_option_hop swap = hops[i];
        hops[i] = hops[count - 1 - i];
        hops[count - 1 - i] = swap;
    }
    return MakeSettingPath(capacity, ids, hops, count, owner->Id);
}

// Shows help at a screen position and returns at once; the pop-up closes itself. Only the text
// pointers are stored, so both strings and the scheme must last until then.
void ShowPopupHelp(int32_t x, int32_t y, const char* name, const char* description, const pane_scheme* scheme)
{
    if (!RegisterPopupClass())
        return;
    // Created hidden with a provisional height of 100, because measuring the text needs a window's
    // device context. It is resized before it is shown.
    HWND popup = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, PopupClass, "Tarvo Exporter Pop-up Help",
                                 WS_POPUP, x, y, PopupWidth, 100, nullptr, nullptr, GetWindowModule(),
                                 nullptr);
    if (!popup)
        return;
    SetPointerProp(popup, SchemeProp, scheme);
    SetPointerProp(popup, PopupNameProp, name ? name : "");
    SetPointerProp(popup, PopupDescriptionProp, description ? description : "");
    HFONT font = scheme ? scheme->LabelFont : GetDialogFont();
    int32_t height = MeasurePopupHeight(popup, description, font);
    SetWindowPos(popup, HWND_TOPMOST, x, y, PopupWidth, height, SWP_NOACTIVATE);
    ShowWindow(popup, SW_SHOW);
    SetForegroundWindow(popup);
    SetFocus(popup);
    // Without the capture, a click on another of the program's windows would not reach the pop-up
    // and it would stay open.
    SetCapture(popup);
    UpdateWindow(popup);
}

// ---------------------------------------------------------------- scrolling

namespace {

// Shows one axis in a scroll bar. A bar that is not needed is greyed and not removed, so the
// client area keeps its size and the layout its width.
void UpdateScrollBar(HWND window, int32_t bar, const pane_scroll_axis& axis)
{
    SCROLLINFO info = {};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    // The bar's maximum is inclusive. A range of 500 with a page of 200 gives 499, and the bar
    // then stops at 499 - 200 + 1 = 300, where the last page begins.
    info.nMax = axis.Range > 0 ? axis.Range - 1 : 0;
    info.nPage = static_cast<UINT>(axis.Page > 0 ? axis.Page : 0);
    info.nPos = axis.Position;
    SetScrollInfo(window, bar, &info, TRUE);
}

// A state without a window still keeps its numbers; there is just no bar to show them.
void UpdateScrollBars(pane_scroll_state* state)
{
    if (!state->Window)
        return;
    UpdateScrollBar(state->Window, SB_HORZ, state->X);
    UpdateScrollBar(state->Window, SB_VERT, state->Y);
}

// Serves both axes, as the left and right codes have the same values as up and down. For other
// codes, such as SB_ENDSCROLL, *known is false and the returned request must be ignored.
pane_scroll_request RequestOf(WORD code, bool* known)
{
    *known = true;
    switch (code)
    {
    case SB_LINEUP:
        return pane_scroll_request::line_up;
    case SB_LINEDOWN:
        return pane_scroll_request::line_down;
    case SB_PAGEUP:
        return pane_scroll_request::page_up;
    case SB_PAGEDOWN:
        return pane_scroll_request::page_down;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        return pane_scroll_request::thumb;
    case SB_TOP:
        return pane_scroll_request::top;
    case SB_BOTTOM:
        return pane_scroll_request::bottom;
    default:
        *known = false;
        return pane_scroll_request::top;
    }
}

// Shifts the direct children only, since whatever lies inside a container moves with it. Hidden
// blocks are shifted as well.
void MoveChildren(HWND window, int32_t dx, int32_t dy)
{
    HDWP batch = BeginDeferWindowPos(64);
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    {
        RECT bounds;
        GetWindowRect(child, &bounds);
        // GetWindowRect gives screen coordinates, while a child is positioned in its parent's
        // client coordinates.
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&bounds), 2);
        batch = DeferWindowPos(batch, child, nullptr, bounds.left + dx, bounds.top + dy, 0, 0,
                               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (batch)
        EndDeferWindowPos(batch);
}

} // namespace

void InitPaneScroll(pane_scroll_state* state, HWND window)
{
    *state = {};
    state->Window = window;
}

// Takes the visible size, typically after the window is resized. The clamp can change the
// position, but no control is moved here, so the caller has to lay out again in that case.
void SetPaneScrollPage(pane_scroll_state* state, int32_t width, int32_t height)
{
    state->X.Page = width;
    state->Y.Page = height;
    ClampScrollAxis(&state->X);
    ClampScrollAxis(&state->Y);
    UpdateScrollBars(state);
}

// Takes the content's full size, such as the height LayoutRequesterPane returns. As with the page,
// a changed position does not move the controls.
void SetPaneScrollRange(pane_scroll_state* state, int32_t width, int32_t height)
{
    state->X.Range = width;
    state->Y.Range = height;
    ClampScrollAxis(&state->X);
    ClampScrollAxis(&state->Y);
    UpdateScrollBars(state);
}

// Applies a scroll message and returns true only if the position changed. With moveControls false
// the caller places the controls itself; a layout that is to agree with the position needs a
// yOffset of -Y.Position.
bool ScrollPane(pane_scroll_state* state, UINT message, WPARAM request, bool moveControls)
{
    bool known = false;
    pane_scroll_request what = RequestOf(LOWORD(request), &known);
    if (!known || !state->Window)
        return false;
    bool vertical = message == WM_VSCROLL;
    pane_scroll_axis& axis = vertical ? state->Y : state->X;
    SCROLLINFO info = {};
    info.cbSize = sizeof(info);
    info.fMask = SIF_TRACKPOS;
    // The message carries only 16 bits of thumb position, while the bar reports all 32.
    GetScrollInfo(state->Window, vertical ? SB_VERT : SB_HORZ, &info);
    int32_t target = ScrollTarget(axis, what, info.nTrackPos);
    int32_t delta = target - axis.Position;
    if (delta == 0)
        return false;
    axis.Position = target;
    UpdateScrollBars(state);
    // Content moves against the position: going from 40 to 100 gives a delta of 60 and shifts the
    // controls up by 60.
    if (moveControls)
        MoveChildren(state->Window, vertical ? 0 : -delta, vertical ? -delta : 0);
    return true;
}
