#pragma once
// Models as a file stores them: a skeleton, the meshes bound to it and the placement that
// moving the model to the origin took out of it.

#include <cstdint>

#include "rt/math/tarvo_transform.h"
#include "rt/tv2/tarvo_record_types.h"
#include "rt/tv2/tarvo_type_system.h"

#pragma pack(push, 4)
struct model
{
    const char* Name; // the same as its skeleton's
    skeleton* Skeleton; // null for a model without one
    Transform InitialPlacement; // the identity unless the model was moved to the origin
    uint32_t MeshBindingCount;
    model_mesh_binding* MeshBindings;
    VariantReference ExtendedData;
};

struct model_mesh_binding
{
    mesh* Mesh;
};
#pragma pack(pop)
