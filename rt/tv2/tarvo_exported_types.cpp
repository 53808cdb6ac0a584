/*
 * Defines the fixed table that ties each record type's tag and name to its type definition, and
 * counts its rows. Tags rise from row to row but leave out 0x1000F and 0x10010, so from the bone
 * row on a tag minus 0x10001 is no longer the row index. constinit makes the compiler reject a row
 * that would need code at startup, so the table is ready before any static constructor reads it.
 */
#include "rt/tv2/tarvo_exported_types.h"

#include "rt/tv2/tarvo_basic_types.h"
#include "rt/tv2/tarvo_file_root.h"

// A row with a null definition waits for its component: that component's header declares
// the definition, and this table names it in place of the null.
constinit const ExportedType ExportedTypeTable[] = {
    {0x10001, "animation", AnimationType},
    {0x10002, "art_tool_info", ArtToolInfoType},
    {0x10003, "curve2", Curve2Type},
    {0x10004, "exporter_info", ExporterInfoType},
    {0x10005, "material_map", MaterialMapType},
    {0x10006, "material", MaterialType},
    {0x10007, "bone_binding", BoneBindingType},
    {0x10008, "material_binding", MaterialBindingType},
    {0x10009, "morph_target", MorphTargetType},
    {0x1000A, "mesh", MeshType},
    {0x1000B, "model_mesh_binding", ModelMeshBindingType},
    {0x1000C, "model", ModelType},
    {0x1000D, "periodic_loop", PeriodicLoopType},
    {0x1000E, "pixel_layout", PixelLayoutType},
    {0x10011, "bone", BoneType},
    {0x10012, "skeleton", SkeletonType},
    {0x10013, "strings", StringsType},
    {0x10014, "texture_mip_level", TextureMIPLevelType},
    {0x10015, "texture_image", TextureImageType},
    {0x10016, "texture", TextureType},
    {0x10017, "vector_track", VectorTrackType},
    {0x10018, "transform_track", TransformTrackType},
    {0x10019, "text_track_entry", TextTrackEntryType},
    {0x1001A, "text_track", TextTrackType},
    {0x1001B, "track_group", TrackGroupType},
    {0x1001C, "tri_material_group", TriMaterialGroupType},
    {0x1001D, "tri_annotation_set", TriAnnotationSetType},
    {0x1001E, "tri_topology", TriTopologyType},
    {0x1001F, "vertex_annotation_set", VertexAnnotationSetType},
    {0x10020, "vertex_data", VertexDataType},
    {0, nullptr, nullptr},
};

uint32_t CountExportedTypes()
{
    // Taken from the array's own size, so a new row is counted without an edit here; the 31 rows
    // less the end row give 30.
    return uint32_t(sizeof(ExportedTypeTable) / sizeof(ExportedTypeTable[0])) - 1;
}
