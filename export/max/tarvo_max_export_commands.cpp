/*
 * Adapts script calls to the export entry points and turns their integer results into script
 * booleans. Four export commands share one runner and differ only in two flags; two settings
 * commands share another. The runner works out which argument plays which part before it converts
 * anything.
 */
#include "export/max/tarvo_max_export_commands.h"

#include "export/max/tarvo_max_export_entry.h"
#include "export/max/tarvo_max_script_scopes.h"
#include "export/max/tarvo_max_script_values.h"

namespace {

// A negative index marks an argument that was not given, and it becomes a null pointer for the
// entry point.
const char* TextAt(const script_arguments& arguments, int32_t index)
{
    return index >= 0 ? arguments[uint32_t(index)].Text : nullptr;
}

Value* RunExportCommand(Value** args, int count, uint8_t showProgressWindow, uint8_t selectedOnly)
{
    leak_check_scope leaks;
    const script_arguments arguments(args, count);
    const export_layout layout = ReadExportLayout(arguments.Items(), arguments.Count());
    if (layout.Error == ExportLayoutNoFileName)
        throw RuntimeError(_M("Arguments: <fileName> [attach:<attachFileName>]"));
    if (layout.Error == ExportLayoutBadArguments)
        throw RuntimeError(
            _M("Arguments: [-synthetic/-localSynthetic <name>] <fileName> [attach:<attachFileName>]"));
    // Held in a local because ExportEntry receives only a pointer to the text, which must last
    // until the export returns.
    const CStr fileName = ScriptValueText(args[layout.FileName]);
    // The 0 after the local-root flag keeps the settings window closed, so a script is not held up
    // by it.
    const int result = ExportEntry(fileName.data(), TextAt(arguments, layout.AttachFileName),
                                   TextAt(arguments, layout.SceneRootBoneName), layout.LocalRoot, 0,
                                   showProgressWindow, selectedOnly);
    return bool_result(result == 1);
}

Value* RunChangeSettingsCommand(uint8_t selectedOnly)
{
    leak_check_scope leaks;
    return bool_result(ChangeSettingsEntry(selectedOnly) == 1);
}

} // namespace

// The last two numbers are the progress window and the selection: 1, 0 shows progress and exports
// the whole scene.
Value* TarvoExportCommand(Value** args, int count) { return RunExportCommand(args, count, 1, 0); }
Value* TarvoExportSilentCommand(Value** args, int count) { return RunExportCommand(args, count, 0, 0); }
Value* TarvoExportSelectedCommand(Value** args, int count) { return RunExportCommand(args, count, 1, 1); }
Value* TarvoExportSelectedSilentCommand(Value** args, int count)
{
    return RunExportCommand(args, count, 0, 1);
}
Value* TarvoChangeSettingsCommand(Value**, int) { return RunChangeSettingsCommand(0); }
Value* TarvoChangeSettingsSelectedCommand(Value**, int) { return RunChangeSettingsCommand(1); }
