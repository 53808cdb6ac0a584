#pragma once
// A model's bones as a file stores them; the records are defined with the playback side that
// reads them (rt/anim/tarvo_model_records.h), their type definitions with every record type.

#include <cstdint>

#include "rt/anim/tarvo_model_records.h"

// How a skeleton's level-of-detail errors came about.
enum : int32_t
{
    SkeletonLODFromLoneRoot = 0, // a root without children or a given error was found
    SkeletonLODEstimated = 1, // every error was estimated from the bones' offsets
    SkeletonLODGiven = 2, // at least one error was given
};
