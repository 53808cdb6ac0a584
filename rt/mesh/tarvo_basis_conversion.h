#pragma once
// Moving a whole file into another coordinate system: other axes (handedness, up axis), another
// origin and another number of units per meter. A change of space is an affine offset (3
// floats), a linear map and its inverse (3 by 3, row-major, acting on column vectors): a point
// p goes to L p + affine, a direction d to L d, a normal-like vector n to I^T n.
//
// The conversion works in place on the file root's skeletons, meshes (with their vertex data,
// vertex morph curves, morph targets, topology and bone boxes), models and the track groups of
// its animations. Vertex datas and topologies are reached only through their meshes, so each
// is changed once; textures and materials have nothing to change.

#include <cstdint>

#include "rt/tv2/tarvo_record_types.h"

struct file_root;

enum : uint32_t
{
    BasisRenormaliseDirections = 1, // frame vectors back to unit length after the change
    BasisReverseMirroredWinding = 2, // a mirroring map turns every triangle round
};

// The change from the frame and units the file's ArtToolInfo records to the wanted ones:
// linear = W S (wanted / recorded units per meter), with S the recorded axes as rows and W
// the wanted axes as columns; affine = wanted origin - recorded origin. False, with the
// parameter check and the outputs untouched, without ArtToolInfo, for units per meter that
// are not finite and above 0 on either side, and for a map that is not finite or cannot be
// inverted.
bool BasisConversionFromArtTool(const file_root* root, float wantedUnitsPerMeter, const float* wantedOrigin,
                                const float* wantedRight, const float* wantedUp, const float* wantedBack,
                                float* affine, float* linear, float* inverseLinear);

// Null entries are skipped. The tolerances decide when a curve's map counts as a signed axis
// permutation that rewrites its controls in place.
void ApplyBasisToFile(file_root* root, const float* affine, const float* linear, const float* inverseLinear,
                      float affineTolerance, float linearTolerance, uint32_t flags);
// Every bone's Transform and InverseWorldTransform.
void ApplyBasisToSkeleton(skeleton* skeleton, const float* affine, const float* linear,
                          const float* inverseLinear, float affineTolerance, float linearTolerance,
                          uint32_t flags);
// A mesh that was never read (no vertex data) keeps what it has; every part that is there is
// changed.
void ApplyBasisToMesh(mesh* mesh, const float* affine, const float* linear, const float* inverseLinear,
                      float affineTolerance, float linearTolerance, uint32_t flags);
