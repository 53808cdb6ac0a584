/*
 * Checks how a group of settings is written to a block of 32-bit words and read back. A block
 * holds a magic word, a count of settings with an id, byte size and payload for each, then a count
 * of children with an id, byte size and nested block for each. Most tests build the same sample
 * group, hand-write a block with block_words, read it into the group and look at the values and
 * the log. Damage to the outer block must refuse it whole, while damage to a nested block costs
 * only that block.
 */
#include "settings_fixture.h"

#include "export/shared/tarvo_requester_block.h"
#include "export/shared/tarvo_requester_lookup.h"
#include "tests/rt/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Text, severity and category must all match, so other messages in the capture are not counted.
size_t CountCorruptionReports(const LogCapture& log)
{
    size_t count = 0;
    for (const CapturedMessage& message : log.Messages())
    {
        if (message.Text == "Corrupted settings data encountered" && message.Severity == LogSeverityError &&
            message.Category == LogCategoryExporter)
            ++count;
    }
    return count;
}

// A small group with one setting of every serialised kind and a child.
struct sample_group
{
    requester* Group;
    setting* Flag;
    setting* Number;
    setting* Range;
    setting* Choice;
    setting* Bare; // a combobox without container
    requester* Child;
};

// The order of creation is the order of entries in the written block, and LayoutOfEveryKind spells
// out those bytes, so a change here must be carried over there. The separator takes a place in the
// group but gets no entry.
sample_group BuildSample(SettingsContext& context)
{
    sample_group sample;
    sample.Group = context.NewGroup(100, "sample");
    sample.Flag = NewBoolSetting(sample.Group, 1, 0, "flag", 0, nullptr);
    NewSeparatorSetting(sample.Group, 2);
    sample.Number = NewNumberSetting(sample.Group, 3, 0, "number", 1.0f, 10.0f, 2.0f, nullptr);
    sample.Range = NewRangeSetting(sample.Group, 4, 0, "range", 0, 12, 2, PowerOfTwoMapping, nullptr);
    sample.Choice = NewComboboxSetting(sample.Group, 5, 0, "choice", nullptr);
    requester* options = context.NewGroup(5, "choice");
    context.NewGroup(51, "one", options);
    SetComboboxOptions(sample.Choice, options);
    // Option 52 is the selection a test starts from; a read that leaves the choice alone must
    // still show it.
    SetComboboxSelection(sample.Choice, context.NewGroup(52, "two", options));
    sample.Bare = NewComboboxSetting(sample.Group, 6, 0, "bare", nullptr);
    sample.Child = context.NewGroup(7, "child", sample.Group);
    NewBoolSetting(sample.Child, 8, 0, "inner", 1, nullptr);
    return sample;
}

// A block without settings or children is three words, which is the size of 12 written before it
// wherever it is nested.
const block_words EmptyOptionBlock() { return block_words().Word(RequesterBlockMagic).Word(0).Word(0); }

} // namespace

TEST(RequesterBlock, LayoutOfEveryKind)
{
    SettingsContext context;
    sample_group sample = BuildSample(context);
    sample.Flag->Value.Bool.Value = 1;
    sample.Number->Locked = 1;
    // The block stores this index as it is, 9, and not the 512 it maps to.
    sample.Range->Value.Range.Index = 9;

    // A combobox's options are written as a block of their own, with no settings and one child per
    // option. This one is 13 words, so the entry for the choice has a payload of 8 + 52 = 60
    // bytes.
    std::vector<uint8_t> options = block_words()
                                       .Word(RequesterBlockMagic)
                                       .Word(0)
                                       .Word(2)
                                       .Word(51)
                                       .Word(12)
                                       .Append(EmptyOptionBlock().Bytes)
                                       .Word(52)
                                       .Word(12)
                                       .Append(EmptyOptionBlock().Bytes)
                                       .Bytes;
    std::vector<uint8_t> child =
        block_words().Word(RequesterBlockMagic).Word(1).Word(8).Word(8).Word(0).Word(1).Word(0).Bytes;
    // Five entries, for the separator is left out. Each payload begins with the lock, which is a
    // float for the number setting and an integer for the others. The choice adds the selected
    // option's id and its container, while the combobox without a container stores the lock alone,
    // in 4 bytes.
    block_words expected;
    expected.Word(RequesterBlockMagic)
        .Word(5)
        .Word(1)
        .Word(8)
        .Word(0)
        .Word(1)
        .Word(3)
        .Word(8)
        .Float(1.0f)
        .Float(2.0f)
        .Word(4)
        .Word(8)
        .Word(0)
        .Word(9)
        .Word(5)
        .Word(8 + (uint32_t)options.size())
        .Word(0)
        .Word(52)
        .Append(options)
        .Word(6)
        .Word(4)
        .Word(0)
        .Word(1)
        .Word(7)
        .Word((uint32_t)child.size())
        .Append(child);
    EXPECT_EQ(RequesterBytes(sample.Group), expected.Bytes);
    // The size function must agree with the bytes really written, since nested blocks carry their
    // size in front of them.
    EXPECT_EQ(RequesterBlockSize(sample.Group), expected.Size());
}

