/*
 * Member tables that describe a model record and the elements of its mesh-binding array, each list
 * closed by an EndOfMembers entry rather than a stored count.
 */
#include "rt/mesh/tarvo_model.h"

constinit const TypeDefinition ModelMeshBindingType[] = {
    Member(ReferenceMember, "Mesh", MeshType),
    EndOfMembers(),
};

constinit const TypeDefinition ModelType[] = {
    Member(StringMember, "Name"),
    Member(ReferenceMember, "Skeleton", SkeletonType),
    Member(TransformMember, "InitialPlacement"),
    Member(ReferenceToArrayMember, "MeshBindings", ModelMeshBindingType),
    Member(VariantReferenceMember, "ExtendedData"),
    EndOfMembers(),
};
