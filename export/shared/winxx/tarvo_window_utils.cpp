/*
 * Wraps the Win32 calls for fonts, measuring, placing, buttons, menus and window slots in small
 * functions. They keep almost no state: two colour hooks that can be repointed and one cached
 * font. The measuring functions share a pattern: borrow the window's device context, select the
 * font, measure, then put the old font back before releasing the context.
 */
#include "export/shared/winxx/tarvo_window_utils.h"

#include <shellapi.h>

system_color_hook SystemColorHook = DefaultSystemColor;
system_color_brush_hook SystemColorBrushHook = DefaultSystemColorBrush;

COLORREF DefaultSystemColor(int32_t index) { return GetSysColor(index); }

HBRUSH DefaultSystemColorBrush(int32_t index) { return GetSysColorBrush(index); }

HINSTANCE GetWindowModule()
{
    // An address inside this very code finds the module that contains it, be it a library or the
    // program. The reference count stays untouched, so nobody has to free the handle.
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&GetWindowModule), &module);
    return module;
}

HFONT GetDialogFont()
{
    // One handle is shared by every caller, so no window may delete it; the cache would go on
    // handing out the dead handle.
    static HFONT dialog_font = nullptr;
    if (!dialog_font)
    {
        dialog_font = CreateFontA(16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                  DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
    }
    return dialog_font;
}

void SetWindowFont(HWND window, HFONT font)
{
    SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void SetChildWindowsFont(HWND window, HFONT font)
{
    // Walks direct children only; windows nested deeper keep their font.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        SetWindowFont(child, font);
}

int32_t GetFontTextHeight(HWND window, HFONT font)
{
    int32_t height = 20;
    HDC context = GetDC(window);
    if (!context)
        return height;
    // A null font skips the selection, so the context's current font is measured. That is also the
    // path for a window that answers WM_GETFONT with null.
    HGDIOBJ previous = font ? SelectObject(context, font) : nullptr;
    TEXTMETRICA metrics;
    if (GetTextMetricsA(context, &metrics))
        height = metrics.tmHeight;
    if (previous)
        SelectObject(context, previous);
    ReleaseDC(window, context);
    return height;
}

int32_t GetWindowTextHeight(HWND window)
{
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
    return GetFontTextHeight(window, font);
}

SIZE MeasureText(HDC context, const char* text)
{
    SIZE extent = {0, 0};
    GetTextExtentPoint32A(context, text, lstrlenA(text), &extent);
    return extent;
}

SIZE MeasureTextWithFont(HWND window, HFONT font, const char* text)
{
    SIZE extent = {0, 0};
    HDC context = GetDC(window);
    if (!context)
        return extent;
    HGDIOBJ previous = font ? SelectObject(context, font) : nullptr;
    extent = MeasureText(context, text);
    if (previous)
        SelectObject(context, previous);
    ReleaseDC(window, context);
    return extent;
}

void SetWindowRect(HWND window, const window_rect& rect)
{
    // Right and Bottom are exclusive: Left 10 and Right 110 give a width of 100. SWP_NOZORDER
    // makes the null insert-after handle ignored.
    SetWindowPos(window, nullptr, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top,
                 SWP_NOZORDER);
}

window_placement CenteredPlacement(HWND parent, int32_t width, int32_t height)
{
    window_rect over = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    RECT parent_rect;
    // A parent whose rectangle cannot be read falls back to the screen as well.
    if (parent && GetWindowRect(parent, &parent_rect))
        over = {parent_rect.left, parent_rect.top, parent_rect.right, parent_rect.bottom};
    return CenterOverRect(over, width, height);
}

HWND CreateButton(DWORD extended_style, const char* text, DWORD style, int32_t x, int32_t y, int32_t width,
                  int32_t height, HWND parent)
{
    return CreateWindowExA(extended_style, "BUTTON", text, style, x, y, width, height, parent, nullptr,
                           GetWindowModule(), nullptr);
}

void AppendSubmenu(HMENU menu, const char* text, HMENU submenu)
{
    // With MF_POPUP the id argument carries the submenu's handle, and the menu then destroys the
    // submenu along with itself.
    AppendMenuA(menu, MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), text);
}

UINT AppendMenuCommand(HMENU menu, const char* text, bool checked, bool enabled, void* data)
{
    int entries = GetMenuItemCount(menu);
    if (entries < 0)
        return 0;
    MENUITEMINFOA item = {};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_ID | MIIM_STATE | MIIM_DATA;
    item.fType = MFT_STRING;
    item.fState = (checked ? MFS_CHECKED : MFS_UNCHECKED) | (enabled ? MFS_ENABLED : MFS_GRAYED);
    // Ids start at 1, which keeps 0 free to mean failure. Submenus count as entries too: after two
    // commands and a submenu the next id is 4.
    item.wID = static_cast<UINT>(entries) + 1;
    // Only the pointer is stored, so the data must outlive its use through GetMenuCommandData.
    item.dwItemData = reinterpret_cast<ULONG_PTR>(data);
    item.dwTypeData = const_cast<char*>(text);
    if (!InsertMenuItemA(menu, static_cast<UINT>(entries), TRUE, &item))
        return 0;
    return item.wID;
}

void* GetMenuCommandData(HMENU menu, UINT command_id)
{
    MENUITEMINFOA item = {};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_DATA;
    if (!GetMenuItemInfoA(menu, command_id, FALSE, &item))
        return nullptr;
    return reinterpret_cast<void*>(item.dwItemData);
}

void OpenWithShell(const char* target) { ShellExecuteA(nullptr, "open", target, nullptr, "", SW_RESTORE); }

LONG_PTR GetWindowData(HWND window, int32_t slot) { return GetWindowLongPtrA(window, slot); }

void SetWindowData(HWND window, int32_t slot, LONG_PTR value) { SetWindowLongPtrA(window, slot, value); }

ULONG_PTR GetWindowClassData(HWND window, int32_t slot) { return GetClassLongPtrA(window, slot); }
