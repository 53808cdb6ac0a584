/*
 * Saves settings trees to disk, loads them back and dumps them as text, with real files in a
 * temporary folder. Trees are compared through the bytes that WriteItemBlock produces, which are
 * also exactly what a saved file holds, so one helper serves both the file checks and the tree
 * checks. Saving goes through a second file name ending in ".saving", and loading either takes the
 * whole file or changes nothing. Failures are recognised by the return value together with the
 * captured log message.
 */
#include "settings_fixture.h"

#include "export/shared/tarvo_requester_lookup.h"
#include "export/tarvo_settings_file.h"
#include "export/tarvo_settings_item_block.h"
#include "tests/rt/log_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// Gives each test a folder named after it, so tests with different names do not meet in the same
// files.
class SettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() /
                   ("tarvo_settings_" +
                    std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was cut short may have left its folder behind, and old files would upset
        // checks on what exists.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string PathOf(const char* name) const { return (m_folder / name).string(); }

    static std::vector<uint8_t> ReadBytes(const std::string& path)
    {
        // Binary mode keeps the bytes as they are; text mode may translate line ends on some
        // platforms. A file that cannot be opened reads as an empty vector.
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    }

    static std::vector<uint8_t> TopLevelBytes(const top_level_tree& tree)
    {
        // The size and write calls take the same root and number, so the buffer fits what is
        // written.
        std::vector<uint8_t> bytes(ItemBlockSize(tree.Root, 1));
        WriteItemBlock(tree.Root, 1, bytes.data());
        return bytes;
    }

    fs::path m_folder;
};

} // namespace

TEST_F(SettingsFileTest, SaveThenLoadGivesTheSameTopLevelSettings)
{
    SettingsContext context;
    top_level_tree saved = BuildTopLevelTree(context);
    // Objects hang below a category and are not part of the saved data. This one would make the
    // file longer if it were written.
    AddObjectItem(context, saved.Meshes, "not saved");
    // Changed values are needed because both trees start from the same defaults; a load that did
    // nothing would otherwise pass.
    for (settings_item* item : {saved.Root, saved.File, saved.Meshes, saved.Animations})
        ScrambleValues(item->Requester);
    std::string path = PathOf("settings.tes");
    ASSERT_TRUE(SaveSettingsFile(saved.Root, path.c_str()));
    EXPECT_EQ(ReadBytes(path), TopLevelBytes(saved)); // no header, nothing per object
    // The temporary file has to be gone once the save has succeeded.
    EXPECT_FALSE(fs::exists(path + ".saving"));

    top_level_tree loaded = BuildTopLevelTree(context);
    ASSERT_TRUE(LoadSettingsFile(loaded.Root, path.c_str()));
    EXPECT_EQ(TopLevelBytes(loaded), TopLevelBytes(saved));
}

// Loading fills the categories and then hands their values on to the objects below. Locks are
// looked at setting by setting, so an object can refuse one value and accept the next.
TEST_F(SettingsFileTest, LoadingPassesCategoryValuesToUnlockedObjects)
{
    SettingsContext context;
    top_level_tree saved = BuildTopLevelTree(context);
    SetItemSettingInt(saved.Meshes, 99, 1);
    FindItemSettingById(saved.Meshes, 8)->Locked = 1;
    std::string path = PathOf("meshes.tes");
    ASSERT_TRUE(SaveSettingsFile(saved.Root, path.c_str()));

    top_level_tree tree = BuildTopLevelTree(context);
    settings_item* free = AddObjectItem(context, tree.Meshes, "free");
    settings_item* locked = AddObjectItem(context, tree.Meshes, "locked");
    FindItemSettingById(locked, 99)->Locked = 1;
    // A value that differs from the category's 4, so the load must visibly replace it.
    SetItemSettingInt(free, 8, 7);
    ASSERT_TRUE(LoadSettingsFile(tree.Root, path.c_str()));
    EXPECT_TRUE(GetItemSettingBool(free, 99));
    EXPECT_FALSE(GetItemSettingBool(locked, 99));
    EXPECT_EQ(GetItemSettingInt(free, 8), 4);
    EXPECT_EQ(FindItemSettingById(free, 8)->Locked, 1); // the category's lock travels
    // This object locked setting 99 and not 8, so 8 still accepts the category's value together
    // with its lock.
    EXPECT_EQ(FindItemSettingById(locked, 8)->Locked, 1);
}

