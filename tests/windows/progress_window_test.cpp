/*
 * Drives the export progress window through its public calls and checks the real Win32 window: its
 * texts, pixels, enabled controls, show state and messages. The fixture makes an owner window,
 * opens the progress window on it and destroys both afterwards, while the helpers find the
 * controls by class and caption. Because finishing a run can block until Close is clicked, such
 * tests set up a helper that clicks the button before they call ProgressFinish. Some tests replace
 * process-wide state (log sink, memory hooks, colour hooks) and must put it back before they end.
 */
#include "export/shared/winxx/tarvo_progress_window.h"
#include "export/shared/winxx/tarvo_window_utils.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "window_harness.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace window_harness;

namespace {

const char ProgressClass[] = "TarvoProgressWindowClass";

// Handles of the controls the tests look at or click. A null member means that the control was not
// found, so tests assert on the ones they depend on.
struct progress_controls
{
    HWND Window;
    HWND LogBox;
    HWND CloseWhenComplete;
    HWND Minimize;
    HWND Cancel; // also found once it reads "Close"
};

progress_controls FindProgressControls()
{
    progress_controls controls = {};
    controls.Window = FindTopLevelWindow(ProgressClass, nullptr);
    // Without a window there is nothing to search; the zeroed struct is returned so the caller's
    // check on Window fails cleanly.
    if (!controls.Window)
        return controls;
    std::vector<HWND> edits = Descendants(controls.Window, "Edit");
    controls.LogBox = edits.empty() ? nullptr : edits[0];
    controls.CloseWhenComplete = FindChild(controls.Window, "Button", "Close when complete");
    controls.Minimize = FindChild(controls.Window, "Button", "Minimize until complete");
    controls.Cancel = FindChild(controls.Window, "Button", "Cancel");
    // The same button is captioned "Cancel" while the run goes on and "Close" once it has
    // finished, so the second caption is tried when the first is missing.
    if (!controls.Cancel)
        controls.Cancel = FindChild(controls.Window, "Button", "Close");
    return controls;
}

// Progress is non-null exactly while a window opened through Open is still to be destroyed. Tests
// that create a window directly with ProgressCreate keep their own pointer and must destroy it
// themselves.
class ProgressWindow : public ::testing::Test
{
protected:
    void SetUp() override { Owner = CreateTestOwner("Progress owner"); }
    void TearDown() override
    {
        // A test that ended early may have left its window open. It goes before the owner, because
        // Windows destroys owned windows along with their owner, which would leave Progress
        // referring to a window that is already gone.
        if (Progress)
            ProgressDestroy(Progress);
        DestroyWindow(Owner);
        // Lets messages still queued after the destruction run out here, so they don't reach the
        // next test.
        PumpMessages();
    }

    progress_controls Open(bool close_when_complete, HWND owner)
    {
        // The expectation is not fatal: after a failed creation the lookup still runs and hands
        // back null handles.
        Progress = ProgressCreate(owner, close_when_complete, nullptr);
        EXPECT_NE(Progress, nullptr);
        return FindProgressControls();
    }

    void Close()
    {
        ProgressDestroy(Progress);
        // Clearing the pointer keeps TearDown from destroying the same window a second time, and
        // lets a test open another one.
        Progress = nullptr;
    }

    HWND Owner = nullptr;
    progress_window* Progress = nullptr;
};

// Reads a pixel in client coordinates from what is on the screen, so the window must be visible
// and already painted there.
COLORREF PixelAt(HWND window, int32_t x, int32_t y)
{
    HDC context = GetDC(window);
    COLORREF colour = GetPixel(context, x, y);
    ReleaseDC(window, context);
    return colour;
}

// The flag is set but never cleared, so the caller must start it at false. Returning TRUE keeps
// the enumeration going through the thread's remaining windows.
BOOL CALLBACK NoteLogBox(HWND top, LPARAM found)
{
    if (!Descendants(top, "Edit").empty())
        *reinterpret_cast<bool*>(found) = true;
    return TRUE;
}

} // namespace

