/*
 * Runs message boxes, file dialogs and window helpers against the real window system and checks
 * what a user would see. A modal call blocks the test's thread, so an on_window thread finds the
 * dialog, records its state and presses a button, which lets the call return. Results pass back
 * through variables captured by reference; these are declared before the on_window object and
 * checked once its thread has been joined. The helper tests need no second thread and query menus,
 * fonts and controls directly.
 */
#include "export/shared/winxx/tarvo_file_dialog.h"
#include "export/shared/winxx/tarvo_message_box.h"
#include "export/shared/winxx/tarvo_window_utils.h"
#include "rt/base/tarvo_log.h"
#include "window_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace window_harness;

namespace {

// Captures every log line while it lives.
class log_capture
{
public:
    // Remembers the sink in force and passes this object as the user pointer, through which
    // Collect finds its way back. The object therefore has to stay in place while its sink is
    // installed.
    log_capture()
    {
        GetLogSink(&Saved);
        LogSink sink = {Collect, this};
        SetLogSink(&sink);
    }
    // Puts the earlier sink back, so nested captures must end in reverse order of their creation.
    ~log_capture() { SetLogSink(&Saved); }
    std::vector<std::string> Lines;

private:
    // Static because the sink takes a plain function pointer. Severity and category are ignored,
    // so a line of any kind is recorded.
    static void Collect(LogSeverity, LogCategory, const char*, int32_t, const char* message, void* user)
    {
        static_cast<log_capture*>(user)->Lines.push_back(message);
    }
    LogSink Saved;
};

// BystanderEnabled starts as true, the failing value, so a box that was not inspected cannot pass
// for task-modal.
struct box_seen
{
    bool Found = false;
    message_box_view View;
    bool BystanderEnabled = true;
};

// Shows a box through `show` while a second thread reads it, checks that the thread's other
// window is disabled (task-modal) and answers with `answer`.
box_seen WatchBox(const char* caption, const char* shot, int answer, HWND bystander,
                  const std::function<void()>& show)
{
    // Declared outside the inner block so that it outlives the answering thread, which writes into
    // it.
    box_seen seen;
    {
        // "#32770" is the system's window class for dialogs, shared by message boxes and file
        // dialogs, so the caption has to tell them apart.
        on_window answerer("#32770", caption, [&](HWND box) {
            seen.View = ReadMessageBox(box);
            seen.BystanderEnabled = IsWindowEnabled(bystander) != FALSE;
            SaveScreenshot(box, shot);
            // Must come last: the answer closes the box, and after that there is nothing left to
            // read or photograph.
            AnswerMessageBox(box, answer);
        });
        show();
        // Waits for the thread, so the fields it wrote are complete before seen is returned.
        seen.Found = answerer.Found();
    }
    return seen;
}

} // namespace

