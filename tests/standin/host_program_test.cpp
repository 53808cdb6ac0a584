// The host program itself: run as a separate process, as a user or a script would.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// Runs the command line and gives its exit code and standard output.
int run(std::string command, std::string& output)
{
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        return -1;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                  &startup, &process);
    CloseHandle(write_end);
    if (!started)
    {
        CloseHandle(read_end);
        return -1;
    }
    char buffer[4096];
    DWORD got = 0;
    output.clear();
    while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got)
        output.append(buffer, got);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(read_end);
    return int(code);
}

std::string without_carriage_returns(std::string text)
{
    std::string out;
    for (char c : text)
        if (c != '\r')
            out += c;
    return out;
}

TEST(HostProgramTest, CallsPrimitivesWithArgumentsFromTheCommandLine)
{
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
    EXPECT_EQ(run("standin_host.exe test_plugin.dll export host_program_test.txt --suppress", output), 0);
    EXPECT_EQ(without_carriage_returns(output), "export result 1\n");
    DeleteFileA("host_program_test.txt");
    EXPECT_EQ(run("standin_host.exe test_plugin_wrong_version.dll call TestPrint x", output), 2);
    EXPECT_EQ(without_carriage_returns(output), "test_plugin_wrong_version.dll refused (3)\n");
}

} // namespace
