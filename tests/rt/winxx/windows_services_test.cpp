/*
 * Provokes Windows errors and checks, through the messages LogCapture collects, how the logging
 * helpers report them.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "log_capture.h"
#include "rt/base/tarvo_windows_services.h"
#include "rt/winxx/winxx_tarvo_windows_services.h"

TEST(WindowsServices, LastErrorIsLoggedWithTheSystemText)
{
    LogCapture capture;
    // Error 0 means success, so nothing may be logged, even though the flag asks for an error.
    SetLastError(0);
    LogLastWindowsError(true, "caller.cpp", 12, "CreateFile");
    EXPECT_TRUE(capture.Messages().empty());

    SetLastError(ERROR_FILE_NOT_FOUND);
    // The flag selects the severity: false gives a warning, true an error.
    LogLastWindowsError(false, "caller.cpp", 12, "CreateFile");
    ASSERT_EQ(capture.Messages().size(), 1u);
    const CapturedMessage& message = capture.Messages()[0];
    EXPECT_EQ(message.Severity, LogSeverityWarning);
    EXPECT_EQ(message.Category, LogCategoryWindowsServices);
    EXPECT_EQ(message.Text.rfind("CreateFile failed with error \"", 0), 0u) << message.Text;
    EXPECT_NE(message.Text.find("\" at caller.cpp(12)"), std::string::npos) << message.Text;
    // System texts end in a line break, which must not reach the log.
    EXPECT_EQ(message.Text.find('\n'), std::string::npos) << message.Text;
    // The text depends on the system language, so only its presence between the quotes is checked.
    EXPECT_GT(message.Text.size(), std::string("CreateFile failed with error \"\" at caller.cpp(12)").size());

    SetLastError(ERROR_ACCESS_DENIED);
    LogLastWindowsError(true, "caller.cpp", 13, "WriteFile");
    ASSERT_EQ(capture.Messages().size(), 2u);
    EXPECT_EQ(capture.Messages()[1].Severity, LogSeverityError);
}

TEST(WindowsServices, FailedSeekIsLoggedAndReturnedUnchanged)
{
    LogCapture capture;
    // The invalid handle forces the failure.
    EXPECT_EQ(SetFilePointerOrLog(INVALID_HANDLE_VALUE, 10, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].Severity, LogSeverityWarning);
    EXPECT_EQ(capture.Messages()[0].Text.rfind("SetFilePointer failed with error \"", 0), 0u);
}
