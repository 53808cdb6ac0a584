/*
 * Runs the real export settings dialog on a small tree of settings items and checks what the
 * user's actions leave in that tree. The dialog blocks the calling thread in a modal loop, so each
 * test passes its clicks and selections as a function that runs beside it. Results are read from
 * the tree after the dialog has closed, which shows whether edits were kept, undone or passed down
 * from a category to its objects. A timer closes a dialog that stays open too long.
 */
#include "export/shared/tarvo_requester_lookup.h"
#include "export/tarvo_settings_file.h"
#include "export/winxx/tarvo_settings_window.h"
#include "tests/export/settings_fixture.h"
#include "window_harness.h"

#include <gtest/gtest.h>

#include <string>

using namespace window_harness;

namespace {

const char DialogClass[] = "TarvoRootSettingsWindowClass";
const char DialogTitle[] = "Tarvo Export Settings";

// A fresh tree with three meshes and one animation. The pointers refer to items of this tree, so
// they must not be used after it is gone.
struct scene_tree
{
    SettingsContext Context;
    top_level_tree Tree;
    settings_item* Box;
    settings_item* Sphere;
    settings_item* Locked; // has locked "Include tangent vectors"
    settings_item* Walk;

    scene_tree()
    {
        Tree = BuildTopLevelTree(Context);
        Box = AddObjectItem(Context, Tree.Meshes, "Box01");
        Sphere = AddObjectItem(Context, Tree.Meshes, "Sphere01");
        Locked = AddObjectItem(Context, Tree.Meshes, "Locked01");
        Walk = AddObjectItem(Context, Tree.Animations, "Walk");
        // The lock is set on the mesh itself and not on its category, so edits to the category
        // should pass this one mesh by.
        FindSettingById(Locked->Requester, 99)->Locked = 1;
    }
};

// Should the steps never reach the dialog, this closes it from its own modal loop, so a
// broken run fails instead of hanging the suite.
void CALLBACK CloseStuckDialog(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    ADD_FAILURE() << "the dialog was still open when the steps should long have ended";
    // Also a dialog that never became visible.
    if (HWND dialog = FindWindowA(DialogClass, nullptr))
    {
        ADD_FAILURE() << "shown: " << IsWindowVisible(dialog) << ", iconic: " << IsIconic(dialog);
        SaveScreenshot(dialog, "settings_stuck");
        PostMessageA(dialog, WM_CLOSE, 0, 0);
    }
}

// Runs the dialog on this thread while the steps act on it from another, as a user would.
bool RunDialog(scene_tree& scene, settings_dialog_mode mode, std::function<void(HWND)> steps,
               bool* closeWhenComplete = nullptr)
{
    // Declared outside the inner block, because the checks on them come after the helper has been
    // torn down.
    bool found = false, result = false, closeFlag = false;
    {
        // A failed step returns early: closing the dialog then keeps the test from hanging.
        on_window user(DialogClass, DialogTitle, [&steps](HWND dialog) {
            // An ASSERT in the steps leaves only that function, not the test, so control comes
            // back here with the dialog possibly still open.
            steps(dialog);
            if (IsWindow(dialog) && IsWindowVisible(dialog))
            {
                SaveScreenshot(dialog, "settings_left_open");
                PostMessageA(dialog, WM_CLOSE, 0, 0);
            }
        });
        // The timer belongs to no window, so its callback is dispatched by whichever message loop
        // runs on this thread, here the dialog's. It fires after 100000 ms, or 100 seconds.
        UINT_PTR watchdog = SetTimer(nullptr, 0, 100000, CloseStuckDialog);
        result = RunSettingsDialog(scene.Tree.Root, nullptr, &closeFlag, mode, nullptr);
        // Stopped as soon as the dialog returns, so it can't fire during a later test.
        KillTimer(nullptr, watchdog);
        found = user.Found();
    }
    // If the dialog was never found, the steps never ran and their checks were skipped; this makes
    // such a run fail.
    EXPECT_TRUE(found);
    if (closeWhenComplete)
        *closeWhenComplete = closeFlag;
    return result;
}

// Returns the first list view below the dialog, or null when there is none yet.
HWND List(HWND dialog)
{
    std::vector<HWND> lists = Descendants(dialog, "SysListView32");
    return lists.empty() ? nullptr : lists[0];
}

// The pane is rebuilt when the selection changes, so its handle is looked up at each use and not
// kept.
HWND Pane(HWND dialog)
{
    std::vector<HWND> panes = Descendants(dialog, "TarvoRequesterWindowClass");
    return panes.empty() ? nullptr : panes[0];
}

// Selects rows and waits for the rebuilt pane to show a control with the text.
HWND SelectAndWaitFor(HWND dialog, const std::vector<std::string>& rows, const char* className,
                      const char* text)
{
    // The rebuild happens on the dialog's thread, so the handles of the old pane's controls can't
    // be relied on after this.
    SelectListRows(List(dialog), rows);
    return WaitForChild(dialog, className, text);
}

} // namespace

