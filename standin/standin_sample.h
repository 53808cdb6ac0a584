// The built-in sample scene: the scene the main job exports when it is given none.
#pragma once

#include "standin/standin_scene.h"

namespace standin {

// Replaces the scene with the sample: a small hierarchy of helper and mesh nodes, posed at
// frame 0 and moving over the default range, with the file's title, author and user-defined
// properties, a selection set, a second layer, property text on the pelvis and one custom
// attribute shared by the spine's and the left arm's objects, and a tube with a texture seam
// skinned to the spine and the left arm. Apart from the figure stand a flat quad and a
// height field over it with a painted material, for casting the one onto the other.
STANDIN_API void BuildSampleScene();

// The cast pair: the quad "LowQuad" and the grid "HeightField" both span 0..kCastPairSize
// in x and y of their own frame, with texture coordinates u = x / size and v = y / size, and
// both nodes stand at kCastPairOrigin.
constexpr float kCastPairOrigin[3] = {40.0f, -10.0f, 0.0f};
constexpr float kCastPairSize = 20.0f;
constexpr int kHeightFieldCells = 64;
constexpr int kHeightFieldWaves = 2; // full waves along each side
constexpr float kHeightFieldAmplitude = 1.5f;

// The height field's z at texture coordinates (u, v): A sin(k u) sin(k v), k = 2 pi waves.
STANDIN_API float SampleHeightField(float u, float v);

} // namespace standin
