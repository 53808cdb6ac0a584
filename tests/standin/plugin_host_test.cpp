// The host side of the plug-in protocol: loading, version refusal, export, primitives.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "standin/max.h"
#include "standin/standin_host.h"
#include "standin/standin_sample.h"

namespace {

// Loads real plug-in libraries through the host's interface and checks what crosses the boundary
// in each direction: entry points, script values, errors, listener text, memory and export
// requests. The fixture gives each of its tests an empty scene, an empty listener and a freshly
// loaded plug-in, and its call helper turns a primitive's outcome into one string to compare.
// Scene, primitive registry and host record are state shared by the whole process, so tests reset
// what they are about to count. The load and window tests stand outside the fixture because they
// need no loaded plug-in.
std::string narrow(const MCHAR* text) { return MSTR_to_8bit(text).data(); }

class PluginHostTest : public testing::Test
{
protected:
    void SetUp() override
    {
        standin::ResetScene();
        standin::ClearListener();
        // A failed load ends the set-up and skips the test body, but TearDown still runs.
        ASSERT_EQ(standin::LoadPlugin("test_plugin.dll", &plugin_), standin::LoadResult::loaded);
    }
    void TearDown() override
    {
        standin::UnloadPlugin(plugin_);
        standin::ResetScene();
    }

    // Calls the primitive; gives its error text, or its result's printed form.
    std::string call(const MCHAR* name, std::initializer_list<Value*> args, ScriptError* error = nullptr)
    {
        // The list has room for 16 values, so a test may pass no more than that; the longest call
        // in these tests passes 11.
        Value* list[16];
        int n = 0;
        for (Value* v : args)
            list[n++] = v;
        PrimitiveOutcome outcome;
        // The returned flag is true even when the primitive raises an error. That error comes back
        // in the outcome, so the two are checked separately.
        EXPECT_TRUE(standin::CallPrimitive(name, list, n, outcome)) << narrow(name);
        if (error)
            *error = outcome.error;
        if (outcome.error != ScriptError::none)
            return narrow(outcome.message);
        // A call that succeeds without a result gives the text null, so it can't be mistaken for
        // an empty string.
        return outcome.result ? narrow(outcome.result->describe()) : "null";
    }

    // Must hold a loaded plug-in whenever a test ends, because TearDown unloads it.
    standin::Plugin* plugin_ = nullptr;
};

TEST_F(PluginHostTest, ReadsTheLibraryEntryPoints)
{
    EXPECT_EQ(standin::PluginVersion(plugin_), HOST_SDK_VERSION);
    EXPECT_EQ(narrow(standin::PluginDescription(plugin_)), "Stand-in test plug-in");
    ASSERT_EQ(standin::PluginClassCount(plugin_), 1);
    ClassDesc* desc = standin::PluginClassDesc(plugin_, 0);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->SuperClassID(), SUPER_CLASS_SCENE_EXPORT);
    // Index 1 is one past the only class and gives null.
    EXPECT_EQ(standin::PluginClassDesc(plugin_, 1), nullptr);
}

TEST(PluginLoadTest, RefusesMissingLibrariesAndForeignVersions)
{
    // Runs without the fixture, whose own plug-in would already have registered its primitives and
    // spoilt the final count of zero.
    standin::Plugin* plugin = nullptr;
    EXPECT_EQ(standin::LoadPlugin("no_such_plugin.dll", &plugin), standin::LoadResult::not_found);
    EXPECT_EQ(standin::LoadPlugin("test_plugin_wrong_version.dll", &plugin),
              standin::LoadResult::wrong_version);
    EXPECT_EQ(plugin, nullptr);
    // The refused library ran its static initialisers and destructors: nothing stays registered.
    EXPECT_EQ(standin::PrimitiveCount(), 0);
}