TEST(SettingsWindow, AcceptKeepsEditsOfEverySelectedItemAndCancelPutsThemBack)
{
    // Each pass gets its own tree, so the accepted edit can't leak into the cancelled run.
    for (bool accept : {true, false})
    {
        scene_tree scene;
        bool accepted = RunDialog(scene, settings_dialog_mode::accept, [&](HWND dialog) {
            HWND list = WaitForChild(dialog, "SysListView32", nullptr);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(ReadText(FindChild(dialog, "Static", "Settings")), "Settings");
            HWND tangents = SelectAndWaitFor(dialog, {"Meshes"}, "Button", "Include tangent vectors");
            ASSERT_NE(tangents, nullptr);
            EXPECT_TRUE(Click(tangents));
            SaveScreenshot(dialog, "settings_meshes_edited");
            Click(FindChild(dialog, "Button", accept ? "Accept" : "Cancel"));
        });
        EXPECT_EQ(accepted, accept);
        // The setting starts off and is clicked once on the category. Accepting leaves it on there
        // and in the unlocked meshes; cancelling must turn it off again in all of them.
        EXPECT_EQ(GetItemSettingBool(scene.Tree.Meshes, 99), accept);
        EXPECT_EQ(GetItemSettingBool(scene.Box, 99), accept);
        EXPECT_EQ(GetItemSettingBool(scene.Sphere, 99), accept);
        EXPECT_FALSE(GetItemSettingBool(scene.Locked, 99)) << "its lock holds";
    }
}

TEST(SettingsWindow, SeveralObjectsAtOnceAndLocksPassedDown)
{
    scene_tree scene;
    bool closeWhenComplete = false;
    bool accepted = RunDialog(
        scene, settings_dialog_mode::export_scene,
        [&](HWND dialog) {
            // In this mode the confirming button reads "Export", where the accept mode has
            // "Accept".
            ASSERT_NE(FindChild(dialog, "Button", "Export"), nullptr);
            HWND list = WaitForChild(dialog, "SysListView32", nullptr);
            // Down into the meshes, then two of them together.
            SelectListRows(list, {"Meshes"});
            // Return on the selected row opens the category, and the path label then reads
            // "Settings\Meshes".
            SendMessageA(list, WM_KEYDOWN, VK_RETURN, 0);
            ASSERT_NE(WaitForChild(dialog, "Static", "Settings\\Meshes"), nullptr);
            HWND reference = SelectAndWaitFor(dialog, {"Box01", "Sphere01"}, "Button",
                                              "Include reference in export");
            ASSERT_NE(reference, nullptr);
            HWND data = FindChild(dialog, "Button", "Include data in export");
            // Checked before the click as well, so that the greyed state below is known to come
            // from switching the reference off.
            EXPECT_TRUE(IsWindowEnabled(data));
            Click(reference);
            EXPECT_FALSE(IsWindowEnabled(data)) << "greyed while its enabling setting is off";
            SaveScreenshot(dialog, "settings_two_meshes");

            // Back up; the lock of the category writes lock and value into every mesh.
            Click(FindChild(dialog, "Button", "Back"));
            HWND tangents = SelectAndWaitFor(dialog, {"Meshes"}, "Button", "Include tangent vectors");
            ASSERT_NE(tangents, nullptr);
            // Lock boxes share one caption, so the right one is reached as the sibling just before
            // its setting's control.
            HWND lock = PreviousSibling(tangents);
            ASSERT_EQ(ReadText(lock), "Lock");
            // The value is switched on before the lock is set, so the lock carries "on" into the
            // meshes.
            Click(tangents);
            Click(lock);
            Click(FindChild(dialog, "Button", "Close when complete"));
            Click(FindChild(dialog, "Button", "Export"));
        },
        &closeWhenComplete);
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(closeWhenComplete) << "checked by the user";
    EXPECT_FALSE(IsItemReferenceIncluded(scene.Box));
    EXPECT_FALSE(IsItemReferenceIncluded(scene.Sphere));
    EXPECT_TRUE(IsItemReferenceIncluded(scene.Locked)) << "not selected";
    for (settings_item* mesh : {scene.Box, scene.Sphere, scene.Locked})
    {
        // Locked01 is included on purpose: its own lock keeps out a plain edit of the category,
        // but a lock set on the category overrides its value too.
        EXPECT_TRUE(GetItemSettingBool(mesh, 99)) << mesh->Name;
        EXPECT_EQ(FindItemSettingById(mesh, 99)->Locked, 1) << mesh->Name;
    }
    EXPECT_EQ(GetItemSettingInt(scene.Tree.Root, 147), 640);
    EXPECT_EQ(GetItemSettingInt(scene.Tree.Root, 148), 480);
    EXPECT_TRUE(GetItemSettingBool(scene.Tree.Root, 67));
}

