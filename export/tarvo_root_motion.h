#pragma once
// The placement a model's root bone stands at, taken out of the model so that it can be
// built anywhere in the scene yet be exported as if built at the origin.

#include <cstdint>

#include "rt/math/tarvo_transform.h"

struct settings_item;

// The position and the orientation, normalised (the identity when it is about zero), with
// no scale.
Transform MoveToOriginPlacement(const settings_item* item, const float* position, const float* orientation);
// Takes the first sample's placement out of every sample, so that the first becomes the
// identity, and gives it; no samples give the identity.
Transform MoveSamplesToOrigin(const settings_item* item, uint32_t sampleCount, float* positions,
                              float* orientations);
