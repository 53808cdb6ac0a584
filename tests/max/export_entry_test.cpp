// The export entry as the host's side calls it: its result, the scene's modified state and
// the floating-point state the host gets back.
#include <gtest/gtest.h>

#include <float.h>

#include <string>

#include "export/max/tarvo_max_export_entry.h"
#include "rt/io/tarvo_file_operations.h"
#include "standin/standin_host.h"
#include "standin/standin_sample.h"
#include "window_harness.h"

namespace {

// Every test starts from a newly built sample scene with no file at the target path. The host
// record is reset after the scene is built, so calls recorded during the build do not count. The
// process id in the file name keeps test programs that run at once off each other's output.
class ExportEntryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        standin::BuildSampleScene();
        standin::ResetHostRecord();
        target_ = std::string(GetTempDirectoryPath()) + "tarvo_entry_" +
                  std::to_string(GetCurrentProcessId()) + ".tv2";
        DeleteFileA(target_.c_str());
    }
    void TearDown() override
    {
        DeleteFileA(target_.c_str());
        standin::ResetScene();
    }
    std::string target_;
};

TEST_F(ExportEntryTest, WritesTheFileAndLeavesTheModifiedStateAloneWithoutTheSettingsWindow)
{
    EXPECT_EQ(ExportEntry(target_.c_str(), nullptr, nullptr, 0, 0, 0, 0), 1);
    // SetUp deleted this path, so a file found here was written by the call above.
    EXPECT_NE(GetFileAttributesA(target_.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(standin::GetHostRecord().saveRequiredCalls, 0);
}

TEST_F(ExportEntryTest, ChangingSettingsReportsTheUsersAnswer)
{
    const struct
    {
        const char* Button;
        int Result;
    } answers[] = {{"Accept", 1}, {"Cancel", 0}};
    for (const auto& answer : answers)
    {
        // The responder is in place before ChangeSettingsEntry opens the window. If the click
        // fails, the dialog is asked to close, so the entry is not left waiting for an answer.
        window_harness::on_window user(
            "TarvoRootSettingsWindowClass", "Tarvo Export Settings", [&](HWND dialog) {
                HWND button = window_harness::WaitForChild(dialog, "Button", answer.Button);
                if (!window_harness::Click(button))
                    PostMessageA(dialog, WM_CLOSE, 0, 0);
            });
        EXPECT_EQ(ChangeSettingsEntry(0), answer.Result) << answer.Button;
        EXPECT_TRUE(user.Found());
    }
}

#ifndef _WIN64
// The host's own x87 state comes back, whatever the export set for itself.
TEST_F(ExportEntryTest, TheHostsControlWordComesBack)
{
    const unsigned int host = _control87(0, 0);
    // Rounding down and 24-bit precision differ from the usual defaults, so an export that merely
    // reset the unit to those would fail the comparison.
    _control87(_RC_DOWN | _PC_24, _MCW_RC | _MCW_PC);
    const unsigned int before = _control87(0, 0);
    EXPECT_EQ(ExportEntry(target_.c_str(), nullptr, nullptr, 0, 0, 0, 0), 1);
    EXPECT_EQ(_control87(0, 0), before);
    // The checks above are EXPECT, not ASSERT, so even a failure reaches this line and later tests
    // get the saved control word back.
    _control87(host, 0xFFFFF);
}
#endif

} // namespace
