#pragma once
// Models as a file stores them: a skeleton, the meshes bound to it and the placement that
// moving the model to the origin took out of it.

#include "rt/anim/tarvo_model_records.h"

#pragma pack(push, 4)
struct model_mesh_binding
{
    mesh* Mesh;
};
#pragma pack(pop)