TEST_F(ProgressWindow, StepsTextsAndLogLines)
{
    progress_controls controls = Open(false, Owner);
    ASSERT_NE(controls.Window, nullptr);
    ASSERT_NE(controls.LogBox, nullptr);

    std::string title = "Tarvo is exporting a TV2 File";
    ProgressSetTitle(Progress, title.c_str());
    title.assign(title.size(), '#'); // the window keeps its own copy
    EXPECT_EQ(ReadText(controls.Window), "Tarvo is exporting a TV2 File");

    ProgressSetTotal(Progress, 6);
    ProgressSetStatus(Progress, "Textures");
    ProgressSetItem(Progress, "Bone01");
    // A null name still counts as a step and is logged as "(unnamed)".
    ProgressSetItem(Progress, nullptr);
    ProgressStepItem(Progress, "not logged");
    // Two ProgressSetItem calls and one ProgressStepItem call make three steps; the status call
    // adds none.
    EXPECT_EQ(ProgressGetCurrent(Progress), 3);
    ProgressAdvance(Progress, 2);
    EXPECT_EQ(ProgressGetCurrent(Progress), 5);
    ProgressSetCurrent(Progress, 1);
    EXPECT_EQ(ProgressGetCurrent(Progress), 1);
    ProgressSetTotal(Progress, 4);
    // A new total starts the count again, so the position falls from 1 to 0.
    EXPECT_EQ(ProgressGetCurrent(Progress), 0);
    ProgressPrintf(Progress, "Packaging %d sections", 8);

    // Status and printf lines start at the margin and item lines are indented by four spaces. The
    // text given to ProgressStepItem is absent, and lines end in the CR LF pair an edit control
    // needs.
    EXPECT_EQ(ReadText(controls.LogBox),
              "Textures\r\n    Bone01\r\n    (unnamed)\r\nPackaging 8 sections\r\n");
    EXPECT_TRUE(ProgressPoll(Progress));
    SaveScreenshot(controls.Window, "progress_running");
}

TEST_F(ProgressWindow, BarFillsFromTheLeftAndClampsPastTheTotal)
{
    progress_controls controls = Open(false, Owner);
    ASSERT_NE(controls.Window, nullptr);
    RECT client;
    GetClientRect(controls.Window, &client);
    // The bar's inner rectangle starts 2 pixels inside the bar; probe just inside both ends,
    // away from the percentage in the middle. Text height 16 puts the bar from 56 to 80.
    const int32_t h = GetFontTextHeight(controls.Window, GetDialogFont());
    // The mean of the bar's top and bottom edges. With h = 16 that is (48 + 8 + 80) / 2 = 68,
    // halfway between 56 and 80; left is 16 / 3 + 4 = 9.
    const int32_t y = (3 * h + h / 2 + 5 * h) / 2;
    const int32_t left = h / 3 + 4, right = client.right - h / 3 - 4;
    const COLORREF filled = GetSysColor(COLOR_ACTIVECAPTION);

    ProgressSetTotal(Progress, 4);
    // At position 0 of 4 even the leftmost pixel must be unfilled, which also shows that the later
    // match comes from progress and not from the background.
    EXPECT_NE(PixelAt(controls.Window, left, y), filled);
    // 7 is past the total of 4, so both the stored position and the drawn bar must stop at 4.
    ProgressSetCurrent(Progress, 7);
    EXPECT_EQ(ProgressGetCurrent(Progress), 4);
    EXPECT_EQ(PixelAt(controls.Window, left, y), filled);
    EXPECT_EQ(PixelAt(controls.Window, right, y), filled);
    SaveScreenshot(controls.Window, "progress_full_bar");

    // A total of zero gives no fraction to draw. The bar must come out empty, even though it was
    // full a moment ago and a position of 3 is requested.
    ProgressSetTotal(Progress, 0);
    ProgressSetCurrent(Progress, 3);
    EXPECT_NE(PixelAt(controls.Window, left, y), filled);
}

