#include "rt/mesh/tarvo_material.h"

constinit const TypeDefinition MaterialMapType[] = {
    Member(StringMember, "Usage"),
    Member(ReferenceMember, "Map", MaterialType),
    EndOfMembers(),
};

// Texture names its element type once textures have their definition.
constinit const TypeDefinition MaterialType[] = {
    Member(StringMember, "Name"),
    Member(ReferenceToArrayMember, "Maps", MaterialMapType),
    Member(ReferenceMember, "Texture", nullptr),
    Member(VariantReferenceMember, "ExtendedData"),
    EndOfMembers(),
};
