// Placeholder until the log file component lands and replaces this file:
// no log file is ever selected, so the log reaches only its sink.

#include "rt/tarvo_log_file.h"

bool IsLogFileSelected()
{
    return false;
}

void AppendLogFileLine(const char*)
{
}
