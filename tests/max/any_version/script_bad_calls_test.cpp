// Every command refusing what a script may get wrong: argument counts, types, a misplaced or
// missing keyword marker, keys without values, unknown keys and setting names, missing
// options. A refused call changes no stored setting, asks the host to save only where the
// command always does, and leaves no run-time block behind.
#include "script_fixture.h"

namespace {

// One refused call and everything it may show for itself: the error, its text, what is printed and
// how often the host is asked to save.
struct bad_call
{
    const char* Command;
    // The first character of a token gives its type: "=3" is a number, ":mesh" a name, "$Crate" a
    // node, "&Grain" a texture, "?" undefined and "@" the keyword marker. Other tokens are
    // strings, apart from true, which stands for the boolean. This is why "=1" cannot be converted
    // to a String but "two" can only fail as an Integer.
    std::initializer_list<const char*> Arguments;
    ScriptError Error;
    const char* Text; // the error's text, or the result without an error
    // What the command prints, without the list of possible keys. The test appends that list
    // itself when the message is about an unrecognized key, so rows of that kind give only the
    // first line.
    const char* Listener;
    // Zero unless a row says otherwise. The rows with 1 are those where the object was found but
    // the setting or option was not; a call that stops earlier, at its arguments or at an
    // undefined node, must not ask for a save.
    int SaveRequests = 0;
};

// Ends with quiet, which the set and lock commands accept. The key texture_name is accepted by
// TarvoSetValue although it is not in this list, while TarvoLockValue refuses it.
const char SetKeys[] =
    "Possible values are: bone boneanim mesh model modelanim texture material global quiet\n";
// The reading commands have no quiet, so a TarvoGetValue row uses it as an unrecognized key.
const char GetKeys[] = "Possible values are: bone boneanim mesh model modelanim texture material global\n";
// Used for several different mistakes: no arguments, no marker, a marker with nothing after it,
// and a key without a value, even when a complete pair comes before it as in ":mesh", "$Crate",
// ":bone".
const char SetKeyed[] = "TarvoSetValue requires at least one keyed argument.";
const char GetKeyed[] = "TarvoGetValue requires at least one keyed argument.";
const char ListKeyed[] = "TarvoListValues requires at least one keyed argument.";
const char ComboKeyed[] = "TarvoListComboboxValues requires at least one keyed argument.";
// Locking and unlocking answer with the same text, so it names neither command exactly.
const char LockKeyed[] = "Tarvo[Un]LockValue requires at least one keyed argument.";
// The rows expect this short form when there is no usable file name, for example when a number
// follows the switch and its name, or when the file is given as a name and not as a string.
const char ExportUsage[] = "Arguments: <fileName> [attach:<attachFileName>]";
// The long form is expected once a file name was found but something around it is wrong: extra
// strings, an unknown key, or attach without a value.
const char ExportSwitchUsage[] =
    "Arguments: [-synthetic/-localSynthetic <name>] <fileName> [attach:<attachFileName>]";
// A name such as ":a" is refused as well as a number, because only a real string counts as a file
// name here.
const char ReadRefusal[] = "Argument must be a string (the name of the file to read)";
const char WriteRefusal[] = "Argument must be a string (the name of the file to write)";

constexpr ScriptError Runtime = ScriptError::runtime;
constexpr ScriptError Count = ScriptError::arg_count;
constexpr ScriptError Conversion = ScriptError::conversion;
// Marks calls that end normally but achieve nothing. Their row gives the returned value, usually
// "false", in place of an error text.
constexpr ScriptError None = ScriptError::none;

// Rows are independent, since a refused call must leave the state as it found it. The same mistake
// can end differently by command: an unknown setting makes TarvoSetValue print a warning and
// return false, but makes TarvoGetValue raise a runtime error. Quiet hides the warnings about an
// undefined node and an unknown category in the TarvoSetValue row, yet the TarvoLockValue row
// still expects its warning about the missing setting.
const bad_call BadCalls[] = {
    {"TarvoExport", {}, Runtime, ExportUsage, ""},
    {"TarvoExport", {"=3"}, Conversion, "Unable to convert: 3 to type: String", ""},
    {"TarvoExport", {"a.tv2", "b.tv2", "c.tv2"}, Runtime, ExportSwitchUsage, ""},
    {"TarvoExport", {"a.tv2", "@", ":other", "b.bin"}, Runtime, ExportSwitchUsage, ""},
    {"TarvoExport", {"a.tv2", "@", ":attach"}, Runtime, ExportSwitchUsage, ""},
    {"TarvoExport", {"-synthetic", "Spine", "=3"}, Runtime, ExportUsage, ""},
    {"TarvoExportSilent", {}, Runtime, ExportUsage, ""},
    {"TarvoExportSelected", {"-localSynthetic", "Spine", "a.tv2", "b.tv2"}, Runtime, ExportSwitchUsage, ""},
    {"TarvoExportSelectedSilent", {":a.tv2", "@", ":attach", "b.bin"}, Runtime, ExportUsage, ""},

    {"TarvoDumpSettings", {"a.tes"}, Count, "Argument count error: TarvoDumpSettings wanted 2, got 1", ""},
    {"TarvoDumpSettings", {"=1", "b.txt"}, Runtime, ReadRefusal, ""},
    {"TarvoDumpSettings", {"a.tes", ":b"}, Runtime, ReadRefusal, ""},
    {"TarvoLoadSettings", {}, Count, "Argument count error: TarvoLoadSettings wanted 1, got 0", ""},
    {"TarvoLoadSettings", {":a"}, Runtime, ReadRefusal, ""},
    {"TarvoLoadSettings", {"c:\\no\\such\\file.tes"}, None, "false", ""},
    {"TarvoSaveSettings",
     {"a.tes", "b.tes"},
     Count,
     "Argument count error: TarvoSaveSettings wanted 1, got 2",
     ""},
    {"TarvoSaveSettings", {"=1"}, Runtime, WriteRefusal, ""},
    {"TarvoLoadSettingsSelected",
     {},
     Count,
     "Argument count error: TarvoLoadSettingsSelected wanted 1, got 0",
     ""},
    {"TarvoSaveSettingsSelected", {"?"}, Runtime, WriteRefusal, ""},

    {"TarvoSetValue", {}, Runtime, SetKeyed, ""},
    {"TarvoSetValue", {"Bones per vertex", "=2"}, Runtime, SetKeyed, ""},
    {"TarvoSetValue",
     {"Bones per vertex", "@", ":mesh", "$Crate"},
     Runtime,
     "TarvoSetValue requires at least four parameters: <setting name> <new value> <type>:<object> "
     "[<type>:<object> ...]",
     ""},
    {"TarvoSetValue", {"Bones per vertex", "=2", "@"}, Runtime, SetKeyed, ""},
    {"TarvoSetValue", {"Bones per vertex", "=2", "@", ":mesh"}, Runtime, SetKeyed, ""},
    {"TarvoSetValue", {"Bones per vertex", "=2", "@", ":mesh", "$Crate", ":bone"}, Runtime, SetKeyed, ""},
    {"TarvoSetValue",
     {"=1", "=2", "@", ":mesh", "$Crate"},
     Conversion,
     "Unable to convert: 1 to type: String",
     ""},
    {"TarvoSetValue",
     {"Bones per vertex", "=2", "@", ":nonsense", "$Crate"},
     Runtime,
     "Unrecognized key#nonsense",
     "Unrecognized key \"nonsense\"\n"},
    {"TarvoSetValue",
     {"Bones per vertex", "=2", "@", ":mesh", "=5"},
     Conversion,
     "Unable to convert: 5 to type: MAXNode",
     ""},
    {"TarvoSetValue",
     {"Bones per vertex", "two", "@", ":mesh", "$Crate"},
     Conversion,
     "Unable to convert: \"two\" to type: Integer",
     ""},
    {"TarvoSetValue",
     {"No such setting", "=2", "@", ":mesh", "$Crate"},
     None,
     "false",
     "Warning: Crate does not have a setting called No such setting\n",
     1},
    {"TarvoSetValue",
     {"Vertex Normal Format", "nope", "@", ":mesh", "$Crate"},
     None,
     "false",
     "Error: Crate does not have an option called nope. Try:\n    float32\n    DEC3N\n",
     1},
    {"TarvoSetValue",
     {"Vertex Normal Format", "=1", "@", ":mesh", "$Crate"},
     Conversion,
     "Unable to convert: 1 to type: String",
     ""},
    {"TarvoSetValue",
     {"Bones per vertex", "=2", "@", ":mesh", "?"},
     None,
     "false",
     "Warning: INode is not a valid - set ignored\n"},
    {"TarvoSetValue",
     {"Bones per vertex", "=2", "@", ":quiet", "true", ":mesh", "?", ":global", "Nowhere"},
     None,
     "false",
     ""},
    {"TarvoSetValue",
     {"Bones per vertex", "=2", "@", ":quiet", "=1"},
     Conversion,
     "Unable to convert: 1 to type: Boolean",
     ""},
    {"TarvoSetValue",
     {"Bones per vertex", "=2", "@", ":global", "Nowhere"},
     None,
     "false",
     "Warning: \"Nowhere\" is not a global Tarvo settings category - set ignored\n"},
    {"TarvoSetValue",
     {"Bones per vertex", "=2", "@", ":texture_name", "c:\\maps\\none.tga"},
     None,
     "false",
     "Warning: Unable to find texture named: c:\\maps\\none.tga\n"},
    {"TarvoSetValue",
     {"Bones per vertex", "=2", "@", ":texture", "$Crate"},
     Conversion,
     "Unable to convert: $Crate to type: TextureMap",
     ""},
    {"TarvoSetValueSelected", {"Bones per vertex", "=2"}, Runtime, SetKeyed, ""},

    {"TarvoGetValue", {}, Runtime, GetKeyed, ""},
    {"TarvoGetValue", {"Bones per vertex"}, Runtime, GetKeyed, ""},
    {"TarvoGetValue",
     {"Bones per vertex", "=1", "@", ":mesh", "$Crate"},
     Runtime,
     "TarvoGetValue requires at least three parameters: <setting name> <new value> <type>:<object> "
     "[<type>:<object> ...]",
     ""},
    {"TarvoGetValue", {"Bones per vertex", "@"}, Runtime, GetKeyed, ""},
    {"TarvoGetValue", {"Bones per vertex", "@", ":mesh", "$Crate", ":mesh"}, Runtime, GetKeyed, ""},
    {"TarvoGetValue",
     {"Bones per vertex", "@", ":quiet", "true"},
     Runtime,
     "Unrecognized key#quiet",
     "Unrecognized key \"quiet\"\n"},
    {"TarvoGetValue",
     {"Bones per vertex", "@", ":texture_name", "c:\\maps\\wood.tga"},
     Runtime,
     "Unrecognized key#texture_name",
     "Unrecognized key \"texture_name\"\n"},
    {"TarvoGetValue",
     {"No such setting", "@", ":mesh", "$Crate"},
     Runtime,
     "Warning: item does not have a setting called No such setting",
     ""},
    {"TarvoGetValue",
     {"Bones per vertex", "@", ":mesh", "?"},
     None,
     "false",
     "Warning: INode is not a valid object - set ignored\n"},
    {"TarvoGetValue",
     {"Bones per vertex", "@", ":global", "Nowhere"},
     None,
     "false",
     "Warning: \"Nowhere\" is not a global Tarvo settings category - set ignored\n"},
    {"TarvoGetValue",
     {"Bones per vertex", "@", ":material", "$Crate"},
     Conversion,
     "Unable to convert: $Crate to type: Material",
     ""},
    {"TarvoGetValueSelected", {}, Runtime, GetKeyed, ""},

    {"TarvoListValues", {}, Runtime, ListKeyed, ""},
    {"TarvoListValues", {"Bones per vertex"}, Runtime, ListKeyed, ""},
    {"TarvoListValues",
     {"Bones per vertex", "@", ":mesh", "$Crate"},
     Runtime,
     "TarvoListValues take 2 parameters: <type>:<object> [<type>:<object> ...]",
     ""},
    {"TarvoListValues", {"@", ":mesh"}, Runtime, ListKeyed, ""},
    {"TarvoListValues",
     {"@", ":bogus", "$Crate"},
     Runtime,
     "Unrecognized key#bogus",
     "Unrecognized key \"bogus\"\n"},
    {"TarvoListValues",
     {"@", ":mesh", "?"},
     None,
     "false",
     "Warning: INode is not a valid object - set ignored\n"},

    {"TarvoListComboboxValues", {}, Runtime, ComboKeyed, ""},
    {"TarvoListComboboxValues",
     {"@", ":mesh", "$Crate"},
     Runtime,
     "TarvoListComboboxValues take 3 parameters: <setting name> <type>:<object> [<type>:<object> ...]",
     ""},
    {"TarvoListComboboxValues", {"Bones per vertex", "@", ":mesh", "$Crate"}, None, "false", ""},
    {"TarvoListComboboxValues", {"No such setting", "@", ":mesh", "$Crate"}, None, "false", ""},

    {"TarvoLockValue", {}, Runtime, LockKeyed, ""},
    {"TarvoLockValue",
     {"Bones per vertex", "=1", "@", ":mesh", "$Crate"},
     Runtime,
     "Tarvo[Un]LockValue requires at least three parameters: <setting name> <type>:<object> "
     "[<type>:<object> ...]",
     ""},
    {"TarvoLockValue", {"Bones per vertex", "@", ":mesh", "$Crate", ":quiet"}, Runtime, LockKeyed, ""},
    {"TarvoLockValue",
     {"No such setting", "@", ":quiet", "true", ":mesh", "$Crate"},
     None,
     "false",
     "Warning: Crate does not have a setting called No such setting\n",
     1},
    {"TarvoLockValue",
     {"Bones per vertex", "@", ":texture_name", "c:\\maps\\wood.tga"},
     Runtime,
     "Unrecognized key#texture_name",
     "Unrecognized key \"texture_name\"\n"},
    {"TarvoUnlockValue", {"Bones per vertex"}, Runtime, LockKeyed, ""},

    {"TarvoStartLogging", {}, Count, "Argument count error: TarvoStartLogging wanted 1, got 0", ""},
    {"TarvoStartLogging",
     {":log"},
     Runtime,
     "Argument must be a string (the name of the log file to write)",
     ""},
    {"TarvoStopLogging", {"x"}, Count, "Argument count error: TarvoStopLogging wanted 0, got 1", ""},
    {"TarvoVersion", {"x"}, Count, "Argument count error: TarvoVersion wanted 0, got 1", ""},
    {"TarvoVersionString", {"x"}, Count, "Argument count error: TarvoVersionString wanted 0, got 1", ""},
    {"TarvoClearAllSettings",
     {"x"},
     Count,
     "Argument count error: TarvoClearAllSettings wanted 0, got 1",
     ""},
    {"TarvoClearSettings", {}, Count, "Argument count error: TarvoClearSettings wanted 1, got 0", ""},
    {"TarvoClearSettings",
     {"$Crate", "$Spine"},
     Count,
     "Argument count error: TarvoClearSettings wanted 1, got 2",
     ""},
    {"TarvoClearSettings", {"=3"}, Conversion, "Unable to convert: 3 to type: Material", ""},
    // undefined is no material: there is nothing to clear.
    {"TarvoClearSettings", {"?"}, None, "true", ""},
    {"TarvoHelp", {"=3"}, Conversion, "Unable to convert: 3 to type: String", ""},
};

// Prepares a scene whose stored data has already settled, so that a difference seen later can only
// come from a call in the table.
class ScriptBadCallTest : public ScriptCommandTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because the scene and the calls below need what it sets up.
        ScriptCommandTest::SetUp();
        BuildScriptScene();
        // Every object the calls name carries every chunk they could touch.
        ASSERT_EQ(Call("TarvoClearAllLocks", {}).Result, "true");
        // Reading a setting is done here and not left to the table, so whatever it stores on the
        // texture is already in the copy the test takes. A failed assertion in SetUp also stops
        // the test body from running.
        ASSERT_EQ(Call("TarvoGetValue", {"Include data in export", "@", ":texture", "&Grain"}).Error,
                  ScriptError::none);
    }
};

} // namespace

