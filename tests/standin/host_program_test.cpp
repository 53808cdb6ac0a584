// The host program itself: run as a separate process, as a user or a script would.
#include <gtest/gtest.h>

#include <string>

#include "host_program.h"

namespace {

using host_program::run;
using host_program::without_carriage_returns;

// Starts the host executable as a child process for each command line and judges it by exit code
// and captured text alone. Standard output and standard error share one pipe, so error lines and
// results land in the same expected string, and carriage returns are stripped before comparing.
TEST(HostProgramTest, CallsPrimitivesWithArgumentsFromTheCommandLine)
{
    // The exit code separates the outcomes: 0 when the call succeeds, 1 when the primitive raises
    // an error, 2 when the name is unknown.
    struct Case
    {
        const char* arguments;
        int code;
        const char* output;
    } cases[] = {
        {"call TestDescribe 3 2.5 text #tag $Head quiet:true", 0,
         "\"i:3 f:2.5 s:text n:tag node:Head key n:quiet b:1\"\n"},
        {"call TestPrint listener", 0, "hello listener 1\nOK\n"},
        {"call TestFail oops", 1, "-- error: Test failure: oops\n"},
        {"call TestOpen docs.example/page.html", 0, "-- would open: docs.example/page.html\ntrue\n"},
        {"call NoSuchPrimitive", 2, "no primitive named NoSuchPrimitive\n"},
    };
    for (const Case& c : cases)
    {
        std::string output;
        EXPECT_EQ(run(std::string("standin_host.exe test_plugin.dll ") + c.arguments, output), c.code)
            << c.arguments;
        EXPECT_EQ(without_carriage_returns(output), c.output) << c.arguments;
    }
}

TEST(HostProgramTest, ExportsTheSampleSceneAndRefusesForeignPlugins)
{
    std::string output;
    // The exit code 0 means success, while the printed 1 is the export's own result.
    EXPECT_EQ(run("standin_host.exe test_plugin.dll export host_program_test.txt --suppress", output), 0);
    EXPECT_EQ(without_carriage_returns(output), "export result 1\n");
    DeleteFileA("host_program_test.txt");
    EXPECT_EQ(run("standin_host.exe test_plugin_wrong_version.dll call TestPrint x", output), 2);
    EXPECT_EQ(without_carriage_returns(output), "test_plugin_wrong_version.dll refused (3)\n");
}

} // namespace