TEST_F(ProgressWindow, IsTheLogSinkWhileItExists)
{
    std::vector<std::string> earlier;
    // The lambda captures nothing, so that it converts to a plain callback pointer; the vector
    // reaches it through the user pointer instead.
    LogSink previous = {[](LogSeverity, LogCategory, const char*, int32_t, const char* message, void* user) {
                            static_cast<std::vector<std::string>*>(user)->push_back(message);
                        },
                        &earlier};
    LogSink saved;
    GetLogSink(&saved);
    // Installed before the window opens, so that this is the sink the window finds and has to
    // bring back when it is destroyed.
    SetLogSink(&previous);

    progress_controls controls = Open(false, Owner);
    EmitLogMessage(LogSeverityWarning, LogCategoryExporter, "a.cpp", 12, "x");
    EmitLogMessage(LogSeverityError, LogCategoryExporter, "b.cpp", 3, "%d bones", 2);
    EXPECT_EQ(ReadText(controls.LogBox), "a.cpp (12) x\r\nb.cpp (3) 2 bones\r\n");
    // The window replaces the earlier sink and does not forward to it while it exists.
    EXPECT_TRUE(earlier.empty());
    Close();

    LogSink now;
    GetLogSink(&now);
    EXPECT_EQ(now.Callback, previous.Callback);
    EXPECT_EQ(now.UserData, previous.UserData);
    // The test's sink points at a local vector, so leaving it installed would let later log lines
    // write to a dead object.
    SetLogSink(&saved);
}

TEST_F(ProgressWindow, WorkerLinesWaitForTheNextProgressCall)
{
    progress_controls controls = Open(false, Owner);
    ProgressSetStatus(Progress, "Animations");

    // The UI thread blocks in join() without pumping, as it does while curve fitting runs. A
    // sink that sent the line across threads would never let the workers finish.
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w)
    {
        workers.emplace_back([w] {
            for (int i = 0; i < 3; ++i)
                EmitLogMessage(LogSeverityWarning, LogCategoryCurves, "fit.cpp", 40 + w, "line %d", i);
        });
    }
    for (auto& worker : workers)
        worker.join();
    // The workers have finished, yet their lines are not in the box: they are held until the
    // window's own thread makes a progress call.
    EXPECT_EQ(ReadText(controls.LogBox), "Animations\r\n");

    ProgressAdvance(Progress, 1);
    std::string text = ReadText(controls.LogBox);
    for (int w = 0; w < 2; ++w)
    {
        for (int i = 0; i < 3; ++i)
        {
            // The two threads may interleave in any order, so each line is searched for on its own
            // rather than comparing the whole text.
            std::string line = "fit.cpp (" + std::to_string(40 + w) + ") line " + std::to_string(i) + "\r\n";
            EXPECT_NE(text.find(line), std::string::npos) << line;
        }
    }
    // The exact length rules out duplicates and stray text: 12 characters for the status line plus
    // six lines of 21 make 138.
    EXPECT_EQ(text.size(),
              std::string("Animations\r\n").size() + 6 * std::string("fit.cpp (40) line 0\r\n").size());
}

TEST_F(ProgressWindow, LogBoxKeepsLinesPastTheEditDefaultLimit)
{
    progress_controls controls = Open(false, Owner);
    const std::string line(1000, 'l');
    for (int i = 0; i < 40; ++i)
        ProgressPrintf(Progress, "%s", line.c_str());
    ProgressPoll(Progress);
    // Each line is 1000 characters plus CR LF, so 40 lines make 40080, more than a multi-line edit
    // control accepts by default. A shorter result would mean that lines were cut or dropped.
    EXPECT_EQ(GetWindowTextLengthA(controls.LogBox), 40 * 1002);
}

TEST_F(ProgressWindow, CancelTurnsThePollToStop)
{
    progress_controls controls = Open(false, Owner);
    EXPECT_TRUE(ProgressPoll(Progress));
    EXPECT_TRUE(Click(controls.Cancel));
    // The click is remembered by the window, and the export loop learns of it from the next poll.
    EXPECT_FALSE(ProgressPoll(Progress));
    EXPECT_FALSE(IsWindowEnabled(controls.Cancel));
    EXPECT_FALSE(IsWindowEnabled(controls.CloseWhenComplete));
    // A cancelled run does not wait for Close.
    ProgressFinish(Progress);
}

