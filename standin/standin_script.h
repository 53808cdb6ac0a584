// Script-side services of the host that the DLL's own parts share. Private to the DLL.
#pragma once

#include "standin/maxscript.h"

namespace standin {

// Gives the calling thread the script thread's locals (its listener) when it has none.
void EnsureScriptThread();
bool SameTextIgnoringCase(const MCHAR* a, const MCHAR* b);

} // namespace standin
