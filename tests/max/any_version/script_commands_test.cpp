// The script commands that export, move settings between the scene and settings files,
// clear stored settings and locks, log, give the version and print help, called through the
// plug-in as a script calls them.
#include "export/shared/tarvo_requester.h"
#include "export/tarvo_settings_file.h"
#include "rt/tv2/tarvo_file_root.h"
#include "script_fixture.h"
#include "tests/standin/host_program.h"
#include "tools/tarvo_whole_file.h"
#include "window_harness.h"

namespace {

// AddChunk stores its test chunks under this class ID and the superclass ID below. A chunk on an
// object is found by class ID, superclass ID and sub number together, so the planted chunks count
// as the exporter's own only while both IDs match the ones the clearing commands look for.
constexpr Class_ID ExporterClass(0x528B00F8, 0x2EC43296);
constexpr SClass_ID ExporterSuperClass = 0xA20;

// Every test starts from the sample scene built in SetUp. Tests go through Run when only a
// command's answer matters and use Call directly when they also need the text it printed.
class ScriptCommandsTest : public ScriptCommandTest
{
protected:
    void SetUp() override
    {
        ScriptCommandTest::SetUp();
        BuildScriptScene();
    }
    // Gives the command's answer as text and checks that no script error was raised. An answer of
    // "false" is therefore an ordinary result here, not an error. A raised error marks the test as
    // failed but lets it go on.
    std::string Run(const char* command, std::initializer_list<const char*> arguments)
    {
        const script_outcome outcome = Call(command, arguments);
        EXPECT_EQ(outcome.Error, ScriptError::none) << command << ": " << outcome.Message;
        return outcome.Result;
    }
    // A folder counts as existing too, and any failure to read the attributes counts as absent.
    static bool Exists(const std::string& path)
    {
        return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
};

// What an export wrote: whether the file loads, and the name of the file it carries.
std::string AttachedFileName(const std::string& path)
{
    tv2_whole_file file(path.c_str());
    EXPECT_TRUE(file.Ok()) << path;
    // EXPECT_TRUE does not stop the function, so this keeps it from reading the root of a file
    // that did not load. The text differs from the "" of a file with nothing attached, so the two
    // cases cannot be confused.
    if (!file.Ok())
        return "(no file)";
    const file_root* root = static_cast<const file_root*>(file.Root);
    // An export without an attached file has no extended data on its root, which gives "".
    if (!root->ExtendedData.Type)
        return "";
    EXPECT_STREQ(root->ExtendedData.Type[0].Name, "Filename");
    // The object's first member is a pointer to the name. The text is copied into the returned
    // string before the loaded file is destroyed.
    return *static_cast<const char* const*>(root->ExtendedData.Object);
}

void AddChunk(Animatable* object, DWORD sub)
{
    // The object takes ownership of the block and the host frees it later, so it must come from
    // MAX_malloc and must not be freed here.
    void* bytes = MAX_malloc(4);
    // The bytes are only filler: the test that plants these chunks compares their keys, not their
    // contents.
    memset(bytes, 0x5A, 4);
    object->AddAppDataChunk(ExporterClass, ExporterSuperClass, sub, 4, bytes);
}

} // namespace

TEST_F(ScriptCommandsTest, ExportsTakeTheirFileTheAttachedFileAndTheRootBoneSwitches)
{
    const std::string attached = Path("notes.txt");
    std::ofstream(attached) << "notes";
    const std::string plain = Path("plain.tv2"), withNotes = Path("notes.tv2"), rooted = Path("rooted.tv2"),
                      local = Path("local.tv2");
    // Without a "@", a second plain argument has no effect: the export goes to the first name and
    // no second file appears.
    EXPECT_EQ(Run("TarvoExportSilent", {plain.c_str(), "ignored.tv2"}), "true");
    EXPECT_EQ(AttachedFileName(plain), "");
    EXPECT_FALSE(Exists("ignored.tv2"));
    // Options follow the "@". The option's name is accepted in either case, as ":Attach" here and
    // ":attach" further down.
    EXPECT_EQ(Run("TarvoExportSilent", {withNotes.c_str(), "@", ":Attach", attached.c_str()}), "true");
    EXPECT_EQ(AttachedFileName(withNotes), attached);
    // A root bone switch takes the bone's name after it, which moves the file name to the third
    // argument. The case of the switch does not matter either.
    EXPECT_EQ(Run("TarvoExportSelectedSilent", {"-SYNTHETIC", "Spine", rooted.c_str()}), "true");
    EXPECT_EQ(AttachedFileName(rooted), "");
    EXPECT_EQ(Run("TarvoExportSilent",
                  {"-localSynthetic", "Spine", local.c_str(), "@", ":attach", attached.c_str()}),
              "true");
    EXPECT_EQ(AttachedFileName(local), attached);
    // With the switch and its name alone, the switch is the file's name.
    EXPECT_EQ(Run("TarvoExportSilent", {"-synthetic", "Spine"}), "true");
    EXPECT_TRUE(Exists("-synthetic"));
    // The name has no folder, so the file lands in the current directory and is deleted by hand.
    DeleteFileA("-synthetic");
    // No export, silent or with a switch, may ask the host to mark the scene as needing a save.
    EXPECT_EQ(standin::GetHostRecord().saveRequiredCalls, 0);
    ExpectNoUnfreedBlocks();
}

TEST_F(ScriptCommandsTest, AnExportWithItsProgressWindowClosesItWhenComplete)
{
    const std::string target = Path("shown.tv2");
    // The callback does nothing, so the test itself never closes the window; it only learns that
    // one appeared.
    window_harness::on_window progress("TarvoProgressWindowClass", nullptr, [](HWND) {});
    EXPECT_EQ(Run("TarvoExport", {target.c_str()}), "true");
    EXPECT_TRUE(progress.Found());
    EXPECT_EQ(AttachedFileName(target), "");
    // A file that cannot be written is a failed export.
    EXPECT_EQ(Run("TarvoExportSelected", {Path("no\\such\\folder\\x.tv2").c_str()}), "false");
}

TEST_F(ScriptCommandsTest, TheSettingsWindowAnswersWithTheUsersChoice)
{
    // Each button is paired with one of the two commands: Accept with the whole scene's, Cancel
    // with the selection's.
    for (const char* button : {"Accept", "Cancel"})
    {
        // The watcher has to exist before the command starts, because the command answers only
        // after the user's choice.
        window_harness::on_window user(
            "TarvoRootSettingsWindowClass", "Tarvo Export Settings", [&](HWND dialog) {
                // If the button cannot be clicked the window is asked to close, so that the
                // command does not wait for an answer that never comes.
                if (!window_harness::Click(window_harness::WaitForChild(dialog, "Button", button)))
                    PostMessageA(dialog, WM_CLOSE, 0, 0);
            });
        EXPECT_EQ(Run(std::string(button) == "Accept" ? "TarvoChangeSettings" : "TarvoChangeSettingsSelected",
                      {"ignored"}),
                  std::string(button) == "Accept" ? "true" : "false");
        EXPECT_TRUE(user.Found()) << button;
    }
}

// The commands write and read settings files exactly as the settings window's files do.
TEST_F(ScriptCommandsTest, SettingsFilesAreTheSettingsFileFunctionsOwn)
{
    EXPECT_EQ(Run("TarvoSetValue", {"Bones per vertex", "=3", "@", ":global", "Meshes"}), "true");
    const std::string saved = Path("saved.tes"), own = Path("own.tes"), selected = Path("selected.tes"),
                      ownSelected = Path("own_selected.tes");
    EXPECT_EQ(Run("TarvoSaveSettings", {saved.c_str()}), "true");
    // The selection gives the commands ending in Selected, and the view opened with 1 below, an
    // object to work on.
    standin::SetSelected(GetCOREInterface()->GetINodeByName(_M("Crate")), true);
    EXPECT_EQ(Run("TarvoSaveSettingsSelected", {selected.c_str()}), "true");
    {
        // The block ends both views before the next command runs.
        scene_view scene;
        ASSERT_TRUE(SaveSettingsFile(scene.Root(), own.c_str()));
        scene_view selection(1);
        ASSERT_TRUE(SaveSettingsFile(selection.Root(), ownSelected.c_str()));
    }
    EXPECT_EQ(ReadFile(saved), ReadFile(own));
    EXPECT_EQ(ReadFile(selected), ReadFile(ownSelected));

    const std::string dumped = Path("dumped.txt"), ownDump = Path("own_dump.txt");
    EXPECT_EQ(Run("TarvoDumpSettings", {saved.c_str(), dumped.c_str()}), "true");
    {
        scene_view scene;
        ASSERT_TRUE(DumpSettingsFile(scene.Root(), saved.c_str(), ownDump.c_str()));
    }
    EXPECT_EQ(ReadFile(dumped), ReadFile(ownDump));
    EXPECT_NE(ReadFile(dumped).find("  Bones per vertex: 3"), std::string::npos);
    EXPECT_EQ(Run("TarvoDumpSettings", {Path("missing.tes").c_str(), Path("never.txt").c_str()}), "false");

    // Loading passes the file's category values down to every object that has not locked them
    // and stores them; the scene is not marked modified.
    EXPECT_EQ(Run("TarvoSetValue", {"Bones per vertex", "=5", "@", ":global", "Meshes"}), "true");
    // Face is locked while it holds the 5 just passed down from Meshes, and the saved file still
    // says 3. After loading, Crate and Meshes therefore read 3 while Face keeps 5.
    EXPECT_EQ(Run("TarvoLockValue", {"Bones per vertex", "@", ":mesh", "$Face"}), "true");
    // Counted after the setting and locking commands, so the comparison below measures the two
    // loads alone.
    const int requests = standin::GetHostRecord().saveRequiredCalls;
    EXPECT_EQ(Run("TarvoLoadSettings", {saved.c_str()}), "true");
    EXPECT_EQ(Run("TarvoGetValue", {"Bones per vertex", "@", ":mesh", "$Crate"}), "3");
    EXPECT_EQ(Run("TarvoGetValue", {"Bones per vertex", "@", ":mesh", "$Face"}), "5");
    EXPECT_EQ(Run("TarvoGetValue", {"Bones per vertex", "@", ":global", "Meshes"}), "3");
    EXPECT_EQ(Run("TarvoLoadSettingsSelected", {saved.c_str()}), "true");
    EXPECT_EQ(standin::GetHostRecord().saveRequiredCalls, requests);
    ExpectNoUnfreedBlocks();
}

// Clearing all settings removes every node's chunks, the whole tree's and the File's on the
// scene root among them, and those of every material and map below the scene's library;
// the chunks of a map's bitmaps stay.
TEST_F(ScriptCommandsTest, ClearingRemovesTheObjectsOwnChunksOnly)
{
    // The material is nested on purpose: a multi-material holds Inner, which holds InnerMap, and
    // only the outer one is added to the scene. Clearing has to walk down through sub-materials
    // and maps to reach the chunks planted on the inner two.
    MultiMtl* multi = NewDefaultMultiMtl();
    multi->SetName(_M("Multi"));
    multi->SetNumSubMtls(1);
    StdMat* inner = NewDefaultStdMat();
    inner->SetName(_M("Inner"));
    BitmapTex* innerMap = NewDefaultBitmapTex();
    innerMap->SetName(_M("InnerMap"));
    inner->SetSubTexmap(0, innerMap);
    multi->SetSubMtl(0, inner);
    standin::AddSceneMaterial(multi);
    // Clearing the locks also stores the settings tree, which gives the scene's nodes the chunks
    // this test goes on to remove.
    ASSERT_EQ(Run("TarvoClearAllLocks", {}), "true");
    INode* root = GetCOREInterface()->GetRootNode();
    INode* crate = GetCOREInterface()->GetINodeByName(_M("Crate"));
    Texmap* grain = static_cast<Texmap*>(FindSceneObject("Grain"));
    // The bitmap's sub number is built from two parts: 3 << 16 is 0x30000, and combined with 2 it
    // gives 0x30002.
    const DWORD wholeTree = 6, file = 9, bitmapOfGrain = (3u << 16) ^ 2;
    AddChunk(inner, 3);
    AddChunk(innerMap, 2);
    AddChunk(grain, bitmapOfGrain);
    chunk_map before = Chunks();
    // Without these checks the test could pass on a scene that never had the chunks.
    ASSERT_TRUE(before.count({root, wholeTree}) && before.count({root, file}));
    ASSERT_TRUE(before.count({crate, 4}));

    EXPECT_EQ(Run("TarvoClearSettings", {"$Crate"}), "true");
    EXPECT_EQ(Run("TarvoClearSettings", {"%Wood"}), "true");
    chunk_map after = Chunks();
    for (const auto& chunk : before)
    {
        // A chunk's key is its object and its sub number. Every chunk of Crate and Wood must be
        // gone and every other one still there: {crate, 4} counts 0 afterwards, {root, 6} counts
        // 1.
        const bool cleared = chunk.first.first == crate || chunk.first.first == FindSceneObject("Wood");
        EXPECT_EQ(after.count(chunk.first), cleared ? 0u : 1u) << chunk.first.second;
    }

    EXPECT_EQ(Run("TarvoClearAllSettings", {}), "true");
    after = Chunks();
    // This has to stop the test on failure, since the next line reads the first element of the
    // map.
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.begin()->first, std::make_pair(static_cast<Animatable*>(grain), bitmapOfGrain));
    EXPECT_EQ(standin::GetHostRecord().saveRequiredCalls, 0);
    ExpectNoUnfreedBlocks();
}

