/*
 * Prints the built-in help of the exporter's script commands to the host's listener. Without an
 * argument TarvoHelpCommand lists the command names; with one it searches the table for that name,
 * prints its text and opens its documentation page where the row has one. The result tells a
 * script whether help for a named command was found. Names, texts and pages live in one constant
 * table, so a new command needs only a new row before the empty one at the end.
 */
#include "export/max/tarvo_max_help_command.h"

#include "crash/tarvo_product_values.h"
#include "export/max/tarvo_max_script_values.h"
#include "export/shared/winxx/tarvo_window_utils.h"
#include "rt/base/tarvo_string.h"

#include <string>

namespace {

// One row of the help table. The strings are literals, so rows own nothing and nothing is freed.
struct command_help
{
    const char* Command; // empty ends the table
    const char* Text;
    const char* Page; // or null
};

// Shared by the rows for setting and getting values, which are all documented on the same page.
const char SetValuePage[] = "/tarvo/setvalue_max.html";

// Searched from the top and printed in this order by the listing. A name that appeared twice would
// be found at its first row only. Each text carries its own line breaks, because the printing adds
// none.
const command_help command_help_table[] = {
    {"TarvoExport",
     "TarvoExport <filename> [attach:<fileToAttach>] :\n  Exports the scene to the specified file\n\n",
     nullptr},
    {"TarvoExportSelected",
     "TarvoExportSelected <filename> [attach:<fileToAttach>] :\n  Exports the scene to the specified "
     "file\n\n",
     nullptr},
    {"TarvoLoadSettings", "TarvoLoadSettings <filename>\n  Loads the export settings from the given file\n\n",
     nullptr},
    {"TarvoSaveSettings",
     "TarvoSaveSettings <filename>\n  Saves the export settings to the given filename\n\n", nullptr},
    {"TarvoLoadSettingsSelected",
     "TarvoLoadSettingsSelected <filename>\n  Loads the export settings from the given file using the "
     "current "
     "selection set\n\n",
     nullptr},
    {"TarvoSaveSettingsSelected",
     "TarvoSaveSettingsSelected <filename>\n  Saves the export settings to the given filename using the "
     "current "
     "selection set\n\n",
     nullptr},
    {"TarvoChangeSettings", "TarvoChangeSettings\n  Opens the settings dialog box without exporting\n\n",
     nullptr},
    {"TarvoChangeSettingsSelected",
     "TarvoChangeSettingsSelected\n  Opens the settings dialog box without exporting (selected set only)\n\n",
     nullptr},
    {"TarvoSetValue",
     "TarvoSetValue <name of setting> <new value> [<object type> <object>]\n  Controls export settings for "
     "Tarvo\n  [Launching external help file]\n\n",
     SetValuePage},
    {"TarvoGetValue",
     "TarvoGetValue <name of setting> <object type>:<object>\n  Retrieves export settings for Tarvo\n  "
     "[Launching external help file]\n\n",
     SetValuePage},
    {"TarvoSetValueSelected",
     "TarvoSetValueSelected <name of setting> <new value> [<object type> <object>]\n  Controls export "
     "settings "
     "for Tarvo (for selection only)\n  [Launching external help file]\n\n",
     SetValuePage},
    {"TarvoGetValueSelected",
     "TarvoGetValueSelected <name of setting> <object type>:<object>\n  Retrieves export settings for Tarvo "
     "(on "
     "selection only)\n  [Launching external help file]\n\n",
     SetValuePage},
    {"TarvoListValues",
     "TarvoListValues <object type> <object>\n  Retrieves possible export settings for the object in Tarvo\n "
     " "
     "(<objecttype> and <object> are the same as TarvoSetValue\n\n  The returned array is a list of string "
     "pairs, the setting name is\n  followed by type information.  Currently valid types:\n    - bool: "
     "true/false value\n    - number: scalar value\n    - range: scalar value with bounds\n    - filestring: "
     "string reference to a file\n    - combobox: multiple choices possible.  (Use TarvoListComboboxValues\n "
     "   "
     "            to determine valid settings.)\n",
     nullptr},
    {"TarvoListComboboxValues",
     "TarvoListComboboxValues <name of setting> <object type> <object>\n  Retrieves valid setting strings "
     "for "
     "combobox options\n",
     nullptr},
    {"TarvoStartLogging",
     "TarvoStartLogging <filename>\n  Activates the Tarvo log with output to the specified file\n\n",
     nullptr},
    {"TarvoStopLogging", "TarvoStopLogging\n  Turns off the Tarvo log\n\n", nullptr},
    {"TarvoVersion", "TarvoVersion\n  Displays the version of the exporter in use\n\n", nullptr},
    {"TarvoVersionString", "TarvoVersionString\n  Returns the version of the exporter as a string\n\n",
     nullptr},
    {"TarvoClearAllSettings", "TarvoClearAllSettings\n  Removes any stored Tarvo settings from the scene\n\n",
     nullptr},
    {"TarvoClearSettings",
     "TarvoClearSettings [object]\n  Removes any stored Tarvo settings from the specified object\n\n",
     nullptr},
    {"TarvoClearAllLocks", "TarvoClearAllLocks\n  Removes all locks on stored Tarvo settings\n\n", nullptr},
    {"TarvoCast",
     "TarvoCast [flags]\n  Runs the Tarvo attribute casting engine\n  [Launching external help file in "
     "browser]\n\n",
     "/tarvo/casting.html"},
    {"TarvoHelp", "TarvoHelp \"FunctionName\":\n  Prints the documentation for the specified function\n\n",
     nullptr},
    {"", nullptr, nullptr},
};

// Gives false_value, the same result as an unknown name, so a script sees true_value only when one
// command's help was printed.
Value* ListCommands()
{
    ListenerPrint(_M("TarvoHelp <CommandName>: prints internal documentation\n"));
    ListenerPrint(_M("   Available Commands:\n\n"));
    // The loop stops at the row whose name is empty; without that row it would run off the end of
    // the table. The names are narrow strings in a format of the host's character type, hence %hs.
    for (const command_help* row = command_help_table; row->Command[0]; ++row)
        ListenerPrint(_M("   %hs\n"), row->Command);
    return false_value;
}

} // namespace

