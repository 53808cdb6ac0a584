/*
 * Checks how a setting converts, clamps and prints its value, how dependencies switch settings
 * off, and in which order lookups walk a tree. Each test builds a small group in its own
 * SettingsContext, writes through the setters or straight into the value field, and reads back
 * through the getters. Writing straight to the field skips the setter, which lets the tests look
 * at the getter's conversion by itself.
 */
#include "settings_fixture.h"

#include "export/shared/tarvo_requester_lookup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Comparisons with NaN are false, so a plain pair of limit checks would let it through. The tests
// pin down where it ends up: at 0 when read as an integer, and at the lower limit when set on a
// number or a range.
const float NaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST(RequesterValues, NumbersRoundAndClampAndSaturate)
{
    SettingsContext context;
    requester* group = context.NewGroup(1, "values");
    // The limits are wide enough that clamping does not disturb the rounding rows.
    setting* wide = NewNumberSetting(group, 1, 0, "wide", -1e30f, 1e30f, 0.0f, nullptr);
    struct
    {
        float Value;
        // The rows fit adding 0.5 and then cutting towards zero: 2.5 gives 3.0 and 3, -2.5 gives
        // -2.0 and -2, and -0.7 gives -0.2 and 0, where rounding down would give -1. Values
        // outside int32_t saturate; 2147483520 is the largest float below that limit and passes
        // unchanged.
        int32_t Int;
    } rounding[] = {{2.5f, 3},
                    {-2.5f, -2},
                    {2.49f, 2},
                    {-0.7f, 0},
                    {1e30f, INT32_MAX},
                    {-1e30f, INT32_MIN},
                    {2147483520.0f, 2147483520}};
    for (const auto& row : rounding)
    {
        wide->Value.Number.Value = row.Value;
        EXPECT_EQ(GetSettingInt(wide), row.Int) << row.Value;
    }
    wide->Value.Number.Value = NaN;
    EXPECT_EQ(GetSettingInt(wide), 0);

    // The lower limit is above zero, so a NaN that lands on the limit can be told from one that
    // was turned into 0.
    setting* units = NewNumberSetting(group, 2, 0, "units", 0.0001f, 1000.0f, 1.0f, nullptr);
    struct
    {
        float In;
        float Out;
    } clamping[] = {{0.0f, 0.0001f},      {5000.0f, 1000.0f},  {NaN, 0.0001f},
                    {-INFINITY, 0.0001f}, {INFINITY, 1000.0f}, {3.5f, 3.5f}};
    for (const auto& row : clamping)
    {
        SetSettingFloat(units, row.In);
        EXPECT_EQ(GetSettingFloat(units), row.Out) << row.In;
    }
    SetSettingInt(units, 7);
    EXPECT_EQ(GetSettingFloat(units), 7.0f);

    setting* flag = NewBoolSetting(group, 3, 0, "flag", 0, nullptr);
    SetSettingFloat(flag, 0.7f);
    EXPECT_EQ(GetSettingInt(flag), 1);
    SetSettingFloat(flag, NaN);
    EXPECT_EQ(GetSettingInt(flag), 0);
    // A bool stores just 0 or 1, so -5 is reduced to 1 and not kept as a number.
    SetSettingInt(flag, -5);
    EXPECT_EQ(flag->Value.Bool.Value, 1);
}

// A range stores an index and shows the mapped value. Setting a value therefore searches for the
// index: 512 is 2 to the 9th and gives index 9, and 3 lies between 2 and 4 and takes the lower
// one, index 1. Out of range values stop at index 0 or 12.
TEST(RequesterValues, RangesMapAndClampTheirIndex)
{
    SettingsContext context;
    requester* group = context.NewGroup(1, "values");
    setting* alignment = NewRangeSetting(group, 1, 0, "a", 0, 12, 2, PowerOfTwoMapping, nullptr);
    struct
    {
        int32_t Set;
        int32_t Index;
        int32_t Value;
    } cases[] = {{512, 9, 512}, {5000, 12, 4096},     {1, 0, 1}, {0, 0, 1}, {-8, 0, 1},
                 {3, 1, 2},     {INT32_MAX, 12, 4096}};
    for (const auto& row : cases)
    {
        SetSettingInt(alignment, row.Set);
        EXPECT_EQ(alignment->Value.Range.Index, row.Index) << row.Set;
        EXPECT_EQ(GetSettingInt(alignment), row.Value) << row.Set;
    }
    // With the identity mapping index and value are the same, and a lower limit of 1 shows that
    // clamping does not simply stop at 0.
    setting* count = NewRangeSetting(group, 2, 0, "c", 1, 16, 4, IdentityMapping, nullptr);
    for (int32_t set : {-3, 0, 9, 17, INT32_MIN})
    {
        SetSettingInt(count, set);
        EXPECT_EQ(GetSettingInt(count), set < 1 ? 1 : set > 16 ? 16 : set);
    }
    SetSettingFloat(count, NaN);
    EXPECT_EQ(GetSettingInt(count), 1);
    EXPECT_EQ(PowerOfTwoMapping(-1), INT32_MIN); // index 31: defined, not a shift by -1
}

