#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "rt/base/tarvo_format.h"
#include "rt/base/tarvo_number_text.h"

namespace {
struct FormatCase
{
    int Line;
    uint32_t Size;
    const char* Expected;
    uint32_t (*Run)(uint32_t size, char* buffer);
};

#define FORMAT_CASE(size, expected, ...)                                                                  \
    FormatCase                                                                                            \
    {                                                                                                     \
        __LINE__, (size), (expected), [](uint32_t n, char* b) { return FormatString(n, b, __VA_ARGS__); } \
    }

const double Infinity = std::numeric_limits<double>::infinity();
const double QuietNaN = std::numeric_limits<double>::quiet_NaN();

const FormatCase FormatCases[] = {
    // Plain text, flags and widths that are read and skipped.
    FORMAT_CASE(64, "plain text", "plain text"),
    FORMAT_CASE(64, "42|ab|", "%5d|%-3s|", 42, "ab"),
    FORMAT_CASE(64, "7 42", "%+ #0d %*d", 7, 99, 42),
    FORMAT_CASE(64, "p%", "%p%%"),
    FORMAT_CASE(64, "[]", "[%C%E%G%S%e%g]"),
    // Integers of both widths; a 32-bit conversion reads the low half only.
    FORMAT_CASE(64, "-5 0 -2147483648", "%d %i %d", -5, 0, INT32_MIN),
    FORMAT_CASE(64, "4294967295 ff ABCDEF 10", "%u %x %X %o", 4294967295u, 255, 0xABCDEF, 8),
    FORMAT_CASE(64, "123456789abcdef0", "%I64x", 0x123456789abcdef0ull),
    FORMAT_CASE(64, "9abcdef0", "%x", 0x123456789abcdef0ull),
    FORMAT_CASE(64, "-9000000000 18446744073709551615", "%I64d %I64u", -9000000000ll, ~0ull),
    FORMAT_CASE(64, "1099511627776 7 8", "%Id %I32d %d", int64_t(1) << 40, 7, 8),
    FORMAT_CASE(64, "5d", "%I5d"),
    // Characters and strings.
    FORMAT_CASE(64, "AA", "%c%c", 'A', 0x141),
    FORMAT_CASE(64, "<>", "<%s>", static_cast<const char*>(nullptr)),
    FORMAT_CASE(64, "abc|ab|", "%l|%l|%l", 3u, "abcdef", 10u, "ab", 2u, static_cast<const char*>(nullptr)),
    // Reals: truncated digits, the point always written, the special values.
    FORMAT_CASE(64, "2.500000 1.00 0.000000 3.", "%f %.2f %f %.0f", 2.5, 1.005, 0.0, 3.0),
    FORMAT_CASE(64, "-0.250 0.100000 123.45 0.000", "%.3f %f %.2f %.3f", -0.25, 0.1, 123.456, -0.0),
    FORMAT_CASE(64, "(infinity) (-infinity) (qnan)", "%f %f %f", Infinity, -Infinity, QuietNaN),
    // A format that ends inside a conversion ends the output there.
    FORMAT_CASE(64, "abc", "abc%"),
    FORMAT_CASE(64, "x", "x%-"),
    FORMAT_CASE(64, "y", "y%.2"),
    FORMAT_CASE(64, "z", "z%I"),
    // Room: what does not fit is dropped, a number keeps its last digits.
    FORMAT_CASE(8, "abcdefg", "%s", "abcdefghij"),
    FORMAT_CASE(1, "", "%s", "abcdefghij"),
    FORMAT_CASE(4, "456", "%d", 123456),
    FORMAT_CASE(4, "-56", "%d", -456),
    FORMAT_CASE(6, "ab:45", "ab%s:%d%s", "", 12345, "c"),
};
} // namespace

TEST(Format, ConversionsGiveExactText)
{
    for (const FormatCase& row : FormatCases)
    {
        char buffer[80];
        std::memset(buffer, '#', sizeof buffer);
        const uint32_t count = row.Run(row.Size, buffer);
        EXPECT_STREQ(buffer, row.Expected) << "case at line " << row.Line;
        EXPECT_EQ(count, std::strlen(row.Expected)) << "case at line " << row.Line;
        EXPECT_EQ(buffer[row.Size], '#') << "wrote past the buffer, case at line " << row.Line;
    }
}

TEST(Format, SizeZeroWritesNothing)
{
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(FormatString(0, buffer, "%s", "abc"), 0u);
    EXPECT_EQ(buffer[0], '#');
}

TEST(Format, StoresCountWrittenSoFar)
{
    int32_t early = -1;
    int32_t late = -1;
    char buffer[6];
    EXPECT_EQ(FormatString(sizeof buffer, buffer, "ab%ncdefgh%n", &early, &late), 5u);
    EXPECT_EQ(early, 2);
    EXPECT_EQ(late, 5); // characters dropped for room are not counted
}

// x87 code quiets a signalling NaN whenever it passes one by value, so only
// builds with SSE arithmetic can hand one to the formatter.
TEST(Format, SignallingNaNKeepsItsName)
{
#if defined(__i386__) && !defined(__SSE2_MATH__)
    GTEST_SKIP() << "x87 arithmetic quiets signalling NaNs in transit";
#else
    const double signalling = std::numeric_limits<double>::signaling_NaN();
    char buffer[16];
    FormatString(sizeof buffer, buffer, "%f", signalling);
    EXPECT_STREQ(buffer, "(snan)");
    const uint32_t count = FormatReal64(sizeof buffer, buffer, signalling, 10, 2, LowerCaseDigits);
    EXPECT_EQ(std::string(buffer, count), "(snan)");
#endif
}
