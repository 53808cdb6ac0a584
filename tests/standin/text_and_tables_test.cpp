// Host text conversions and the host's table, as each build's host has them.
#include <gtest/gtest.h>

#include <stdexcept>

#include "standin/max.h"

namespace {

TEST(HostTextTest, ConvertsBetweenNarrowAndWideText)
{
    // The last pair holds a space and doubled backslashes, so it shows that path text passes
    // through as plain characters.
    struct Case
    {
        const char* narrow;
        const wchar_t* wide;
    } cases[] = {{"", L""}, {"Box01", L"Box01"}, {"C:\\Maps\\a b.tga", L"C:\\Maps\\a b.tga"}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(CStr(c.narrow).ToWStr(), WStr(c.wide));
        EXPECT_EQ(WStr(c.wide).ToCStr(), CStr(c.narrow));
        EXPECT_EQ(MSTR_to_8bit(MSTR_from_8bit(c.narrow)), CStr(c.narrow));
    }
    // The character type follows the build setting: as wide as wchar_t where host text is wide,
    // one byte otherwise.
    EXPECT_EQ(sizeof(MCHAR), MAX_TEXT_IS_WIDE ? sizeof(wchar_t) : sizeof(char));
}

TEST(HostTextTest, StringsJoinCopyAndMove)
{
    MSTR a(_M("Left")), b(_M("|Hand"));
    MSTR joined = a + b;
    EXPECT_EQ(MSTR_to_8bit(joined), CStr("Left|Hand"));
    MSTR moved(std::move(joined));
    EXPECT_EQ(moved.Length(), 9);
    // Reading the moved-from string is deliberate: the move must take the text and leave a usable
    // string of length 0, not a copy.
    EXPECT_EQ(joined.Length(), 0);
    EXPECT_TRUE(MSTR().isNull());
}

TEST(HostTableTest, InsertsDeletesAndChecksIndicesWhereTheHostDoes)
{
    Tab<int> table;
    int values[3] = {1, 2, 3};
    table.Append(3, values);
    int zero = 0;
    // Inserting at 1 turns {1, 2, 3} into {1, 0, 2, 3}; deleting index 3 then drops the last value
    // and leaves {1, 0, 2}.
    table.Insert(1, 1, &zero);
    table.Delete(3, 1);
    ASSERT_EQ(table.Count(), 3);
    EXPECT_EQ(table[0], 1);
    EXPECT_EQ(table[1], 0);
    EXPECT_EQ(table[2], 2);
    // With three entries, position 5 lies past the end, so the insertion must throw instead of
    // leaving a gap.
    EXPECT_THROW(table.Insert(5, 1, &zero), std::out_of_range);
#if MAX_TAB_CHECKS_INDEX
    EXPECT_THROW(table[3], std::out_of_range);
    EXPECT_THROW(table[-1], std::out_of_range);
#endif
}

TEST(HostVersionTest, TheVersionWordAndIdsFollowTheBuild)
{
    struct Case
    {
        int version;
        uint32_t word;
        uint32_t release;
    } cases[] = {{9, 0x23281500u, 9},     {2008, 0x27101700u, 10}, {2009, 0x2AF81900u, 11},
                 {2010, 0x2EE02100u, 12}, {2011, 0x32C82300u, 13}, {2012, 0x36B02600u, 14},
                 {2013, 0x3A982800u, 15}};
    // Counts the rows that apply to this build. Without it, a version absent from the table would
    // skip the checks in the loop and still pass.
    int matched = 0;
    for (const Case& c : cases)
    {
        if (c.version == TARVO_MAX_VERSION)
        {
            EXPECT_EQ(HOST_SDK_VERSION, c.word);
            EXPECT_EQ(max_version::host_release(), c.release);
            ++matched;
        }
    }
    EXPECT_EQ(matched, 1);
    EXPECT_EQ(max_version::particle_interface_id(), TARVO_MAX_VERSION >= 2012 ? 0x10D0u : 0x1050u);
    EXPECT_EQ(bool(MAX_HAS_XREF_FILES), TARVO_MAX_VERSION <= 2009);
}

TEST(HostHeapTest, ArraysAndObjectsReturnToTheHostHeap)
{
    size_t before = MAX_live_blocks();
    CStr* text = MAX_new CStr("abc");
    int* numbers = MAX_new_array<int>(4);
    EXPECT_EQ(numbers[3], 0);
    // Two allocations raise the count by three, so one block is taken inside them; both deletes
    // together must give back all three.
    EXPECT_EQ(MAX_live_blocks(), before + 3);
    MAX_delete(text);
    MAX_delete_array(numbers);
    EXPECT_EQ(MAX_live_blocks(), before);
}

} // namespace
