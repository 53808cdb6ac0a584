#pragma once
// Re-expressing curves and whole track groups in another coordinate basis: a linear map
// (3 by 3, row-major, acting on column vectors), its inverse and an affine offset. A map that
// only permutes axes, with signs and one common scale, rewrites the curves' controls in place
// without touching their encoding; any other decodes, maps and re-encodes them.

#include <cstdint>

struct curve2;
struct track_group;

// Within the tolerance: linear x inverse is the identity (when an inverse is given), each row
// has one dominant element in a column of its own, and the three share one magnitude.
bool IsSignedAxisPermutation(const float* linear, const float* inverse, float tolerance);
// Per row the column of the largest magnitude (ties keep the lower) and that element.
void DominantAxisPerRow(const float* linear, int32_t* axis, float* value);

// In place; identity curves and curves of another dimension are refused with an error and
// left as they are.
void TransformPositionCurve(const float* affine, const float* linear, float tolerance, curve2* curve);
void TransformOrientationCurve(const float* linear, const float* inverse, float tolerance, curve2* curve);
void TransformScaleShearCurve(const float* linear, const float* inverse, float tolerance, curve2* curve);
// As the whole-file basis conversion calls it: an affine and a linear tolerance, of which a
// position curve needs only the linear one.
void TransformPositionCurve(const float* affine, const float* linear, float affineTolerance,
                            float linearTolerance, curve2* curve);

// Every transform track's curves (positions are relative to the parent: linear part only),
// the loop translation, the periodic loop and the initial placement. The affine tolerance
// has no use here: every comparison is of the linear map.
void ApplyBasisToTrackGroup(track_group* group, const float* affine, const float* linear,
                            const float* inverse, float affineTolerance, float linearTolerance);
