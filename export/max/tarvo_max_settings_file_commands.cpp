/*
 * Runs the script commands that load, save and dump the scene's top-level settings by file name.
 * Each command checks its arguments first, then builds a scene_scope and hands the RootSettings of
 * its parser to the settings file functions. The load and save commands share one runner each, and
 * their selected variants differ only in the command name and the selectedOnly flag. Bad arguments
 * throw script errors, while a failed file operation comes back as a false script value.
 */
#include "export/max/tarvo_max_settings_file_commands.h"

#include "export/max/tarvo_max_script_scopes.h"
#include "export/max/tarvo_max_script_values.h"
#include "export/tarvo_scene_parser.h"
#include "export/tarvo_settings_file.h"

namespace {

const MCHAR ReadRefusal[] = _M("Argument must be a string (the name of the file to read)");
const MCHAR WriteRefusal[] = _M("Argument must be a string (the name of the file to write)");

CStr FileNameArgument(Value* value, const MCHAR* refusal)
{
    if (!is_string(value))
        throw RuntimeError(refusal);
    return ScriptValueText(value);
}

CStr OnlyFileName(Value** args, int count, const MCHAR* command, const MCHAR* refusal)
{
    // The count is checked before args[0] is touched, because a call without arguments has no
    // first element to read.
    if (count != 1)
        throw ArgCountError(command, 1, count);
    return FileNameArgument(args[0], refusal);
}

// Loading writes the scene only when the file was read; the scene is not marked modified.
Value* RunLoadCommand(Value** args, int count, const MCHAR* command, uint8_t selectedOnly)
{
    leak_check_scope leaks;
    // The name is taken before the scene scope is built, so a bad argument throws without any
    // scene work. The local CStr keeps path.data() valid through the load.
    const CStr path = OnlyFileName(args, count, command, ReadRefusal);
    scene_scope scene(selectedOnly, 1);
    const bool loaded = LoadSettingsFile(scene.Parser()->RootSettings, path.data());
    if (loaded)
        StoreSceneParserSettings(scene.Parser());
    return bool_result(loaded);
}

Value* RunSaveCommand(Value** args, int count, const MCHAR* command, uint8_t selectedOnly)
{
    leak_check_scope leaks;
    const CStr path = OnlyFileName(args, count, command, WriteRefusal);
    scene_scope scene(selectedOnly, 0);
    return bool_result(SaveSettingsFile(scene.Parser()->RootSettings, path.data()));
}

} // namespace

Value* TarvoDumpSettingsCommand(Value** args, int count)
{
    leak_check_scope leaks;
    // With two names to take, this command checks the count itself instead of going through
    // OnlyFileName; the source file comes first, the output second.
    if (count != 2)
        throw ArgCountError(_M("TarvoDumpSettings"), 2, count);
    const CStr from = FileNameArgument(args[0], ReadRefusal);
    const CStr to = FileNameArgument(args[1], ReadRefusal);
    scene_scope scene(0, 1);
    return bool_result(DumpSettingsFile(scene.Parser()->RootSettings, from.data(), to.data()));
}

Value* TarvoLoadSettingsCommand(Value** args, int count)
{
    return RunLoadCommand(args, count, _M("TarvoLoadSettings"), 0);
}

Value* TarvoSaveSettingsCommand(Value** args, int count)
{
    return RunSaveCommand(args, count, _M("TarvoSaveSettings"), 0);
}

Value* TarvoLoadSettingsSelectedCommand(Value** args, int count)
{
    return RunLoadCommand(args, count, _M("TarvoLoadSettingsSelected"), 1);
}

Value* TarvoSaveSettingsSelectedCommand(Value** args, int count)
{
    return RunSaveCommand(args, count, _M("TarvoSaveSettingsSelected"), 1);
}