TEST_F(ProgressWindow, FinishWaitsForCloseUnlessCloseWhenCompleteIsChecked)
{
    progress_controls controls = Open(true, Owner);
    EXPECT_TRUE(IsChecked(controls.CloseWhenComplete));
    ProgressFinish(Progress); // returns at once
    Close();

    // Handles from the first window died with it, so the controls are looked up again.
    controls = Open(false, Owner);
    EXPECT_FALSE(IsChecked(controls.CloseWhenComplete));
    bool others_disabled = false, owner_disabled = false;
    // ProgressFinish blocks this thread, so the helper has to be in place first. It captures
    // locals by reference, which stay alive until the test returns.
    on_window closer(ProgressClass, nullptr, [&](HWND window) {
        HWND close = WaitForChild(window, "Button", "Close");
        // The states are sampled before the click, while the finished window is still waiting, and
        // are checked once ProgressFinish has returned.
        others_disabled = !IsWindowEnabled(controls.Minimize) && !IsWindowEnabled(controls.CloseWhenComplete);
        owner_disabled = !IsWindowEnabled(Owner);
        SaveScreenshot(window, "progress_finished");
        Click(close);
    });
    ProgressFinish(Progress);
    EXPECT_TRUE(closer.Found());
    EXPECT_TRUE(others_disabled);
    EXPECT_TRUE(owner_disabled); // until the window is destroyed
    EXPECT_FALSE(ProgressPoll(Progress));
}

TEST_F(ProgressWindow, OwnerIsDisabledForTheWindowsLife)
{
    Open(false, Owner);
    EXPECT_FALSE(IsWindowEnabled(Owner));
    Close();
    EXPECT_TRUE(IsWindowEnabled(Owner));

    // Creation fails when the state cannot be allocated: the owner must not stay disabled.
    MemoryHooks saved;
    GetMemoryHooks(&saved);
    // Only allocation is replaced; the real deallocation stays, so memory handed out earlier can
    // still be freed while the hooks are in place.
    MemoryHooks failing = {
        [](const char*, int32_t, uint64_t, uint64_t, uint32_t) -> void* { return nullptr; },
        saved.Deallocate};
    SetMemoryHooks(&failing);
    progress_window* window = ProgressCreate(Owner, false, nullptr);
    // Put back before the expectations, so that nothing after the creation attempt runs with an
    // allocator that returns null.
    SetMemoryHooks(&saved);
    EXPECT_EQ(window, nullptr);
    EXPECT_TRUE(IsWindowEnabled(Owner));
    EXPECT_EQ(FindTopLevelWindow(ProgressClass, nullptr), nullptr);
}

TEST_F(ProgressWindow, MinimiseUntilCompleteGivesTheOwnerItsShowStateBack)
{
    struct
    {
        // Both show states of the owner are tried with both ways of finishing, since the restore
        // must work whether ProgressFinish waits for Close or returns at once.
        bool Maximised;
        bool CloseWhenComplete;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& c : cases)
    {
        ShowWindow(Owner, c.Maximised ? SW_MAXIMIZE : SW_RESTORE);
        PumpMessages();
        progress_controls controls = Open(c.CloseWhenComplete, Owner);
        EXPECT_TRUE(Click(controls.Minimize));
        ProgressPoll(Progress);
        // With an owner, the option minimises the owner and not just the progress window.
        EXPECT_TRUE(IsIconic(Owner));

        // The helper is made only where ProgressFinish will wait. With close-when-complete set
        // there is no wait for it to end.
        std::optional<on_window> closer;
        if (!c.CloseWhenComplete)
            closer.emplace(ProgressClass, nullptr,
                           [](HWND window) { Click(WaitForChild(window, "Button", "Close")); });
        ProgressFinish(Progress);
        if (closer)
        {
            EXPECT_TRUE(closer->Found());
        }
        EXPECT_FALSE(IsIconic(Owner)) << c.Maximised << c.CloseWhenComplete;
        // A maximised owner must come back maximised, and a normal one must not; simply restoring
        // it would lose the first case.
        EXPECT_EQ(IsZoomed(Owner) != FALSE, c.Maximised) << c.CloseWhenComplete;
        EXPECT_FALSE(IsIconic(controls.Window));
        Close();
    }
}

