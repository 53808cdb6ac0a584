#pragma once
// The script commands that move the scene's top-level settings between the scene and
// settings files, and that print a settings file as text.

#include "standin/max.h"

Value* TarvoDumpSettingsCommand(Value** args, int count);
Value* TarvoLoadSettingsCommand(Value** args, int count);
Value* TarvoSaveSettingsCommand(Value** args, int count);
Value* TarvoLoadSettingsSelectedCommand(Value** args, int count);
Value* TarvoSaveSettingsSelectedCommand(Value** args, int count);
