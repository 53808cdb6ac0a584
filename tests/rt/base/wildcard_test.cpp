/*
 * Runs names against patterns with '*' and '?' and checks both the verdict and the text that the
 * wildcards took, joined into one buffer. The capture is compared after failed matches as well,
 * because the buffer then still holds a terminated string. Capacity limits the capture only and
 * has no influence on the verdict.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rt/base/tarvo_wildcard.h"

TEST(Wildcard, MatchesAndCapturesWhatWildcardsTook)
{
    struct Case
    {
        const char* Name;
        const char* Pattern;
        bool Matches;
        const char* Captured;
    };
    // Pieces are joined without a separator: "*_*_R" takes "L" and "Hand" from "L_Hand_R", giving
    // "LHand". A '?' at the end of the name may take nothing, so "a?" matches "a", but in "a?c"
    // against "ac" it takes the 'c' and the literal then has nothing left.
    const Case cases[] = {
        {"Bip01 Spine", "bip01 *", true, "Spine"},
        {"Bip01 Spine", "*spine", false, "Bip01 Spine"}, // the literal after '*' keeps its case
        {"Bip01 Spine", "*Spine", true, "Bip01 "},
        {"abc", "a?c", true, "b"},
        {"ac", "a?c", false, "c"},
        {"a", "a?", true, ""},
        {"abc", "*", true, "abc"},
        {"abc", "*?x", true, "abc"}, // nothing literal behind the '*': the rest is taken whole
        {"abc", "ABC", true, ""},
        {"abd", "abc", false, ""},
        {"ab", "abc", false, ""},
        {"abc", "ab", false, ""},
        {"", "*", true, ""},
        {"", "*x", false, ""},
        {"a.b.c", "*.c", true, "a.b"},
        {"L_Hand_R", "*_*_R", true, "LHand"},
        {"L_Hand_L", "*_*_R", false, "L_Hand_L"},
        {"xay", "*a*", true, "xy"},
        {"Bone12", "Bone??", true, "12"},
    };
    for (const Case& row : cases)
    {
        char captured[64];
        std::memset(captured, '#', sizeof captured);
        EXPECT_EQ(MatchWildcardPattern(row.Name, row.Pattern, captured, sizeof captured), row.Matches)
            << row.Name << " against " << row.Pattern;
        EXPECT_STREQ(captured, row.Captured) << row.Name << " against " << row.Pattern;
    }
}

TEST(Wildcard, NullPatternCapturesWholeName)
{
    char captured[16];
    EXPECT_TRUE(MatchWildcardPattern("Root", nullptr, captured, sizeof captured));
    EXPECT_STREQ(captured, "Root");
    EXPECT_TRUE(IsMatchAllPattern(nullptr));
    EXPECT_TRUE(IsMatchAllPattern("*"));
    // Only null and the exact text "*" count as match-all.
    EXPECT_FALSE(IsMatchAllPattern("**"));
    EXPECT_FALSE(IsMatchAllPattern(""));
}

TEST(Wildcard, CaptureIsCutAtItsCapacity)
{
    const std::string longName(600, 'n');
    struct Case
    {
        const char* Pattern;
        bool Matches;
    };
    const Case cases[] = {{"*", true}, {nullptr, true}, {"n*x", false}, {"*n?", true}};
    for (const Case& row : cases)
    {
        char captured[8];
        std::memset(captured, '#', sizeof captured);
        // The capacity of 5 holds four characters and the NUL, although the array is larger;
        // captured[5] is the first byte that must stay untouched.
        EXPECT_EQ(MatchWildcardPattern(longName.c_str(), row.Pattern, captured, 5), row.Matches);
        EXPECT_STREQ(captured, "nnnn");
        EXPECT_EQ(captured[5], '#') << "wrote past the capacity";
    }
    char untouched = '#';
    // Without room for even a NUL nothing is written, yet the match succeeds.
    EXPECT_TRUE(MatchWildcardPattern("abc", "*", &untouched, 0));
    EXPECT_EQ(untouched, '#');
}
