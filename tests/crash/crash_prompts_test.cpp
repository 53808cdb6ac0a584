/*
 * Checks the wording of the message boxes by formatting them into buffers, without showing any.
 * The cases cover the contact and its default, sizes beyond 32 bits, and text too long for its
 * buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "crash/tarvo_crash_prompts.h"

namespace {

TEST(CrashPrompts, TheDesktopPromptsNameTheContactOrTheDefault)
{
    const struct
    {
        const char* contact;
        const char* named;
    } cases[] = {{"support@tarvo.example", "support@tarvo.example"},
                 {nullptr, "your Velkron support contact"}};
    for (const auto& c : cases)
    {
        char text[kBoxTextBytes];
        // Compared in full, so any change to the wording has to be made here as well.
        FormatKeepLargeDumpQuestion(text, sizeof text, "TarvoExporter", 8388608, c.contact);
        EXPECT_EQ(std::string(text),
                  std::string("We're sorry, TarvoExporter crashed.\n\nIf you'd allow it, we can "
                              "save a crash dump that will help us to fix this problem. This file "
                              "is 8388608 bytes in size, and we will place it on your desktop so "
                              "you can send it to ") +
                      c.named +
                      ".\n\nNo identifying information, art assets, or tool images are included "
                      "in this file, simply the location of the crash, and enough information to "
                      "help debug the problem.\n\nWould it be OK to save this file for you?");
        FormatDumpKept(text, sizeof text, "C:\\Desktop\\a.dmp", c.contact);
        // The comma is part of the search, so a contact that was cut or run together with other
        // text would not match.
        EXPECT_NE(std::string(text).find(std::string("manually mail this to ") + c.named + ","),
                  std::string::npos);
    }
}

TEST(CrashPrompts, SizesPastFourGibibytesAreShownWhole)
{
    char text[kBoxTextBytes];
    // 0x100000010 is 4294967312; a size cut to 32 bits would be shown as 16.
    FormatKeepLargeDumpQuestion(text, sizeof text, "TarvoExporter", 0x100000010ull, nullptr);
    EXPECT_NE(std::string(text).find("This file is 4294967312 bytes"), std::string::npos);
    FormatUploadQuestion(text, sizeof text, "TarvoExporter", 1234);
    EXPECT_NE(std::string(text).find("This file is 1234 bytes in size.\n\n"), std::string::npos);
}

TEST(CrashPrompts, AVeryLongContactIsCutNotOverrun)
{
    const std::string contact(3 * kBoxTextBytes, 'c');
    // The eight extra bytes lie beyond the size passed on, and the fill pattern in them shows
    // whether the formatter wrote past its end.
    char text[kBoxTextBytes + 8];
    memset(text, 0x5A, sizeof text);
    FormatDumpKept(text, kBoxTextBytes, "C:\\Desktop\\a.dmp", contact.c_str());
    // The text fills the buffer up to the last byte, which holds the terminating null.
    EXPECT_EQ(strlen(text), kBoxTextBytes - 1);
    EXPECT_EQ(text[kBoxTextBytes], 0x5A);
}

} // namespace
