/*
 * Checks the move of a dump from the temporary folder to the desktop on real files, once when it
 * succeeds and twice when it must be refused. Each test writes its dump under a unique name and
 * deletes the files it leaves.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "crash/tarvo_crash_desktop.h"
#include "crash_test_support.h"

namespace {

TEST(CrashDesktop, MovesTheDumpAndGivesItsNewPath)
{
    const std::string name = UniqueFileName("desktop_test");
    const std::string from = TempFolder() + name;
    const std::string to = DesktopFolder() + "\\" + name;
    std::ofstream(from, std::ios::binary) << "MDMP dump";

    char kept[MAX_PATH];
    ASSERT_TRUE(SaveDumpToDesktop(from.c_str(), name.c_str(), kept, sizeof kept));
    EXPECT_EQ(kept, to);
    EXPECT_FALSE(FileExists(from));
    EXPECT_EQ(ReadWholeFile(to), "MDMP dump");
    DeleteFileA(to.c_str());
}

TEST(CrashDesktop, LeavesTheDumpWhereItIsWhenTheMoveCannotHappen)
{
    const std::string name = UniqueFileName("desktop_refused_test");
    const std::string from = TempFolder() + name;
    const std::string to = DesktopFolder() + "\\" + name;
    std::ofstream(from, std::ios::binary) << "MDMP dump";

    // The new path one byte too long for the buffer.
    char kept[MAX_PATH];
    // The size of the string leaves out the terminating null: a path of 40 characters gets 40
    // bytes here and needs 41.
    EXPECT_FALSE(SaveDumpToDesktop(from.c_str(), name.c_str(), kept, to.size()));
    // A refusal empties the buffer, which held nothing defined before the call.
    EXPECT_STREQ(kept, "");
    // A dump of that name already on the desktop.
    std::ofstream(to, std::ios::binary) << "older";
    EXPECT_FALSE(SaveDumpToDesktop(from.c_str(), name.c_str(), kept, sizeof kept));
    EXPECT_EQ(ReadWholeFile(to), "older");
    EXPECT_TRUE(FileExists(from));
    DeleteFileA(from.c_str());
    DeleteFileA(to.c_str());
}

} // namespace
