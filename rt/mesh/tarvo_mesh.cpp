/*
 * Describes the mesh records to the type system as tables of named, typed members, each closed by
 * EndOfMembers. MeshType is the root and leads through references to vertex data, morph targets,
 * topology and bindings. Member order and kinds have to agree with the structs, since the tables
 * describe their memory.
 */
#include "rt/mesh/tarvo_mesh.h"

#include "rt/tv2/tarvo_basic_types.h"

// The variant array carries its own element type beside the count and pointer; MorphCurveKind
// reads that type to recognise curves.
constinit const TypeDefinition VertexAnnotationSetType[] = {
    Member(StringMember, "Name"),
    Member(ReferenceToVariantArrayMember, "VertexAnnotations"),
    Member(Int32Member, "IndicesMapFromVertexToAnnotation"),
    Member(ReferenceToArrayMember, "VertexAnnotationIndices", Int32Type),
    EndOfMembers(),
};

// Vertices is a variant array too, so the vertex layout is data that travels with the vertices,
// not something fixed here.
constinit const TypeDefinition VertexDataType[] = {
    Member(ReferenceToVariantArrayMember, "Vertices"),
    Member(ReferenceToArrayMember, "VertexComponentNames", StringsType),
    Member(ReferenceToArrayMember, "VertexAnnotationSets", VertexAnnotationSetType),
    EndOfMembers(),
};

constinit const TypeDefinition TriMaterialGroupType[] = {
    Member(Int32Member, "MaterialIndex"),
    Member(Int32Member, "TriFirst"),
    Member(Int32Member, "TriCount"),
    EndOfMembers(),
};

constinit const TypeDefinition TriAnnotationSetType[] = {
    Member(StringMember, "Name"),
    Member(ReferenceToVariantArrayMember, "TriAnnotations"),
    Member(Int32Member, "IndicesMapFromTriToAnnotation"),
    Member(ReferenceToArrayMember, "TriAnnotationIndices", Int32Type),
    EndOfMembers(),
};

// Indices are held in two widths, 32 and 16 bits, as separate arrays.
constinit const TypeDefinition TriTopologyType[] = {
    Member(ReferenceToArrayMember, "Groups", TriMaterialGroupType),
    Member(ReferenceToArrayMember, "Indices", Int32Type),
    Member(ReferenceToArrayMember, "Indices16", Int16Type),
    Member(ReferenceToArrayMember, "VertexToVertexMap", Int32Type),
    Member(ReferenceToArrayMember, "VertexToTriangleMap", Int32Type),
    Member(ReferenceToArrayMember, "SideToNeighborMap", Int32Type),
    Member(ReferenceToArrayMember, "BonesForTriangle", Int32Type),
    Member(ReferenceToArrayMember, "TriangleToBoneIndices", Int32Type),
    Member(ReferenceToArrayMember, "TriAnnotationSets", TriAnnotationSetType),
    EndOfMembers(),
};

// A nonzero DataIsDeltas means the vertices are differences, which a change of basis must not
// offset.
constinit const TypeDefinition MorphTargetType[] = {
    Member(StringMember, "ScalarName"),
    Member(ReferenceMember, "VertexData", VertexDataType),
    Member(Int32Member, "DataIsDeltas"),
    EndOfMembers(),
};

// The 3 makes each box corner an array of three floats.
constinit const TypeDefinition BoneBindingType[] = {
    Member(StringMember, "BoneName"),
    Member(Real32Member, "OBBMin", nullptr, 3),
    Member(Real32Member, "OBBMax", nullptr, 3),
    Member(ReferenceToArrayMember, "TriangleIndices", Int32Type),
    EndOfMembers(),
};

constinit const TypeDefinition MaterialBindingType[] = {
    Member(ReferenceMember, "Material", MaterialType),
    EndOfMembers(),
};

// PrimaryVertexData and PrimaryTopology are references that can be null, so code walking a mesh
// tests each one.
constinit const TypeDefinition MeshType[] = {
    Member(StringMember, "Name"),
    Member(ReferenceMember, "PrimaryVertexData", VertexDataType),
    Member(ReferenceToArrayMember, "MorphTargets", MorphTargetType),
    Member(ReferenceMember, "PrimaryTopology", TriTopologyType),
    Member(ReferenceToArrayMember, "MaterialBindings", MaterialBindingType),
    Member(ReferenceToArrayMember, "BoneBindings", BoneBindingType),
    Member(VariantReferenceMember, "ExtendedData"),
    EndOfMembers(),
};