TEST(RequesterBlock, EveryTemplateRoundTrips)
{
    SettingsContext context;
    for (const template_row& row : AllTemplates())
    {
        requester* written = context.Build(row.Builder);
        // Moves values off the template's defaults; otherwise the freshly built group could match
        // without anything having been read.
        ScrambleValues(written);
        std::vector<uint8_t> bytes = RequesterBytes(written);
        requester* read = context.Build(row.Builder);
        LogCapture log;
        // On success the reader returns the address just past the block, so this also proves that
        // it consumed every byte.
        EXPECT_EQ(ReadRequesterBlock(read, bytes.data(), (uint32_t)bytes.size()), bytes.data() + bytes.size())
            << row.Name;
        EXPECT_EQ(RequesterBytes(read), bytes) << row.Name;
        EXPECT_TRUE(log.Messages().empty());
    }
}

TEST(RequesterBlock, SelectingDec3nStoresTheOptionAndTheContainer)
{
    SettingsContext context;
    requester* mesh = context.Build(BuildMeshSettingsTemplate);
    setting* normals = FindSettingById(mesh, 287);
    SetComboboxSelection(normals, FindChildRequesterById(normals->Value.Combobox.Options, 289));
    std::vector<uint8_t> container = RequesterBytes(normals->Value.Combobox.Options);
    std::vector<uint8_t> entry = block_words()
                                     .Word(287)
                                     .Word(8 + (uint32_t)container.size())
                                     .Word(0)
                                     .Word(289)
                                     .Append(container)
                                     .Bytes;
    std::vector<uint8_t> bytes = RequesterBytes(mesh);
    // Searched for anywhere in the block, so the test does not depend on where the template places
    // setting 287.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), entry.begin(), entry.end()), bytes.end());
}

TEST(RequesterBlock, ReadingHoldsValuesToTheirLimits)
{
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    // The lock is a float here: NaN and -0.0 leave the setting unlocked and 2.5 locks it. Values
    // are held between the sample's limits of 1 and 10, so 50 and infinity become 10, -3 becomes
    // 1, and NaN falls to the minimum.
    struct
    {
        float Lock;
        float Value;
        uint8_t Locked;
        float Read;
    } numbers[] = {
        {NaN, 5.0f, 0, 5.0f}, {1.0f, 50.0f, 1, 10.0f},    {-0.0f, -3.0f, 0, 1.0f},
        {2.5f, NaN, 1, 1.0f}, {0.0f, INFINITY, 0, 10.0f},
    };
    for (const auto& row : numbers)
    {
        SettingsContext context;
        sample_group sample = BuildSample(context);
        block_words block;
        block.Word(RequesterBlockMagic)
            .Word(2)
            .Word(3)
            .Word(8)
            .Float(row.Lock)
            .Float(row.Value)
            .Word(4)
            .Word(8)
            .Word(7)
            .Word(0x7FFFFFFF)
            .Word(0);
        // A value out of range is corrected and does not count as damage, so the read still
        // succeeds.
        ASSERT_NE(ReadRequesterBlock(sample.Group, block.Bytes.data(), block.Size()), nullptr);
        EXPECT_EQ(sample.Number->Locked, row.Locked) << row.Lock;
        EXPECT_EQ(GetSettingFloat(sample.Number), row.Read) << row.Value;
        EXPECT_EQ(sample.Range->Locked, 1); // any non-zero integer locks
        // The stored index 0x7FFFFFFF is held to the maximum of 12, and 2 to the 12th is 4096.
        EXPECT_EQ(GetSettingInt(sample.Range), 4096);
    }
}

