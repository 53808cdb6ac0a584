#pragma once
// The script commands that read, change, list, lock and unlock single export settings by
// name: on host objects (through per-object settings contexts), on the top-level categories
// of the scene's settings item tree, on every track group of the scene, or on the texture
// record of an image file.

#include "standin/max.h"

Value* TarvoSetValueCommand(Value** args, int count);
Value* TarvoGetValueCommand(Value** args, int count);
Value* TarvoSetValueSelectedCommand(Value** args, int count);
Value* TarvoGetValueSelectedCommand(Value** args, int count);
Value* TarvoListValuesCommand(Value** args, int count);
Value* TarvoListComboboxValuesCommand(Value** args, int count);
Value* TarvoLockValueCommand(Value** args, int count);
Value* TarvoUnlockValueCommand(Value** args, int count);
