#pragma once
// A mesh's bone bindings once its vertices exist: the box around what each bone moves, in the
// bone's own space, the triangles each bone touches, and the removal of bones that move no
// vertex at all.

#include <cstdint>

#include "rt/tv2/tarvo_record_types.h"

struct Transform;
struct MemoryArena;

// Grows binding `bone`'s box by the world point taken into the bone's space. The first point
// of a box sets it whole, so `started` (one flag per binding) says which boxes hold one.
void GrowBoneBindingBox(mesh* mesh, int32_t bone, const float* point, const Transform* inverseWorld,
                        bool* started);
// Boxes from the primary vertex data and topology: each vertex grows the box of every bone
// that weights it, or of binding 0 when the vertices carry no bones; a vertex with a single
// bone index and no weights follows that bone wholly. With `topology`, the topology gets
// BonesForTriangle and TriangleToBoneIndices; with `perBoneTriangles`, each binding its
// triangles. False, with the error logged, when the bone count does not fit the bindings or
// the arena has no room.
bool BuildMeshBounds(mesh* mesh, int32_t boneCount, const Transform* inverseWorlds, bool topology,
                     bool perBoneTriangles, MemoryArena* arena);
// A box no vertex reached is zero on the axes where it stayed empty.
void ZeroEmptyBoxes(mesh* mesh);

// Marks in `used` every bone that some vertex gives a weight other than 0.
void MarkUsedBones(uint8_t* used, int32_t boneCount, const vertex_data* vertices);
// Renumbers every BoneIndices entry through `newIndices`; an influence of weight 0 first
// takes the vertex's first bone.
void RemapBoneIndices(const int32_t* newIndices, int32_t boneCount, vertex_data* vertices);
// With two bindings or more, removes those of bones that no vertex of the mesh or its morph
// targets uses, unless none is used; the others keep their order and every bone number of
// the mesh follows them.
void PruneUnusedBoneBindings(mesh* mesh);
