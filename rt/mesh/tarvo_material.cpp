#include "rt/mesh/tarvo_material.h"

constinit const TypeDefinition MaterialMapType[] = {
    Member(StringMember, "Usage"),
    Member(ReferenceMember, "Map", MaterialType),
    EndOfMembers(),
};

// Textures are defined in rt/image, beside this layer; the record types declare them for both.
constinit const TypeDefinition MaterialType[] = {
    Member(StringMember, "Name"),
    Member(ReferenceToArrayMember, "Maps", MaterialMapType),
    Member(ReferenceMember, "Texture", TextureType),
    Member(VariantReferenceMember, "ExtendedData"),
    EndOfMembers(),
};
