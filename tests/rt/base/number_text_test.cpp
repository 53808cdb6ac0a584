/*
 * Checks conversion between text and numbers in both directions. Parsing reads a sign, digits and
 * an optional fraction, stops at the first character that does not fit, and saturates for integers
 * out of range. Formatting returns a count and writes no NUL, so the tests build strings from
 * buffer and count. Reals are cut and not rounded, and very large ones are only held to a
 * well-formed result.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "rt/base/tarvo_number_text.h"

TEST(NumberText, ParsesSignDigitsAndFraction)
{
    struct Case
    {
        const char* Text;
        bool AllowFraction;
        double Expected;
    };
    // Text with no usable digits gives 0, and so does a second sign. A second point ends the
    // number: "1.5.5" is 1.5. Without fractions, "2.7" stops at the point and gives 2.
    const Case cases[] = {
        {"", true, 0.0},      {"-3", false, -3.0},  {"+12x", false, 12.0}, {"2.7", false, 2.0},
        {"2.75", true, 2.75}, {"-0.5", true, -0.5}, {"1.5.5", true, 1.5},  {".25", true, 0.25},
        {"abc", true, 0.0},   {"--1", true, 0.0},   {"007", false, 7.0},
    };
    for (const Case& row : cases)
        EXPECT_NEAR(ParseReal64(row.Text, row.AllowFraction), row.Expected, 1e-12) << row.Text;
    EXPECT_EQ(ParseReal64(nullptr, true), 0.0);
    EXPECT_EQ(ParseReal32("2.7", true), 2.7f);
}

TEST(NumberText, IntegerParsingRoundsThroughItsTypeAndSaturates)
{
    struct Case
    {
        const char* Text;
        int32_t Expected32;
        int64_t Expected64;
    };
    // The same text can differ by more than range: 16777217 loses its last unit in the 32-bit
    // parser but not in the 64-bit one. Values out of range end at the limit on their own side
    // instead of wrapping.
    const Case cases[] = {
        {"-3", -3, -3},
        {"2.7", 2, 2},
        {"16777217", 16777216, 16777217}, // a float holds 2^24 + 1 as 2^24
        {"99999999999", INT32_MAX, 99999999999ll},
        {"-99999999999", INT32_MIN, -99999999999ll},
        {"99999999999999999999", INT32_MAX, INT64_MAX},
        {"-99999999999999999999", INT32_MIN, INT64_MIN},
    };
    for (const Case& row : cases)
    {
        EXPECT_EQ(ParseInt32(row.Text), row.Expected32) << row.Text;
        EXPECT_EQ(ParseInt64(row.Text), row.Expected64) << row.Text;
    }
    const std::string endless(400, '9'); // beyond a double: an infinity
    EXPECT_EQ(ParseInt32(endless.c_str()), INT32_MAX);
    EXPECT_EQ(ParseInt64(endless.c_str()), INT64_MAX);
}

TEST(NumberText, IntegersInAnyBaseKeepTheirLastDigits)
{
    struct Case
    {
        uint32_t Size;
        int64_t Value; // printed through FormatInt32 when it fits, else FormatUInt64
        uint32_t Base;
        const char* Alphabet;
        const char* Expected;
    };
    // One place of the size is held back although no NUL is written: size 4 leaves three
    // characters, "456", and size 1 leaves none. A minus sign takes its place first, so size 2
    // turns -42 into "-" alone. INT32_MIN has a magnitude that no int32_t can hold, yet it must
    // print in full.
    const Case cases[] = {
        {16, 255, 16, LowerCaseDigits, "ff"},
        {16, 255, 16, UpperCaseDigits, "FF"},
        {16, 0, 10, LowerCaseDigits, "0"},
        {16, 5, 2, LowerCaseDigits, "101"},
        {16, 35, 36, LowerCaseDigits, "z"},
        {4, 123456, 10, LowerCaseDigits, "456"},
        {1, 7, 10, LowerCaseDigits, ""},
        {16, -42, 10, LowerCaseDigits, "-42"},
        {16, INT32_MIN, 16, LowerCaseDigits, "-80000000"},
        {2, -42, 10, LowerCaseDigits, "-"},
        {32, 0x7fffffffffffffffll, 16, LowerCaseDigits, "7fffffffffffffff"},
    };
    for (const Case& row : cases)
    {
        char buffer[40];
        std::memset(buffer, '#', sizeof buffer);
        // Picks the function by range, since a cast to int32_t would change the 64-bit row.
        const bool fitsInt32 = row.Value >= INT32_MIN && row.Value <= INT32_MAX;
        const uint32_t count = fitsInt32 ? FormatInt32(row.Size, buffer, static_cast<int32_t>(row.Value),
                                                       row.Base, row.Alphabet)
                                         : FormatUInt64(row.Size, buffer, static_cast<uint64_t>(row.Value),
                                                        row.Base, row.Alphabet);
        EXPECT_EQ(std::string(buffer, count), row.Expected) << row.Value;
        EXPECT_EQ(buffer[count], '#') << "no NUL is written";
        // Values that are not negative must read the same through the unsigned function.
        if (row.Value >= 0)
        {
            const uint32_t unsignedCount = FormatUInt64(row.Size, buffer, static_cast<uint64_t>(row.Value),
                                                        row.Base, row.Alphabet);
            EXPECT_EQ(std::string(buffer, unsignedCount), row.Expected) << row.Value;
        }
    }
    char buffer[8];
    // Bases run up to 36, the digits 0 to z; 0 and 37 are refused with an empty result.
    EXPECT_EQ(FormatUInt64(sizeof buffer, buffer, 10, 0, LowerCaseDigits), 0u);
    EXPECT_EQ(FormatUInt64(sizeof buffer, buffer, 10, 37, LowerCaseDigits), 0u);
}

// The size must stay within the 2048 bytes of the local buffer. That is enough for the longest
// text asked for here: a double near its maximum has 1024 binary digits before the point.
static std::string FormatReal(double value, uint32_t base, uint32_t digits, uint32_t size = 2048)
{
    char buffer[2048];
    const uint32_t count = FormatReal64(size, buffer, value, base, digits, LowerCaseDigits);
    return std::string(buffer, count);
}

TEST(NumberText, RealsTruncateTheirDigits)
{
    struct Case
    {
        double Value;
        uint32_t Base;
        uint32_t Digits;
        const char* Expected;
    };
    // 1.005 to two digits gives "1.00" because the rest is dropped. The point is written even with
    // no digits after it, and negative zero loses its sign.
    const Case cases[] = {
        {2.5, 10, 2, "2.50"},
        {-0.25, 10, 3, "-0.250"},
        {0.1, 10, 6, "0.100000"},
        {0.0, 10, 3, "0.000"},
        {-0.0, 10, 0, "0."},
        {3.0, 10, 0, "3."},
        {1.005, 10, 2, "1.00"},
        {1234.5, 10, 1, "1234.5"},
        {-7.75, 10, 2, "-7.75"},
        {10.0, 2, 2, "1010.00"},
        {255.5, 16, 1, "ff.8"},
        {std::numeric_limits<double>::infinity(), 10, 2, "(infinity)"},
        {-std::numeric_limits<double>::infinity(), 10, 2, "(-infinity)"},
        {std::numeric_limits<double>::quiet_NaN(), 10, 2, "(qnan)"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(FormatReal(row.Value, row.Base, row.Digits), row.Expected) << row.Value;
    // Three places are free, so the whole part 1234 keeps its last three digits and nothing is
    // left for the point or the fraction.
    EXPECT_EQ(FormatReal(1234.5, 10, 3, 4), "234"); // the room rule keeps the last digits
}

// Past what single precision resolves the digit arithmetic goes astray; the
// digits must still come from the alphabet, and the conversions stay defined.
TEST(NumberText, HugeRealsStayInsideTheAlphabet)
{
    // 3.5e38 and above exceed the largest float, while DBL_MIN is far below the smallest one, so
    // both ends of the range are covered.
    const double values[] = {1e10, -3e9, 4294967296.5, 1e30, 3.5e38, 1e39, 1e300, DBL_MAX, -DBL_MAX, DBL_MIN};
    for (const double value : values)
    {
        for (const uint32_t base : {2u, 10u, 16u, 36u})
        {
            const std::string text = FormatReal(value, base, 60);
            const size_t point = text.find('.');
            ASSERT_NE(point, std::string::npos) << value;
            EXPECT_EQ(text.size() - point - 1, 60u) << value;
            // Only the first base characters of the alphabet are allowed, so a digit 2 in base 2
            // fails too.
            const std::string digits(LowerCaseDigits, base);
            for (size_t i = 0; i < text.size(); ++i)
            {
                // The point and a leading minus are the only characters that need not be digits.
                if (i == point || (i == 0 && value < 0))
                    continue;
                EXPECT_NE(digits.find(text[i]), std::string::npos)
                    << value << " base " << base << ": " << text;
            }
        }
    }
    EXPECT_EQ(FormatReal(1e10, 10, 2), "10000000000.00"); // no fraction survives in a float this large
}
