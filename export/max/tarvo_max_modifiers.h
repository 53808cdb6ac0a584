#pragma once
// Modifiers found by class along a node's chain of derived objects, from the top of the stack
// down to the base object: the first modifier of the class wins.

#include "standin/max.h"

// Whether the object at the bottom of the node's pipeline is of the class.
bool BaseObjectHasClassId(INode* node, Class_ID classId);
// The derived object that holds the modifier, with its index there; null when none does.
IDerivedObject* FindModifierSlot(INode* node, Class_ID classId, int* index);
Modifier* FindModifier(INode* node, Class_ID classId);
ModContext* FindModifierContext(INode* node, Class_ID classId);