TEST_F(SettingsFileTest, UnreadableFilesLeaveTheTreeAsItWas)
{
    SettingsContext context;
    top_level_tree saved = BuildTopLevelTree(context);
    ScrambleValues(saved.Meshes->Requester);
    std::vector<uint8_t> good = TopLevelBytes(saved);
    std::vector<uint8_t> wrongMagic = good;
    wrongMagic[0] ^= 0xFF;
    // One byte short is the hardest case to notice: everything before it is well formed, so a
    // loader that applied values while reading would already have changed most of the tree.
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    struct
    {
        const char* Name;
        std::vector<uint8_t> Bytes;
    } cases[] = {{"empty.tes", {}}, {"magic.tes", wrongMagic}, {"short.tes", truncated}};
    for (const auto& row : cases)
    {
        std::string path = PathOf(row.Name);
        WriteBytes(path, row.Bytes);
        top_level_tree tree = BuildTopLevelTree(context);
        // An object below the category shows whether a failed load still passed values down.
        settings_item* mesh = AddObjectItem(context, tree.Meshes, "mesh");
        std::vector<uint8_t> before = TopLevelBytes(tree);
        std::vector<uint8_t> meshBefore = RequesterBytes(mesh->Requester);
        // A new capture for each row, so a message from an earlier row cannot satisfy the check.
        LogCapture log;
        EXPECT_FALSE(LoadSettingsFile(tree.Root, path.c_str())) << row.Name;
        EXPECT_EQ(TopLevelBytes(tree), before) << row.Name;
        EXPECT_EQ(RequesterBytes(mesh->Requester), meshBefore) << row.Name;
        ASSERT_FALSE(log.Messages().empty());
        EXPECT_EQ(log.Messages().back().Text, "Corrupted settings data encountered");
    }
    top_level_tree tree = BuildTopLevelTree(context);
    LogCapture log;
    EXPECT_FALSE(LoadSettingsFile(tree.Root, PathOf("missing.tes").c_str()));
    ASSERT_EQ(log.Messages().size(), 1u);
    // A file that cannot be opened is reported differently from one with bad contents, and with a
    // single message.
    EXPECT_EQ(log.Messages()[0].Text, "Unable to open settings file");
}

TEST_F(SettingsFileTest, AFailedSaveKeepsTheOldFile)
{
    SettingsContext context;
    top_level_tree tree = BuildTopLevelTree(context);
    std::string path = PathOf("kept.tes");
    WriteBytes(path, {1, 2, 3});
    // A folder under the temporary name makes opening it for writing fail before the real file is
    // touched, so the old three bytes must survive.
    fs::create_directories(path + ".saving"); // the temporary name cannot be written
    LogCapture log;
    EXPECT_FALSE(SaveSettingsFile(tree.Root, path.c_str()));
    EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(log.Messages().back().Text, "Unable to write settings file");
    EXPECT_FALSE(SaveSettingsFile(tree.Root, PathOf("no/such/folder.tes").c_str()));

    // With the obstacle gone the same save works, which shows that the name in the way was the
    // cause.
    fs::remove(path + ".saving");
    ASSERT_TRUE(SaveSettingsFile(tree.Root, path.c_str())); // replaces an existing file
    EXPECT_EQ(ReadBytes(path), TopLevelBytes(tree));
}

// The dump lists category headings with their own settings indented below. Settings of the root
// and those inside combobox options are left out.
TEST_F(SettingsFileTest, DumpListsEachCategorysDirectSettings)
{
    SettingsContext context;
    top_level_tree tree = BuildTopLevelTree(context);
    setting* format = FindItemSettingById(tree.Textures, 105);
    format->Value.Combobox.Selection = nullptr; // a value without text
    std::string settings = PathOf("dump.tes");
    std::string text = PathOf("dump.txt");
    ASSERT_TRUE(SaveSettingsFile(tree.Root, settings.c_str()));

    // Read back into the same tree: a stored selection of none keeps none.
    ASSERT_TRUE(DumpSettingsFile(tree.Root, settings.c_str(), text.c_str()));
    std::ifstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Gives a line's position, or lines.size() when it is missing. Below, less than the size
    // therefore means present and equal to it means absent.
    auto at = [&lines](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    ASSERT_EQ(lines[0], "File settings");
    EXPECT_EQ(lines[1], "  Include exporter info: true");
    // Being ahead of the texture heading places these lines in the sections before it. A missing
    // line would fail too, since its position is the size.
    EXPECT_LT(at("  File platform: 32-bit, little endian"), at("Texture settings"));
    EXPECT_LT(at("  Object alignment: 4.000000"), at("Texture settings"));
    EXPECT_LT(at("  Units per Meter: 1.000000"), at("Texture settings"));
    // A value without text keeps its line, with nothing after the colon and space.
    EXPECT_LT(at("  Normal/bump with alpha: "), (ptrdiff_t)lines.size());
    EXPECT_EQ(at("  Main window width: 640.000000"), (ptrdiff_t)lines.size()); // root not listed
    EXPECT_EQ(at("  X Position Tolerance: 10.000000"), (ptrdiff_t)lines.size()); // in an option
    // The empty value above ends in a space, so it passes this check on the last character.
    for (const std::string& line : lines)
        EXPECT_TRUE(!line.empty() && line.back() != ':') << line; // no separators
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Mesh settings"), 1);
    // The sum is 163 lines and is exact, so adding or removing a listed setting means changing it
    // here.
    EXPECT_EQ(lines.size(), 6u + 48u + 17u + 4u + 40u + 5u + 43u);

    // The dump fails both when the settings file cannot be read and when the text file cannot be
    // created.
    EXPECT_FALSE(DumpSettingsFile(tree.Root, PathOf("missing.tes").c_str(), text.c_str()));
    EXPECT_FALSE(DumpSettingsFile(tree.Root, settings.c_str(), PathOf("no/such.txt").c_str()));
}
