#pragma once
// The six stages of a parse: "Textures", "Materials", "Skeletons", "Meshes", "Models" and
// "Animations", each one progress step per record, stopped by a cancel.

#include <cstdint>

struct parse_context;
struct progress_window;

// The progress steps of a whole parse.
int32_t CountParseSteps(const parse_context* context);
// False when the user cancelled or the export failed (a curve-fitting worker faulted).
bool RunParseStages(parse_context* context, progress_window* progress);
