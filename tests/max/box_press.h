#pragma once
// Presses a button of a box that the code under test shows on this process's desktop,
// from a thread of its own, since the box's own thread is blocked in it.

#include <windows.h>

struct box_press
{
    const char* Title;
    WPARAM Button; // IDCANCEL, IDOK, ...
    HANDLE Returned; // set once the code under test has returned: no box of its can come then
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

// Looks until the code under test has returned, however long a loaded machine takes to get
// to the box: that code cannot return while its box waits for an answer, so a box that has
// not come by then is not coming.
inline DWORD WINAPI PressWhenShown(void* context)
{
    box_press* press = static_cast<box_press*>(context);
    for (;;)
    {
        const bool returned = WaitForSingleObject(press->Returned, 50) == WAIT_OBJECT_0;
        own_box_search search = {press->Title, nullptr};
        EnumWindows(MatchOwnBox, reinterpret_cast<LPARAM>(&search));
        if (HWND box = search.Found)
        {
            PostMessageA(box, WM_COMMAND, press->Button, 0);
            InterlockedExchange(&press->Pressed, 1);
            return 1;
        }
        if (returned)
            return 0;
    }
}

// Starts pressing at construction; Wait, called once the code under test has returned, gives
// whether the box showed.
class box_presser
{
public:
    box_presser(const char* title, WPARAM button)
        : press_{title, button, CreateEventA(nullptr, TRUE, FALSE, nullptr), 0}
    {
        thread_ = CreateThread(nullptr, 0, PressWhenShown, &press_, 0, nullptr);
    }
    ~box_presser()
    {
        Wait();
        CloseHandle(press_.Returned);
    }
    bool Wait()
    {
        if (thread_ != nullptr)
        {
            SetEvent(press_.Returned);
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