// Every lock goes, those of the settings inside a combobox's options too, and the tree is
// stored; the scene is not marked modified.
TEST_F(ScriptCommandsTest, ClearingAllLocksUnlocksEverySettingOfTheTree)
{
    // One command can lock several targets, given as pairs of type and name after the "@".
    EXPECT_EQ(Run("TarvoLockValue", {"Bones per vertex", "@", ":mesh", "$Crate", ":global", "Meshes"}),
              "true");
    {
        scene_view scene;
        // The settings inside combobox options are locked directly in the tree, then stored so
        // that the command finds them locked.
        for (setting* at = scene.Category("Textures")->Requester->FirstSetting; at; at = at->Next)
        {
            if (at->Kind != combobox_setting || !at->Value.Combobox.Options)
                continue;
            for (requester* option = at->Value.Combobox.Options->FirstChild; option;
                 option = option->NextSibling)
            {
                for (setting* inside = option->FirstSetting; inside; inside = inside->Next)
                    inside->Locked = 1;
            }
        }
        scene.Store();
    }
    const int requests = standin::GetHostRecord().saveRequiredCalls;
    EXPECT_EQ(Run("TarvoClearAllLocks", {"ignored"}), "true");
    EXPECT_EQ(standin::GetHostRecord().saveRequiredCalls, requests);
    // A new view is opened after the command, so the count below reads what was stored and not the
    // tree edited above.
    scene_view scene;
    uint32_t locked = 0;
    // Adds up the locks of a group, of its combobox options and of its child groups. It is a
    // std::function because it calls itself.
    std::function<void(const requester*)> count = [&](const requester* group) {
        for (const setting* at = group->FirstSetting; at; at = at->Next)
        {
            locked += at->Locked;
            if (at->Kind == combobox_setting && at->Value.Combobox.Options)
                count(at->Value.Combobox.Options);
        }
        for (const requester* child = group->FirstChild; child; child = child->NextSibling)
            count(child);
    };
    // An item without settings of its own is still walked, because its children may have some.
    std::function<void(const settings_item*)> walk = [&](const settings_item* item) {
        if (item->Requester)
            count(item->Requester);
        for (const settings_item* child = item->FirstChild; child; child = child->NextSibling)
            walk(child);
    };
    walk(scene.Root());
    EXPECT_EQ(locked, 0u);
    ExpectNoUnfreedBlocks();
}

