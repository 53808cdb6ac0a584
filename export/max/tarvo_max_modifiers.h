#pragma once
// Modifiers found by class along a node's chain of derived objects, and the
// bones that a node's skin follows. Only what the scene walk needs: the
// weights themselves are read elsewhere.

#include "standin/max.h"

#include <vector>

Modifier* FindNodeModifier(INode* node, Class_ID classId);
// The skin's bone nodes in the skin's order, null entries kept; empty when
// the node has no skin that lists its bones.
std::vector<INode*> SkinBoneNodes(INode* node);
