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

inline DWORD WINAPI PressWhenShown(void* context)
{
    box_press* press = static_cast<box_press*>(context);
    for (int poll = 0; poll < 1200; ++poll) {
        if (HWND box = FindWindowA("#32770", press->Title)) {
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
        if (thread_ != nullptr) {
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
