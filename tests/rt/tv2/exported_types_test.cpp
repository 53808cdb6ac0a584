/*
 * Checks the runtime's static type definitions against the C records they describe and against the
 * table that exports them by tag. Compile-time asserts cover constness. The table tests check tag
 * order, names, definitions and that typed references have an element type. The layout tests
 * compare sizes, member counts and offsets, using CountMembers to find the end record and
 * ExpectLayout to add up member sizes. Expected sizes come in a 64-bit and a 32-bit column. The
 * tests share just constant data and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <type_traits>

#include "rt/image/tarvo_pixel_layout.h"
#include "rt/image/tarvo_texture.h"
#include "rt/mesh/tarvo_material.h"
#include "rt/mesh/tarvo_mesh.h"
#include "rt/mesh/tarvo_model.h"
#include "rt/mesh/tarvo_skeleton.h"
#include "rt/tv2/tarvo_basic_types.h"
#include "rt/tv2/tarvo_exported_types.h"
#include "rt/tv2/tarvo_file_root.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_periodic_loop.h"
#include "rt/anim/tarvo_track_group.h"

namespace {

// Picks the expected size column for the build's own pointer width, so a single run checks one of
// the two.
const bool Wide = NativePointerBits == 64;

// Static definitions live in read-only storage: nothing may write into them at run time.
static_assert(std::is_const_v<std::remove_extent_t<decltype(FileRootType)>>);
static_assert(std::is_const_v<std::remove_extent_t<decltype(StringsType)>>);
static_assert(std::is_const_v<std::remove_extent_t<decltype(ExportedTypeTable)>>);

TEST(ExportedTypes, ThirtyRowsInTagOrderThenTheEndRow)
{
    ASSERT_EQ(CountExportedTypes(), 30u);
    std::set<std::string> names;
    // One below the lowest tag, so the first row passes the strictly-greater check as well.
    uint32_t previousTag = 0x10000;
    for (uint32_t i = 0; i < CountExportedTypes(); ++i)
    {
        const ExportedType& row = ExportedTypeTable[i];
        EXPECT_GT(row.Tag, previousTag) << row.Name;
        // Tags 0x10001 to 0x10020 span 32 values. Leaving out 0x1000F and 0x10010 gives exactly
        // 30, so with strict ordering and the two end values checked below, no other tag can be
        // absent.
        EXPECT_NE(row.Tag, 0x1000Fu);
        EXPECT_NE(row.Tag, 0x10010u);
        // insert reports false in second for a name already present, which catches duplicates.
        EXPECT_TRUE(names.insert(row.Name).second) << row.Name;
        previousTag = row.Tag;
    }
    EXPECT_EQ(ExportedTypeTable[0].Tag, 0x10001u);
    EXPECT_EQ(previousTag, 0x10020u);
    // Reading at index CountExportedTypes() is valid because the count leaves out the closing row;
    // code that walks the table can stop at its tag 0 or null name.
    const ExportedType& end = ExportedTypeTable[CountExportedTypes()];
    EXPECT_EQ(end.Tag, 0u);
    EXPECT_EQ(end.Name, nullptr);
    EXPECT_EQ(end.Definition, nullptr);
}

TEST(ExportedTypes, EveryRowHasItsDefinitionAndNoReferenceIsOpen)
{
    for (uint32_t i = 0; i < CountExportedTypes(); ++i)
        EXPECT_NE(ExportedTypeTable[i].Definition, nullptr) << ExportedTypeTable[i].Name;
    for (const MemberDefinition* member = FileRootType; member->MemberKind != EndMember; ++member)
    {
        if (member->MemberKind == ArrayOfReferencesMember)
        {
            // Definition records are packed, so the pointer is copied to a local before the macro
            // binds a reference to it.
            const TypeDefinition* element = member->ElementType;
            EXPECT_NE(element, nullptr) << member->Name;
        }
    }

    // Open references are collected rather than checked one by one, so a failure prints the
    // complete list of names at once.
    std::set<std::string> openReferences;
    for (uint32_t i = 0; i < CountExportedTypes(); ++i)
    {
        const ExportedType& row = ExportedTypeTable[i];
        // The EXPECT above does not stop the test, so a null definition must be skipped here
        // before its members are walked.
        if (!row.Definition)
            continue;
        for (const MemberDefinition* member = row.Definition; member->MemberKind != EndMember; ++member)
        {
            // These three kinds need an element type to say what they point at. A variant
            // reference is left out because it carries its type with the object; VariantType below
            // has a null element type for that reason.
            const bool typed = member->MemberKind == ReferenceMember ||
                               member->MemberKind == ReferenceToArrayMember ||
                               member->MemberKind == ArrayOfReferencesMember;
            if (typed && !member->ElementType)
                openReferences.insert(std::string(row.Name) + "." + member->Name);
        }
    }
    EXPECT_EQ(openReferences, std::set<std::string>{}); // as "record.Member"
}

TEST(ExportedTypes, ClosedRowsHoldTheirDefinitions)
{
    struct Row
    {
        uint32_t Tag;
        const char* Name;
        const TypeDefinition* Definition;
    };
    // These 21 rows and the 9 in the mesh test together make up the 30 of the table. A new
    // exported type needs a row in one of them as well as a new total. Rows are looked up by tag,
    // so their order here is free.
    const Row rows[] = {
        {0x10001, "animation", AnimationType},
        {0x10002, "art_tool_info", ArtToolInfoType},
        {0x10003, "curve2", Curve2Type},
        {0x10004, "exporter_info", ExporterInfoType},
        {0x1000D, "periodic_loop", PeriodicLoopType},
        {0x1000E, "pixel_layout", PixelLayoutType},
        {0x10013, "strings", StringsType},
        {0x10014, "texture_mip_level", TextureMIPLevelType},
        {0x10015, "texture_image", TextureImageType},
        {0x10016, "texture", TextureType},
        {0x10017, "vector_track", VectorTrackType},
        {0x10018, "transform_track", TransformTrackType},
        {0x10019, "text_track_entry", TextTrackEntryType},
        {0x1001A, "text_track", TextTrackType},
        {0x1001B, "track_group", TrackGroupType},
        {0x10005, "material_map", MaterialMapType},
        {0x10006, "material", MaterialType},
        {0x1000B, "model_mesh_binding", ModelMeshBindingType},
        {0x1000C, "model", ModelType},
        {0x10011, "bone", BoneType},
        {0x10012, "skeleton", SkeletonType},
    };
    for (const Row& expected : rows)
    {
        bool found = false;
        for (uint32_t i = 0; i < CountExportedTypes(); ++i)
            if (ExportedTypeTable[i].Tag == expected.Tag)
            {
                found = true;
                EXPECT_STREQ(ExportedTypeTable[i].Name, expected.Name);
                // Compares addresses, not contents: an equal definition stored elsewhere would
                // fail.
                EXPECT_EQ(ExportedTypeTable[i].Definition, expected.Definition);
            }
        // Without this flag a tag absent from the table would pass unnoticed, since the inner loop
        // would simply compare nothing.
        EXPECT_TRUE(found) << expected.Name;
    }
}

// The end record is not counted, so EmptyType gives 0, and type[count] is the end record itself.
// The definition must be non-null and closed by an EndMember, or the loop runs past the array.
uint32_t CountMembers(const TypeDefinition* type)
{
    uint32_t count = 0;
    while (type[count].MemberKind != EndMember)
        ++count;
    return count;
}

// Each member's offset in the C record equals the summed sizes of the members before it.
template <size_t N>
void ExpectLayout(const TypeDefinition* type, const size_t (&offsets)[N])
{
    // Guards the loop against reading past the end record when the list and the definition differ
    // in length. A failed ASSERT leaves this helper alone; the calling test goes on.
    ASSERT_EQ(CountMembers(type), N);
    uint32_t offset = 0;
    for (size_t i = 0; i < N; ++i)
    {
        // SkeletonType on 64 bits: Name takes 8 bytes, the bone count with its pointer 12, LODType
        // 4 and ExtendedData 16. The expected offsets are thus 0, 8, 20 and 24, and the total is
        // 40.
        EXPECT_EQ(offsets[i], offset) << type[i].Name;
        offset += MemberSize(&type[i]);
    }
}

TEST(ExportedTypes, FileRecordsMatchTheirDefinitionsInSizeAndLayout)
{
    struct Case
    {
        const TypeDefinition* Type;
        // Members leaves out the end record and counts an array's count and pointer as one, so it
        // can be lower than the number of fields in the C record.
        uint32_t Size64, Size32, Members;
        size_t RecordSize;
    };
    // The file root shows how the sizes arise. Three pointers, nine count-and-pointer pairs and
    // one variant give 24 + 108 + 16 = 148 bytes on 64 bits and 12 + 72 + 8 = 92 on 32 bits, in 3
    // + 9 + 1 = 13 members. Records with equal columns, such as pixel_layout, hold no pointers.
    const Case cases[] = {
        {FileRootType, 148, 92, 13, sizeof(file_root)},
        {ArtToolInfoType, 88, 76, 10, sizeof(art_tool_info)},
        {ExporterInfoType, 40, 28, 6, sizeof(exporter_info)},
        {PixelLayoutType, 36, 36, 3, sizeof(pixel_layout)},
        {TextureMIPLevelType, 16, 12, 2, sizeof(texture_mip_level)},
        {TextureImageType, 12, 8, 1, sizeof(texture_image)},
        {TextureType, 92, 76, 9, sizeof(texture)},
        {Curve2Type, 16, 8, 1, sizeof(curve2)},
        {AnimationType, 56, 40, 8, sizeof(animation)},
        {TrackGroupType, 164, 132, 10, sizeof(track_group)},
        {VectorTrackType, 32, 20, 4, sizeof(vector_track)},
        {TransformTrackType, 60, 32, 5, sizeof(transform_track)},
        {TextTrackType, 20, 12, 2, sizeof(text_track)},
        {TextTrackEntryType, 12, 8, 2, sizeof(text_track_entry)},
        {PeriodicLoopType, 48, 48, 6, sizeof(periodic_loop)},
        {BoneType, 164, 152, 6, sizeof(bone)},
        {SkeletonType, 40, 24, 4, sizeof(skeleton)},
        {MaterialType, 44, 24, 4, sizeof(material)},
        {MaterialMapType, 16, 8, 2, sizeof(material_map)},
        {ModelType, 112, 92, 5, sizeof(model)},
        {ModelMeshBindingType, 8, 4, 1, sizeof(model_mesh_binding)},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(TypeObjectSize(c.Type), Wide ? c.Size64 : c.Size32);
        // Equality means the compiler added no padding. Several 64-bit sizes, such as 148 and 92,
        // are not multiples of 8, so the records must stay packed to 4 bytes.
        EXPECT_EQ(c.RecordSize, TypeObjectSize(c.Type));
        EXPECT_EQ(CountMembers(c.Type), c.Members);
        const char* endName = c.Type[c.Members].Name; // packed: read by value, not by reference
        EXPECT_EQ(endName, nullptr); // an all-zero end record
    }
    const size_t artTool[] = {
        offsetof(art_tool_info, FromArtToolName),      offsetof(art_tool_info, ArtToolMajorRevision),
        offsetof(art_tool_info, ArtToolMinorRevision), offsetof(art_tool_info, ArtToolPointerSize),
        offsetof(art_tool_info, UnitsPerMeter),        offsetof(art_tool_info, Origin),
        offsetof(art_tool_info, RightVector),          offsetof(art_tool_info, UpVector),
        offsetof(art_tool_info, BackVector),           offsetof(art_tool_info, ExtendedData),
    };
    ExpectLayout(ArtToolInfoType, artTool);
    const size_t exporter[] = {
        offsetof(exporter_info, ExporterName),          offsetof(exporter_info, ExporterMajorRevision),
        offsetof(exporter_info, ExporterMinorRevision), offsetof(exporter_info, ExporterCustomization),
        offsetof(exporter_info, ExporterBuildNumber),   offsetof(exporter_info, ExtendedData),
    };
    ExpectLayout(ExporterInfoType, exporter);
    // An array member is listed by its count field, which is where the member begins; the pointer
    // behind it is part of the same member and gets no entry.
    const size_t root[] = {
        offsetof(file_root, ArtToolInfo),     offsetof(file_root, ExporterInfo),
        offsetof(file_root, FromFileName),    offsetof(file_root, TextureCount),
        offsetof(file_root, MaterialCount),   offsetof(file_root, SkeletonCount),
        offsetof(file_root, VertexDataCount), offsetof(file_root, TriTopologyCount),
        offsetof(file_root, MeshCount),       offsetof(file_root, ModelCount),
        offsetof(file_root, TrackGroupCount), offsetof(file_root, AnimationCount),
        offsetof(file_root, ExtendedData),
    };
    ExpectLayout(FileRootType, root);
    const size_t layout[] = {offsetof(pixel_layout, BytesPerPixel), offsetof(pixel_layout, ShiftForComponent),
                             offsetof(pixel_layout, BitsForComponent)};
    ExpectLayout(PixelLayoutType, layout);
    const size_t level[] = {offsetof(texture_mip_level, Stride), offsetof(texture_mip_level, PixelByteCount)};
    ExpectLayout(TextureMIPLevelType, level);
    // The pixel layout is embedded and counts as one member: 8 + 5 * 4 + 36 + 12 + 16 = 92 bytes
    // on 64 bits. The array is called textureRecord because a local named texture would hide the
    // record type that offsetof needs.
    const size_t textureRecord[] = {
        offsetof(texture, FromFileName), offsetof(texture, TextureType), offsetof(texture, Width),
        offsetof(texture, Height),       offsetof(texture, Encoding),    offsetof(texture, SubFormat),
        offsetof(texture, Layout),       offsetof(texture, ImageCount),  offsetof(texture, ExtendedData),
    };
    ExpectLayout(TextureType, textureRecord);
    // Index 3 because ArtToolInfo, ExporterInfo and FromFileName come first. Inserting a root
    // member shifts this index and the others used on FileRootType.
    const TypeDefinition* textures = FileRootType[3].ElementType;
    EXPECT_EQ(textures, TextureType);
    const size_t group[] = {
        offsetof(track_group, Name),
        offsetof(track_group, VectorTrackCount),
        offsetof(track_group, TransformLODErrorCount),
        offsetof(track_group, TransformTrackCount),
        offsetof(track_group, TextTrackCount),
        offsetof(track_group, InitialPlacement),
        offsetof(track_group, AccumulationFlags),
        offsetof(track_group, LoopTranslation),
        offsetof(track_group, PeriodicLoop),
        offsetof(track_group, ExtendedData),
    };
    ExpectLayout(TrackGroupType, group);
    const size_t animationRecord[] = {
        offsetof(animation, Name),
        offsetof(animation, Duration),
        offsetof(animation, TimeStep),
        offsetof(animation, Oversampling),
        offsetof(animation, TrackGroupCount),
        offsetof(animation, DefaultLoopCount),
        offsetof(animation, Flags),
        offsetof(animation, ExtendedData),
    };
    ExpectLayout(AnimationType, animationRecord);
    // The three curves are embedded records of 16 bytes on 64 bits, not pointers: 8 + 4 + 3 * 16 =
    // 60, the size in the table above.
    const size_t transformTrack[] = {
        offsetof(transform_track, Name),
        offsetof(transform_track, Flags),
        offsetof(transform_track, OrientationCurve),
        offsetof(transform_track, PositionCurve),
        offsetof(transform_track, ScaleShearCurve),
    };
    ExpectLayout(TransformTrackType, transformTrack);
    const size_t vectorTrack[] = {offsetof(vector_track, Name), offsetof(vector_track, TrackKey),
                                  offsetof(vector_track, Dimension), offsetof(vector_track, ValueCurve)};
    ExpectLayout(VectorTrackType, vectorTrack);
    const TypeDefinition* trackGroups = FileRootType[10].ElementType;
    const TypeDefinition* animations = FileRootType[11].ElementType;
    EXPECT_EQ(trackGroups, TrackGroupType);
    EXPECT_EQ(animations, AnimationType);
    const size_t boneLayout[] = {
        offsetof(bone, Name),      offsetof(bone, ParentIndex),
        offsetof(bone, Transform), offsetof(bone, InverseWorldTransform),
        offsetof(bone, LODError),  offsetof(bone, ExtendedData),
    };
    ExpectLayout(BoneType, boneLayout);
    const size_t skeletonLayout[] = {
        offsetof(skeleton, Name),
        offsetof(skeleton, BoneCount),
        offsetof(skeleton, LODType),
        offsetof(skeleton, ExtendedData),
    };
    ExpectLayout(SkeletonType, skeletonLayout);
    const size_t materialLayout[] = {
        offsetof(material, Name),
        offsetof(material, MapCount),
        offsetof(material, Texture),
        offsetof(material, ExtendedData),
    };
    ExpectLayout(MaterialType, materialLayout);
    const size_t materialMapLayout[] = {offsetof(material_map, Usage), offsetof(material_map, Map)};
    ExpectLayout(MaterialMapType, materialMapLayout);
    // The placement takes 68 bytes at either pointer width: 8 + 8 + 68 + 12 + 16 = 112 on 64 bits,
    // and 4 + 4 + 68 + 8 + 8 = 92 on 32 bits.
    const size_t modelLayout[] = {
        offsetof(model, Name),
        offsetof(model, Skeleton),
        offsetof(model, InitialPlacement),
        offsetof(model, MeshBindingCount),
        offsetof(model, ExtendedData),
    };
    ExpectLayout(ModelType, modelLayout);
    const size_t bindingLayout[] = {offsetof(model_mesh_binding, Mesh)};
    ExpectLayout(ModelMeshBindingType, bindingLayout);
    // An array member's pointer follows its u32 count.
    EXPECT_EQ(offsetof(skeleton, Bones), offsetof(skeleton, BoneCount) + 4);
    EXPECT_EQ(offsetof(material, Maps), offsetof(material, MapCount) + 4);
    EXPECT_EQ(offsetof(model, MeshBindings), offsetof(model, MeshBindingCount) + 4);
}

TEST(ExportedTypes, MeshRecordsHoldTheirRowsSizesAndLayouts)
{
    // Holds table row and size expectations together for the mesh records. For example,
    // tri_topology is nine count-and-pointer pairs, 9 * 12 = 108 bytes or 9 * 8 = 72, and
    // tri_material_group is three 4-byte values at either width.
    const struct
    {
        uint32_t Tag;
        const char* Name;
        const TypeDefinition* Definition;
        uint32_t Size64, Size32, Members;
        size_t RecordSize;
    } rows[] = {
        {0x10007, "bone_binding", BoneBindingType, 44, 36, 4, sizeof(bone_binding)},
        {0x10008, "material_binding", MaterialBindingType, 8, 4, 1, sizeof(material_binding)},
        {0x10009, "morph_target", MorphTargetType, 20, 12, 3, sizeof(morph_target)},
        {0x1000A, "mesh", MeshType, 76, 44, 7, sizeof(mesh)},
        {0x1001C, "tri_material_group", TriMaterialGroupType, 12, 12, 3, sizeof(tri_material_group)},
        {0x1001D, "tri_annotation_set", TriAnnotationSetType, 44, 28, 4, sizeof(tri_annotation_set)},
        {0x1001E, "tri_topology", TriTopologyType, 108, 72, 9, sizeof(tri_topology)},
        {0x1001F, "vertex_annotation_set", VertexAnnotationSetType, 44, 28, 4, sizeof(vertex_annotation_set)},
        {0x10020, "vertex_data", VertexDataType, 44, 28, 3, sizeof(vertex_data)},
    };
    for (const auto& row : rows)
    {
        const ExportedType* found = nullptr;
        for (uint32_t i = 0; i < CountExportedTypes(); ++i)
            if (ExportedTypeTable[i].Tag == row.Tag)
                found = &ExportedTypeTable[i];
        // The checks below dereference found, so a missing tag ends the whole test here, including
        // the remaining rows and layouts.
        ASSERT_NE(found, nullptr) << row.Name;
        EXPECT_STREQ(found->Name, row.Name);
        EXPECT_EQ(found->Definition, row.Definition);
        EXPECT_EQ(TypeObjectSize(row.Definition), Wide ? row.Size64 : row.Size32) << row.Name;
        EXPECT_EQ(row.RecordSize, TypeObjectSize(row.Definition)) << row.Name;
        EXPECT_EQ(CountMembers(row.Definition), row.Members) << row.Name;
    }
    const size_t meshRecord[] = {
        offsetof(mesh, Name),
        offsetof(mesh, PrimaryVertexData),
        offsetof(mesh, MorphTargetCount),
        offsetof(mesh, PrimaryTopology),
        offsetof(mesh, MaterialBindingCount),
        offsetof(mesh, BoneBindingCount),
        offsetof(mesh, ExtendedData),
    };
    ExpectLayout(MeshType, meshRecord);
    // VertexType is one member but wider than one pointer: of the 44 bytes on 64 bits the two
    // pairs after it take 24, which leaves it 20. The offsets are therefore 0, 20 and 32. The
    // annotation sets contain a member of the same width.
    const size_t vertexData[] = {offsetof(vertex_data, VertexType),
                                 offsetof(vertex_data, VertexComponentNameCount),
                                 offsetof(vertex_data, VertexAnnotationSetCount)};
    ExpectLayout(VertexDataType, vertexData);
    const size_t vertexAnnotations[] = {offsetof(vertex_annotation_set, Name),
                                        offsetof(vertex_annotation_set, VertexAnnotationType),
                                        offsetof(vertex_annotation_set, IndicesMapFromVertexToAnnotation),
                                        offsetof(vertex_annotation_set, VertexAnnotationIndexCount)};
    ExpectLayout(VertexAnnotationSetType, vertexAnnotations);
    const size_t topology[] = {
        offsetof(tri_topology, GroupCount),
        offsetof(tri_topology, IndexCount),
        offsetof(tri_topology, Index16Count),
        offsetof(tri_topology, VertexToVertexCount),
        offsetof(tri_topology, VertexToTriangleCount),
        offsetof(tri_topology, SideToNeighborCount),
        offsetof(tri_topology, BonesForTriangleCount),
        offsetof(tri_topology, TriangleToBoneIndexCount),
        offsetof(tri_topology, TriAnnotationSetCount),
    };
    ExpectLayout(TriTopologyType, topology);
    const size_t group[] = {offsetof(tri_material_group, MaterialIndex),
                            offsetof(tri_material_group, TriFirst), offsetof(tri_material_group, TriCount)};
    ExpectLayout(TriMaterialGroupType, group);
    const size_t triAnnotations[] = {offsetof(tri_annotation_set, Name),
                                     offsetof(tri_annotation_set, TriAnnotationType),
                                     offsetof(tri_annotation_set, IndicesMapFromTriToAnnotation),
                                     offsetof(tri_annotation_set, TriAnnotationIndexCount)};
    ExpectLayout(TriAnnotationSetType, triAnnotations);
    const size_t boneBinding[] = {offsetof(bone_binding, BoneName), offsetof(bone_binding, OBBMin),
                                  offsetof(bone_binding, OBBMax), offsetof(bone_binding, TriangleIndexCount)};
    ExpectLayout(BoneBindingType, boneBinding);
    const size_t morph[] = {offsetof(morph_target, ScalarName), offsetof(morph_target, VertexData),
                            offsetof(morph_target, DataIsDeltas)};
    ExpectLayout(MorphTargetType, morph);
    // Root indices 6 to 8 follow the member order listed in the file root's layout check: vertex
    // data, topologies, meshes.
    const TypeDefinition* vertexDatas = FileRootType[6].ElementType;
    const TypeDefinition* topologies = FileRootType[7].ElementType;
    const TypeDefinition* meshes = FileRootType[8].ElementType;
    EXPECT_EQ(vertexDatas, VertexDataType);
    EXPECT_EQ(topologies, TriTopologyType);
    EXPECT_EQ(meshes, MeshType);
    // From here on the name material means this pointer and hides the record type, so an offsetof
    // on that record would have to come earlier.
    const TypeDefinition* material = MaterialBindingType[0].ElementType;
    EXPECT_EQ(material, MaterialType);
    // Index 2 is Texture, after Name and the map array, which counts as one member.
    const TypeDefinition* materialTexture = MaterialType[2].ElementType;
    EXPECT_EQ(materialTexture, TextureType);
    // Indices in 16 bits are the file's Int16 kind; component names are strings.
    const TypeDefinition* indices16 = TriTopologyType[2].ElementType;
    const TypeDefinition* names = VertexDataType[1].ElementType;
    // Address equality again: the 16-bit index array must use the shared Int16Type itself, and the
    // component names StringsType.
    EXPECT_EQ(indices16, Int16Type);
    EXPECT_EQ(names, StringsType);
}

TEST(ExportedTypes, BasicTypesHoldOneNamedMember)
{
    struct Case
    {
        const TypeDefinition* Type;
        MemberKind Kind;
        const char* Name;
        // 0 marks a single value rather than an array; the triple, quadruple and matrix rows carry
        // the number of floats.
        int32_t ArrayLength;
    };
    const Case cases[] = {
        {StringsType, StringMember, "String", 0},
        {Int16Type, Int16Member, "Int16", 0},
        {Int32Type, Int32Member, "Int32", 0},
        {UInt8Type, UInt8Member, "UInt8", 0},
        {UInt16Type, UInt16Member, "UInt16", 0},
        {UInt32Type, UInt32Member, "UInt32", 0},
        {Real32Type, Real32Member, "Real32", 0},
        {Real32TripleType, Real32Member, "Real32", 3},
        {Real32QuadrupleType, Real32Member, "Real32", 4},
        {TransformType, TransformMember, "Transform", 0},
        {Matrix4x4Type, Real32Member, "Matrix4x4", 16},
        {VariantType, VariantReferenceMember, "Variant", 0},
    };
    for (const Case& c : cases)
    {
        // An empty definition would make Type[0] the end record, so the member count is settled
        // before the fields are read.
        ASSERT_EQ(CountMembers(c.Type), 1u) << c.Name;
        EXPECT_EQ(c.Type[0].MemberKind, c.Kind) << c.Name;
        EXPECT_STREQ(c.Type[0].Name, c.Name);
        EXPECT_EQ(c.Type[0].ArrayLength, c.ArrayLength) << c.Name;
        const TypeDefinition* elementType = c.Type[0].ElementType;
        EXPECT_EQ(elementType, nullptr) << c.Name;
    }
    // One member of 16 floats at 4 bytes each; the array length multiplies the member's size.
    EXPECT_EQ(TypeObjectSize(Matrix4x4Type), 64u);
    EXPECT_EQ(CountMembers(EmptyType), 0u);
    // A type without members still occupies one record, its end record, so the definition size is
    // never 0 even though the member count is.
    EXPECT_EQ(TypeDefinitionSize(EmptyType), sizeof(MemberDefinition));
}

} // namespace
