// A model read by the asset library, as a stand-in scene: its node tree with keyed
// transforms (the first animation sampled at every frame), its meshes welded the way the
// host keeps them, Skin weights, morph targets, and standard or multi-materials with their
// textures. The library's axes (Y up) become the host's (Z up) at the top of the tree.
#pragma once

#include "standin/standin_scene_text.h"

struct aiScene;
class import_textures;

struct import_options
{
    int FrameRate = 30;
    // Keep the library's axes instead of turning Y up into Z up.
    bool KeepAxes = false;
};

void ImportScene(const aiScene* scene, const import_options& options, import_textures& textures,
                 standin::scene_text& out);
