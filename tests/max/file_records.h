#pragma once
// Records of an exported file found by name, for scenes (such as the sample) that hold more
// than one of a kind; null when the file has none of that name.

#include <cstring>

#include "rt/mesh/tarvo_model.h"
#include "rt/mesh/tarvo_skeleton.h"
#include "rt/tv2/tarvo_file_root.h"

inline const skeleton* SkeletonNamed(const file_root* root, const char* name)
{
    for (uint32_t i = 0; i < root->SkeletonCount; ++i)
        if (std::strcmp(root->Skeletons[i]->Name, name) == 0)
            return root->Skeletons[i];
    return nullptr;
}

inline const model* ModelNamed(const file_root* root, const char* name)
{
    for (uint32_t i = 0; i < root->ModelCount; ++i)
        if (std::strcmp(root->Models[i]->Name, name) == 0)
            return root->Models[i];
    return nullptr;
}
