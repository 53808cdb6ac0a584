#pragma once
// Tangent frames of a mesh builder's vertices, from the texture mapping of their triangles
// (TextureCoordinates0): accumulated per vertex, with a vertex split into copies where the
// triangles around it disagree in handedness or direction beyond the builder's threshold, then
// smoothed over each ring of copies that share a normal and orthonormalised. Frames come out as
// (-dP/du, -dP/dv, N) in the file's (u, 1 - v) texture coordinates.
//
// MeshBuilderComputeTangentSpace (tarvo_mesh_builder.h) runs it and writes the frames into the
// Tangent, Binormal and TangentBinormalCross members; on failure every vertex gets the frame
// (1, 0, 0), (0, 1, 0), (0, 0, 1) and "Failed to create the tangent space" is logged.

#include "rt/mesh/tarvo_mesh_builder_internal.h"

// The computation proper, without writing the frames into the vertices: false when the
// builder's frames were already built or memory ran out.
bool BuildTangentFrames(mesh_builder* builder);

// Each vertex frame becomes the sum of the frames of its ring that share its normal (three
// floats per vertex, as read from the vertices) and point within the threshold, each vector
// added or subtracted to point with the sum; as often as a loop over every vertex, every
// member of its ring and every member of theirs would add it. False when memory runs out.
bool SmoothFramesOverRings(mesh_builder* builder, const float* vertexNormals);

bool FramesDifferInHandedness(const tangent_frame& a, const tangent_frame& b);
// Tangents and binormals each agree (cosine of their directions above the threshold), a
// vector of a that is still zero agreeing with anything.
bool FramesAgree(const tangent_frame& a, const tangent_frame& b, float cosine);
