// What the script commands do differently by host text width: their names are registered in
// host text, listener output takes 8-bit text through host formats, and the values a read
// gives are the host's interned ones in wide builds.
#include "script_fixture.h"

namespace {

const char* const CommandNames[] = {
    "TarvoExport",
    "TarvoExportSilent",
    "TarvoExportSelected",
    "TarvoExportSelectedSilent",
    "TarvoDumpSettings",
    "TarvoLoadSettings",
    "TarvoSaveSettings",
    "TarvoLoadSettingsSelected",
    "TarvoSaveSettingsSelected",
    "TarvoChangeSettings",
    "TarvoChangeSettingsSelected",
    "TarvoSetValue",
    "TarvoGetValue",
    "TarvoSetValueSelected",
    "TarvoGetValueSelected",
    "TarvoListValues",
    "TarvoListComboboxValues",
    "TarvoLockValue",
    "TarvoUnlockValue",
    "TarvoStartLogging",
    "TarvoStopLogging",
    "TarvoVersion",
    "TarvoVersionString",
    "TarvoClearAllSettings",
    "TarvoClearSettings",
    "TarvoClearAllLocks",
    "TarvoCast",
    "TarvoHelp",
};

class ScriptTextTest : public ScriptCommandTest
{
protected:
    void SetUp() override
    {
        ScriptCommandTest::SetUp();
        BuildScriptScene();
    }
};

} // namespace

TEST_F(ScriptTextTest, CommandsAreRegisteredInTableOrder)
{
    ASSERT_EQ(standin::PrimitiveCount(), int(sizeof(CommandNames) / sizeof(CommandNames[0])));
    for (int i = 0; i < standin::PrimitiveCount(); ++i)
        EXPECT_EQ(std::string(MSTR_to_8bit(standin::PrimitiveName(i)).data()), CommandNames[i]) << i;
}

TEST_F(ScriptTextTest, ListenerLinesCarryTheNamesTheCommandsWereGiven)
{
    EXPECT_EQ(Call("TarvoSetValue", {"Bones per vertex", "=3", "@", ":mesh", "$Crate"}).Listener,
              "Set \"Crate::Bones per vertex\" to 3\n");
    EXPECT_EQ(Call("TarvoSetValue", {"Vertex Normal Format", "float32", "@", ":mesh", "$Crate"}).Listener,
              "Crate set to float32\n");
    EXPECT_EQ(Call("TarvoHelp", {"TarvoStopLogging"}).Listener,
              "TarvoStopLogging\n  Turns off the Tarvo log\n\n");
    const script_outcome unknown = Call("TarvoGetValue", {"Bones per vertex", "@", ":Weird", "$Crate"});
    EXPECT_EQ(unknown.Listener.rfind("Unrecognized key \"Weird\"\n", 0), 0u) << unknown.Listener;
}

// Wide builds give the host's interned float for a number; older ones a new float each time.
// An option is a name, interned in every build.
TEST_F(ScriptTextTest, ReadValuesAreTheHostsOwn)
{
    const script_outcome first = Call("TarvoGetValue", {"Bones per vertex", "@", ":mesh", "$Crate"});
    const script_outcome second = Call("TarvoGetValue", {"Bones per vertex", "@", ":mesh", "$Crate"});
    ASSERT_TRUE(first.Returned && second.Returned);
    EXPECT_TRUE(is_float(first.Returned));
    EXPECT_EQ(first.Returned->to_float(), 4.0f);
    EXPECT_EQ(first.Returned == second.Returned, bool(MAX_TEXT_IS_WIDE));
    const script_outcome option = Call("TarvoGetValue", {"Vertex Normal Format", "@", ":mesh", "$Crate"});
    EXPECT_EQ(option.Returned, Name::intern(_M("float32")));
    const script_outcome version = Call("TarvoVersionString", {});
    ASSERT_TRUE(version.Returned && is_string(version.Returned));
    EXPECT_EQ(std::string(MSTR_to_8bit(version.Returned->to_string()).data()), "2.9.12.0");
    ExpectNoUnfreedBlocks();
}
