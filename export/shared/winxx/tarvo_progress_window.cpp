/*
 * Shows the progress of an export in a window that lives on the exporting thread. ProgressCreate
 * disables the owner, creates the window and takes over the log sink. An update such as
 * ProgressSetStatus then stores its text, adds a line to the log box, repaints and empties the
 * message queue, which is how clicks get handled. Lines logged by other threads wait in a queue
 * until the owning thread shows them. Cancelling sets a flag that the export must ask for with
 * ProgressPoll. ProgressFinish may wait for the user, and ProgressDestroy restores the sink and
 * destroys the window, which frees the state.
 */
#include "export/shared/winxx/tarvo_progress_window.h"

#include "export/shared/tarvo_progress_layout.h"
#include "export/shared/tarvo_progress_log.h"
#include "export/shared/winxx/tarvo_window_utils.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_format.h"

#include <cstdarg>
#include <new>

namespace {

const char ProgressWindowClass[] = "TarvoProgressWindowClass";
const char CloseWhenCompleteText[] = "Close when complete";
const char MinimizeText[] = "Minimize until complete";
const char CancelText[] = "Cancel";

enum : uint32_t
{
    ProgressTextSize = 1024,
    ProgressLineSize = 1024
};
enum : int32_t
{
    ProgressWidth = 600,
    ProgressHeight = 400,
    MinimumWidth = 500,
    MinimumHeight = 300
};
enum : int32_t
{
    ButtonFaceColor = COLOR_BTNFACE,
    ProgressIconResource = 101
};

} // namespace

// The state of one window, created during WM_CREATE, found through the window's user data and
// freed in WM_NCDESTROY. A caller's pointer to it is dead once the window is destroyed.
struct progress_window
{
    HWND Owner;
    // How to show the owner when the run completes. It starts as SW_SHOW and changes when
    // MinimizeUntilComplete notes whether the owner was maximised.
    int32_t OwnerShowCommand;
    HWND Window;
    // Copies: a caller's text may be gone by the next repaint.
    char Title[ProgressTextSize];
    char Status[ProgressTextSize];
    char Item[ProgressTextSize];
    int32_t Current;
    int32_t Total;
    // Set by LayOut and used again by PaintTextLines to space the three lines.
    int32_t TextHeight;
    progress_layout Layout;
    HWND LogBox;
    HWND CloseWhenComplete;
    HWND Minimize;
    HWND Cancel;
    // Set by the Cancel button, by a quit request and, once ProgressFinish waits, by the same
    // button labelled Close.
    uint8_t Cancelled;
    LogSink PreviousSink;
    // The thread that created the window. The log callback touches the controls on this thread
    // alone.
    DWORD OwningThread;
    progress_log_queue ForeignLines;
};

