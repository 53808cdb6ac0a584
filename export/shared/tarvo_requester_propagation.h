#pragma once
// Copying, intersecting and passing values between requester trees. A
// value is written into a locked setting only when the write is forced; the
// locked byte travels with the value.

#include "export/shared/tarvo_requester.h"

// A deep copy drawn from the pools passed, under parent (or none).
requester* CopyRequester(MemoryArena* arena, StackAllocator* requesterPool, StackAllocator* settingPool,
                         const requester* source, requester* parent);
// Removes from target whatever other lacks; target keeps its values.
void IntersectRequester(const requester* other, requester* target);

// Propagation: a locked destination keeps its value unless force is set.
void ApplySetting(const setting* source, setting* destination, bool force);
void ApplySettingToRequester(const setting* source, requester* destination, bool force);
// The path holds setting ids, with an option id after each combobox that
// the path goes through. Only a path that resolves completely is applied.
void ApplySettingByPath(const setting* source, requester* destination, uint32_t pathLength,
                        const uint32_t* path, bool force);
void ApplyRequesterValues(const requester* source, requester* destination, bool force);
