#pragma once
// The thin layer over the Windows user interface that every window of the plug-in goes
// through: colour hooks, the dialog font, text measurement, placement, buttons, menus,
// window slots and the shell. Everything runs on the thread that calls the plug-in.
#include "export/shared/tarvo_window_placement.h"

#include <windows.h>

// The host's colour scheme reaches our windows through these two slots. They start out
// holding the plain system colour and brush; the tool interface repoints them and nothing
// resets them.
using system_color_hook = COLORREF (*)(int32_t index);
using system_color_brush_hook = HBRUSH (*)(int32_t index);
extern system_color_hook SystemColorHook;
extern system_color_brush_hook SystemColorBrushHook;

COLORREF DefaultSystemColor(int32_t index);
HBRUSH DefaultSystemColorBrush(int32_t index);

// The module our windows and buttons belong to: the plug-in when we are one, else the program.
HINSTANCE GetWindowModule();

// "MS Sans Serif", height 16, normal weight, made on first use and kept for the library's
// life; null when it cannot be made, and tried again on the next call.
HFONT GetDialogFont();
void SetWindowFont(HWND window, HFONT font);
void SetChildWindowsFont(HWND window, HFONT font);

// Character height of the window's font, or of the given font; 20 without metrics.
int32_t GetWindowTextHeight(HWND window);
int32_t GetFontTextHeight(HWND window, HFONT font);
SIZE MeasureText(HDC context, const char* text);
SIZE MeasureTextWithFont(HWND window, HFONT font, const char* text);

void SetWindowRect(HWND window, const window_rect& rect);
// Over the parent's window rectangle, or over the primary screen without a parent.
window_placement CenteredPlacement(HWND parent, int32_t width, int32_t height);

HWND CreateButton(DWORD extended_style, const char* text, DWORD style, int32_t x, int32_t y, int32_t width,
                  int32_t height, HWND parent);

void AppendSubmenu(HMENU menu, const char* text, HMENU submenu);
// The command id is the number of entries before the new one + 1; 0 when it was not added.
UINT AppendMenuCommand(HMENU menu, const char* text, bool checked, bool enabled, void* data);
void* GetMenuCommandData(HMENU menu, UINT command_id);

void OpenWithShell(const char* target);

LONG_PTR GetWindowData(HWND window, int32_t slot);
void SetWindowData(HWND window, int32_t slot, LONG_PTR value);
ULONG_PTR GetWindowClassData(HWND window, int32_t slot);
