#pragma once
// Every record type a file can hold (the rows of ExportedTypeTable), declared once. Each is
// defined by the component that builds it; a header that only points at records of another
// component includes this instead of declaring them again. The strings type has no record
// of its own: its objects are plain texts.

#include "rt/tv2/tarvo_type_system.h"

// The file's own records (tarvo_file_root.h).
struct art_tool_info;
struct exporter_info;

// Curves, tracks and animations (rt/anim/).
struct curve2;
struct periodic_loop;
struct vector_track;
struct transform_track;
struct text_track_entry;
struct text_track;
struct track_group;
struct animation;

// Skeletons, materials, meshes and models (rt/mesh/; bones, skeletons and models are defined
// in rt/anim/tarvo_model_records.h, which playback reads).
struct bone;
struct skeleton;
struct material_map;
struct material;
struct vertex_annotation_set;
struct vertex_data;
struct tri_material_group;
struct tri_annotation_set;
struct tri_topology;
struct morph_target;
struct bone_binding;
struct material_binding;
struct mesh;
struct model_mesh_binding;
struct model;

// Textures and their images (rt/image/).
struct pixel_layout;
struct texture_mip_level;
struct texture_image;
struct texture;

// The definitions of those records that the file root and the exported-type table name, and
// that records of one upper folder name of another's. Each is defined by its component, in a
// layer above this one, so it is declared here.
extern const TypeDefinition Curve2Type[];
extern const TypeDefinition PeriodicLoopType[];
extern const TypeDefinition VectorTrackType[];
extern const TypeDefinition TransformTrackType[];
extern const TypeDefinition TextTrackEntryType[];
extern const TypeDefinition TextTrackType[];
extern const TypeDefinition TrackGroupType[];
extern const TypeDefinition AnimationType[];
extern const TypeDefinition MaterialMapType[];
extern const TypeDefinition MaterialType[];
extern const TypeDefinition BoneType[];
extern const TypeDefinition SkeletonType[];
extern const TypeDefinition ModelMeshBindingType[];
extern const TypeDefinition ModelType[];
extern const TypeDefinition VertexAnnotationSetType[];
extern const TypeDefinition VertexDataType[];
extern const TypeDefinition TriMaterialGroupType[];
extern const TypeDefinition TriAnnotationSetType[];
extern const TypeDefinition TriTopologyType[];
extern const TypeDefinition MorphTargetType[];
extern const TypeDefinition BoneBindingType[];
extern const TypeDefinition MaterialBindingType[];
extern const TypeDefinition MeshType[];
extern const TypeDefinition PixelLayoutType[];
extern const TypeDefinition TextureMIPLevelType[];
extern const TypeDefinition TextureImageType[];
extern const TypeDefinition TextureType[];
