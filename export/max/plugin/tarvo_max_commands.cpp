// The exporter's script commands as the host sees them: one global function each, made when
// the library loads, in this order, and gone again in the reverse order when it unloads.
// Only the plug-in registers them; the test programs link the handlers without this table.
#include "export/max/tarvo_max_cast_command.h"
#include "export/max/tarvo_max_clear_commands.h"
#include "export/max/tarvo_max_export_commands.h"
#include "export/max/tarvo_max_help_command.h"
#include "export/max/tarvo_max_settings_file_commands.h"
#include "export/max/tarvo_max_small_commands.h"
#include "export/max/tarvo_max_value_commands.h"
#include "standin/max.h"

namespace {

Primitive g_commands[] = {
    {_M("TarvoExport"), TarvoExportCommand},
    {_M("TarvoExportSilent"), TarvoExportSilentCommand},
    {_M("TarvoExportSelected"), TarvoExportSelectedCommand},
    {_M("TarvoExportSelectedSilent"), TarvoExportSelectedSilentCommand},
    {_M("TarvoDumpSettings"), TarvoDumpSettingsCommand},
    {_M("TarvoLoadSettings"), TarvoLoadSettingsCommand},
    {_M("TarvoSaveSettings"), TarvoSaveSettingsCommand},
    {_M("TarvoLoadSettingsSelected"), TarvoLoadSettingsSelectedCommand},
    {_M("TarvoSaveSettingsSelected"), TarvoSaveSettingsSelectedCommand},
    {_M("TarvoChangeSettings"), TarvoChangeSettingsCommand},
    {_M("TarvoChangeSettingsSelected"), TarvoChangeSettingsSelectedCommand},
    {_M("TarvoSetValue"), TarvoSetValueCommand},
    {_M("TarvoGetValue"), TarvoGetValueCommand},
    {_M("TarvoSetValueSelected"), TarvoSetValueSelectedCommand},
    {_M("TarvoGetValueSelected"), TarvoGetValueSelectedCommand},
    {_M("TarvoListValues"), TarvoListValuesCommand},
    {_M("TarvoListComboboxValues"), TarvoListComboboxValuesCommand},
    {_M("TarvoLockValue"), TarvoLockValueCommand},
    {_M("TarvoUnlockValue"), TarvoUnlockValueCommand},
    {_M("TarvoStartLogging"), TarvoStartLoggingCommand},
    {_M("TarvoStopLogging"), TarvoStopLoggingCommand},
    {_M("TarvoVersion"), TarvoVersionCommand},
    {_M("TarvoVersionString"), TarvoVersionStringCommand},
    {_M("TarvoClearAllSettings"), TarvoClearAllSettingsCommand},
    {_M("TarvoClearSettings"), TarvoClearSettingsCommand},
    {_M("TarvoClearAllLocks"), TarvoClearAllLocksCommand},
    {_M("TarvoCast"), TarvoCastCommand},
    {_M("TarvoHelp"), TarvoHelpCommand},
};

} // namespace
