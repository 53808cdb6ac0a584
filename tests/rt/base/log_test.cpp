/*
 * Drives the log through EmitLogMessage and the error macro, and looks at what reaches the two
 * destinations, the sink and the log file. A LogCapture in scope collects the messages handed to
 * the sink, so where it is declared decides which messages a test sees. The sink gets the bare
 * text, while the file also gets the "source(line): " prefix. Sink and file selection outlive a
 * single call, so tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <string>

#include "file_text.h"
#include "log_capture.h"
#include "temp_file.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory_arena.h"

TEST(Log, SinkReceivesMessageWithoutPrefix)
{
    LogCapture capture;
    EmitLogMessage(LogSeverityError, LogCategoryStrings, "dir/source.cpp", 42, TARVO_PARAMETER_CHECK_TEXT);
    ASSERT_EQ(capture.Messages().size(), 1u);
    const CapturedMessage& message = capture.Messages()[0];
    EXPECT_EQ(message.Severity, LogSeverityError);
    EXPECT_EQ(message.Category, LogCategoryStrings);
    EXPECT_EQ(message.SourceFile, "dir/source.cpp");
    EXPECT_EQ(message.SourceLine, 42);
    EXPECT_EQ(message.Text, "Parameter check failed. (Verbose logging disabled)");
}

TEST(Log, SeverityZeroReachesNobody)
{
    LogCapture capture;
    EmitLogMessage(LogSeverityIgnored, LogCategoryGeneral, "a.cpp", 1, "dropped");
    EXPECT_TRUE(capture.Messages().empty());
}

// With no log file and no sink the arguments must not even be read: a %n
// would otherwise store through its pointer.
TEST(Log, NothingIsFormattedWithoutDestination)
{
    int32_t untouched = -1;
    EmitLogMessage(LogSeverityError, LogCategoryGeneral, "a.cpp", 1, "%n", &untouched);
    EXPECT_EQ(untouched, -1);

    // A destination now exists, yet severity 0 still stops the message before its arguments are
    // read. Only the warning below reaches the formatter and stores 3, the length of "abc".
    LogCapture capture;
    EmitLogMessage(LogSeverityIgnored, LogCategoryGeneral, "a.cpp", 1, "%n", &untouched);
    EXPECT_EQ(untouched, -1);
    EmitLogMessage(LogSeverityWarning, LogCategoryGeneral, "a.cpp", 1, "abc%n", &untouched);
    EXPECT_EQ(untouched, 3) << "the message starts after the prefix";
}

// Prefix and message together hold at most 1023 characters.
TEST(Log, LineIsCutAt1023Characters)
{
    struct Case
    {
        size_t SourceLength;
        size_t MessageLength;
        size_t DeliveredLength;
    };
    // The prefix is charged against the limit first. With a five-letter source, 1023 - 10 leaves
    // 1013, so 1013 characters pass whole and 1014 lose one. A source of 1500 characters uses up
    // the line, and the sink is still called once, with empty text.
    const Case cases[] = {
        {5, 2000, 1023 - 5 - 5}, // "fffff(7): " is 10 characters
        {5, 1013, 1013},
        {5, 1014, 1013},
        {1500, 10, 0},
    };
    for (const Case& row : cases)
    {
        const std::string source(row.SourceLength, 'f');
        const std::string message(row.MessageLength, 'm');
        LogCapture capture;
        EmitLogMessage(LogSeverityWarning, LogCategoryGeneral, source.c_str(), 7, "%s", message.c_str());
        ASSERT_EQ(capture.Messages().size(), 1u);
        EXPECT_EQ(capture.Messages()[0].Text.size(), row.DeliveredLength) << row.MessageLength;
        EXPECT_EQ(capture.Messages()[0].Text, message.substr(0, row.DeliveredLength));
    }
}

TEST(Log, MessagesUseTheRunTimeFormatter)
{
    LogCapture capture;
    // %p writes a plain "p" and takes no argument, so the list ends with 2.5.
    TARVO_LOG_ERROR(LogCategoryMemory, "%d %I64d %s %.2f %p", -4, int64_t(1) << 40, "x", 2.5);
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].Text, "-4 1099511627776 x 2.50 p");
    EXPECT_EQ(capture.Messages()[0].Severity, LogSeverityError);
    EXPECT_EQ(capture.Messages()[0].Category, 55);
    EXPECT_EQ(capture.Messages()[0].SourceFile, __FILE__);
}

// The progress window shows these paths to users: they name the project's file, not the
// folder of the machine that built the deliverable.
TEST(Log, SourceFilesAreNamedRelativeToTheProject)
{
    LogCapture capture;
    // A null arena fails the parameter check inside the arena code, which makes that file the
    // source of the one message.
    MemoryArenaSetAlignment(nullptr, 4);
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].SourceFile, "rt/base/tarvo_memory_arena.cpp");
}

TEST(Log, SinkIsReplacedAndRestored)
{
    LogSink before;
    GetLogSink(&before);
    {
        LogCapture outer;
        {
            // The inner capture takes over until its scope ends; its destruction must hand the
            // sink back to the outer one, or the second message would be lost.
            LogCapture inner;
            EmitLogMessage(LogSeverityWarning, 1, "a.cpp", 1, "inner");
            EXPECT_EQ(inner.Messages().size(), 1u);
        }
        EmitLogMessage(LogSeverityWarning, 1, "a.cpp", 2, "outer");
        ASSERT_EQ(outer.Messages().size(), 1u);
        EXPECT_EQ(outer.Messages()[0].Text, "outer");
    }
    LogSink after;
    GetLogSink(&after);
    EXPECT_EQ(after.Callback, before.Callback);
    EXPECT_EQ(after.UserData, before.UserData);

    // A sink without a callback is accepted even with user data set. That data points at a local
    // variable, so the saved sink has to go back before the test returns.
    const LogSink none = {nullptr, &after};
    SetLogSink(&none);
    GetLogSink(&after);
    EXPECT_EQ(after.Callback, nullptr);
    SetLogSink(&before);
}

// The file gets the same cut line as the sink, with its prefix, and nothing
// of an ignored message.
TEST(Log, FileLineIsCutLikeTheSinkText)
{
    TempFile file("log_cut");
    LogFileSelection selection(file.Path());
    ASSERT_TRUE(selection.Selected);
    LogCapture capture;
    const std::string message(2000, 'm');
    EmitLogMessage(LogSeverityIgnored, LogCategoryGeneral, "ignored.cpp", 1, "%s", "never");
    EmitLogMessage(LogSeverityWarning, LogCategoryGeneral, "cut.cpp", 7, "%s", message.c_str());
    SelectLogFile(nullptr, false);

    // This prefix is 12 characters long, which leaves 1011 of the 2000 for the message. The
    // newline in the file comes on top of the 1023.
    const std::string prefix = "cut.cpp(7): ";
    const std::string line = prefix + message.substr(0, 1023 - prefix.size());
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].Text, line.substr(prefix.size()));
    EXPECT_EQ(WholeFileText(file.Path()), line + "\n");
}
