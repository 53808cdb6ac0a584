/*
 * Checks that interning returns one stable address per distinct text, and how texts are laid out
 * in the table's blocks. Callers pass temporary strings and keep only the returned pointer, which
 * belongs to the table and is not used after the table is destroyed. The second test reads the
 * internal block at the head to follow where texts go.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "rt/base/tarvo_string_table_internal.h"

TEST(StringTable, OneStoredCopyPerDistinctText)
{
    StringTable* table = StringTableCreate();
    ASSERT_NE(table, nullptr);
    std::string first = "Bip01 Spine";
    std::string second = first; // another address, same text
    const char* stored = StringTableIntern(table, first.c_str());
    EXPECT_NE(stored, first.c_str());
    EXPECT_STREQ(stored, "Bip01 Spine");
    EXPECT_EQ(StringTableIntern(table, second.c_str()), stored);
    // Interning is case-sensitive, so this spelling gets a copy of its own.
    EXPECT_NE(StringTableIntern(table, "bip01 spine"), stored);

    std::set<const char*> distinct;
    // Each of the 1000 names comes round three times from a freshly built string. The set compares
    // addresses, not characters, so a second copy of a name would raise its size above 1000.
    for (int i = 0; i < 3000; ++i)
    {
        std::string name = "bone" + std::to_string(i % 1000);
        const char* again = StringTableIntern(table, name.c_str());
        EXPECT_STREQ(again, name.c_str());
        distinct.insert(again);
    }
    EXPECT_EQ(distinct.size(), 1000u);
    StringTableDestroy(table);
    StringTableDestroy(nullptr);
}

TEST(StringTable, LongTextsGetBlocksOfTheirOwn)
{
    StringTable* table = StringTableCreate();
    const char* shortText = StringTableIntern(table, "a");
    std::string longText(5000, 'x');
    const char* stored = StringTableIntern(table, longText.c_str());
    EXPECT_EQ(std::string(stored), longText);
    // The next short text goes right behind the first, in the same block.
    EXPECT_EQ(StringTableIntern(table, "b"), shortText + 2);

    // Texts of 3999 characters fill one block each: the head moves each time.
    std::string a(3999, 'a'), b(3999, 'b');
    StringTableIntern(table, a.c_str());
    // 3999 characters and the NUL make 4000 bytes.
    EXPECT_EQ(table->Head->Cursor - table->Head->Base, 4000);
    const char* second = StringTableIntern(table, b.c_str());
    EXPECT_EQ(second, table->Head->Base);
    StringTableDestroy(table);
}