TEST(SettingsWindow, DetailLevelOptionPanesAndPopupHelp)
{
    scene_tree scene;
    // With this setting at 0 the dialog opens in the simple interface. The button clicked below
    // turns it on, which is checked in the tree at the end.
    SetItemSettingInt(scene.Tree.Root, 228, 0);
    std::string popupName;
    bool accepted = RunDialog(scene, settings_dialog_mode::accept, [&](HWND dialog) {
        ASSERT_NE(SelectAndWaitFor(dialog, {"Meshes"}, "Button", "Include reference in export"), nullptr);
        EXPECT_EQ(FindChild(dialog, "Button", "Include tangent vectors"), nullptr)
            << "a detailed setting in the simple interface";
        SaveScreenshot(dialog, "settings_simple");
        Click(FindChild(dialog, "Button", "Show Detailed Interface"));
        HWND tangents = WaitForChild(dialog, "Button", "Include tangent vectors");
        EXPECT_NE(tangents, nullptr);

        // The pop-up help of a pane control shows its setting's name.
        HELPINFO help = {sizeof(help), HELPINFO_WINDOW, 0, tangents, 0, {0, 0}};
        SendMessageA(Pane(dialog), WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
        HWND popup = WaitForTopLevelWindow("TarvoPopupHelpClass", nullptr);
        ASSERT_NE(popup, nullptr);
        // Copied into a string while the pop-up still exists, since Escape destroys it along with
        // its properties.
        popupName = static_cast<const char*>(GetPropA(popup, "PopupNameAtom"));
        SaveScreenshot(popup, "settings_popup_help");
        SendMessageA(popup, WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_FALSE(IsWindow(popup));

        // An option's own settings show only while it is selected.
        ASSERT_NE(SelectAndWaitFor(dialog, {"Animations"}, "Static", "Root Motion Type"), nullptr);
        HWND rootMotion = FindComboOffering(dialog, "Constant Motion Extraction (CME)");
        ASSERT_NE(rootMotion, nullptr);
        ASSERT_TRUE(ChooseComboItem(rootMotion, "Constant Motion Extraction (CME)"));
        HWND tolerance = WaitForChild(dialog, "Static", "X Position Tolerance");
        ASSERT_NE(tolerance, nullptr);
        EXPECT_TRUE(IsWindowVisible(tolerance));
        SaveScreenshot(dialog, "settings_root_motion_cme");
        // Any other choice will do, so the first different entry is taken and the test does not
        // depend on a second option's name.
        for (const std::string& other : ReadComboItems(rootMotion))
            if (other != "Constant Motion Extraction (CME)")
            {
                ChooseComboItem(rootMotion, other);
                break;
            }
        EXPECT_FALSE(IsWindowVisible(tolerance));
        // Chosen again so that the accepted selection is the one expected in the animation below.
        ChooseComboItem(rootMotion, "Constant Motion Extraction (CME)");
        Click(FindChild(dialog, "Button", "Accept"));
    });
    EXPECT_TRUE(accepted);
    EXPECT_EQ(popupName, "Include tangent vectors");
    EXPECT_TRUE(GetItemSettingBool(scene.Tree.Root, 228));
    EXPECT_EQ(GetItemComboboxSelection(scene.Walk, 185), 177u) << "passed down to the animation";
}

TEST(SettingsWindow, FilesMenuSavesLoadsAndReportsAnUnreadableFile)
{
    char folder[MAX_PATH];
    GetTempPathA(sizeof(folder), folder);
    const std::string saved = std::string(folder) + "tarvo_settings_window.tes";
    const std::string broken = std::string(folder) + "tarvo_settings_broken.tes";
    // A file left by an earlier run is removed, so the later load can only succeed with what this
    // run saves.
    DeleteFileA(saved.c_str());
    FILE* file = fopen(broken.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fputs("not a settings file", file);
    fclose(file);

    // Opens the file dialog from the menu, types the path and confirms. The file dialog carries
    // the same title as the menu command, which is how it is found.
    auto chooseFile = [](HWND dialog, const char* command, const std::string& path) {
        EXPECT_TRUE(ChooseMenuCommand(dialog, command));
        HWND files = WaitForTopLevelWindow("#32770", command);
        if (!files)
            return;
        // The name field is recognised by its proposed file name; if that text is not there, the
        // first edit control is used.
        HWND field = FindChild(files, "Edit", "settings.tes");
        if (!field)
            field = FindChild(files, "Edit", nullptr);
        SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
        AnswerMessageBox(files, IDOK);
    };

    scene_tree scene;
    std::string errorText;
    RunDialog(scene, settings_dialog_mode::accept, [&](HWND dialog) {
        WaitForChild(dialog, "SysListView32", nullptr);
        chooseFile(dialog, "Save top-level settings to file", saved);
        chooseFile(dialog, "Load top-level settings from file", broken);
        // The unreadable file must produce a message box and leave the dialog running, because the
        // steps go on to click Cancel in it.
        HWND box = WaitForTopLevelWindow("#32770", "Tarvo Fatal Error");
        if (box)
        {
            errorText = ReadMessageBox(box).Text;
            SaveScreenshot(box, "settings_unreadable_file");
            AnswerMessageBox(box, IDOK);
        }
        Click(WaitForChild(dialog, "Button", "Cancel"));
    });
    EXPECT_EQ(errorText, "Unable to read settings file");

    // The saved file loads into another tree, through the menu as well.
    scene_tree other;
    // The second tree starts with the setting on while the saved file has it off, so a load that
    // did nothing would be noticed.
    FindSettingById(other.Tree.Meshes->Requester, 99)->Value.Bool.Value = 1;
    FindSettingById(scene.Tree.Meshes->Requester, 99)->Value.Bool.Value = 0;
    bool accepted = RunDialog(other, settings_dialog_mode::accept, [&](HWND dialog) {
        WaitForChild(dialog, "SysListView32", nullptr);
        chooseFile(dialog, "Load top-level settings from file", saved);
        Sleep(0);
        HWND list = WaitForChild(dialog, "SysListView32", nullptr);
        SendMessageA(list, WM_NULL, 0, 0); // the load has run once the dialog answers
        Click(FindChild(dialog, "Button", "Accept"));
    });
    EXPECT_TRUE(accepted);
    EXPECT_FALSE(GetItemSettingBool(other.Tree.Meshes, 99)) << "the file's value";
    // Loading sets the category, and the new value must reach the meshes below it just as an edit
    // by hand does.
    EXPECT_FALSE(GetItemSettingBool(other.Box, 99)) << "passed down to the objects";
    DeleteFileA(saved.c_str());
    DeleteFileA(broken.c_str());
}
