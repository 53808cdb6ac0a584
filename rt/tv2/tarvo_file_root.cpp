/*
 * Describes the root record and the two records about the file's origin as static member tables,
 * which type-driven code can walk without knowing the C++ structs.
 */
#include "rt/tv2/tarvo_file_root.h"

#include "rt/tv2/tarvo_basic_types.h"

// Entries follow the field order of art_tool_info, because offsets come from adding up member
// sizes; a reordered entry shifts everything after it. A trailing 3 makes one entry cover a
// float[3], 12 bytes.
constinit const TypeDefinition ArtToolInfoType[] = {
    Member(StringMember, "FromArtToolName"),
    Member(Int32Member, "ArtToolMajorRevision"),
    Member(Int32Member, "ArtToolMinorRevision"),
    Member(Int32Member, "ArtToolPointerSize"),
    Member(Real32Member, "UnitsPerMeter"),
    Member(Real32Member, "Origin", nullptr, 3),
    Member(Real32Member, "RightVector", nullptr, 3),
    Member(Real32Member, "UpVector", nullptr, 3),
    Member(Real32Member, "BackVector", nullptr, 3),
    Member(VariantReferenceMember, "ExtendedData"),
    EndOfMembers(),
};

// The closing end record is what stops a reader counting members, so it must stay last.
constinit const TypeDefinition ExporterInfoType[] = {
    Member(StringMember, "ExporterName"),
    Member(Int32Member, "ExporterMajorRevision"),
    Member(Int32Member, "ExporterMinorRevision"),
    Member(Int32Member, "ExporterCustomization"),
    Member(Int32Member, "ExporterBuildNumber"),
    Member(VariantReferenceMember, "ExtendedData"),
    EndOfMembers(),
};

// Each array entry covers two struct fields, a 32-bit count and the pointer right after it. With
// 8-byte pointers Textures starts at 24 and its pointer at 28, which is why the structs are packed
// to 4.
constinit const TypeDefinition FileRootType[] = {
    Member(ReferenceMember, "ArtToolInfo", ArtToolInfoType),
    Member(ReferenceMember, "ExporterInfo", ExporterInfoType),
    Member(StringMember, "FromFileName"),
    Member(ArrayOfReferencesMember, "Textures", TextureType),
    Member(ArrayOfReferencesMember, "Materials", MaterialType),
    Member(ArrayOfReferencesMember, "Skeletons", SkeletonType),
    Member(ArrayOfReferencesMember, "VertexDatas", VertexDataType),
    Member(ArrayOfReferencesMember, "TriTopologies", TriTopologyType),
    Member(ArrayOfReferencesMember, "Meshes", MeshType),
    Member(ArrayOfReferencesMember, "Models", ModelType),
    Member(ArrayOfReferencesMember, "TrackGroups", TrackGroupType),
    Member(ArrayOfReferencesMember, "Animations", AnimationType),
    Member(VariantReferenceMember, "ExtendedData"),
    EndOfMembers(),
};
