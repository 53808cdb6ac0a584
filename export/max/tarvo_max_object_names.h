#pragma once
// The names of textures, materials and animations as the settings tree and
// the export stages show them: declared with the rest of the tool interface.

#include "export/tarvo_tool_interface.h"
