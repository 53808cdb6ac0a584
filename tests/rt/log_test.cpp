/*
 * Checks what EmitLogMessage hands to an installed sink: severity, category, source path, line and
 * text as separate values, and no call at all for LogSeverityIgnored.
 */
#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "rt/tarvo_log.h"

TEST(Log, SinkReceivesMessageWithoutPrefix)
{
    LogCapture capture;
    EmitLogMessage(LogSeverityError, LogCategoryStrings, "dir/source.cpp", 42, TARVO_PARAMETER_CHECK_TEXT);
    // ASSERT stops the test here, since indexing an empty vector below would be undefined.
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
