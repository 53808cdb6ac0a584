// Loading a stand-in scene file (standin_scene_text.h) as the scene, in place of the
// built-in sample: its nodes, meshes, materials, image files, Skin and Morpher modifiers,
// frame range and units, made with the scene-building calls of standin_scene.h.
#pragma once

#include <cstddef>

#include "standin/max_api.h"

namespace standin {

// Empties the scene and builds the file's. Image files are read from beside the scene file
// (their names in it are relative to it) and registered under those full names. On a fault
// returns false with the reason in `error` (cut to `errorSize`); the scene is then empty.
STANDIN_API bool LoadSceneFile(const char* path, char* error, size_t errorSize);

} // namespace standin