TEST(MessageBoxes, CaptionIconButtonsAndAnswer)
{
    // The boxes below are shown with a null owner, so this unrelated window of the same thread is
    // disabled only if the box is task-modal.
    HWND bystander = CreateTestOwner("Bystander");
    struct
    {
        const char* Caption;
        LPCSTR Icon;
        // Given in ascending id order, because the ids found are sorted before the comparison:
        // IDYES is 6 and IDNO is 7.
        std::vector<int> Buttons;
        int Default;
        int Answer;
        // What Show returns: a fixed 0 for the notification, 1 or 0 for yes or no, and the button
        // id for the error box.
        int Expected;
        std::function<int()> Show;
    } cases[] = {
        {"Tarvo Notification",
         IDI_INFORMATION,
         {IDOK},
         IDOK,
         IDOK,
         0,
         [] {
             ShowNotification(nullptr, "Exported %d files to %s", 3, "C:\\out");
             return 0;
         }},
        {"Tarvo Query",
         IDI_QUESTION,
         {IDYES, IDNO},
         IDNO,
         IDYES,
         1,
         [] { return AskQuestion(nullptr, "Exported %d files to %s", 3, "C:\\out") ? 1 : 0; }},
        {"Tarvo Query",
         IDI_QUESTION,
         {IDYES, IDNO},
         IDNO,
         IDNO,
         0,
         [] { return AskQuestion(nullptr, "Exported %d files to %s", 3, "C:\\out") ? 1 : 0; }},
        {"Tarvo Fatal Error",
         IDI_HAND,
         {IDOK},
         IDOK,
         IDOK,
         IDOK,
         [] { return ShowErrorBox(nullptr, "Exported %d files to %s", 3, "C:\\out"); }},
    };
    for (const auto& c : cases)
    {
        // No case expects -1, so a result that was not assigned is noticed.
        int result = -1;
        // Both query cases share a caption and thus a file name; the second screenshot replaces
        // the first.
        std::string shot = std::string("box_") + c.Caption;
        box_seen seen = WatchBox(c.Caption, shot.c_str(), c.Answer, bystander, [&] { result = c.Show(); });
        ASSERT_TRUE(seen.Found) << c.Caption;
        EXPECT_EQ(seen.View.Text, "Exported 3 files to C:\\out") << c.Caption;
        // Loading a system icon with a null instance gives a shared handle, so comparing handles
        // is enough to compare icons.
        EXPECT_EQ(seen.View.Icon, LoadIconA(nullptr, c.Icon)) << c.Caption;
        std::vector<int> buttons = seen.View.Buttons;
        std::sort(buttons.begin(), buttons.end());
        EXPECT_EQ(buttons, c.Buttons) << c.Caption;
        EXPECT_EQ(seen.View.DefaultButton, c.Default) << c.Caption;
        EXPECT_TRUE(seen.View.Foreground) << c.Caption;
        EXPECT_FALSE(seen.BystanderEnabled) << c.Caption << ": not task-modal";
        EXPECT_EQ(result, c.Expected) << c.Caption;
    }
    // The window must be usable again once the last box has closed.
    EXPECT_TRUE(IsWindowEnabled(bystander));
    DestroyWindow(bystander);
}

TEST(FileDialogs, FilterProposedNameAndCancelWithoutError)
{
    HWND owner = CreateTestOwner("Dialog owner");
    struct
    {
        bool Save;
        const char* Title;
    } cases[] = {{true, "Save Tarvo Settings"}, {false, "Load Tarvo Settings"}};
    for (const auto& c : cases)
    {
        std::vector<std::string> filters;
        bool proposed_shown = false;
        char name[MAX_PATH] = "settings.tes";
        // Lives outside the inner block, so it covers the dialog from opening to cancelling.
        log_capture log;
        // Starts as true so that the false expected below has to come from the dialog call.
        bool chosen = true;
        {
            on_window answerer("#32770", c.Title, [&](HWND dialog) {
                for (HWND combo : Descendants(dialog, "ComboBox"))
                {
                    std::vector<std::string> items = ReadComboItems(combo);
                    // The dialog can hold several combo boxes, such as one for folders; the filter
                    // list is recognised by the pattern in its first entry.
                    if (!items.empty() && items[0].find("*.tes") != std::string::npos)
                        filters = items;
                }
                // The file name field may be a plain edit or a combo box, depending on the
                // dialog's style, so either is accepted.
                proposed_shown = FindChild(dialog, "Edit", "settings.tes") ||
                                 FindChild(dialog, "ComboBox", "settings.tes");
                SaveScreenshot(dialog, c.Save ? "dialog_save" : "dialog_open");
                // Works for file dialogs too, since it just clicks the button with the given
                // control id.
                AnswerMessageBox(dialog, IDCANCEL);
            });
            const char* description = "Tarvo Exporter Settings Files (*.tes)";
            chosen = c.Save ? ShowSaveFileDialog(owner, c.Title, sizeof(name), name, description, "tes")
                            : ShowOpenFileDialog(owner, c.Title, sizeof(name), name, description, "tes");
            // Joins the thread as well, so filters and proposed_shown are final when they are
            // checked after the block.
            ASSERT_TRUE(answerer.Found()) << c.Title;
        }
        EXPECT_FALSE(chosen);
        // The caller passes one description; the dialog is expected to offer the entry for all
        // files after it.
        std::vector<std::string> expected = {"Tarvo Exporter Settings Files (*.tes)", "All Files (*.*)"};
        EXPECT_EQ(filters, expected) << c.Title;
        EXPECT_TRUE(proposed_shown) << c.Title;
        EXPECT_TRUE(log.Lines.empty()) << c.Title << ": cancelling is not an error";
    }
    DestroyWindow(owner);
}