// The page must not be null, since it is appended to a std::string; TarvoHelpCommand tests for
// that before calling.
void OpenDocumentationPage(const char* page)
{
    // The page is joined on as it stands, so its leading slash is what separates it from the
    // site's address.
    const std::string address = std::string(TarvoDocumentationAddress()) + page;
    OpenWithShell(address.c_str());
}

// The one command without a leak check: it allocates nothing of the run-time's.
Value* TarvoHelpCommand(Value** args, int count)
{
    // This has to be tested before args[0] is read, because there is no first argument to read
    // when count is 0. Arguments after the first are ignored.
    if (count == 0)
        return ListCommands();
    // Held in a local so that the text lives through the whole search, which reads it again for
    // each row.
    const CStr name = ScriptValueText(args[0]);
    // An empty name finds nothing, because the loop ends at the empty row before comparing it.
    for (const command_help* row = command_help_table; row->Command[0]; ++row)
    {
        // Case does not matter, so "tarvohelp" finds TarvoHelp, but the whole name must match:
        // "Tarvo" alone finds nothing.
        if (!StringsMatchIgnoringCase(row->Command, name.data()))
            continue;
        // The text is passed as an argument and not as the format, so a percent sign in a help
        // text would be printed as it is.
        ListenerPrint(_M("%hs"), row->Text);
        // The listener text comes first, so the help can be read there whatever becomes of the
        // browser.
        if (row->Page)
            OpenDocumentationPage(row->Page);
        return true_value;
    }
    // An unknown name prints nothing; the return value is the only sign of it.
    return false_value;
}
