/*
 * Finds, reads, operates and photographs live Win32 windows for tests, largely by sending them
 * window messages. A search passes a small struct through LPARAM to an enumeration callback, and
 * the waiting variants repeat that search through PollFor. ReadText is the common basis for
 * matching titles and child texts. on_window moves a wait and its action to a second thread,
 * because the test's own thread sits in a modal loop meanwhile; its result is read after a join.
 */
#include "window_harness.h"

#include <cstdio>

namespace window_harness {

namespace {

// Lives on the caller's stack for the length of one EnumWindows call. The strings are borrowed, a
// null Title matches any title, and Found stays null when nothing matched.
struct top_level_search
{
    const char* ClassName;
    const char* Title;
    HWND Found;
};

// A failed GetClassNameA, for instance on a window destroyed during the enumeration, counts as no
// match. The comparison ignores case, so "STATIC" matches "Static".
bool ClassIs(HWND window, const char* class_name)
{
    char name[256];
    return GetClassNameA(window, name, sizeof(name)) > 0 && lstrcmpiA(name, class_name) == 0;
}

// TRUE continues the enumeration and FALSE ends it at the first match. The process test comes
// before ReadText, so no text request is sent to another program, where a hung window could block
// the search.
BOOL CALLBACK MatchTopLevel(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<top_level_search*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window))
        return TRUE;
    if (!ClassIs(window, search->ClassName))
        return TRUE;
    if (search->Title && ReadText(window) != search->Title)
        return TRUE;
    search->Found = window;
    return FALSE;
}

// A null ClassName accepts any class. Found points at the caller's vector, which must outlive the
// enumeration.
struct descendant_search
{
    const char* ClassName;
    std::vector<HWND>* Found;
};

// Keeps returning TRUE so that the enumeration runs to its end. EnumChildWindows also visits
// children of children, so no recursion is needed here.
BOOL CALLBACK CollectDescendant(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<descendant_search*>(parameter);
    if (!search->ClassName || ClassIs(window, search->ClassName))
        search->Found->push_back(window);
    return TRUE;
}

LRESULT CALLBACK TestOwnerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcA(window, message, wparam, lparam);
}

// Expects 24-bit rows stored bottom-up and padded to four bytes, as a positive biHeight promises
// to readers of the file.
void WriteBmp(FILE* file, int32_t width, int32_t height, const std::vector<unsigned char>& rows)
{
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(rows.size());
    BITMAPFILEHEADER header = {};
    header.bfType = 0x4D42;
    // The pixels follow directly after the two headers: 14 + 40 = 54 bytes, with no colour table
    // at 24 bits.
    header.bfOffBits = sizeof(header) + sizeof(info);
    header.bfSize = header.bfOffBits + info.biSizeImage;
    fwrite(&header, sizeof(header), 1, file);
    fwrite(&info, sizeof(info), 1, file);
    fwrite(rows.data(), 1, rows.size(), file);
}

// About a minute: long enough for a slow first dialog, short of the suite's own time-out.
template <typename Find>
HWND PollFor(Find find)
{
    // Searches before it sleeps, so a window that is already there is returned without delay. No
    // messages are dispatched while waiting, so the caller must not be the thread whose message
    // loop has to bring the window up.
    for (int attempt = 0; attempt < 3000; ++attempt)
    {
        if (HWND found = find())
            return found;
        Sleep(20);
    }
    return nullptr;
}

} // namespace

HWND FindTopLevelWindow(const char* class_name, const char* title)
{
    top_level_search search = {class_name, title, nullptr};
    // EnumWindows also returns FALSE when the callback stops it early, so success is read from
    // search.Found instead of its return value.
    EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

HWND WaitForTopLevelWindow(const char* class_name, const char* title)
{
    return PollFor([&] { return FindTopLevelWindow(class_name, title); });
}

std::vector<HWND> Descendants(HWND parent, const char* class_name)
{
    std::vector<HWND> found;
    descendant_search search = {class_name, &found};
    EnumChildWindows(parent, CollectDescendant, reinterpret_cast<LPARAM>(&search));
    return found;
}

// The class is matched ignoring case, but the text comparison is case-sensitive.
HWND FindChild(HWND parent, const char* class_name, const char* text)
{
    for (HWND child : Descendants(parent, class_name))
    {
        if (!text || ReadText(child) == text)
            return child;
    }
    return nullptr;
}

HWND WaitForChild(HWND parent, const char* class_name, const char* text)
{
    return PollFor([&] { return FindChild(parent, class_name, text); });
}

std::vector<std::string> ReadComboItems(HWND combo)
{
    std::vector<std::string> items;
    LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    // CB_GETCOUNT gives -1 on an error, which skips the loop and yields an empty list.
    for (LRESULT i = 0; i < count; ++i)
    {
        LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, i, 0);
        if (length < 0)
            continue;
        // CB_GETLBTEXT writes a terminating null that the reported length leaves out: "Cancel" has
        // length 6 and needs 7 bytes. The resize below drops that null again.
        std::string item(static_cast<size_t>(length) + 1, '\0');
        SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&item[0]));
        item.resize(static_cast<size_t>(length));
        items.push_back(item);
    }
    return items;
}

