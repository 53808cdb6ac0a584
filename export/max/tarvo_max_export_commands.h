#pragma once
// The script commands that export the scene or the selection, with or without the progress
// window, and that open the settings window without exporting. They run the export entry
// points with the stored settings.

#include "standin/max.h"

Value* TarvoExportCommand(Value** args, int count);
Value* TarvoExportSilentCommand(Value** args, int count);
Value* TarvoExportSelectedCommand(Value** args, int count);
Value* TarvoExportSelectedSilentCommand(Value** args, int count);
Value* TarvoChangeSettingsCommand(Value** args, int count);
Value* TarvoChangeSettingsSelectedCommand(Value** args, int count);
