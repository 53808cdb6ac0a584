/*
 * Checks the record that describes the application to the crash reporter: its defaults, its size,
 * and that installing it takes a copy.
 */
#include <gtest/gtest.h>

#include "crash/tarvo_crash.h"

namespace {

TEST(CrashReporterInfo, DefaultsNameTheApplicationOnly)
{
    crash_reporter_info info;
    // Filled with a pattern first, so that a field the initialiser skips cannot pass as null or
    // zero.
    memset(&info, 0xCD, sizeof info);
    InitCrashReporterInfo(&info);
    EXPECT_EQ(info.full_memory, 0u);
    EXPECT_STREQ(info.application_name, "VelkronApp");
    EXPECT_EQ(info.subtype, nullptr);
    EXPECT_EQ(info.version, nullptr);
    EXPECT_EQ(info.comment, nullptr);
    EXPECT_EQ(info.contact, nullptr);
    EXPECT_EQ(info.result, 0);
    // Seven pointer-sized slots: 56 bytes in a 64-bit build, 28 in a 32-bit one.
    EXPECT_EQ(sizeof info, 7 * sizeof(void*));
}

TEST(CrashReporterInfo, InstallingCopiesAndNullChangesNothing)
{
    crash_reporter_info info;
    InitCrashReporterInfo(&info);
    info.application_name = "TarvoExporter";
    info.version = "2.9.12.0";
    info.result = 1;
    ASSERT_TRUE(SetCrashReporterInfo(&info));
    // Changes made after installing must not reach the installed record.
    info.application_name = "changed after installing";
    info.result = 7;

    EXPECT_FALSE(SetCrashReporterInfo(nullptr));
    const crash_reporter_info& installed = InstalledCrashReporterInfo();
    EXPECT_STREQ(installed.application_name, "TarvoExporter");
    EXPECT_STREQ(installed.version, "2.9.12.0");
    EXPECT_EQ(installed.result, 1);

    InitCrashReporterInfo(&info);
    SetCrashReporterInfo(&info);
}

} // namespace
