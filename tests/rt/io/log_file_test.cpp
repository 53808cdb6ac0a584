/*
 * Drives the optional log file through SelectLogFile and EmitLogMessage and compares the exact
 * text that lands on disk. The selected file is state shared by the whole process, so each test
 * begins with a LogFileOff guard. Where a LogCapture is also installed, the tests separate the two
 * outputs: the file gets a source prefix and a line break, the sink gets the bare text.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_text.h"
#include "log_capture.h"
#include "rt/io/tarvo_file_operations.h"
#include "rt/io/tarvo_file_reader.h"
#include "rt/io/tarvo_file_writer.h"
#include "rt/io/tarvo_log_file.h"
#include "temp_file.h"

namespace {

std::string FileText(const char* path) { return WholeFileText(path); }

// Leaves file logging off whatever a test did.
struct LogFileOff
{
    // A failed ASSERT returns from the test body at once, so the deselection sits in a destructor;
    // otherwise the next test would start with this test's file still selected.
    ~LogFileOff() { SelectLogFile(nullptr, false); }
};

} // namespace

TEST(LogFile, LinesCarryThePrefixAndStayAfterLoggingStops)
{
    LogFileOff off;
    TempFile file("log");
    ASSERT_TRUE(AppendLineToFile(file.Path(), "old line"));
    ASSERT_TRUE(SelectLogFile(file.Path(), true)); // emptied
    EXPECT_TRUE(IsLogFileSelected());
    EmitLogMessage(LogSeverityError, LogCategoryMemory, "dir/source.cpp", 42, TARVO_PARAMETER_CHECK_TEXT);
    EmitLogMessage(LogSeverityWarning, LogCategoryMemory, "b.cpp", 7, "%d items", 3);
    // An ignored message must not reach the file either: no c.cpp line appears in the expected
    // text.
    EmitLogMessage(LogSeverityIgnored, LogCategoryMemory, "c.cpp", 1, "dropped");
    ASSERT_TRUE(SelectLogFile(nullptr, false));
    EXPECT_FALSE(IsLogFileSelected());
    EmitLogMessage(LogSeverityError, LogCategoryMemory, "d.cpp", 1, "after stop");
    EXPECT_EQ(FileText(file.Path()),
              "dir/source.cpp(42): Parameter check failed. (Verbose logging disabled)\nb.cpp(7): 3 items\n");

    // Selecting without erasing keeps the lines and appends.
    ASSERT_TRUE(SelectLogFile(file.Path(), false));
    EmitLogMessage(LogSeverityError, LogCategoryMemory, "e.cpp", 2, "more");
    // Read while the file is still selected, so a line must be on disk by the time EmitLogMessage
    // returns.
    EXPECT_EQ(FileText(file.Path()),
              "dir/source.cpp(42): Parameter check failed. (Verbose logging disabled)\nb.cpp(7): 3 items\n"
              "e.cpp(2): more\n");
}

TEST(LogFile, UnopenablePathTurnsFileLoggingOff)
{
    LogFileOff off;
    LogCapture capture;
    std::string folder = GetTempDirectoryPath();
    // A folder cannot be opened as a file.
    EXPECT_FALSE(SelectLogFile(folder.c_str(), true));
    EXPECT_FALSE(IsLogFileSelected());
    // Drops anything the failed selection logged, so the count below covers just the next message.
    capture.Clear();
    EmitLogMessage(LogSeverityError, LogCategoryMemory, "a.cpp", 1, "still reaches the sink");
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].Text, "still reaches the sink");
    EXPECT_TRUE(SelectLogFile("", true));
    EXPECT_FALSE(IsLogFileSelected());
}

TEST(LogFile, MessageRaisedWhileAppendingReachesOnlyTheSink)
{
    LogFileOff off;
    TempFile file("held");
    ASSERT_TRUE(SelectLogFile(file.Path(), true));
    // Opened after the selection succeeded and kept open, so the append inside EmitLogMessage
    // fails.
    FileWriter* holder = NewFileWriter(file.Path(), false);
    ASSERT_NE(holder, nullptr);
    LogCapture capture;
    // The append fails because the file is held; the writer's own warning about it comes
    // back through the log while the append runs and must not append again.
    EmitLogMessage(LogSeverityError, LogCategoryMemory, "a.cpp", 1, "lost line");
    // Released before the assertions, because a failing ASSERT_EQ would return with the file still
    // held, and "kept line" needs it free.
    holder->Close(holder);
    // The warning comes first because the append runs before the original message is handed to the
    // sink.
    ASSERT_EQ(capture.Messages().size(), 2u);
    EXPECT_EQ(capture.Messages()[0].Text.rfind("CreateFile failed with error", 0), 0u);
    EXPECT_EQ(capture.Messages()[1].Text, "lost line");
    EXPECT_TRUE(IsLogFileSelected()); // a lost line leaves file logging on
    EmitLogMessage(LogSeverityError, LogCategoryMemory, "a.cpp", 2, "kept line");
    EXPECT_EQ(FileText(file.Path()), "a.cpp(2): kept line\n");
}

TEST(LogFile, LinesOfThreadsLoggingAtOnceAllArriveWhole)
{
    LogFileOff off;
    TempFile file("log");
    ASSERT_TRUE(SelectLogFile(file.Path(), true));
    constexpr int kThreads = 8, kLines = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // The pair of i and t makes each of the 800 lines unique, so the set below loses
            // nothing to duplicates.
            for (int i = 0; i < kLines; ++i)
                EmitLogMessage(LogSeverityWarning, LogCategoryCurves, "worker.cpp", t, "line %d of %d", i, t);
        });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_TRUE(SelectLogFile(nullptr, false));

    std::istringstream lines(FileText(file.Path()));
    std::set<std::string> seen;
    for (std::string line; std::getline(lines, line);)
        seen.insert(line);
    EXPECT_EQ(seen.size(), size_t(kThreads * kLines));
    for (int t = 0; t < kThreads; ++t)
        for (int i : {0, kLines - 1})
            EXPECT_EQ(seen.count("worker.cpp(" + std::to_string(t) + "): line " + std::to_string(i) + " of " +
                                 std::to_string(t)),
                      1u);
}