TEST(RequesterBlock, ComboboxSelectionsFromStoredIds)
{
    // A stored id of 0 leaves the selection as it was, 52. An id that names an option selects it,
    // and an id unknown to the container clears the selection.
    struct
    {
        uint32_t StoredId;
        uint32_t Selected; // 0: none
    } cases[] = {{0, 52}, {51, 51}, {999, 0}};
    for (const auto& row : cases)
    {
        SettingsContext context;
        sample_group sample = BuildSample(context);
        std::vector<uint8_t> options = RequesterBytes(sample.Choice->Value.Combobox.Options);
        block_words block;
        block.Word(RequesterBlockMagic)
            .Word(1)
            .Word(5)
            .Word(8 + (uint32_t)options.size())
            .Word(1)
            .Word(row.StoredId)
            .Append(options)
            .Word(0);
        ASSERT_NE(ReadRequesterBlock(sample.Group, block.Bytes.data(), block.Size()), nullptr);
        const requester* selection = sample.Choice->Value.Combobox.Selection;
        EXPECT_EQ(selection ? selection->Id : 0, row.Selected) << row.StoredId;
        EXPECT_EQ(sample.Choice->Locked, 1);
    }
}

TEST(RequesterBlock, ALockOnlyComboboxPayloadDoesNotSwallowTheNextEntry)
{
    SettingsContext context;
    sample_group sample = BuildSample(context);
    // The payload of 4 bytes ends after the lock. A reader that went on to take a selection id
    // would swallow the 6 that opens the next entry and lose its place. The entries also come in a
    // different order from the group's settings, so they have to be matched by id.
    block_words block;
    block.Word(RequesterBlockMagic)
        .Word(3)
        .Word(5)
        .Word(4)
        .Word(1) // has a container, but only its lock is stored
        .Word(6)
        .Word(4)
        .Word(1) // no container
        .Word(1)
        .Word(8)
        .Word(0)
        .Word(1)
        .Word(0);
    ASSERT_EQ(ReadRequesterBlock(sample.Group, block.Bytes.data(), block.Size()),
              block.Bytes.data() + block.Size());
    EXPECT_EQ(sample.Choice->Locked, 1);
    // With no id stored, the earlier selection stays.
    EXPECT_EQ(sample.Choice->Value.Combobox.Selection->Id, 52u);
    EXPECT_EQ(sample.Bare->Locked, 1);
    EXPECT_EQ(sample.Flag->Value.Bool.Value, 1);
}

TEST(RequesterBlock, UnknownEntriesAreSkippedQuietly)
{
    SettingsContext context;
    sample_group sample = BuildSample(context);
    std::vector<uint8_t> before = RequesterBytes(sample.Group);
    block_words block;
    block.Word(RequesterBlockMagic)
        .Word(2)
        .Word(900)
        .Word(12)
        .Word(1)
        .Word(2)
        .Word(3)
        .Word(2)
        .Word(8)
        .Word(1)
        .Word(1) // the separator is never stored
        .Word(1)
        .Word(99)
        .Word(1)
        .Word(2)
        .Word(3);
    block.Bytes.resize(block.Size() + 87);
    LogCapture log;
    ASSERT_NE(ReadRequesterBlock(sample.Group, block.Bytes.data(), block.Size()), nullptr);
    // Writing the group out again and comparing bytes covers its stored values, locks and
    // selections at once.
    EXPECT_EQ(RequesterBytes(sample.Group), before);
    EXPECT_TRUE(log.Messages().empty());
}

