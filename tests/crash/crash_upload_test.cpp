/*
 * Sends made-up dump files to a collector on loopback and compares the bytes that arrive with the
 * stream expected. The tests follow one path: write a file in the temporary folder, install a
 * reporter record, point the endpoints at live or refusing ports, call UploadDump, then read the
 * collector. The record and the endpoints are process-wide state, so the fixture puts the record
 * back after a test and a scope object does the same for the endpoints.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "crash/tarvo_crash.h"
#include "crash/tarvo_crash_upload.h"
#include "crash_test_support.h"

namespace {

// A dump-like file longer than one 1024-byte piece, with every byte value in it.
std::string WriteFakeDump(const std::string& name)
{
    std::string bytes;
    // 2600 bytes make two full pieces and one of 552. Because 7 is odd, i * 7 runs through all 256
    // byte values in every 256 bytes, zero and line breaks included.
    for (uint32_t i = 0; i < 2600; ++i)
        bytes.push_back(static_cast<char>((i * 7) & 0xFF));
    // The temporary stream closes at the end of this statement, so the file is complete before an
    // upload opens it. Binary mode keeps 0x0A bytes from growing into two.
    std::ofstream(TempFolder() + name, std::ios::binary) << bytes;
    return bytes;
}

void InstallRecord(const char* subtype, const char* version, const char* comment)
{
    crash_reporter_info info;
    InitCrashReporterInfo(&info);
    info.application_name = "TarvoExporter";
    info.subtype = subtype;
    info.version = version;
    info.comment = comment;
    SetCrashReporterInfo(&info);
}

class CrashUpload : public ::testing::Test
{
protected:
    void TearDown() override
    {
        crash_reporter_info info;
        InitCrashReporterInfo(&info);
        SetCrashReporterInfo(&info);
        DeleteFileA((TempFolder() + kName).c_str());
    }
    // Other runs of these tests may share the temporary folder: the name is this run's own.
    const std::string name_ = UniqueFileName("upload_test");
    // Points into name_, so it must stay declared after it: members are initialised in the order
    // of declaration.
    const char* const kName = name_.c_str();

    // The expected stream with this run's name in place of the table's "upload_test.dmp".
    std::string Named(const std::string& stream) const
    {
        std::string named = stream;
        // Only the first match is replaced, which lies in the header ahead of the dump's bytes. 15
        // is the length of "upload_test.dmp".
        const size_t at = named.find("upload_test.dmp");
        if (at != std::string::npos)
            named.replace(at, 15, name_);
        return named;
    }
    sockets_scope sockets_;
};

TEST_F(CrashUpload, StreamCarriesEscapedValuesThenTheDump)
{
    // A null value leaves its line out, while an empty one keeps the key, as in "subtype=". Line
    // breaks inside a value become %0D and %0A so that they cannot start a new line; a literal
    // %0A, a tab and an equals sign pass unchanged.
    const struct
    {
        const char* subtype;
        const char* version;
        const char* comment;
        const char* header;
    } cases[] = {
        {"Max_x64", "2.9.12.0", nullptr,
         "TarvoExporter\nupload_test.dmp\nsubtype=Max_x64\nversion=2.9.12.0\nfile_data\n"},
        {nullptr, nullptr, nullptr, "TarvoExporter\nupload_test.dmp\nfile_data\n"},
        {"", nullptr, "", "TarvoExporter\nupload_test.dmp\nsubtype=\ncomment=\nfile_data\n"},
        {nullptr, "1\n2", "a\r\nb",
         "TarvoExporter\nupload_test.dmp\nversion=1%0A2\ncomment=a%0D%0Ab\nfile_data\n"},
        {"%0A stays", nullptr, "tab\tand = sign",
         "TarvoExporter\nupload_test.dmp\nsubtype=%0A stays\ncomment=tab\tand = sign\n"
         "file_data\n"},
    };
    const std::string dump = WriteFakeDump(kName);
    for (const auto& c : cases)
    {
        InstallRecord(c.subtype, c.version, c.comment);
        // A collector takes a single connection, so each case needs its own.
        loopback_collector collector;
        endpoints_scope endpoints(collector.port(), collector.port(), collector.port());
        EXPECT_TRUE(UploadDump((TempFolder() + kName).c_str(), kName));
        EXPECT_EQ(collector.finish(), Named(c.header + dump)) << c.header;
    }
}

TEST_F(CrashUpload, TriesEveryEndpointInOrderAfterRefusals)
{
    const std::string dump = WriteFakeDump(kName);
    InstallRecord(nullptr, nullptr, nullptr);
    for (uint32_t live = 0; live < kCollectorEndpointCount; ++live)
    {
        loopback_collector collector;
        refused_port refused[2];
        std::string ports[kCollectorEndpointCount];
        // r moves on only for refusing slots: with live at 1 the ports are refused[0], the
        // collector, refused[1].
        for (uint32_t i = 0, r = 0; i < kCollectorEndpointCount; ++i)
            ports[i] = i == live ? collector.port() : refused[r++].port();
        endpoints_scope endpoints(ports[0], ports[1], ports[2]);
        EXPECT_TRUE(UploadDump((TempFolder() + kName).c_str(), kName)) << live;
        EXPECT_EQ(collector.finish(), Named("TarvoExporter\nupload_test.dmp\nfile_data\n" + dump)) << live;
    }
}

TEST_F(CrashUpload, ReachesAServiceKnownByHostName)
{
    WriteFakeDump(kName);
    InstallRecord(nullptr, nullptr, nullptr);
    loopback_collector collector;
    refused_port refused;
    endpoints_scope endpoints(refused.port(), refused.port(), collector.port(), "localhost");
    EXPECT_TRUE(UploadDump((TempFolder() + kName).c_str(), kName));
    // The first 14 characters are the name and its line break, enough to show who was reached.
    EXPECT_EQ(collector.finish().substr(0, 14), "TarvoExporter\n");
}

TEST_F(CrashUpload, FailsWithoutAReachableEndpointOrAName)
{
    WriteFakeDump(kName);
    InstallRecord(nullptr, nullptr, nullptr);
    {
        refused_port refused[3];
        endpoints_scope endpoints(refused[0].port(), refused[1].port(), refused[2].port());
        EXPECT_EQ(ConnectToCollector(), INVALID_SOCKET);
        EXPECT_FALSE(UploadDump((TempFolder() + kName).c_str(), kName));
    }
    // Here a collector is listening, so the failure comes from the null name, and the empty result
    // shows that nothing was sent before it.
    crash_reporter_info nameless;
    InitCrashReporterInfo(&nameless);
    nameless.application_name = nullptr;
    SetCrashReporterInfo(&nameless);
    loopback_collector collector;
    endpoints_scope endpoints(collector.port(), collector.port(), collector.port());
    EXPECT_FALSE(UploadDump((TempFolder() + kName).c_str(), kName));
    EXPECT_EQ(collector.finish(), "");
}

TEST_F(CrashUpload, AMissingDumpSendsOneLineInstead)
{
    InstallRecord(nullptr, nullptr, nullptr);
    loopback_collector collector;
    endpoints_scope endpoints(collector.port(), collector.port(), collector.port());
    // The path does not exist, yet the upload succeeds: the header goes out as usual and a
    // sentence takes the place of the dump.
    EXPECT_TRUE(UploadDump((TempFolder() + "no_such_dump.dmp").c_str(), "no_such_dump.dmp"));
    EXPECT_EQ(collector.finish(), "TarvoExporter\nno_such_dump.dmp\nfile_data\n"
                                  "The crash dump file could not be opened.\n");
}

} // namespace

namespace {

// Outside a test's own endpoints the collector is still on this machine, so that no test,
// however it goes wrong, sends a dump to the product's service.
TEST(CrashUploadEndpoints, EveryTestStartsOnLoopback)
{
    for (uint32_t i = 0; i < kCollectorEndpointCount; ++i)
        EXPECT_STREQ(CollectorEndpoints()[i].host, "127.0.0.1") << i;
    {
        refused_port refused;
        endpoints_scope endpoints(refused.port(), refused.port(), refused.port(), "localhost");
    }
    // The scope above used another host name, so endpoints left in place by it would show here.
    EXPECT_STREQ(CollectorEndpoints()[0].host, "127.0.0.1");
}

} // namespace
