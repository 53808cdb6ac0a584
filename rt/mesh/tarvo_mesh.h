#pragma once
// Meshes as a file stores them: welded vertices of one vertex type, triangles grouped by
// material with their copy rings and edge adjacency, per-vertex and per-triangle annotations,
// morph targets and the bones and materials a mesh is bound to.

#include <cstdint>

#include "rt/tv2/tarvo_record_types.h"
#include "rt/tv2/tarvo_type_system.h"

#pragma pack(push, 4)
struct vertex_annotation_set
{
    const char* Name;
    const TypeDefinition* VertexAnnotationType;
    uint32_t VertexAnnotationCount;
    void* VertexAnnotations;
    int32_t IndicesMapFromVertexToAnnotation; // 1: the set is indexed
    // Indexed sets: one annotation per vertex, -1 for none; otherwise empty.
    uint32_t VertexAnnotationIndexCount;
    int32_t* VertexAnnotationIndices;
};

struct vertex_data
{
    const TypeDefinition* VertexType;
    uint32_t VertexCount;
    void* Vertices;
    // One per member of the vertex type, in member order; empty texts when not named.
    uint32_t VertexComponentNameCount;
    const char** VertexComponentNames;
    uint32_t VertexAnnotationSetCount;
    vertex_annotation_set* VertexAnnotationSets;
};

// Consecutive output triangles of one material.
struct tri_material_group
{
    int32_t MaterialIndex; // into the mesh's MaterialBindings
    int32_t TriFirst;
    int32_t TriCount;
};

struct tri_annotation_set
{
    const char* Name;
    const TypeDefinition* TriAnnotationType;
    uint32_t TriAnnotationCount;
    void* TriAnnotations;
    int32_t IndicesMapFromTriToAnnotation;
    // Indexed sets: one annotation per triangle, -1 for none; otherwise empty.
    uint32_t TriAnnotationIndexCount;
    int32_t* TriAnnotationIndices;
};

// A side code is 4 x triangle + side, side 0 running from corner 0 to 1, 1 from 1 to 2 and
// 2 from 2 to 0.
struct tri_topology
{
    uint32_t GroupCount;
    tri_material_group* Groups; // in material order, one per material that has triangles
    uint32_t IndexCount;
    int32_t* Indices; // three per triangle
    // The same in 16 bits; exactly one of the two has entries. The file calls them Int16 but
    // they hold indices up to 0xFFFF.
    uint32_t Index16Count;
    uint16_t* Indices16;
    // Per vertex: the next vertex of the same base vertex (closing on itself), -1 when no
    // triangle uses it.
    uint32_t VertexToVertexCount;
    int32_t* VertexToVertexMap;
    uint32_t VertexToTriangleCount; // per vertex: a triangle that uses it, or -1
    int32_t* VertexToTriangleMap;
    // Per side: the code of the neighbouring side; a boundary side holds its own code, and
    // three or more triangles on one edge form a cycle.
    uint32_t SideToNeighborCount;
    int32_t* SideToNeighborMap;
    // Per triangle its first entry in TriangleToBoneIndices, then the total.
    uint32_t BonesForTriangleCount;
    int32_t* BonesForTriangle;
    uint32_t TriangleToBoneIndexCount;
    int32_t* TriangleToBoneIndices;
    uint32_t TriAnnotationSetCount;
    tri_annotation_set* TriAnnotationSets; // in output triangle order
};

struct morph_target
{
    const char* ScalarName; // the morph channel that drives it
    vertex_data* VertexData;
    int32_t DataIsDeltas; // non-zero: differences from the mesh's vertices
};

struct bone_binding
{
    const char* BoneName;
    // The box, in the bone's own space, around the vertices the bone influences.
    float OBBMin[3];
    float OBBMax[3];
    uint32_t TriangleIndexCount;
    int32_t* TriangleIndices; // ascending, or empty
};

struct material_binding
{
    material* Material;
};

struct mesh
{
    const char* Name;
    vertex_data* PrimaryVertexData;
    uint32_t MorphTargetCount;
    morph_target* MorphTargets;
    tri_topology* PrimaryTopology;
    uint32_t MaterialBindingCount;
    material_binding* MaterialBindings; // what tri_material_group.MaterialIndex indexes
    uint32_t BoneBindingCount;
    bone_binding* BoneBindings; // what the vertices' BoneIndices index
    VariantReference ExtendedData;
};
#pragma pack(pop)
