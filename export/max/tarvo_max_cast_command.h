#pragma once
// The casting command: keyed arguments only, the low-resolution meshes ("toMesh") and the
// high-resolution ones ("fromMesh") as nodes, every other key an option of the cast. The
// command's own argument errors open the casting help page before they are raised.

#include "standin/max.h"

Value* TarvoCastCommand(Value** args, int count);
