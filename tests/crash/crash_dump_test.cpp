#include <gtest/gtest.h>

#include <string>

#include "crash/tarvo_crash_dump.h"
#include "crash_test_support.h"

namespace {

struct name_case
{
    const char* application;
    const char* version;
    uint64_t time;
    const char* expected;
};

// A null version becomes "nover", while an empty one leaves nothing between the dot and the
// underscore. In the first case the high half 01D5A3F2 loses its leading zero and the low half
// 06C1A2B3 becomes " 6c1a2b3".
TEST(CrashDumpName, JoinsNameVersionAndBothHalvesOfTheTime)
{
    const name_case cases[] = {
        // The low half is padded with spaces, not zeros, to eight characters.
        {"TarvoExporter", nullptr, 0x01D5A3F206C1A2B3ull, "TarvoExporter.nover_1d5a3f2 6c1a2b3.dmp"},
        {"TarvoExporter", "2.9.12.0", 0x01DB4E2AF00DBEEFull, "TarvoExporter.2.9.12.0_1db4e2af00dbeef.dmp"},
        {"VelkronApp", "", 0x0000000100000001ull, "VelkronApp._1       1.dmp"},
    };
    for (const name_case& c : cases)
    {
        char name[260];
        ASSERT_TRUE(MakeCrashDumpName(name, sizeof name, c.application, c.version, c.time));
        EXPECT_STREQ(name, c.expected);
    }
}

TEST(CrashDumpName, GivesUpWhenTheNameDoesNotFit)
{
    const char* expected = "TarvoExporter.nover_1d5a3f2 6c1a2b3.dmp";
    const size_t length = strlen(expected);
    char name[64];
    // One byte more than the length holds the terminating null, so this is the smallest buffer
    // that works.
    EXPECT_TRUE(MakeCrashDumpName(name, length + 1, "TarvoExporter", nullptr, 0x01D5A3F206C1A2B3ull));
    EXPECT_FALSE(MakeCrashDumpName(name, length, "TarvoExporter", nullptr, 0x01D5A3F206C1A2B3ull));
    EXPECT_STREQ(name, "");
}

TEST(CrashDumpSize, EightMebibytesAndMoreAreOfferedForTheDesktop)
{
    // The last size has low 32 bits of just 16, so a size cut to 32 bits would wrongly count as
    // small.
    const struct
    {
        uint64_t bytes;
        bool large;
    } cases[] = {{0, false}, {8388607, false}, {8388608, true}, {0x100000000ull + 16, true}};
    for (const auto& c : cases)
        EXPECT_EQ(IsLargeDump(c.bytes), c.large) << c.bytes;
}

// Takes the seven parameters of MiniDumpWriteDump, since it is called through the same pointer.
BOOL WINAPI FailingDumpWriter(HANDLE file, DWORD, HANDLE, int, void*, void*, void*)
{
    DWORD written = 0;
    WriteFile(file, "MDMP", 4, &written, nullptr); // a start, then the failure
    return FALSE;
}

TEST(CrashDumpFile, AFailedWriteLeavesNoFile)
{
    const std::string path = TempFolder() + UniqueFileName("failed_dump_test");
    dump_library failing = {nullptr, reinterpret_cast<void*>(FailingDumpWriter)};
    fake_fault fault;
    uint64_t bytes = 0;
    EXPECT_FALSE(WriteCrashDump(failing, path.c_str(), &fault.pointers, false, &bytes));
    EXPECT_FALSE(FileExists(path));
}

TEST(CrashDumpFile, TheSystemLibraryWritesAMinidumpWithOrWithoutAnException)
{
    dump_library library;
    ASSERT_TRUE(LoadDumpLibrary(&library));
    const std::string path = TempFolder() + UniqueFileName("written_dump_test");
    fake_fault fault;
    for (EXCEPTION_POINTERS* pointers : {&fault.pointers, static_cast<EXCEPTION_POINTERS*>(nullptr)})
    {
        uint64_t bytes = 0;
        ASSERT_TRUE(WriteCrashDump(library, path.c_str(), pointers, false, &bytes));
        const std::string dump = ReadWholeFile(path);
        EXPECT_EQ(dump.size(), bytes);
        std::string exception;
        // FindDumpStream also returns true for a well-formed dump that lacks the stream, leaving
        // the string empty; the next check tells the two cases apart.
        EXPECT_TRUE(FindDumpStream(dump, 6, &exception));
        EXPECT_EQ(exception.empty(), pointers == nullptr);
        DeleteFileA(path.c_str());
    }
    FreeDumpLibrary(&library);
    EXPECT_EQ(library.module, nullptr);
}

} // namespace
