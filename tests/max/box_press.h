#pragma once
// Presses a button of a box that the code under test shows on this process's desktop,
// from a thread of its own, since the box's own thread is blocked in it.

#include <windows.h>

struct box_press
{
    const char* Title;
    WPARAM Button; // IDCANCEL, IDOK, ...
    volatile LONG Pressed;
};

// Other test programs of the same Wine prefix share the desktop: only this process's boxes
// are ours.
struct own_box_search
{
    const char* Title;
    HWND Found;
};

inline BOOL CALLBACK MatchOwnBox(HWND window, LPARAM context)
{
    own_box_search* search = reinterpret_cast<own_box_search*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char name[64], title[256];
    if (process != GetCurrentProcessId() || !IsWindowVisible(window) ||
        !GetClassNameA(window, name, sizeof name) || lstrcmpA(name, "#32770") != 0)
        return TRUE;
    GetWindowTextA(window, title, sizeof title);
    if (lstrcmpA(title, search->Title) != 0)
        return TRUE;
    search->Found = window;
    return FALSE;
}

inline DWORD WINAPI PressWhenShown(void* context)
{
    box_press* press = static_cast<box_press*>(context);
    for (int poll = 0; poll < 1200; ++poll)
    {
        own_box_search search = {press->Title, nullptr};
        EnumWindows(MatchOwnBox, reinterpret_cast<LPARAM>(&search));
        if (HWND box = search.Found)
        {
            PostMessageA(box, WM_COMMAND, press->Button, 0);
            InterlockedExchange(&press->Pressed, 1);
            return 1;
        }
        Sleep(50);
    }
    return 0;
}

// Starts pressing at construction; Wait gives whether the box showed.
class box_presser
{
public:
    box_presser(const char* title, WPARAM button) : press_{title, button, 0}
    {
        thread_ = CreateThread(nullptr, 0, PressWhenShown, &press_, 0, nullptr);
    }
    ~box_presser() { Wait(); }
    bool Wait()
    {
        if (thread_ != nullptr)
        {
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
            thread_ = nullptr;
        }
        return press_.Pressed != 0;
    }

private:
    box_press press_;
    HANDLE thread_ = nullptr;
};