TEST_F(PluginHostTest, RegistersPrimitivesInOrderAndDropsThemAtUnload)
{
    ASSERT_EQ(standin::PrimitiveCount(), 10);
    EXPECT_EQ(narrow(standin::PrimitiveName(0)), "TestDescribe");
    EXPECT_EQ(narrow(standin::PrimitiveName(9)), "TestOpen");
    standin::UnloadPlugin(plugin_);
    EXPECT_EQ(standin::PrimitiveCount(), 0);
    // Loads the library again both to show that registration can be repeated and to leave TearDown
    // a plug-in to unload.
    ASSERT_EQ(standin::LoadPlugin("test_plugin.dll", &plugin_), standin::LoadResult::loaded);
    EXPECT_EQ(standin::PrimitiveCount(), 10);
}

TEST_F(PluginHostTest, ExportsTheSceneAndRecordsTheSaveRequest)
{
    standin::BuildSampleScene();
    const char* path = "plugin_host_test_export.txt";
    // The exported header repeats the flags the plug-in was given, which shows that they arrived.
    // A save is requested once in the normal run and not at all when prompts are suppressed.
    struct Case
    {
        BOOL suppress;
        DWORD options;
        int saveCalls;
        const char* header;
    } cases[] = {{0, 0, 1, "suppress 0 options 0 window 1"},
                 {1, SCENE_EXPORT_SELECTED, 0, "suppress 1 options 1 window 1"}};
    for (const Case& c : cases)
    {
        // Clears the count left by the previous case; otherwise the suppressed run, which expects
        // 0, would still see the 1 from the first.
        standin::ResetHostRecord();
        EXPECT_EQ(standin::RunExport(plugin_, MSTR_from_8bit(path), c.suppress, c.options), 1);
        // The stream closes at the end of each pass, so the next export can rewrite the file and
        // the last one can be removed.
        std::ifstream file(path);
        std::string header, first;
        std::getline(file, header);
        std::getline(file, first);
        EXPECT_EQ(header, c.header);
        EXPECT_EQ(first, "Pelvis 0 0 40");
        EXPECT_EQ(standin::GetHostRecord().saveRequiredCalls, c.saveCalls);
    }
    std::remove(path);
}

TEST_F(PluginHostTest, PassesEveryKindOfValue)
{
    INode* box = standin::AddNode(_M("Box01"), standin::NewBoxObject(1, 1, 1));
    // The array is described by its size, so these two integers appear as a:2 in the text.
    Array* pair = new Array(0);
    pair->append(new Integer(1));
    pair->append(new Integer(2));
    std::string text = call(_M("TestDescribe"),
                            {new String(_M("text")), Name::intern(_M("Tag")), new Float(1.5f),
                             new Integer(-3), true_value, false_value, pair, new NodeValue(box),
                             keyarg_marker, Name::intern(_M("quiet")), true_value});
    EXPECT_EQ(text, "\"s:text n:Tag f:1.5 i:-3 b:1 b:0 a:2 node:Box01 key n:quiet b:1\"");
    // The count falls to zero although the call also used interned names and the shared true and
    // false values.
    standin::CollectValues();
    EXPECT_EQ(standin::LiveValueCount(), 0);
}