// File logging starts with an emptied file, stops at the stop command, and stays off when
// the file cannot be made; the commands answer true whatever happens.
TEST_F(ScriptCommandsTest, LoggingGoesToTheNamedFileWhileItIsOn)
{
    const std::string missing = Path("missing\\folder\\x.log");
    EXPECT_EQ(Run("TarvoStartLogging", {missing.c_str()}), "true");
    // Loading a file that does not exist is a simple way to cause one log message.
    EXPECT_EQ(Run("TarvoLoadSettings", {Path("none.tes").c_str()}), "false");
    EXPECT_FALSE(Exists(missing));
    const std::string second = Path("second.log");
    // The temporary stream closes at the end of the statement, so the file is free for the command
    // to open.
    std::ofstream(second) << "old text\n";
    EXPECT_EQ(Run("TarvoStartLogging", {second.c_str()}), "true");
    EXPECT_EQ(Run("TarvoLoadSettings", {Path("none.tes").c_str()}), "false");
    EXPECT_EQ(Run("TarvoStopLogging", {}), "true");
    EXPECT_EQ(Run("TarvoLoadSettings", {Path("again.tes").c_str()}), "false");
    const std::string text = ReadFile(second);
    EXPECT_EQ(text.find("old text"), std::string::npos);
    EXPECT_NE(text.find("Unable to open settings file"), std::string::npos) << text;
    // The first and last positions being equal means the message occurs exactly once. Three loads
    // failed, but only the middle one ran while this file was being logged to.
    EXPECT_EQ(text.find("Unable to open settings file"), text.rfind("Unable to open settings file")) << text;
}