TEST(RequesterBlock, DamagedBlocksChangeNothingAndAreReportedOnce)
{
    SettingsContext context;
    sample_group source = BuildSample(context);
    // Makes the source differ from a fresh sample, so any value that slipped in from a damaged
    // block would show up in the comparison.
    ScrambleValues(source.Group);
    std::vector<uint8_t> good = RequesterBytes(source.Group);

    std::vector<std::vector<uint8_t>> damaged;
    // Every proper prefix of a good block, starting with the empty one, whose data pointer may be
    // null.
    for (size_t length = 0; length < good.size(); ++length)
        damaged.emplace_back(good.begin(), good.begin() + length);
    std::vector<uint8_t> magic = good;
    magic[0] ^= 1;
    damaged.push_back(magic);
    // Claims far more settings than the few bytes behind it could hold.
    damaged.push_back(block_words().Word(RequesterBlockMagic).Word(0x10000000).Word(0).Bytes);
    // The payload starts at byte 16, and 16 + 0xFFFFFFF0 wraps to 0 in 32 bits. The size has to be
    // compared with the bytes that are left, because a wrapped end would look as if it lay inside
    // the block.
    damaged.push_back(block_words()
                          .Word(RequesterBlockMagic)
                          .Word(1)
                          .Word(1)
                          .Word(0xFFFFFFF0)
                          .Word(0)
                          .Word(1)
                          .Word(0)
                          .Bytes);
    damaged.push_back(block_words()
                          .Word(RequesterBlockMagic)
                          .Word(1)
                          .Word(1)
                          .Word(4)
                          .Word(1)
                          .Word(0)
                          .Bytes); // too short for a bool
    // Three children are announced and one is present.
    damaged.push_back(block_words()
                          .Word(RequesterBlockMagic)
                          .Word(0)
                          .Word(3)
                          .Word(7)
                          .Word(12)
                          .Append(EmptyOptionBlock().Bytes)
                          .Bytes);

    // A new group and log for each block keep the effects of one from hiding those of another.
    for (const std::vector<uint8_t>& bytes : damaged)
    {
        SettingsContext fresh;
        sample_group sample = BuildSample(fresh);
        std::vector<uint8_t> before = RequesterBytes(sample.Group);
        LogCapture log;
        EXPECT_EQ(ReadRequesterBlock(sample.Group, bytes.data(), (uint32_t)bytes.size()), nullptr)
            << bytes.size();
        // Many of the prefixes hold complete entries ahead of the cut, and even those must not be
        // applied. The reader therefore cannot store values as it goes and find the damage later.
        EXPECT_EQ(RequesterBytes(sample.Group), before) << bytes.size();
        EXPECT_EQ(CountCorruptionReports(log), 1u);
    }
}

TEST(RequesterBlock, ADamagedInnerBlockIsSkippedOnItsOwn)
{
    SettingsContext context;
    sample_group sample = BuildSample(context);
    std::vector<uint8_t> badOptions = RequesterBytes(sample.Choice->Value.Combobox.Options);
    // Spoils the magic of the nested block and leaves its size alone, so the outer block can still
    // be stepped through.
    badOptions[1] ^= 0x40;
    // Locked with value 0, the reverse of what BuildSample gives the inner setting, so a
    // successful read is visible in both fields.
    std::vector<uint8_t> child =
        block_words().Word(RequesterBlockMagic).Word(1).Word(8).Word(8).Word(1).Word(0).Word(0).Bytes;
    block_words block;
    block.Word(RequesterBlockMagic)
        .Word(2)
        .Word(5)
        .Word(8 + (uint32_t)badOptions.size())
        .Word(1)
        .Word(51)
        .Append(badOptions)
        .Word(1)
        .Word(8)
        .Word(1)
        .Word(1)
        .Word(2)
        .Word(7)
        .Word(8)
        .Word(0x12345678)
        .Word(0) // a child with a wrong magic
        .Word(7)
        .Word((uint32_t)child.size())
        .Append(child);
    LogCapture log;
    ASSERT_NE(ReadRequesterBlock(sample.Group, block.Bytes.data(), block.Size()), nullptr);
    // One report for the options and one for the first child entry; the outer block itself is
    // accepted.
    EXPECT_EQ(CountCorruptionReports(log), 2u);
    EXPECT_EQ(sample.Choice->Locked, 1);
    // The selected id stands in the payload ahead of the container, so it takes effect although
    // the container's contents are refused.
    EXPECT_EQ(sample.Choice->Value.Combobox.Selection->Id, 51u);
    EXPECT_EQ(sample.Flag->Value.Bool.Value, 1);
    // Both child entries have id 7. The refused first one does not stop the second from being read
    // into the same child.
    EXPECT_EQ(sample.Child->FirstSetting->Locked, 1); // the second entry for the child
    EXPECT_EQ(sample.Child->FirstSetting->Value.Bool.Value, 0);
}