TEST_F(ProgressWindow, WithoutOwnerMinimiseActsOnTheWindowItself)
{
    progress_controls controls = Open(false, nullptr);
    EXPECT_EQ(GetWindow(controls.Window, GW_OWNER), nullptr);
    EXPECT_TRUE(Click(controls.Minimize));
    ProgressPoll(Progress);
    // With no owner to minimise, the progress window itself becomes the icon, and finishing must
    // bring it back so that Close can be reached.
    EXPECT_TRUE(IsIconic(controls.Window));
    on_window closer(ProgressClass, nullptr,
                     [](HWND window) { Click(WaitForChild(window, "Button", "Close")); });
    ProgressFinish(Progress);
    EXPECT_TRUE(closer.Found());
    EXPECT_FALSE(IsIconic(controls.Window));
}

TEST_F(ProgressWindow, PlacementStyleAndSizeLimits)
{
    progress_controls controls = Open(false, Owner);
    RECT bounds;
    GetWindowRect(controls.Window, &bounds);
    // Centred on the owner at (100, 50), 801 by 601.
    EXPECT_EQ(bounds.left, 200);
    EXPECT_EQ(bounds.top, 150);
    EXPECT_EQ(bounds.right - bounds.left, 600);
    EXPECT_EQ(bounds.bottom - bounds.top, 400);
    EXPECT_EQ(GetWindow(controls.Window, GW_OWNER), Owner);
    LONG style = GetWindowLongA(controls.Window, GWL_STYLE);
    EXPECT_EQ(style & WS_SYSMENU, 0);
    EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_POPUP), WS_CAPTION | WS_THICKFRAME | WS_POPUP);

    MINMAXINFO limits = {};
    // Asks the window procedure directly, as Windows does before a resize, so no dragging has to
    // be simulated.
    SendMessageA(controls.Window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, 500);
    EXPECT_EQ(limits.ptMinTrackSize.y, 300);

    // A close message from outside must not destroy the window while the export still holds its
    // pointer.
    SendMessageA(controls.Window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(controls.Window));
}

TEST_F(ProgressWindow, QuitRequestEndsTheRunAndIsPostedAgain)
{
    // The quit request is met once by the poll and once by the waiting loop inside ProgressFinish.
    struct
    {
        bool InFinish;
        int Code;
    } cases[] = {{false, 3}, {true, 4}};
    for (const auto& c : cases)
    {
        Open(false, Owner);
        PostQuitMessage(c.Code);
        if (c.InFinish)
            ProgressFinish(Progress); // ends as Close would
        EXPECT_FALSE(ProgressPoll(Progress));
        Close();
        MSG message;
        // The window takes WM_QUIT from the queue to end the run, so it must post it again with
        // the same code, or the host's own message loop would never see it. Removing it here keeps
        // it out of the next case.
        ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << c.Code;
        EXPECT_EQ(message.wParam, WPARAM(c.Code));
    }
}

