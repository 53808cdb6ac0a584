#pragma once
// The extended data of a bone and of a mesh from their host nodes: the node's and its
// pipeline's parameters and custom attributes, the user's property text, and what the host
// knows of the node (paths, instances, cross-references, transforms, flags, shapes, and for
// bones the camera, light, particle and IK records).

#include "standin/max.h"

// Where a node's normals go from object space: the transpose of the inverse of the 3 by 3
// part, the translation kept. A part without an inverse gives identity rows and false.
bool NormalTransformRows(const Matrix3& vertexTransform, float* rows4x3);
