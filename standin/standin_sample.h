// The built-in sample scene: the scene the main job exports when it is given none.
#pragma once

#include "standin/standin_scene.h"

namespace standin {

// Replaces the scene with the sample: a small hierarchy of helper and mesh nodes, posed at
// frame 0 and moving over the default range.
STANDIN_API void BuildSampleScene();

} // namespace standin