TEST_F(PluginHostTest, ErrorsReachTheCallerWithTheirTexts)
{
    // Each argument list's storage lives as long as the cases array, since aggregate
    // initialisation extends it. Copying a case out of this scope would leave its list dangling.
    // The last case is a success: 2.75 is cut to 2, not rounded to 3.
    struct Case
    {
        const MCHAR* primitive;
        std::initializer_list<Value*> args;
        ScriptError error;
        const char* text;
    } cases[] = {
        {_M("TestFail"), {new String(_M("boom"))}, ScriptError::runtime, "Test failure: boom"},
        {_M("TestArgCount"),
         {true_value},
         ScriptError::arg_count,
         "Argument count error: TestArgCount wanted 2, got 1"},
        {_M("TestToInt"),
         {new String(_M("x"))},
         ScriptError::conversion,
         "Unable to convert: \"x\" to type: Integer"},
        {_M("TestToInt"), {new Float(2.75f)}, ScriptError::none, "2"},
    };
    for (const Case& c : cases)
    {
        ScriptError error = ScriptError::none;
        EXPECT_EQ(call(c.primitive, c.args, &error), c.text);
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST_F(PluginHostTest, MakesArraysOfInternedAndNewValues)
{
    EXPECT_EQ(call(_M("TestMakeArray"), {new Integer(2)}), "#(0.5, 1.5, #done, \"end\")");
    // These compare pointers: interning equal values gives the same object, and names match
    // whatever their letter case.
    EXPECT_EQ(Float::intern(0.5f), Float::intern(0.5f));
    EXPECT_EQ(Name::intern(_M("DONE")), Name::intern(_M("done")));
}

TEST_F(PluginHostTest, CapturesListenerOutput)
{
    call(_M("TestPrint"), {new String(_M("world"))});
    call(_M("TestPrint"), {new String(_M("again")), true_value});
    EXPECT_EQ(std::string(standin::ListenerText().data()), "hello world 1\nhello again 2\n");
    standin::ClearListener();
    EXPECT_EQ(std::string(standin::ListenerText().data()), "");
}

TEST_F(PluginHostTest, AppDataWrittenByThePluginIsOwnedByTheHost)
{
    // Taken before the node exists, so the final comparison covers the node and both chunks. The
    // second store replaces the first, which leaves one chunk.
    size_t before = MAX_live_blocks();
    INode* node = standin::AddNode(_M("Carrier"));
    EXPECT_EQ(call(_M("TestReadChunk"), {new NodeValue(node)}), "false");
    EXPECT_EQ(call(_M("TestStoreChunk"), {new NodeValue(node), new String(_M("settings"))}), "true");
    EXPECT_EQ(call(_M("TestStoreChunk"), {new NodeValue(node), new String(_M("replaced"))}), "true");
    EXPECT_EQ(call(_M("TestReadChunk"), {new NodeValue(node)}), "\"replaced\"");
    EXPECT_EQ(node->AppDataChunkCount(), 1);
    // Collects the script values first, so that none still refers to the node when the scene is
    // reset.
    standin::CollectValues();
    standin::ResetScene();
    EXPECT_EQ(MAX_live_blocks(), before);
}

TEST_F(PluginHostTest, CheckedBuildsThrowOnTableIndexPastTheEnd)
{
    // Index 1 is the last valid entry and 2 is the first past the end. With checks built in, the
    // exception thrown there reaches the caller as a foreign error with its text.
    EXPECT_EQ(call(_M("TestIndexTab"), {new Integer(1)}), "11");
#if MAX_TAB_CHECKS_INDEX
    ScriptError error = ScriptError::none;
    EXPECT_EQ(call(_M("TestIndexTab"), {new Integer(2)}, &error), "Tab index out of range");
    EXPECT_EQ(error, ScriptError::foreign);
#endif
}

// A plug-in's request to the shell reaches the host's record instead: nothing opens, the
// plug-in hears of success, and the record lists the addresses in order.
TEST_F(PluginHostTest, RecordsWhatThePluginAsksTheShellToOpen)
{
    standin::ResetHostRecord();
    EXPECT_EQ(call(_M("TestOpen"), {new String(_M("https://docs.example/one.html"))}), "true");
    EXPECT_EQ(call(_M("TestOpen"), {new String(_M("two"))}), "true");
    // A copy of the record, so later calls don't change the entries compared here.
    const standin::HostRecord record = standin::GetHostRecord();
    ASSERT_EQ(record.shellOpenCount, 2);
    EXPECT_STREQ(record.shellOpens[0], "https://docs.example/one.html");
    EXPECT_STREQ(record.shellOpens[1], "two");
    // Two calls came before and this loop adds room plus 2, so the count ends at room plus 4. It
    // counts requests, not stored entries, and code that walks the list must stop at
    // ShellOpenRoom.
    for (int i = 0; i < standin::HostRecord::ShellOpenRoom + 2; ++i)
        call(_M("TestOpen"), {new String(_M("more"))});
    EXPECT_EQ(standin::GetHostRecord().shellOpenCount, standin::HostRecord::ShellOpenRoom + 4);
}

TEST(HostWindowTest, TheMainWindowIsARealTopLevelWindow)
{
    HWND window = standin::MainWindow();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(GetParent(window), nullptr);
    EXPECT_EQ(GetCOREInterface()->GetMAXHWnd(), window);
}

} // namespace
