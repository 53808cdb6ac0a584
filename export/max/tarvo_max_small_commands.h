#pragma once
// The script commands for the log file and the exporter's version.

#include "standin/max.h"

Value* TarvoStartLoggingCommand(Value** args, int count);
Value* TarvoStopLoggingCommand(Value** args, int count);
Value* TarvoVersionCommand(Value** args, int count);
Value* TarvoVersionStringCommand(Value** args, int count);
