#pragma once
// The script commands that remove stored settings from the scene's objects and that clear
// every lock of the scene's settings. None of them marks the scene modified.

#include "standin/max.h"

Value* TarvoClearAllSettingsCommand(Value** args, int count);
Value* TarvoClearSettingsCommand(Value** args, int count);
Value* TarvoClearAllLocksCommand(Value** args, int count);
