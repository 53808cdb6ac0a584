/*
 * Answers the script commands that start and stop the log file and report the exporter's version.
 * Each one checks its argument count before doing anything else and throws a script error on a
 * mismatch. The logging commands act through SelectLogFile, and both version commands read the
 * same ExporterVersion text.
 */
#include "export/max/tarvo_max_small_commands.h"

#include "export/max/tarvo_max_script_scopes.h"
#include "export/max/tarvo_max_script_values.h"
#include "rt/io/tarvo_log_file.h"

namespace {

const char ExporterVersion[] = "2.9.12.0";

} // namespace

// A file that cannot be made turns file logging off; the command still answers true.
Value* TarvoStartLoggingCommand(Value** args, int count)
{
    leak_check_scope leaks;
    if (count != 1)
        throw ArgCountError(_M("TarvoStartLogging"), 1, count);
    if (!is_string(args[0]))
        throw RuntimeError(_M("Argument must be a string (the name of the log file to write)"));
    const CStr path = ScriptValueText(args[0]);
    SelectLogFile(path.data(), true);
    return true_value;
}

Value* TarvoStopLoggingCommand(Value**, int count)
{
    leak_check_scope leaks;
    if (count != 0)
        throw ArgCountError(_M("TarvoStopLogging"), 0, count);
    // A null name with false is the stop request, and it is made whether or not a log was started.
    SelectLogFile(nullptr, false);
    return true_value;
}

Value* TarvoVersionCommand(Value**, int count)
{
    leak_check_scope leaks;
    if (count != 0)
        throw ArgCountError(_M("TarvoVersion"), 0, count);
    // %hs marks the argument as 8-bit text, which ExporterVersion stays even when the host's
    // format string is wide.
    ListenerPrint(_M("Tarvo Exporter version %hs\n"), ExporterVersion);
    ListenerPrint(_M("  TarvoHelp lists the exporter's script commands\n"));
    return true_value;
}

Value* TarvoVersionStringCommand(Value**, int count)
{
    leak_check_scope leaks;
    if (count != 0)
        throw ArgCountError(_M("TarvoVersionString"), 0, count);
    // Returned as a script value instead of being printed, so a script can compare or store it.
    return new String(MSTR_from_8bit(ExporterVersion));
}