namespace {

// Types a name into the dialog's file name field and presses its OK button, as a user would.
bool ChooseInDialog(bool save, const char* title, const std::string& typed, char (&name)[MAX_PATH])
{
    on_window answerer("#32770", title, [&](HWND dialog) {
        HWND field = FindChild(dialog, "Edit", "settings.tes");
        if (!field)
            field = FindChild(dialog, "ComboBox", "settings.tes");
        SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
        AnswerMessageBox(dialog, IDOK);
    });
    const char* description = "Tarvo Exporter Settings Files (*.tes)";
    bool chosen = save ? ShowSaveFileDialog(nullptr, title, sizeof(name), name, description, "tes")
                       : ShowOpenFileDialog(nullptr, title, sizeof(name), name, description, "tes");
    // EXPECT is used because a fatal ASSERT can't be placed in a function that returns a value.
    EXPECT_TRUE(answerer.Found()) << title;
    return chosen;
}

} // namespace

TEST(FileDialogs, ChosenPathComesBackWithTheDefaultExtension)
{
    char folder[MAX_PATH];
    GetTempPathA(sizeof(folder), folder);
    // GetTempPathA ends the folder with a backslash, so the name is simply appended. It has no
    // extension here, and the save dialog has to add ".tes".
    std::string typed = std::string(folder) + "tarvo_dialog_choice";
    std::string existing = typed + ".tes";
    // Clears a leftover of an earlier run, so that the save case starts with a name not in use; it
    // does nothing when there is none.
    DeleteFileA(existing.c_str());

    char saved[MAX_PATH] = "settings.tes";
    EXPECT_TRUE(ChooseInDialog(true, "Save Tarvo Settings", typed, saved));
    EXPECT_STREQ(saved, existing.c_str());

    // The open dialog takes a file that exists.
    FILE* file = fopen(existing.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fclose(file);
    char opened[MAX_PATH] = "settings.tes";
    // The extension is typed this time, and the path must come back without a second one.
    EXPECT_TRUE(ChooseInDialog(false, "Load Tarvo Settings", existing, opened));
    EXPECT_STREQ(opened, existing.c_str());
    DeleteFileA(existing.c_str());
}

TEST(WindowUtils, MenuCommandsNumberThemselvesAndCarryTheirData)
{
    HMENU menu = CreatePopupMenu();
    int first = 1, second = 2, third = 3;
    // The checks further down show the meaning of the flags: the first sets the check mark, the
    // second enables the item.
    EXPECT_EQ(AppendMenuCommand(menu, "First", true, true, &first), 1u);
    EXPECT_EQ(AppendMenuCommand(menu, "Second", false, false, &second), 2u);
    EXPECT_EQ(AppendMenuCommand(menu, "Third", false, true, &third), 3u);
    HMENU sub = CreatePopupMenu();
    AppendSubmenu(menu, "More", sub);
    // Ids follow the item's place in the menu and not the number of commands: the submenu takes
    // the fourth place, so the next command gets 5.
    EXPECT_EQ(AppendMenuCommand(menu, "After", false, true, nullptr), 5u);

    EXPECT_EQ(GetMenuCommandData(menu, 1), &first);
    EXPECT_EQ(GetMenuCommandData(menu, 2), &second);
    EXPECT_EQ(GetMenuCommandData(menu, 3), &third);
    EXPECT_EQ(GetMenuState(menu, 1, MF_BYCOMMAND) & (MF_CHECKED | MF_GRAYED), UINT(MF_CHECKED));
    EXPECT_EQ(GetMenuState(menu, 2, MF_BYCOMMAND) & (MF_CHECKED | MF_GRAYED), UINT(MF_GRAYED));
    // Positions count from zero, so 3 is the fourth item.
    EXPECT_EQ(GetSubMenu(menu, 3), sub);
    // Destroys the attached submenu too, so sub needs no call of its own.
    DestroyMenu(menu);
}

TEST(WindowUtils, FontMeasurementPlacementAndSlots)
{
    HFONT font = GetDialogFont();
    ASSERT_NE(font, nullptr);
    // A second call must give the same handle, so the font is shared and the test does not delete
    // it.
    EXPECT_EQ(GetDialogFont(), font);
    LOGFONTA description = {};
    GetObjectA(font, sizeof(description), &description);
    // A positive lfHeight is the height of the character cell; a negative one would mean the
    // character height without internal leading.
    EXPECT_EQ(description.lfHeight, 16);
    EXPECT_EQ(description.lfWeight, FW_NORMAL);
    EXPECT_STREQ(description.lfFaceName, "MS Sans Serif");

    HWND owner = CreateTestOwner("Utilities owner");
    window_placement centred = CenteredPlacement(owner, 640, 480);
    // The owner is 801 by 601 at (100, 50): 100 + (801 - 640) / 2 = 180 and 50 + (601 - 480) / 2 =
    // 110, both halves rounded down.
    EXPECT_EQ(centred.X, 180);
    EXPECT_EQ(centred.Y, 110);
    // Without an owner the primary screen is the reference, and half of 600 by 400 is subtracted
    // from its middle.
    window_placement on_screen = CenteredPlacement(nullptr, 600, 400);
    EXPECT_EQ(on_screen.X, GetSystemMetrics(SM_CXSCREEN) / 2 - 300);
    EXPECT_EQ(on_screen.Y, GetSystemMetrics(SM_CYSCREEN) / 2 - 200);

    HWND button = CreateButton(0, "Press", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 10, 10, owner);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(GetDlgCtrlID(button), 0);
    SetChildWindowsFont(owner, font);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(button, WM_GETFONT, 0, 0)), font);
    // The button now carries this font, so measuring by window and measuring by font must agree.
    EXPECT_EQ(GetWindowTextHeight(button), GetFontTextHeight(button, font));
    EXPECT_GT(GetFontTextHeight(button, font), 0);
    SIZE wide = MeasureTextWithFont(button, font, "Minimize until complete");
    SIZE narrow = MeasureTextWithFont(button, font, "Cancel");
    EXPECT_GT(wide.cx, narrow.cx);
    // The height of a single line depends on the font and not on the text.
    EXPECT_EQ(wide.cy, narrow.cy);

    // The values are edges, not a size: the button becomes 100 wide and 25 high. Confusing the two
    // would show in the right and bottom checks.
    SetWindowRect(button, {20, 30, 120, 55});
    RECT placed;
    GetWindowRect(button, &placed);
    // GetWindowRect reports screen coordinates. Mapping the rectangle as two points turns them
    // into the owner's client coordinates, in which the button was placed.
    MapWindowPoints(nullptr, owner, reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_EQ(placed.left, 20);
    EXPECT_EQ(placed.top, 30);
    EXPECT_EQ(placed.right, 120);
    EXPECT_EQ(placed.bottom, 55);

    SetWindowData(button, GWLP_USERDATA, 1234);
    EXPECT_EQ(GetWindowData(button, GWLP_USERDATA), 1234);
    EXPECT_NE(GetWindowClassData(button, GCLP_WNDPROC), 0u);
    EXPECT_EQ(SystemColorHook(COLOR_BTNFACE), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(SystemColorBrushHook(COLOR_BTNFACE), GetSysColorBrush(COLOR_BTNFACE));
    SaveScreenshot(owner, "utilities_owner");
    // Destroys the child button along with its owner.
    DestroyWindow(owner);
}
