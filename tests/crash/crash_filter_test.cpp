/*
 * Runs CrashFilter from start to end with a made-up fault and checks what each answer to its boxes
 * does to the dump. Arm fixes the clock, installs a record and works out the paths the dump will
 * take; Crash then answers the boxes from a script and returns those that were seen. The tests
 * compare these boxes with the files left in the temporary folder and on the desktop, and with the
 * bytes a local collector received. Arm has to come before Crash, since the dump's name depends on
 * the fixed time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "crash/tarvo_crash.h"
#include "crash/tarvo_crash_dump.h"
#include "crash/tarvo_crash_prompts.h"
#include "crash_test_support.h"

namespace {

constexpr const char* kContact = "crashes@tarvo.example";
constexpr uint32_t kExceptionStream = 6;

// Reads the decimal size that follows the 13 characters of the searched phrase. A prompt without
// the phrase gives 0, which the checks for a size above zero then catch.
uint64_t StatedSize(const std::string& prompt)
{
    const size_t at = prompt.find("This file is ");
    return at == std::string::npos ? 0 : strtoull(prompt.c_str() + at + 13, nullptr, 10);
}

// The emptiness check matters: FindDumpStream returns true with an empty string when a well-formed
// dump has no such stream.
bool HasExceptionStream(const std::string& dump)
{
    std::string stream;
    return FindDumpStream(dump, kExceptionStream, &stream) && !stream.empty();
}

class CrashFilterFlow : public ::testing::Test
{
protected:
    // Each test names its dump by a time of its own.
    void Arm(uint64_t time, bool full_memory, const char* contact)
    {
        clock_.reset(); // before the next one, whose clock it would otherwise undo
        clock_ = std::make_unique<fixed_clock_scope>(time);
        crash_reporter_info info;
        InitCrashReporterInfo(&info);
        info.full_memory = full_memory;
        info.application_name = "TarvoExporter";
        info.subtype = "Max_x64";
        info.version = "2.9.12.0";
        info.contact = contact;
        // CrashFilter hands this value back, and Crash expects it.
        info.result = 1;
        SetCrashReporterInfo(&info);
        char name[MAX_PATH];
        MakeCrashDumpName(name, sizeof name, "TarvoExporter", "2.9.12.0", time);
        name_ = name;
        temp_path_ = TempFolder() + name_;
        desktop_path_ = DesktopFolder() + "\\" + name_;
        // Leftovers of an interrupted run would make the move fail.
        DeleteFileA(temp_path_.c_str());
        DeleteFileA(desktop_path_.c_str());
    }

    // The answerer has to be running before CrashFilter is called, because a message box blocks
    // the calling thread until it is answered. A box the script does not foresee is dismissed and
    // still listed, so the size checks in the tests notice it.
    std::vector<seen_box> Crash(std::vector<box_reply> script)
    {
        box_answerer answerer(std::move(script));
        EXPECT_EQ(CrashFilter(&fault_.pointers), 1);
        return answerer.finish();
    }

    // Removes the dump wherever a failed test left it and puts the default record back, as the
    // installed one is shared by the whole process.
    void TearDown() override
    {
        DeleteFileA(temp_path_.c_str());
        DeleteFileA(desktop_path_.c_str());
        crash_reporter_info info;
        InitCrashReporterInfo(&info);
        SetCrashReporterInfo(&info);
    }

    std::unique_ptr<fixed_clock_scope> clock_;
    fake_fault fault_;
    std::string name_, temp_path_, desktop_path_;
    sockets_scope sockets_;
};

TEST_F(CrashFilterFlow, CancelForgetsASmallDump)
{
    Arm(UniqueDumpTime(0x01), false, kContact);
    const auto seen = Crash({{kCrashHandlerTitle, IDCANCEL}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].has_cancel);
    EXPECT_NE(seen[0].text.find("We're sorry, TarvoExporter crashed."), std::string::npos);
    EXPECT_NE(seen[0].text.find("(Hit 'Cancel' to stop thinking about it.)"), std::string::npos);
    EXPECT_GT(StatedSize(seen[0].text), 0u);
    // Below the threshold the upload question is asked, the one that offers Cancel.
    EXPECT_LT(StatedSize(seen[0].text), kLargeDumpBytes);
    EXPECT_FALSE(FileExists(temp_path_));
    EXPECT_FALSE(FileExists(desktop_path_));
}

TEST_F(CrashFilterFlow, ARecordWithoutANameStillNamesTheApplication)
{
    const uint64_t time = UniqueDumpTime(0x08);
    Arm(time, false, kContact);
    crash_reporter_info info = InstalledCrashReporterInfo();
    // With no name given, the default application name is used both in the prompt and in the
    // dump's file name.
    info.application_name = nullptr;
    SetCrashReporterInfo(&info);
    char name[MAX_PATH];
    MakeCrashDumpName(name, sizeof name, "VelkronApp", "2.9.12.0", time);
    // Points at the file really written, so that TearDown deletes that one.
    desktop_path_ = DesktopFolder() + "\\" + name;
    const auto seen = Crash({{kCrashHandlerTitle, IDNO}, {kReportNotSentTitle, IDOK}});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0].text.find("We're sorry, VelkronApp crashed."), std::string::npos);
    EXPECT_TRUE(FileExists(desktop_path_));
}

TEST_F(CrashFilterFlow, NoKeepsASmallDumpOnTheDesktop)
{
    Arm(UniqueDumpTime(0x10), false, kContact);
    const auto seen = Crash({{kCrashHandlerTitle, IDNO}, {kReportNotSentTitle, IDOK}});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].expected);
    EXPECT_EQ(seen[1].text, "We understand. We've placed the crash dump at:\n\n   " + desktop_path_ +
                                "\n\nIf you feel like it, you can manually mail this to " + kContact +
                                ", otherwise simply delete it, and we hope this "
                                "won't bother you again.");
    EXPECT_FALSE(FileExists(temp_path_));
    const std::string dump = ReadWholeFile(desktop_path_);
    // The size told to the user is the size of the file that was kept.
    EXPECT_EQ(dump.size(), StatedSize(seen[0].text));
    EXPECT_TRUE(HasExceptionStream(dump));
}

TEST_F(CrashFilterFlow, ADumpThatCannotMoveToTheDesktopIsDeleted)
{
    Arm(UniqueDumpTime(0x18), false, kContact);
    // A file of the same name on the desktop makes the move fail.
    std::ofstream(desktop_path_, std::ios::binary) << "older";
    const auto seen = Crash({{kCrashHandlerTitle, IDNO}});
    // No second box follows: the user is not told of a saved dump when there is none.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(FileExists(temp_path_));
    EXPECT_EQ(ReadWholeFile(desktop_path_), "older");
}

TEST_F(CrashFilterFlow, YesUploadsTheDumpAndDeletesIt)
{
    Arm(UniqueDumpTime(0x20), false, kContact);
    loopback_collector collector;
    refused_port refused;
    // Only the second endpoint listens, so the upload succeeds only if the reporter goes on after
    // the first one refuses.
    endpoints_scope endpoints(refused.port(), collector.port(), refused.port());
    const auto seen = Crash({{kCrashHandlerTitle, IDYES}, {kReportDeliveredTitle, IDOK}});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].expected);
    EXPECT_EQ(seen[1].text, "Thanks for helping us improve our products!");
    EXPECT_FALSE(FileExists(temp_path_));
    EXPECT_FALSE(FileExists(desktop_path_));

    const std::string received = collector.finish();
    // What is sent is a text header of one line per item, closed by the file_data line, and then
    // the raw bytes of the dump.
    const std::string header = "TarvoExporter\n" + name_ + "\nsubtype=Max_x64\nversion=2.9.12.0\nfile_data\n";
    ASSERT_EQ(received.substr(0, header.size()), header);
    const std::string dump = received.substr(header.size());
    EXPECT_EQ(dump.size(), StatedSize(seen[0].text));
    EXPECT_TRUE(HasExceptionStream(dump));
}

TEST_F(CrashFilterFlow, YesWithoutAReachableServiceSaysSoAndDeletesTheDump)
{
    Arm(UniqueDumpTime(0x30), false, kContact);
    refused_port refused[3];
    endpoints_scope endpoints(refused[0].port(), refused[1].port(), refused[2].port());
    const auto seen = Crash({{kCrashHandlerTitle, IDYES}, {kCrashHandlerTitle, IDOK}});
    ASSERT_EQ(seen.size(), 2u);
    // The failure is shown under the same title as the question, so the text and the lack of a
    // Cancel button tell them apart.
    EXPECT_EQ(seen[1].text, "Network failure in delivery");
    EXPECT_FALSE(seen[1].has_cancel);
    EXPECT_FALSE(FileExists(temp_path_));
    EXPECT_FALSE(FileExists(desktop_path_));
}

TEST_F(CrashFilterFlow, ALargeDumpIsOfferedForTheDesktopOnly)
{
    // Touched memory, so that the full-memory dump is surely past the threshold.
    std::vector<char> ballast(kLargeDumpBytes, 'x');
    const int answers[] = {IDYES, IDNO};
    uint64_t time = UniqueDumpTime(0x40);
    for (const int answer : answers)
    {
        // A new time for each round gives each dump its own name, and the null contact brings in
        // the default wording checked below.
        Arm(++time, true, nullptr);
        std::vector<box_reply> script = {{kCrashHandlerTitle, answer}};
        // Only a yes is followed by a second box; after a no the dump is simply deleted.
        if (answer == IDYES)
            script.push_back({kReportSavedTitle, IDOK});
        const auto seen = Crash(script);
        ASSERT_EQ(seen.size(), script.size());
        EXPECT_FALSE(seen[0].has_cancel);
        EXPECT_GE(StatedSize(seen[0].text), kLargeDumpBytes);
        EXPECT_NE(seen[0].text.find("so you can send it to your Velkron support contact."),
                  std::string::npos);
        EXPECT_FALSE(FileExists(temp_path_));
        EXPECT_EQ(FileExists(desktop_path_), answer == IDYES);
        if (answer == IDYES)
        {
            EXPECT_EQ(seen[1].text, "Thanks for helping us improve our products! We've saved the "
                                    "file at\n\n   " +
                                        desktop_path_);
            EXPECT_EQ(ReadWholeFile(desktop_path_).substr(0, 4), "MDMP");
        }
        // The next Arm replaces desktop_path_, after which TearDown would no longer know this
        // file.
        DeleteFileA(desktop_path_.c_str());
    }
    // Reading the memory after the loop keeps it in use while both dumps are written.
    EXPECT_EQ(ballast.back(), 'x');
}

TEST_F(CrashFilterFlow, ANameThatDoesNotFitAPathAsksNothing)
{
    // Longer than MAX_PATH, which is 260, so no dump name can be made. The filter still returns
    // its result, as Crash checks, but shows no box.
    const std::string long_name(300, 'n');
    crash_reporter_info info;
    InitCrashReporterInfo(&info);
    info.application_name = long_name.c_str();
    info.result = 1;
    SetCrashReporterInfo(&info);
    const auto seen = Crash({});
    EXPECT_TRUE(seen.empty());
}

} // namespace
