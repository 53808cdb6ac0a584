/*
 * Member tables for bone and skeleton records: the skeleton refers to an array of bones, and a
 * bone's inverse world transform is one member of 16 reals.
 */
#include "rt/mesh/tarvo_skeleton.h"

constinit const TypeDefinition BoneType[] = {
    Member(StringMember, "Name"),
    Member(Int32Member, "ParentIndex"),
    Member(TransformMember, "Transform"),
    Member(Real32Member, "InverseWorldTransform", nullptr, 16),
    Member(Real32Member, "LODError"),
    Member(VariantReferenceMember, "ExtendedData"),
    EndOfMembers(),
};

constinit const TypeDefinition SkeletonType[] = {
    Member(StringMember, "Name"),
    Member(ReferenceToArrayMember, "Bones", BoneType),
    Member(Int32Member, "LODType"),
    Member(VariantReferenceMember, "ExtendedData"),
    EndOfMembers(),
};
