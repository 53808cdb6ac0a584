// The built-in sample scene: the scene the main job exports when it is given none.
#pragma once

#include "standin/standin_scene.h"

namespace standin {

// Replaces the scene with the sample: a small hierarchy of helper and mesh nodes, posed at
// frame 0 and moving over the default range, with the file's title, author and user-defined
// properties, a selection set, a second layer, property text on the pelvis and one custom
// attribute shared by the spine's and the left arm's objects, and a tube with a texture seam
// skinned to the spine and the left arm.
STANDIN_API void BuildSampleScene();

} // namespace standin
