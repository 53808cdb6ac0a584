#pragma once
// The placement a model's root bone stands at, taken out of the model so that it can be
// built anywhere in the scene yet be exported as if built at the origin.

#include <cstdint>

#include "rt/math/tarvo_transform.h"

struct settings_item;
struct periodic_loop;

// The position and the orientation, normalised (the identity when it is about zero), with
// no scale.
Transform MoveToOriginPlacement(const settings_item* item, const float* position, const float* orientation);
// Takes the first sample's placement out of every sample, so that the first becomes the
// identity, and gives it; no samples give the identity.
Transform MoveSamplesToOrigin(const settings_item* item, uint32_t sampleCount, float* positions,
                              float* orientations);

// Motion that a looping animation's root makes over the whole range (duration seconds, n
// samples), taken out of its samples so that playback can put it back loop after loop. Axes
// whose end differs from the start by less than their tolerance count as unmoved; rotation
// tolerances are compared with 1 - cos of the turn about each axis. A root that does not turn
// loses a displacement that grows evenly over the samples and gets no loop (false); one that
// turns keeps no displacement and gets the periodic loop it follows (true). Fewer than two
// samples change nothing.
bool ExtractConstantMotion(float duration, uint32_t sampleCount, float* positions, float* orientations,
                           const float* positionTolerances, const float* rotationTolerances,
                           float* displacement, periodic_loop* loop);
