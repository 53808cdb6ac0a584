/*
 * Pins the results of the string helpers: comparison, search, copying, cloning and appending, with
 * null and oversized input included. Most checks run from tables of cases. Buffers are filled with
 * '#' beforehand so that a byte written too far shows up, and a log capture opened around a call
 * shows whether it reported anything. Clones come from the library's allocator and have to be
 * given back to it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "log_capture.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_string.h"

// Reduces a comparison result to -1, 0 or 1, as the table fixes only the sign: 32 becomes 1 and -3
// becomes -1.
static int32_t Sign(int32_t value) { return (value > 0) - (value < 0); }

TEST(String, ComparisonsOfTextAndNulls)
{
    struct Case
    {
        const char* A;
        const char* B;
        int32_t CompareSign;
        bool Match;
        bool MatchIgnoringCase;
        bool PathMatch;
    };
    // Characters compare as signed values: 'a' is 97 and 0xE9 is -23, so "a" sorts after it. '['
    // (91) and '{' (123) are 32 apart, just like the two cases of a letter, yet must not fold
    // together. Null equals only null and sorts before the empty string.
    const Case cases[] = {
        {"abc", "abc", 0, true, true, true},
        {"abc", "ABC", 1, false, true, true},
        {"abc", "abd", -1, false, false, false},
        {"ab", "abc", -1, false, false, false},
        {"a", "\xE9", 1, false, false, false}, // 0xE9 is a negative character
        {"\xC9", "\xE9", -1, false, false, false}, // only ASCII letters fold
        {"C:/Dir\\File", "c:\\dir/file", -1, false, false, true},
        {"a/b", "a\\b", -1, false, false, true},
        {"[", "{", -1, false, false, false},
        {"", "", 0, true, true, true},
        {nullptr, nullptr, 0, true, true, true},
        {nullptr, "", -1, false, false, false},
        {"", nullptr, 1, false, false, false},
    };
    for (const Case& row : cases)
    {
        // A std::string must not be built from a null pointer, so null rows get a readable label.
        const std::string label = std::string(row.A ? row.A : "(null)") + " vs " + (row.B ? row.B : "(null)");
        EXPECT_EQ(Sign(CompareStrings(row.A, row.B)), row.CompareSign) << label;
        EXPECT_EQ(Sign(CompareStringsCallback(row.A, row.B)), row.CompareSign) << label;
        EXPECT_EQ(Sign(CompareStringsWithOverride(row.A, row.B)), row.CompareSign) << label;
        EXPECT_EQ(StringsMatch(row.A, row.B), row.Match) << label;
        EXPECT_EQ(StringsMatchWithOverride(row.A, row.B), row.Match) << label;
        EXPECT_EQ(StringsMatchIgnoringCase(row.A, row.B), row.MatchIgnoringCase) << label;
        EXPECT_EQ(StringsMatchIgnoringCaseWithOverride(row.A, row.B), row.MatchIgnoringCase) << label;
        EXPECT_EQ(PathsMatchIgnoringCase(row.A, row.B), row.PathMatch) << label;
    }
    // The value itself is the difference of the first characters that differ, here -2.
    EXPECT_EQ(CompareStrings("a", "c"), 'a' - 'c');
    EXPECT_EQ(StringLength("four"), 4);
    EXPECT_EQ(StringLength(nullptr), 0);
}

TEST(String, FindsSubstringIgnoringCase)
{
    const char* text = "Bip01 L Thigh";
    // The match starts after the six characters of "Bip01 ", and the result points into the
    // searched text.
    EXPECT_EQ(FindSubstringIgnoringCase(text, "l thigh"), text + 6);
    EXPECT_EQ(FindSubstringIgnoringCase(text, "BIP"), text);
    EXPECT_EQ(FindSubstringIgnoringCase(text, ""), text);
    // Matches up to the end of the text and then wants one more character, so it must fail without
    // reading past the NUL.
    EXPECT_EQ(FindSubstringIgnoringCase(text, "thighs"), nullptr);
    EXPECT_EQ(FindSubstringIgnoringCase(text, nullptr), nullptr);
    EXPECT_EQ(FindSubstringIgnoringCase(nullptr, "a"), nullptr);
    EXPECT_TRUE(IsDecimalDigit('0') && IsDecimalDigit('9'));
    // '/' and ':' are the direct neighbours of '0' and '9'. '\xB2' is negative where char is
    // signed, which would upset a test that used it as a table index.
    EXPECT_FALSE(IsDecimalDigit('/') || IsDecimalDigit(':') || IsDecimalDigit('\xB2'));
}

TEST(String, CopyStringCountsItsNulAndChecksArguments)
{
    char buffer[8];
    // Three characters plus the NUL; 0 is thus left free to mean failure, since even an empty text
    // returns 1.
    EXPECT_EQ(CopyString("abc", buffer), 4);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(CopyString("", buffer), 1);

    LogCapture capture;
    EXPECT_EQ(CopyString(nullptr, buffer), 0);
    EXPECT_EQ(CopyString("abc", nullptr), 0);
    ASSERT_EQ(capture.Messages().size(), 2u);
    for (const CapturedMessage& message : capture.Messages())
    {
        EXPECT_EQ(message.Severity, LogSeverityError);
        EXPECT_EQ(message.Category, 27);
        EXPECT_EQ(message.Text, "Parameter check failed. (Verbose logging disabled)");
    }
}

TEST(String, BoundedCopyCutsAndWarns)
{
    struct Case
    {
        uint32_t SourceLength;
        uint32_t Size;
        uint32_t Kept;
        const char* Warning;
    };
    // Size includes the NUL, so 512 bytes keep at most 511 characters. A source of exactly 511
    // fits without a warning, and a size of 1 leaves room for the NUL alone.
    const Case cases[] = {
        {600, 512, 511,
         "String overflow in StringEquals (Source is 600 characters, but dest can only hold 512)"},
        {511, 512, 511, nullptr},
        {0, 512, 0, nullptr},
        {5, 1, 0, "String overflow in StringEquals (Source is 5 characters, but dest can only hold 1)"},
    };
    for (const Case& row : cases)
    {
        LogCapture capture;
        const std::string source(row.SourceLength, 'p');
        char destination[640];
        std::memset(destination, '#', sizeof destination);
        CopyStringBounded(destination, row.Size, source.c_str());
        EXPECT_EQ(std::string(destination), source.substr(0, row.Kept));
        // The first byte after the permitted size must still hold the filler.
        EXPECT_EQ(destination[row.Size], '#');
        if (row.Warning)
        {
            ASSERT_EQ(capture.Messages().size(), 1u);
            EXPECT_EQ(capture.Messages()[0].Severity, LogSeverityWarning);
            EXPECT_EQ(capture.Messages()[0].Category, 27);
            EXPECT_EQ(capture.Messages()[0].Text, row.Warning);
        }
        else
        {
            EXPECT_TRUE(capture.Messages().empty());
        }
    }

    char field[4] = {'#', '#', '#', '#'};
    // A null source is treated as an empty text, while a size of 0 below leaves the buffer
    // untouched, without even a NUL.
    CopyStringBounded(field, sizeof field, nullptr);
    EXPECT_EQ(field[0], '\0');
    field[0] = '#';
    CopyStringBounded(field, 0, "abc");
    EXPECT_EQ(field[0], '#');
    CopyStringBounded(nullptr, 4, "abc"); // writes nothing, does not crash
}

TEST(String, CloneIsAFreeableCopy)
{
    // Placed before the clone, so the report at the end covers that allocation and is true only if
    // it was freed.
    void* mark = PlaceLeakMark();
    char* copy = CloneString("Spine");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "Spine");
    EXPECT_EQ(CloneString(nullptr), nullptr);
    DeallocateMemory(__FILE__, __LINE__, copy);
    EXPECT_TRUE(ReportLeaksSinceMark(mark));
}

TEST(String, AppendMovesCursorAndRemaining)
{
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    char* cursor = buffer;
    // Counts characters without the NUL, so the buffer needs one byte more than this. "abcdef" is
    // cut to "abc", and the NUL lands in buffer[3].
    int32_t remaining = 3;
    AppendStringToBuffer("abcdef", &cursor, &remaining);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(cursor, buffer + 3);
    AppendStringToBuffer("xyz", &cursor, &remaining);
    // With nothing remaining the cursor stays on the NUL and no character is added.
    EXPECT_EQ(cursor, buffer + 3);
    EXPECT_EQ(buffer[4], '#');

    cursor = buffer;
    remaining = 10;
    AppendStringToBuffer("ab", &cursor, &remaining);
    AppendStringToBuffer("cd", &cursor, &remaining); // overwrites the previous NUL
    EXPECT_STREQ(buffer, "abcd");
    // Two appends of two characters each take 4 from 10.
    EXPECT_EQ(remaining, 6);
    EXPECT_EQ(*cursor, '\0');
}