TEST_F(ProgressWindow, HostCallbackBracketsTheControlsAndHooksPaintTheBackground)
{
    // Each call records whether the controls existed yet.
    static std::vector<std::pair<bool, bool>> calls;
    // The vector is static because the callback below can't capture; clearing it drops entries
    // from an earlier run in the same process.
    calls.clear();
    progress_window* window = ProgressCreate(nullptr, false, [](bool building) {
        bool had_controls = false;
        EnumThreadWindows(GetCurrentThreadId(), NoteLogBox, reinterpret_cast<LPARAM>(&had_controls));
        calls.push_back({building, had_controls});
    });
    ASSERT_NE(window, nullptr);
    // One call with true comes before the controls exist and one with false after they are built.
    std::vector<std::pair<bool, bool>> expected = {{true, false}, {false, true}};
    EXPECT_EQ(calls, expected);
    ProgressDestroy(window);

    static HBRUSH green = CreateSolidBrush(RGB(10, 200, 30));
    system_color_hook saved_colour = SystemColorHook;
    system_color_brush_hook saved_brush = SystemColorBrushHook;
    // Just the button-face colour is replaced and other indices get the system's own value, so a
    // green pixel proves that the hook was asked.
    SystemColorHook = [](int32_t index) -> COLORREF {
        return index == COLOR_BTNFACE ? RGB(10, 200, 30) : GetSysColor(index);
    };
    SystemColorBrushHook = [](int32_t index) -> HBRUSH {
        return index == COLOR_BTNFACE ? green : GetSysColorBrush(index);
    };
    progress_controls controls = Open(false, nullptr);
    ProgressPoll(Progress);
    RECT client;
    GetClientRect(controls.Window, &client);
    // The probes sit on the right and bottom edges, where background and not a control is
    // expected.
    EXPECT_EQ(PixelAt(controls.Window, client.right - 1, client.bottom / 2), RGB(10, 200, 30));
    EXPECT_EQ(PixelAt(controls.Window, client.right / 2, client.bottom - 1), RGB(10, 200, 30));
    SaveScreenshot(controls.Window, "progress_host_colours");
    Close();
    SystemColorHook = saved_colour;
    SystemColorBrushHook = saved_brush;
}

// A creation that fails after the window has built its state, as Wine's does when it has no
// display: the progress window's WM_CREATE succeeds, then the subclass below fails it.
namespace {

// The window's original procedure, stored by the hook and called by the subclass. It stays null if
// the hook never met a progress window.
WNDPROC progress_procedure = nullptr;

// The original procedure handles WM_CREATE first and builds its state; the -1 returned afterwards
// makes Windows destroy the window and fail the creation. The destruction messages still reach the
// original procedure, which is its chance to free that state.
LRESULT CALLBACK FailAfterCreate(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    LRESULT result = CallWindowProcA(progress_procedure, window, message, wparam, lparam);
    return message == WM_CREATE ? -1 : result;
}

LRESULT CALLBACK SubclassProgressWindows(int code, WPARAM wparam, LPARAM lparam)
{
    HWND window = reinterpret_cast<HWND>(wparam);
    char name[64] = {};
    // The hook sees each window created on the thread, child controls included, so the class name
    // selects the right one. This notice comes before WM_CREATE, early enough for the new
    // procedure to receive it.
    if (code == HCBT_CREATEWND && GetClassNameA(window, name, sizeof name) &&
        lstrcmpA(name, ProgressClass) == 0)
        progress_procedure = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FailAfterCreate)));
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

} // namespace

TEST_F(ProgressWindow, ACreationFailingAfterItsStateWasBuiltFreesTheState)
{
    HHOOK hook = SetWindowsHookExA(WH_CBT, SubclassProgressWindows, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    // The mark is set just before the creation, so blocks made earlier by the test or the fixture
    // don't count as leaks.
    void* mark = PlaceLeakMark();
    EXPECT_EQ(ProgressCreate(Owner, false, nullptr), nullptr);
    UnhookWindowsHookEx(hook);
    // Proves that the subclass was really installed; otherwise a creation that failed for another
    // reason would pass unnoticed.
    EXPECT_NE(progress_procedure, nullptr);
    EXPECT_TRUE(ReportLeaksSinceMark(mark));
    EXPECT_TRUE(IsWindowEnabled(Owner));
}

TEST(ProgressWithoutWindow, EveryOperationAcceptsNull)
{
    EXPECT_EQ(ProgressGetCurrent(nullptr), -1);
    // Without a window nobody can cancel, so the poll tells the caller to go on.
    EXPECT_TRUE(ProgressPoll(nullptr));
    ProgressSetTotal(nullptr, 3);
    ProgressSetTitle(nullptr, "t");
    ProgressSetStatus(nullptr, "s");
    ProgressSetItem(nullptr, "i");
    ProgressStepItem(nullptr, "i");
    ProgressAdvance(nullptr, 1);
    ProgressSetCurrent(nullptr, 1);
    ProgressPrintf(nullptr, "%d", 1);
    ProgressCancel(nullptr);
    ProgressFinish(nullptr);
    ProgressDestroy(nullptr);
}