namespace {

// Carries the arguments into WM_CREATE. It can live on the stack of CreateProgressHwnd, because
// that message is handled before CreateWindowExA returns.
struct progress_create_params
{
    HWND Owner;
    progress_host_callback HostCallback;
};

// Null until CreateState has stored the state and again after FreeState, so message handlers must
// test the result.
progress_window* StateOf(HWND window)
{
    return reinterpret_cast<progress_window*>(GetWindowData(window, GWLP_USERDATA));
}

void CopyProgressText(char (&field)[ProgressTextSize], const char* text)
{
    // Passed through "%s" so that a percent sign in the caller's text is not read as a format.
    FormatString(ProgressTextSize, field, "%s", text ? text : "");
}

void AppendToLogBox(progress_window* window, const char* text)
{
    // The caret goes to the end and replaces the empty selection, so the box scrolls to the
    // newest line.
    int length = GetWindowTextLengthA(window->LogBox);
    SendMessageA(window->LogBox, EM_SETSEL, length, length);
    // ES_READONLY stops the user's typing, not this message. FALSE keeps the added text out of the
    // undo buffer.
    SendMessageA(window->LogBox, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
}

// For the owning thread. Callers use it before they append a line of their own, so that lines
// already queued come first.
void ShowForeignLines(progress_window* window)
{
    std::string lines = TakeProgressLogText(window->ForeignLines);
    if (!lines.empty())
        AppendToLogBox(window, lines.c_str());
}

RECT ToRECT(const window_rect& rect) { return {rect.Left, rect.Top, rect.Right, rect.Bottom}; }

void FillWindowRect(HDC context, const window_rect& rect, HBRUSH brush)
{
    RECT area = ToRECT(rect);
    FillRect(context, &area, brush);
}

void PaintTextLines(progress_window* window, HDC context, HBRUSH background)
{
    const char* lines[3] = {window->Title, window->Status, window->Item};
    const progress_layout& layout = window->Layout;
    for (int32_t i = 0; i < 3; ++i)
    {
        // With TextTop 10 and a TextHeight of 16 the bands start at 10, 26 and 42. Each band is
        // cleared just before its text is drawn, so a shorter text leaves nothing of the old one.
        int32_t top = layout.TextTop + i * window->TextHeight;
        RECT band = {layout.TextLeft, top, layout.TextRight, top + window->TextHeight};
        FillRect(context, &band, background);
        // DT_NOPREFIX keeps an ampersand in a name from turning into an underline.
        DrawTextA(context, lines[i], -1, &band, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
}

void PaintBar(progress_window* window, HDC context, HBRUSH background)
{
    RECT bar = ToRECT(window->Layout.Bar);
    DrawEdge(context, &bar, EDGE_SUNKEN, BF_RECT);
    // The sunken edge is two pixels wide, and the fill has to stay inside it.
    window_rect inner = {bar.left + 2, bar.top + 2, bar.right - 2, bar.bottom - 2};
    progress_bar_fill fill = FillProgressBar(inner, window->Current, window->Total);
    // Painting writes the step count back, so later steps and ProgressGetCurrent go on from the
    // value FillProgressBar returned.
    window->Current = fill.Current;
    FillWindowRect(context, {inner.Left, inner.Top, fill.FilledRight, inner.Bottom},
                   GetSysColorBrush(COLOR_ACTIVECAPTION));
    // The two fills meet at FilledRight and together cover the inside of the bar, so no erasing is
    // needed before them.
    FillWindowRect(context, {fill.FilledRight, inner.Top, inner.Right, inner.Bottom}, background);

    char percent[16];
    FormatString(sizeof(percent), percent, "%d%%", fill.Percent);
    const UINT centred = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    // Without transparent mode the text would paint its background over the bar.
    int previous_mode = SetBkMode(context, TRANSPARENT);
    // The percentage is drawn in black one pixel to the right and down, then in white on top, so
    // it can be read on the filled and the empty part alike.
    RECT shadow = {bar.left + 1, bar.top + 1, bar.right + 1, bar.bottom + 1};
    SetTextColor(context, RGB(0, 0, 0));
    DrawTextA(context, percent, -1, &shadow, centred);
    SetTextColor(context, RGB(255, 255, 255));
    DrawTextA(context, percent, -1, &bar, centred);
    SetBkMode(context, previous_mode);
}

// Paints the whole window face; the update rectangle, when given, is cleared first.
void PaintProgress(progress_window* window, HDC context, const RECT* update)
{
    HBRUSH background = SystemColorBrushHook(ButtonFaceColor);
    // PaintNow passes no rectangle: the text bands, the bar and the two strips each clear their
    // own area.
    if (update)
        FillRect(context, update, background);
    HGDIOBJ previous_font = SelectObject(context, GetDialogFont());
    SetBkColor(context, SystemColorHook(ButtonFaceColor));
    SetTextColor(context, RGB(0, 0, 0));
    PaintTextLines(window, context, background);
    PaintBar(window, context, background);
    FillWindowRect(context, window->Layout.RightStrip, background);
    FillWindowRect(context, window->Layout.BottomStrip, background);
    SelectObject(context, previous_font);
}

// Draws straight to the window, so a change shows without invalidating anything or waiting for
// WM_PAINT.
void PaintNow(progress_window* window)
{
    HDC context = GetDC(window->Window);
    if (!context)
        return;
    PaintProgress(window, context, nullptr);
    ReleaseDC(window->Window, context);
}

// Every progress call ends here: that is how the user's clicks reach the window while the
// export runs. A quit request cancels the run and is posted again for the host's own loop.
void RefreshAndPump(progress_window* window)
{
    ShowForeignLines(window);
    PaintNow(window);
    MSG message;
    // PeekMessageA does not wait, so an empty queue costs the export little. The null handle takes
    // messages for all windows of this thread, so handlers of the host can run in here too.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
    {
        if (message.message == WM_QUIT)
        {
            ProgressCancel(window);
            PostQuitMessage(static_cast<int>(message.wParam));
            // Must leave the loop: the next PeekMessageA would fetch the quit message just posted,
            // and the loop would go round forever.
            return;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Runs as the log sink for as long as the window exists. On the owning thread a log line also
// dispatches messages, so code that logs during an export can find window handlers run in between.
void ProgressLogCallback(LogSeverity severity, LogCategory category, const char* source_file, int32_t line,
                         const char* message, void* user_data)
{
    auto* window = static_cast<progress_window*>(user_data);
    char text[ProgressLineSize];
    FormatProgressLogLine(text, sizeof(text), source_file, line, message);
    // Another thread must not send to the log box: SendMessageA would block it until the owning
    // thread handles messages, and that thread may be waiting for the other one. Queuing returns
    // at once.
    if (GetCurrentThreadId() != window->OwningThread)
    {
        QueueProgressLogText(window->ForeignLines, text);
        return;
    }
    ShowForeignLines(window);
    AppendToLogBox(window, text);
    RefreshAndPump(window);
}

// Needs the controls to exist, because it moves them. CreateState calls it once they are built and
// WM_SIZE calls it again for each new size.
void LayOut(progress_window* window)
{
    RECT client;
    GetClientRect(window->Window, &client);
    HFONT font = GetDialogFont();
    progress_layout_input input;
    input.ClientWidth = client.right;
    input.ClientHeight = client.bottom;
    input.TextHeight = window->TextHeight = GetFontTextHeight(window->Window, font);
    // The widths are measured with the dialog font, which BuildControls also gives to the
    // controls, so the measured texts match what is drawn.
    input.CloseWhenCompleteTextWidth = MeasureTextWithFont(window->Window, font, CloseWhenCompleteText).cx;
    input.MinimizeTextWidth = MeasureTextWithFont(window->Window, font, MinimizeText).cx;
    input.CancelTextWidth = MeasureTextWithFont(window->Window, font, CancelText).cx;
    window->Layout = LayoutProgressWindow(input);
    SetWindowRect(window->LogBox, window->Layout.LogBox);
    SetWindowRect(window->CloseWhenComplete, window->Layout.CloseWhenComplete);
    SetWindowRect(window->Minimize, window->Layout.Minimize);
    SetWindowRect(window->Cancel, window->Layout.Cancel);
}

void BuildControls(progress_window* window)
{
    const DWORD child = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    // The controls are created with no size here; LayOut places them afterwards.
    window->LogBox = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "",
                                     child | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY |
                                         ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                                     0, 0, 0, 0, window->Window, nullptr, GetWindowModule(), nullptr);
    // A multi-line edit holds about 30000 characters unless told otherwise; an export logs more.
    SendMessageA(window->LogBox, EM_SETLIMITTEXT, 0, 0);
    // An automatic check box changes its own state on a click, so OnCommand has no case for it and
    // ProgressFinish asks the control.
    window->CloseWhenComplete = CreateButton(0, CloseWhenCompleteText, child | BS_AUTOCHECKBOX, 0, 0, 0, 0,
                                             window->Window);
    window->Minimize = CreateButton(0, MinimizeText, child | BS_PUSHBUTTON, 0, 0, 0, 0, window->Window);
    window->Cancel = CreateButton(0, CancelText, child | BS_PUSHBUTTON, 0, 0, 0, 0, window->Window);
    SetChildWindowsFont(window->Window, GetDialogFont());
}

LRESULT CreateState(HWND hwnd, const CREATESTRUCTA* create)
{
    const auto* params = static_cast<const progress_create_params*>(create->lpCreateParams);
    void* block = TARVO_ALLOCATE(alignof(progress_window), sizeof(progress_window), MemoryUsageGeneral);
    // Answering WM_CREATE with -1 makes CreateWindowExA destroy the window and return null.
    if (!block)
        return -1;
    // The braces clear the record, so the texts start empty, the counters at 0 and Cancelled
    // unset.
    auto* window = new (block) progress_window{};
    window->Owner = params->Owner;
    window->OwnerShowCommand = SW_SHOW;
    window->Window = hwnd;
    window->OwningThread = GetCurrentThreadId();
    // Stored before the controls are built, so that messages arriving meanwhile find the state.
    SetWindowData(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    // The host is called with true before the controls are built and with false after them. No
    // return may come in between, or the second call would be missed.
    if (params->HostCallback)
        params->HostCallback(true);
    BuildControls(window);
    if (params->HostCallback)
        params->HostCallback(false);
    LayOut(window);
    return 0;
}

void FreeState(HWND hwnd)
{
    progress_window* window = StateOf(hwnd);
    // Null when creation failed before the state was stored.
    if (!window)
        return;
    // Cleared before the memory goes, so that StateOf gives null and not a dead pointer.
    SetWindowData(hwnd, GWLP_USERDATA, 0);
    // The record was built by placement new in an allocated block, so its destructor is called by
    // hand before the block is released.
    window->~progress_window();
    TARVO_DEALLOCATE(window);
}

// Minimising the owner takes this window off the screen with it, since Windows hides owned windows
// along with a minimised owner.
void MinimizeUntilComplete(progress_window* window)
{
    if (!window->Owner)
    {
        ShowWindow(window->Window, SW_MINIMIZE);
        return;
    }
    // Must be asked before minimising, because a minimised window no longer counts as zoomed.
    window->OwnerShowCommand = IsZoomed(window->Owner) ? SW_MAXIMIZE : SW_RESTORE;
    ShowWindow(window->Owner, SW_MINIMIZE);
}

void ShowOwnerAgain(progress_window* window)
{
    if (!window->Owner)
        return;
    // A disabled owner does not come back from the task bar: enable it just for this.
    EnableWindow(window->Owner, TRUE);
    ShowWindow(window->Owner, window->OwnerShowCommand);
    // Disabled again, since the progress window may still wait for the user; ProgressDestroy
    // enables it for good.
    EnableWindow(window->Owner, FALSE);
}

LRESULT OnCommand(progress_window* window, WPARAM wparam, LPARAM lparam)
{
    // Other notifications also arrive as WM_COMMAND, such as those from the log box when its text
    // changes.
    if (!window || HIWORD(wparam) != BN_CLICKED)
        return 0;
    HWND control = reinterpret_cast<HWND>(lparam);
    if (control == window->Cancel)
        ProgressCancel(window);
    else if (control == window->Minimize)
        MinimizeUntilComplete(window);
    return 0;
}

LRESULT CALLBACK ProgressWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    progress_window* window = StateOf(hwnd);
    switch (message)
    {
    case WM_CREATE:
        return CreateState(hwnd, reinterpret_cast<const CREATESTRUCTA*>(lparam));
    case WM_NCDESTROY:
        // The last message a window gets, also when its creation fails after WM_CREATE (as it
        // does under Wine without a display), when WM_DESTROY never comes.
        FreeState(hwnd);
        return DefWindowProcA(hwnd, message, wparam, lparam);
    case WM_SIZE:
        if (window)
            LayOut(window);
        // The texts and the bar move with the width, so the whole face is repainted and not just
        // the newly exposed part.
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_ERASEBKGND:
        // Claims the background as erased. PaintProgress clears the update rectangle itself, which
        // avoids a flash between erasing and drawing.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC context = BeginPaint(hwnd, &paint);
        if (window)
            PaintProgress(window, context, &paint.rcPaint);
        EndPaint(hwnd, &paint);
        return 0;
    }
    // Someone asks for the window's picture in a context of their own, so the whole client area is
    // drawn and not an update rectangle.
    case WM_PRINTCLIENT:
        if (window)
        {
            RECT client;
            GetClientRect(hwnd, &client);
            PaintProgress(window, reinterpret_cast<HDC>(wparam), &client);
        }
        return 0;
    case WM_CLOSE:
        return 0; // the caption cannot close it: only the run's end does
    case WM_GETMINMAXINFO:
        reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = {MinimumWidth, MinimumHeight};
        return 0;
    // A read-only edit asks for its colours through WM_CTLCOLORSTATIC, so both messages are
    // handled to keep the log box white. Other controls get the default colours.
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        if (window && reinterpret_cast<HWND>(lparam) == window->LogBox)
        {
            SetBkColor(reinterpret_cast<HDC>(wparam), RGB(255, 255, 255));
            return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
        }
        break;
    case WM_COMMAND:
        return OnCommand(window, wparam, lparam);
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

bool RegisterProgressClass()
{
    // Remembers success alone, so a failed registration is tried again at the next call.
    static bool registered = false;
    if (registered)
        return true;
    HINSTANCE module = GetWindowModule();
    // A class still registered under this name and module would make RegisterClassExA fail. When
    // there is none, this call fails without effect.
    UnregisterClassA(ProgressWindowClass, module);
    WNDCLASSEXA window_class = {};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = ProgressWindowProc;
    window_class.hInstance = module;
    window_class.hIcon = LoadIconA(module, MAKEINTRESOURCEA(ProgressIconResource));
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    window_class.lpszClassName = ProgressWindowClass;
    registered = RegisterClassExA(&window_class) != 0;
    return registered;
}

HWND CreateProgressHwnd(HWND owner, progress_host_callback host_callback)
{
    if (!RegisterProgressClass())
        return nullptr;
    window_placement place = CenteredPlacement(owner, ProgressWidth, ProgressHeight);
    // WS_CLIPCHILDREN keeps the painting, PaintNow's included, from drawing over the controls.
    // There is no WS_SYSMENU, so the caption has no close button.
    DWORD style = WS_CAPTION | WS_THICKFRAME | WS_CLIPCHILDREN | (owner ? WS_POPUP : WS_OVERLAPPED);
    progress_create_params params = {owner, host_callback};
    return CreateWindowExA(0, ProgressWindowClass, "", style, place.X, place.Y, place.Width, place.Height,
                           owner, nullptr, GetWindowModule(), &params);
}

} // namespace

// Returns null on failure, with the owner enabled again and the log sink untouched. A null owner
// is allowed.
progress_window* ProgressCreate(HWND__* owner, bool close_when_complete, progress_host_callback host_callback)
{
    if (owner)
        EnableWindow(owner, FALSE);
    HWND hwnd = CreateProgressHwnd(owner, host_callback);
    progress_window* window = hwnd ? StateOf(hwnd) : nullptr;
    if (!window)
    {
        if (hwnd)
            DestroyWindow(hwnd);
        if (owner)
            EnableWindow(owner, TRUE);
        return nullptr;
    }
    // The old sink is saved before the new one is set, for ProgressDestroy to put back. From
    // SetLogSink on, log lines go to the log box, so the window has to be complete by then.
    GetLogSink(&window->PreviousSink);
    LogSink sink = {ProgressLogCallback, window};
    SetLogSink(&sink);
    SendMessageA(window->CloseWhenComplete, BM_SETCHECK, close_when_complete ? BST_CHECKED : BST_UNCHECKED,
                 0);
    ShowWindow(hwnd, SW_SHOW);
    RefreshAndPump(window);
    return window;
}

void ProgressDestroy(progress_window* window)
{
    if (!window)
        return;
    // The sink goes back before the window does, since it holds a pointer to the state that is
    // about to be freed.
    SetLogSink(&window->PreviousSink);
    // Owner and handle are copied out first, because DestroyWindow frees the state through
    // WM_NCDESTROY.
    HWND owner = window->Owner;
    HWND hwnd = window->Window;
    // The owner first, so that it and not some other program is activated when we go.
    if (owner)
        EnableWindow(owner, TRUE);
    DestroyWindow(hwnd);
}

// Starts a new count: the steps done go back to 0 with each new total.
void ProgressSetTotal(progress_window* window, int32_t total)
{
    if (!window)
        return;
    window->Total = total;
    window->Current = 0;
    RefreshAndPump(window);
}

void ProgressSetTitle(progress_window* window, const char* text)
{
    if (!window)
        return;
    CopyProgressText(window->Title, text);
    SetWindowTextA(window->Window, window->Title);
    RefreshAndPump(window);
}

void ProgressSetStatus(progress_window* window, const char* text)
{
    if (!window)
        return;
    CopyProgressText(window->Status, text);
    char line[ProgressLineSize];
    FormatProgressLine(line, sizeof(line), "%s", window->Status);
    ShowForeignLines(window);
    AppendToLogBox(window, line);
    RefreshAndPump(window);
}

// Shows and logs the item and counts it as one step. ProgressStepItem does the same without the
// log line.
void ProgressSetItem(progress_window* window, const char* name)
{
    if (!window)
        return;
    CopyProgressText(window->Item, name ? name : "(unnamed)");
    char line[ProgressLineSize];
    // Gets the name as passed, null included, and not the "(unnamed)" shown in the window.
    FormatProgressItemLine(line, sizeof(line), name);
    ShowForeignLines(window);
    AppendToLogBox(window, line);
    window->Current += 1;
    RefreshAndPump(window);
}

void ProgressStepItem(progress_window* window, const char* text)
{
    if (!window)
        return;
    CopyProgressText(window->Item, text);
    window->Current += 1;
    RefreshAndPump(window);
}

void ProgressAdvance(progress_window* window, int32_t steps)
{
    if (!window)
        return;
    window->Current += steps;
    RefreshAndPump(window);
}

void ProgressSetCurrent(progress_window* window, int32_t current)
{
    if (!window)
        return;
    window->Current = current;
    RefreshAndPump(window);
}

// The -1 tells a missing window from a run that is still at step 0.
int32_t ProgressGetCurrent(progress_window* window) { return window ? window->Current : -1; }

// The messages are handled before the flag is read, so a click still waiting in the queue counts
// at once. Without a window the answer is true and the export runs on.
bool ProgressPoll(progress_window* window)
{
    if (!window)
        return true;
    RefreshAndPump(window);
    return !window->Cancelled;
}

// Adds its line without repainting or handling messages, so a click waits for the next call that
// does.
void ProgressPrintf(progress_window* window, const char* format, ...)
{
    if (!window)
        return;
    char text[ProgressLineSize];
    va_list arguments;
    va_start(arguments, format);
    FormatProgressLineV(text, sizeof(text), format, arguments);
    va_end(arguments);
    ShowForeignLines(window);
    AppendToLogBox(window, text);
}

// Marks the run as cancelled but stops nothing by itself. The Cancel button is disabled because a
// second click would add nothing.
void ProgressCancel(progress_window* window)
{
    if (!window)
        return;
    window->Cancelled = 1;
    EnableWindow(window->Cancel, FALSE);
    EnableWindow(window->CloseWhenComplete, FALSE);
}

void ProgressFinish(progress_window* window)
{
    if (!window)
        return;
    ShowForeignLines(window);
    // The owner was minimised only until the run completes, also when the window then goes
    // by itself.
    ShowOwnerAgain(window);
    // The box is read now and not at creation, so a change the user made during the run counts.
    if (SendMessageA(window->CloseWhenComplete, BM_GETCHECK, 0, 0) == BST_CHECKED)
        return;
    EnableWindow(window->CloseWhenComplete, FALSE);
    EnableWindow(window->Minimize, FALSE);
    // The button keeps its handler: a click on Close goes through OnCommand to ProgressCancel,
    // which sets the flag that ends the loop below.
    SetWindowTextA(window->Cancel, "Close");
    // Brings the window back if it was minimised itself, as happens when there is no owner.
    ShowWindow(window->Window, SW_RESTORE);
    PaintNow(window);
    MSG message;
    // A run that was cancelled earlier has the flag set already and does not wait here.
    while (!window->Cancelled)
    {
        // Waits for a message instead of polling. It gives 0 for a quit request and -1 for an
        // error, where message holds nothing to dispatch.
        BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == -1)
            break;
        if (got == 0)
        {
            // Quitting ends the wait as Close would, and the host's own loop still sees it.
            window->Cancelled = 1;
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}
