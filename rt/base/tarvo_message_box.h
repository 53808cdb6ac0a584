#pragma once
// A message box shown from a thread of its own, so that a thread that holds
// up the caller (the allocator when the heap is empty) still gets its box.

#include <cstdint>

// Buttons as the system's message box returns them.
enum : int32_t
{
    MessageBoxButtonOk = 1,
    MessageBoxButtonCancel = 2,
    MessageBoxButtonAbort = 3,
    MessageBoxButtonRetry = 4,
    MessageBoxButtonIgnore = 5,
};

// Styles: task-modal with an OK button, or with abort, retry and ignore.
constexpr uint32_t MessageBoxStyleOk = 0x2000;
constexpr uint32_t MessageBoxStyleAbortRetryIgnore = 0x2002;

// Shows the box on a new thread and waits for it; the button pressed. When
// the thread cannot be run, gives the abort button without showing anything.
int32_t ShowMessageBoxOnThread(const char* text, const char* caption, bool askAbortRetryIgnore);

// The box itself, called on the new thread. Replaceable so that tests never
// wait for a real box; starts out as the platform's box.
typedef int32_t MessageBoxFunction(const char* text, const char* caption, uint32_t style);
MessageBoxFunction* GetMessageBoxFunction();
void SetMessageBoxFunction(MessageBoxFunction* function);