TEST_F(ScriptBadCallTest, RefusedCallsChangeNothing)
{
    // Taken once, before the first row, and compared after each one. The calls made in SetUp are
    // part of it.
    const chunk_map before = Chunks();
    // An empty map would make the later comparisons pass without showing that existing data was
    // left alone.
    ASSERT_FALSE(before.empty());
    // The checks inside do not stop the loop, so one run reports every row that fails.
    for (const bad_call& call : BadCalls)
    {
        std::string arguments;
        for (const char* token : call.Arguments)
            arguments += std::string(" ") + token;
        // Names the command with its tokens in each failure, since one check serves the whole
        // table.
        SCOPED_TRACE(std::string(call.Command) + arguments);
        // The host's counter keeps running over all rows, so only the difference made by this call
        // is compared.
        const int requests = standin::GetHostRecord().saveRequiredCalls;
        const script_outcome outcome = Call(call.Command, call.Arguments);
        EXPECT_EQ(outcome.Error, call.Error);
        // The text column is compared with the message when an error is expected and with the
        // result when none is. For the settings file that does not exist, that is the result
        // "false".
        EXPECT_EQ(call.Error == None ? outcome.Result : outcome.Message, call.Text);
        std::string listener = call.Listener;
        // Searching backwards from position 0 can only match at the start, so this asks whether
        // the message begins with those words. TarvoGetValue with ":quiet" then expects its own
        // line followed by GetKeys, and TarvoLockValue with ":texture_name" expects SetKeys.
        if (outcome.Message.rfind("Unrecognized key", 0) == 0)
            listener += std::string(call.Command).find("Set") != std::string::npos ||
                                std::string(call.Command).find("Lock") != std::string::npos
                            ? SetKeys
                            : GetKeys;
        EXPECT_EQ(outcome.Listener, listener);
        EXPECT_EQ(standin::GetHostRecord().saveRequiredCalls - requests, call.SaveRequests);
        // The comparison is with the state before the whole table, so a change made by one row
        // also fails the rows after it. The first failure is the one to look at.
        EXPECT_TRUE(Chunks() == before);
        // Several export rows name this file. A call refused for its other arguments must not have
        // created it first.
        EXPECT_EQ(GetFileAttributesA("a.tv2"), INVALID_FILE_ATTRIBUTES);
        // Script values made for this call are collected before the next one, so they do not pile
        // up until the block check at the end.
        standin::CollectValues();
    }
    // Runs once after all rows, so a block left behind shows here without naming the call that
    // left it.
    ExpectNoUnfreedBlocks();
}