std::string ReadText(HWND window)
{
    // WM_GETTEXT reaches windows of other threads too, unlike GetWindowText for controls.
    // Asked for wide text: the narrow form of a cross-thread send loses long texts.
    LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring wide(static_cast<size_t>(length) + 1, L'\0');
    LRESULT got = SendMessageW(window, WM_GETTEXT, wide.size(), reinterpret_cast<LPARAM>(&wide[0]));
    // WM_GETTEXTLENGTH may report more than the real length, so the string is cut to the count
    // WM_GETTEXT actually copied, which excludes the terminator.
    wide.resize(static_cast<size_t>(got));
    // The first conversion measures and the second one writes. With an explicit length no
    // terminator is counted, and an empty text gives 0 bytes and so an empty string. The result is
    // in the ANSI code page, to match the narrow literals it is compared with.
    int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
    std::string text(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &text[0], bytes, nullptr,
                        nullptr);
    return text;
}

// A three-state button in its indeterminate state counts as not checked.
bool IsChecked(HWND button) { return SendMessageA(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// Null gives false, which lets Click take the result of a failed lookup. IsWindowVisible also
// requires the parents to be visible.
bool IsShownAndEnabled(HWND window) { return window && IsWindowVisible(window) && IsWindowEnabled(window); }

bool Click(HWND button)
{
    if (!IsShownAndEnabled(button))
        return false;
    // If the click opens a modal window, this send does not return until that window has closed.
    SendMessageA(button, BM_CLICK, 0, 0);
    return true;
}

std::string SaveScreenshot(HWND window, const char* name)
{
    RECT bounds;
    if (!GetWindowRect(window, &bounds))
        return "";
    const int32_t width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    if (width <= 0 || height <= 0)
        return "";
    HDC source = GetWindowDC(window);
    HDC memory = CreateCompatibleDC(source);
    HBITMAP bitmap = CreateCompatibleBitmap(source, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
    // GetDIBits requires that the bitmap is not selected into a device context, so the old object
    // goes back in first.
    SelectObject(memory, previous);

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // Rounds a row up to a multiple of four bytes: a width of 801 needs 2403 bytes and gets 2404.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
    std::vector<unsigned char> rows(stride * height);
    // The positive biHeight asks for bottom-up rows, the order WriteBmp declares in its header.
    GetDIBits(memory, bitmap, 0, height, rows.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, source);

    // Fails when the folder already exists, which does no harm; a folder that really is missing
    // shows up as a failed fopen.
    CreateDirectoryA("window-shots", nullptr);
    std::string path = std::string("window-shots\\") + name + ".bmp";
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return "";
    WriteBmp(file, width, height, rows);
    fclose(file);
    return path;
}

HWND CreateTestOwner(const char* title)
{
    // A window class can be registered once per process under one name, so later owners reuse it.
    // A failed registration leaves the flag false and is tried again.
    static bool registered = false;
    if (!registered)
    {
        WNDCLASSA window_class = {};
        window_class.lpfnWndProc = TestOwnerProc;
        window_class.hInstance = GetModuleHandleA(nullptr);
        window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        window_class.hbrBackground = GetSysColorBrush(COLOR_APPWORKSPACE);
        window_class.lpszClassName = "TarvoTestOwnerClass";
        registered = RegisterClassA(&window_class) != 0;
    }
    // Tests calculate expected positions from this fixed place and odd size, so changing the
    // numbers changes their results.
    HWND owner = CreateWindowExA(0, "TarvoTestOwnerClass", title, WS_OVERLAPPEDWINDOW, 100, 50, 801, 601,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ShowWindow(owner, SW_SHOW);
    PumpMessages();
    return owner;
}

void PumpMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Copies both strings, since the thread may outlast the caller's pointers. A std::string cannot
// hold null, so any_title records that case. Starting the thread in the body ensures that
// WindowFound is already initialised. Whatever the action captures by reference must outlive this
// object.
on_window::on_window(const char* class_name, const char* title, std::function<void(HWND)> action)
{
    std::string wanted_class = class_name;
    std::string wanted_title = title ? title : "";
    bool any_title = title == nullptr;
    Thread = std::thread([this, wanted_class, wanted_title, any_title, action] {
        HWND window = WaitForTopLevelWindow(wanted_class.c_str(), any_title ? nullptr : wanted_title.c_str());
        WindowFound = window != nullptr;
        if (window)
            action(window);
    });
}

on_window::~on_window()
{
    // Found() may have joined already, and joining a second time would throw.
    if (Thread.joinable())
        Thread.join();
}

bool on_window::Found()
{
    // Joining waits for the action to finish as well, and makes WindowFound and whatever the
    // action wrote readable here without a lock.
    if (Thread.joinable())
        Thread.join();
    return WindowFound;
}

message_box_view ReadMessageBox(HWND box)
{
    message_box_view view;
    view.Foreground = GetForegroundWindow() == box;
    for (HWND child : Descendants(box, "Static"))
    {
        LONG style = GetWindowLongA(child, GWL_STYLE);
        // The static type is a value in the masked low bits, not a flag, so it has to be compared
        // whole. The first non-empty text of the other statics becomes the message.
        if ((style & SS_TYPEMASK) == SS_ICON)
            view.Icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
        else if (view.Text.empty())
            view.Text = ReadText(child);
    }
    for (HWND button : Descendants(box, "Button"))
    {
        if (!IsWindowVisible(button))
            continue;
        int id = GetDlgCtrlID(button);
        // Ids are collected in Z order, not sorted by number.
        view.Buttons.push_back(id);
        if ((GetWindowLongA(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            view.DefaultButton = id;
    }
    return view;
}

// For an id the box lacks, GetDlgItem gives null and Click returns false.
bool AnswerMessageBox(HWND box, int button_id) { return Click(GetDlgItem(box, button_id)); }

} // namespace window_harness

#include <commctrl.h>

namespace window_harness {

void SelectListRows(HWND list, const std::vector<std::string>& texts)
{
    int32_t count = static_cast<int32_t>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int32_t row = 0; row < count; ++row)
    {
        char text[256] = "";
        LVITEMA item = {};
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = sizeof(text);
        // The list writes through the pointers in item, so it must belong to this process. Texts
        // are cut to 255 characters, so a longer name finds no row.
        SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
        bool wanted = false;
        for (const std::string& name : texts)
            wanted = wanted || name == text;
        LVITEMA state = {};
        // The mask covers both bits while state sets at most the selection, so rows not wanted are
        // deselected and the focus is cleared. With rows A, B, C and the text B, only B ends up
        // selected.
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = wanted ? LVIS_SELECTED : 0;
        SendMessageA(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
    }
}

bool ChooseComboItem(HWND combo, const std::string& text)
{
    // Starting at -1 searches the list from its first entry. The match covers the whole string but
    // ignores case.
    LRESULT index = SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                 reinterpret_cast<LPARAM>(text.c_str()));
    if (index == CB_ERR)
        return false;
    SendMessageA(combo, CB_SETCURSEL, index, 0);
    // CB_SETCURSEL does not notify the parent, so the message a user's choice would cause is sent
    // by hand: control id in the low word, notification code in the high word.
    SendMessageA(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
    return true;
}

HWND FindComboOffering(HWND parent, const std::string& text)
{
    for (HWND combo : Descendants(parent, "ComboBox"))
        for (const std::string& item : ReadComboItems(combo))
            if (item == text)
                return combo;
    return nullptr;
}

bool ChooseMenuCommand(HWND window, const char* label)
{
    HMENU bar = GetMenu(window);
    // A window without a menu bar skips the loop and gives false. The search goes one level below
    // the bar.
    for (int32_t top = 0; bar && top < GetMenuItemCount(bar); ++top)
    {
        HMENU sub = GetSubMenu(bar, top);
        for (int32_t at = 0; sub && at < GetMenuItemCount(sub); ++at)
        {
            char text[256] = "";
            GetMenuStringA(sub, at, text, sizeof(text), MF_BYPOSITION);
            // The label must equal the stored text, including any "&" mnemonic or tabbed shortcut.
            // The result says whether the message was posted, not whether the command succeeded.
            if (std::string(text) == label)
                return PostMessageA(window, WM_COMMAND, MAKEWPARAM(GetMenuItemID(sub, at), 0), 0);
        }
    }
    return false;
}

// Null when the window is the first among its siblings.
HWND PreviousSibling(HWND window) { return GetWindow(window, GW_HWNDPREV); }

} // namespace window_harness
