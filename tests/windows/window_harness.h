#pragma once
// Drives real windows as a user would: finds them by class and title, reads their text and
// state, clicks their buttons, answers boxes from a second thread and keeps a screenshot of
// each window a test looks at (for people to look at, never compared with anything).
#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace window_harness {

// A visible top-level window of this process; a null title matches any title.
HWND FindTopLevelWindow(const char* class_name, const char* title);
// Polls for such a window. The bound only keeps a broken test from hanging; null when the
// window never came.
HWND WaitForTopLevelWindow(const char* class_name, const char* title);

// Descendants in Z order, optionally only those of one class (matched ignoring case).
std::vector<HWND> Descendants(HWND parent, const char* class_name = nullptr);
// The first descendant of the class whose text is exactly the given text; a null text
// matches any.
HWND FindChild(HWND parent, const char* class_name, const char* text);
// Polls for such a descendant, for a window that another thread is still changing.
HWND WaitForChild(HWND parent, const char* class_name, const char* text);
// The items of a combo box, in order.
std::vector<std::string> ReadComboItems(HWND combo);

std::string ReadText(HWND window);
bool IsChecked(HWND button);
bool IsShownAndEnabled(HWND window);
// Clicks as a user can: false for a hidden or disabled button. Works from any thread, but
// returns only once the button's thread has handled the click.
bool Click(HWND button);

// Writes <working directory>/window-shots/<name>.bmp and gives its path, or "" on failure.
std::string SaveScreenshot(HWND window, const char* name);

// A plain resizable top-level window that stands in for the host's main window.
HWND CreateTestOwner(const char* title);

// Dispatches everything waiting in this thread's queue.
void PumpMessages();

// Runs an action on a second thread once a top-level window of the class and title shows
// up, while the test's thread is blocked in that window's modal loop. Joined on destruction;
// Found() tells afterwards whether the window came at all.
class on_window
{
public:
    on_window(const char* class_name, const char* title, std::function<void(HWND)> action);
    ~on_window();
    on_window(const on_window&) = delete;
    on_window& operator=(const on_window&) = delete;
    bool Found();

private:
    std::thread Thread;
    bool WindowFound = false;
};

// What a message box shows.
struct message_box_view
{
    std::string Text;
    HICON Icon = nullptr;
    int DefaultButton = 0; // control id of the default push button, 0 for none
    bool Foreground = false;
    std::vector<int> Buttons;
};
message_box_view ReadMessageBox(HWND box);
// Clicks the box's button of that control id (IDOK, IDYES, IDNO, ...).
bool AnswerMessageBox(HWND box, int button_id);

} // namespace window_harness

namespace window_harness {
// Selects exactly the list view rows whose first column reads one of the texts, as a user's
// clicks with Ctrl would; the list tells its parent about each change.
void SelectListRows(HWND list, const std::vector<std::string>& texts);
// Chooses the entry with the text in a drop-down list and tells the list's parent, as
// picking it with the mouse does; false when there is no such entry.
bool ChooseComboItem(HWND combo, const std::string& text);
// The drop-down list that offers an entry with the text.
HWND FindComboOffering(HWND parent, const std::string& text);
// Chooses a command of a window's menu bar by its label: posted, so that a command that
// opens a modal window does not block the caller.
bool ChooseMenuCommand(HWND window, const char* label);
// The control created just before the given one in its parent (a setting's "Lock").
HWND PreviousSibling(HWND window);
} // namespace window_harness