TEST_F(ScriptCommandsTest, TheVersionIsPrintedAndGiven)
{
    const script_outcome printed = Call("TarvoVersion", {});
    EXPECT_EQ(printed.Result, "true");
    // A search backwards from position 0 can match only at the start, so this tests the beginning
    // of the text.
    EXPECT_EQ(printed.Listener.rfind("Tarvo Exporter version 2.9.12.0\n", 0), 0u) << printed.Listener;
    // The answer is a script string, so its quotes are part of the text.
    EXPECT_EQ(Run("TarvoVersionString", {}), "\"2.9.12.0\"");
}

// Help prints a command's text and opens its page where it has one; the host records the
// page instead of opening it.
TEST_F(ScriptCommandsTest, HelpPrintsTheCommandsTextAndOpensItsPage)
{
    // The pages opened are counted from here.
    standin::ResetHostRecord();
    const script_outcome list = Call("TarvoHelp", {});
    EXPECT_EQ(list.Result, "false");
    const std::string heading =
        "TarvoHelp <CommandName>: prints internal documentation\n   Available Commands:\n\n";
    ASSERT_EQ(list.Listener.rfind(heading, 0), 0u) << list.Listener;
    std::vector<std::string> names;
    std::istringstream lines(list.Listener.substr(heading.size()));
    for (std::string line; std::getline(lines, line);)
        names.push_back(line);
    // Stops the test on a wrong count, as the fixed positions below need a full list.
    ASSERT_EQ(names.size(), 23u);
    EXPECT_EQ(names.front(), "   TarvoExport");
    EXPECT_EQ(names[12], "   TarvoListValues");
    EXPECT_EQ(names.back(), "   TarvoHelp");

    // The command's name is matched without regard to case, a leading colon is accepted as in the
    // next call, and further arguments are ignored.
    const script_outcome set = Call("TarvoHelp", {"tarvosetvalue", "extra"});
    EXPECT_EQ(set.Result, "true");
    EXPECT_EQ(set.Listener,
              "TarvoSetValue <name of setting> <new value> [<object type> <object>]\n  Controls export "
              "settings for Tarvo\n  [Launching external help file]\n\n");
    const script_outcome cast = Call("TarvoHelp", {":TARVOCAST"});
    EXPECT_EQ(cast.Result, "true");
    const script_outcome version = Call("TarvoHelp", {"TarvoVersion"});
    EXPECT_EQ(version.Listener, "TarvoVersion\n  Displays the version of the exporter in use\n\n");
    const script_outcome dump = Call("TarvoHelp", {"TarvoDumpSettings"});
    // A command without help text answers "false" and prints nothing.
    EXPECT_EQ(dump.Result, "false");
    EXPECT_EQ(dump.Listener, "");
    const standin::HostRecord record = standin::GetHostRecord();
    // Four commands were asked about but only two have a page; the pages are recorded in the order
    // of the calls.
    ASSERT_EQ(record.shellOpenCount, 2);
    EXPECT_STREQ(record.shellOpens[0], "https://docs.tarvo.example/tarvo/setvalue_max.html");
    EXPECT_STREQ(record.shellOpens[1], "https://docs.tarvo.example/tarvo/casting.html");
}

// The host program, asked for a command's help, prints the text and the page that would open.
TEST(ScriptHostProgramTest, PrintsTheHelpPageThatWouldOpen)
{
    std::string output;
    EXPECT_EQ(host_program::run(std::string("standin_host.exe ") + TARVO_DELIVERABLE +
                                    " call TarvoHelp TarvoGetValue",
                                output),
              0);
    // Reading and setting values share one help page. The last line is the command's own answer.
    EXPECT_EQ(
        host_program::without_carriage_returns(output),
        "TarvoGetValue <name of setting> <object type>:<object>\n  Retrieves export settings for Tarvo\n"
        "  [Launching external help file]\n\n"
        "-- would open: https://docs.tarvo.example/tarvo/setvalue_max.html\ntrue\n");
}