// Numbers and ranges print with six decimals, a range as its mapped value, so index 2 reads 4. A
// combobox prints the name of its selected option.
TEST(RequesterValues, ValueTexts)
{
    SettingsContext context;
    requester* group = context.NewGroup(1, "values");
    setting* flag = NewBoolSetting(group, 1, 0, "flag", 1, nullptr);
    setting* number = NewNumberSetting(group, 2, 0, "n", -10.0f, 10.0f, -2.25f, nullptr);
    setting* alignment = NewRangeSetting(group, 3, 0, "a", 0, 12, 2, PowerOfTwoMapping, nullptr);
    setting* combobox = NewComboboxSetting(group, 4, 0, "c", nullptr);
    setting* separator = NewSeparatorSetting(group, 5);
    char text[64];
    ASSERT_TRUE(FormatSettingValue(flag, text, sizeof(text)));
    EXPECT_STREQ(text, "true");
    ASSERT_TRUE(FormatSettingValue(number, text, sizeof(text)));
    EXPECT_STREQ(text, "-2.250000");
    ASSERT_TRUE(FormatSettingValue(alignment, text, sizeof(text)));
    EXPECT_STREQ(text, "4.000000");

    // The old text shows that a refusal leaves the buffer as it was. A combobox without a
    // selection and a separator have no text to give.
    strcpy(text, "stale");
    EXPECT_FALSE(FormatSettingValue(combobox, text, sizeof(text)));
    EXPECT_FALSE(FormatSettingValue(separator, text, sizeof(text)));
    EXPECT_STREQ(text, "stale");
    requester* options = context.NewGroup(4, "options");
    SetComboboxOptions(combobox, options);
    SetComboboxSelection(combobox, context.NewGroup(40, "Forty", options));
    ASSERT_TRUE(FormatSettingValue(combobox, text, sizeof(text)));
    EXPECT_STREQ(text, "Forty");

    // The buffer starts without a terminator, so strlen is valid only if the formatter writes one.
    // Four bytes leave room for three characters, and a shortened text still counts as success.
    char small[4] = {'x', 'x', 'x', 'x'};
    ASSERT_TRUE(FormatSettingValue(number, small, sizeof(small)));
    EXPECT_EQ(strlen(small), 3u);
    ASSERT_TRUE(FormatSettingValue(flag, small, sizeof(small)));
    EXPECT_STREQ(small, "tru");
}

// A setting is enabled when the whole chain above it is switched on. Its own value plays no part,
// so top stays enabled at 0.
TEST(RequesterValues, DependencyChains)
{
    SettingsContext context;
    requester* group = context.NewGroup(1, "values");
    setting* top = NewBoolSetting(group, 1, 0, "top", 1, nullptr);
    setting* middle = SetSettingDependsOn(NewBoolSetting(group, 2, 0, "mid", 1, nullptr), top);
    setting* leaf = SetSettingDependsOn(NewSeparatorSetting(group, 3), middle);
    EXPECT_TRUE(IsSettingEnabled(leaf));
    // Depth counts the links and not the settings: leaf to mid to top is 2.
    EXPECT_EQ(GetDependencyDepth(leaf), 2u);
    SetSettingInt(top, 0);
    // The leaf goes off although mid, which it depends on directly, still holds 1.
    EXPECT_FALSE(IsSettingEnabled(leaf));
    EXPECT_TRUE(IsSettingEnabled(top));
    EXPECT_TRUE(IsSettingEnabled(nullptr));
    EXPECT_EQ(GetDependencyDepth(nullptr), 0u);
}

TEST(RequesterLookup, DepthFirstThroughOptionsAndChildren)
{
    SettingsContext context;
    requester* group = context.NewGroup(1, "g");
    NewBoolSetting(group, 10, 0, "Alpha", 0, nullptr);
    setting* combobox = NewComboboxSetting(group, 20, 0, "Choice", nullptr);
    requester* options = context.NewGroup(20, "Choice");
    SetComboboxOptions(combobox, options);
    requester* first = context.NewGroup(21, "First", options);
    requester* second = context.NewGroup(22, "Second", options);
    setting* inFirst = NewBoolSetting(first, 30, 0, "Shared", 0, nullptr);
    setting* inSecond = NewBoolSetting(second, 31, 0, "Later", 0, nullptr);
    // This repeats id 30 and its name in the option that gets selected, so a lookup that favoured
    // the selection would return this one instead of the earlier match.
    NewBoolSetting(second, 30, 0, "Shared", 0, nullptr);
    SetComboboxSelection(combobox, second);
    requester* child = context.NewGroup(5, "child", group);
    setting* inChild = NewBoolSetting(child, 40, 0, "Deep", 0, nullptr);
    NewSeparatorSetting(group, 50);

    EXPECT_EQ(FindSettingById(group, 30), inFirst); // not only the selected option
    EXPECT_EQ(FindSettingById(group, 31), inSecond);
    EXPECT_EQ(FindSettingById(group, 40), inChild);
    EXPECT_EQ(FindSettingById(group, 21), nullptr); // option ids are not settings
    EXPECT_EQ(FindSettingByName(group, "deep"), inChild);
    EXPECT_EQ(FindSettingByName(group, "SHARED"), inFirst);
    EXPECT_EQ(FindSettingByName(group, nullptr), nullptr); // never a separator
    EXPECT_EQ(FindOptionByName(options, "second"), second);
    EXPECT_EQ(FindChildRequesterById(group, 5), child);
    // Id 20 is on the combobox and its option list. That list hangs from the setting and is not
    // among the group's children.
    EXPECT_EQ(FindChildRequesterById(group, 20), nullptr);
    EXPECT_EQ(FindSettingById(nullptr, 10), nullptr);
}
