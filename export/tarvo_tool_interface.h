#pragma once
// What the tool-independent exporter asks of the tool interface: names of
// the graph's records and the settings stores on their host objects. The
// host side implements these; the exporter passes the tool object through.

#include <cstdint>

struct max_tool_interface;
struct tool_node_graph;
struct node_group;
struct node_record;
struct mesh_record;
struct material_record;
struct texture_record;
struct morph_record;
struct animation_record;
struct parameter_record;
struct settings_store;
struct StringTable;
struct MemoryArena;
struct VariantReference;
struct art_tool_info;
struct tool_image;
struct map_list;
struct MemberDefinition;
struct mesh_handle;
struct face_iterator;
struct skin_handle;

const char* ToolGetTextureName(max_tool_interface* tool, texture_record* record, StringTable* strings);
const char* ToolGetMaterialName(max_tool_interface* tool, material_record* record, StringTable* strings);
// The image file a texture comes from; "<unknown>" when the map names none.
const char* ToolGetTextureFileName(max_tool_interface* tool, texture_record* record, StringTable* strings);
const char* ToolGetAnimationName(max_tool_interface* tool, animation_record* record, StringTable* strings);
const char* ToolGetBoneName(max_tool_interface* tool, node_record* record, StringTable* strings);
const char* ToolGetMeshName(max_tool_interface* tool, mesh_record* record, StringTable* strings,
                            uint8_t fullPath);
const char* ToolGetMorphRecordName(max_tool_interface* tool, tool_node_graph* graph, StringTable* strings,
                                   int32_t index, uint8_t fullPath);
const char* ToolGetModelName(max_tool_interface* tool, node_group* group, StringTable* strings);

// Each opener gives null when there is no host object to hold the settings.
settings_store* ToolOpenModelSettingsStore(max_tool_interface* tool, node_group* group);
settings_store* ToolOpenBoneSettingsStore(max_tool_interface* tool, node_record* record);
settings_store* ToolOpenTextureSettingsStore(max_tool_interface* tool, texture_record* record);
settings_store* ToolOpenMaterialSettingsStore(max_tool_interface* tool, material_record* record);
settings_store* ToolOpenMeshSettingsStore(max_tool_interface* tool, mesh_record* record);
settings_store* ToolOpenAnimationSettingsStore(max_tool_interface* tool, animation_record* record);
settings_store* ToolOpenRootSettingsStore(max_tool_interface* tool);
settings_store* ToolOpenBoneAnimationSettingsStore(max_tool_interface* tool, node_record* record);
settings_store* ToolOpenTrackGroupSettingsStore(max_tool_interface* tool, node_group* group);
settings_store* ToolOpenFileSettingsStore(max_tool_interface* tool);
settings_store* ToolOpenMorphTrackSettingsStore(max_tool_interface* tool, morph_record* record);

// 0 when there is no chunk.
uint32_t ToolGetSettingsStoreSize(settings_store* store);
// False when there is no chunk or it does not fit the `capacity` bytes: a
// chunk is outside input and its size is never trusted.
bool ToolReadSettingsStore(settings_store* store, void* buffer, uint32_t capacity);
// Replaces the chunk; 0 bytes or null only remove it.
void ToolWriteSettingsStore(settings_store* store, uint32_t size, const void* bytes);
void ToolCloseSettingsStore(settings_store* store);

// The scene as a whole, for the scene parser.
tool_node_graph* ToolBuildNodeGraph(max_tool_interface* tool);
void ToolFreeNodeGraph(max_tool_interface* tool, tool_node_graph* graph);
const char* ToolGetArtToolName(max_tool_interface* tool, StringTable* strings);
void ToolGetUnitsAndAxes(max_tool_interface* tool, float* unitsPerMeter, float* right, float* up,
                         float* back);
void ToolGetArtToolRevision(max_tool_interface* tool, uint32_t* major, uint32_t* minor,
                            uint32_t* pointerSize);
const char* ToolGetSceneFileName(max_tool_interface* tool, StringTable* strings);

// Time. Every host query evaluates the scene at the tool object's current time: a caller
// places it on a sample first, then reads transforms, meshes, weights or parameters.
void ToolSetTimeToSceneStart(max_tool_interface* tool);
double TicksToSeconds(int32_t ticks);
int32_t ToolCountSceneFrames(max_tool_interface* tool);
float ToolGetSceneDuration(max_tool_interface* tool);
// Sample `sample` of `sampleCount` spread over the scene's whole frames; a sample count of 0
// or less gives the start.
void ToolSetSceneSampleTime(max_tool_interface* tool, uint32_t sample, int32_t sampleCount);
int32_t ToolCountAnimationFrames(animation_record* record);
float ToolGetAnimationFrameDuration(animation_record* record);
// The same over the record's frames.
void ToolSetAnimationSampleTime(max_tool_interface* tool, animation_record* record, uint32_t sample,
                                int32_t sampleCount);

// Transforms at the current time. The local transform is relative to the bone parent; a
// record without one, which a skeleton takes as a root, gets its world transform.
void ToolGetNodeTransforms(max_tool_interface* tool, node_record* record, float* localPosition,
                           float* localOrientation, float* localScaleShear, float* worldPosition,
                           float* worldOrientation, float* worldScaleShear);
// Row-major 4 by 4: the three axis rows, each followed by 0, then the translation and 1.
void ToolGetNodeMatrix(max_tool_interface* tool, node_record* record, float* matrix);
// The record a bone hangs from in its skeleton, or null for a skeleton root.
node_record* ToolGetParentNode(max_tool_interface* tool, node_record* record);
// The group's record of least depth, the later one on a tie; null without node records.
node_record* ToolFindGroupRoot(max_tool_interface* tool, node_group* group);

// Note tracks of the host's default class, read as timed texts.
int32_t ToolCountNoteTracks(max_tool_interface* tool, node_record* record);
// 0 for a missing track or one of another class.
int32_t ToolCountNoteKeys(max_tool_interface* tool, node_record* record, int32_t track);
// The key's text, with its time in seconds from the animation's start; null, with the seconds
// untouched, for a missing key or track, a track of another class, or a key outside the
// animation's ticks (both ends included).
const char* ToolGetNoteKey(max_tool_interface* tool, node_record* record, animation_record* animation,
                           StringTable* strings, int32_t track, int32_t key, float* seconds);
// Track 0 is named for the bone, track i for the bone and "Notes_i".
const char* ToolGetNoteTrackName(max_tool_interface* tool, StringTable* strings, node_record* record,
                                 int32_t index);

// Animated parameters at the current time: the name of the vector track (the block's name
// of the parameter, or the one its sampler reports), its component count of values, and
// whether the track stays even when it holds one value (visibility).
const char* ToolGetParameterName(max_tool_interface* tool, parameter_record* parameter, StringTable* strings);
void ToolSampleParameter(float* values, max_tool_interface* tool, parameter_record* parameter);
bool ToolIsParameterAlwaysKept(max_tool_interface* tool, parameter_record* parameter);
// The key of the parameter's vector track, from its own and its owner's names; 0 without an
// owner node.
uint32_t ToolGetParameterTrackKey(max_tool_interface* tool, parameter_record* parameter);

// Extended data: what the host knows of a record beyond its geometry, as a variant finished
// into the arena over the string table. A record that asks always gets a variant (or two
// nulls when there is no room); with userAttributesOnly only the user's own attributes and
// property text come along, with the few host records the file always carries.
void ToolBuildNodeExtendedData(max_tool_interface* tool, node_record* record, VariantReference* extendedData,
                               uint8_t userAttributesOnly, MemoryArena* arena, StringTable* strings);
void ToolBuildMeshExtendedData(max_tool_interface* tool, mesh_record* record, VariantReference* extendedData,
                               uint8_t userAttributesOnly, MemoryArena* arena, StringTable* strings);
void ToolBuildMaterialExtendedData(max_tool_interface* tool, material_record* record,
                                   VariantReference* extendedData, uint8_t userAttributesOnly,
                                   MemoryArena* arena, StringTable* strings);
// The scene document's file properties, selection sets and layers; the record's
// ExtendedData stays empty when the document has no file property.
void ToolBuildSceneExtendedData(max_tool_interface* tool, art_tool_info* info, uint8_t userAttributesOnly,
                                MemoryArena* arena, StringTable* strings);
// The first string parameter named so (letters compared without case) among the custom
// attributes of the record's material or map, interned; null when there is none.
const char* ToolGetMaterialStringAttribute(max_tool_interface* tool, material_record* record,
                                           const char* name, StringTable* strings);

// Texture pixels: 8-bit RGBA rows, top row first, as the host gives them (or as a DDS source
// holds them). Null when there is no memory for the image or a bitmap list has not loaded
// the bitmap; the caller then stores the texture by reference only.
tool_image* ToolReadTextureImage(max_tool_interface* tool, texture_record* record);
// Null is ignored.
void ToolFreeImage(max_tool_interface* tool, tool_image* image);
bool ToolImageHasAlpha(const tool_image* image);
int32_t ToolGetImageWidth(const tool_image* image);
int32_t ToolGetImageHeight(const tool_image* image);
int32_t ToolGetImageStride(const tool_image* image);
const uint8_t* ToolGetImagePixels(const tool_image* image);
// The texture format option that "Determine from Source" stands for with this image.
uint32_t ToolGetImageSourceFormat(const tool_image* image);

// Materials: the texture a texture map's material record was made with (null for other
// records), and the map slots that lead to other materials and maps.
texture_record* ToolGetMaterialTexture(max_tool_interface* tool, material_record* record);
// Null when there is no memory for the list.
map_list* ToolOpenMapList(max_tool_interface* tool, material_record* record, StringTable* strings);
uint32_t ToolGetMapCount(const map_list* maps);
// The slot's material or map record; null when the walk made none for it.
material_record* ToolGetMapTarget(max_tool_interface* tool, const map_list* maps, uint32_t index);
const char* ToolGetMapSlotName(const map_list* maps, StringTable* strings, uint32_t index);
// Null is ignored.
void ToolCloseMapList(map_list* maps);

// A mesh's host material, an opaque handle that may be null; ids pick sub-materials of
// multi-materials by their count, nested ones level by level with the same id.
void* ToolGetMeshMaterial(max_tool_interface* tool, mesh_record* record);
// 0 for null, 1 for a material that picks no sub-material, else the sub-material count.
int32_t ToolCountSubMaterials(void* material);
// The record of the material the id leads to; null, with a warning, where the id leads to an
// empty slot or a multi-material without sub-materials, and null for a material without record.
material_record* ToolGetMaterialForId(max_tool_interface* tool, void* material, int32_t id);

// The node record of a mesh's own node; null when its node has none (a skinned mesh's node
// that is no bone).
node_record* ToolGetMeshNode(max_tool_interface* tool, mesh_record* record);

// Meshes. A mesh handle is a triangle view of the record's node at the current time, in
// world space: positions through the node's object transform, normals through its inverse
// transpose, and corners 0 and 2 exchanged on a mirrored node so that faces stay outward.
// Indices and corners (0 to 2) are taken on trust.
enum : int32_t
{
    ToolMeshKindNone = 0,
    ToolMeshKindTriangles = 1,
    ToolMeshKindPatch = 2,
    ToolMeshKindSpline = 3,
};
int32_t ToolGetMeshKind(max_tool_interface* tool, mesh_record* record);
// Null when the node gives no triangle mesh or memory runs out.
mesh_handle* ToolOpenMesh(max_tool_interface* tool, mesh_record* record);
void ToolCloseMesh(mesh_handle* handle); // null ignored
// With detection on, map channels whose w is ever non-zero count as colours.
void ToolSetColorMapHeuristic(mesh_handle* handle, uint8_t detect);
int32_t ToolCountMeshVertices(const mesh_handle* handle);
int32_t ToolCountMeshFaces(const mesh_handle* handle);
int32_t ToolCountMeshMaterials(const mesh_handle* handle); // at least 1
void ToolGetVertexPosition(const mesh_handle* handle, int32_t vertex, float* position);
void ToolGetFaceCornerPosition(const mesh_handle* handle, int32_t face, int32_t corner, float* position);
void ToolGetFaceCornerNormal(const mesh_handle* handle, int32_t face, int32_t corner, float* normal);
int32_t ToolCountUVChannels(const mesh_handle* handle);
// (u, 1 - v, w, 0); zeros past the channels or where the channel has no data.
void ToolGetFaceCornerUV(const mesh_handle* handle, int32_t face, int32_t corner, int32_t channel, float* uv);
int32_t ToolCountColorChannels(const mesh_handle* handle);
// (r, g, b, a); (0, 0, 0, 1) past the channels.
void ToolGetFaceCornerColor(const mesh_handle* handle, int32_t face, int32_t corner, int32_t channel,
                            float* color);

// Faces, one after the other.
face_iterator* ToolOpenFaceIterator(mesh_handle* handle); // null when memory runs out
bool ToolFaceIteratorValid(const face_iterator* iterator); // false for null
void ToolNextFace(face_iterator* iterator);
void ToolCloseFaceIterator(face_iterator* iterator); // null ignored
int32_t ToolGetFaceMaterialIndex(const face_iterator* iterator);
// Whether the material that the face's id picks from the host material is two-sided.
uint8_t ToolIsFaceTwoSided(const face_iterator* iterator, max_tool_interface* tool, void* material);
int32_t ToolGetWindingCorner(const face_iterator* iterator, int32_t corner);
int32_t ToolGetCornerVertex(const face_iterator* iterator, int32_t corner);
void ToolGetCornerNormal(const face_iterator* iterator, int32_t corner, float* normal);
void ToolGetCornerUV(const face_iterator* iterator, int32_t corner, int32_t channel, float* uv);
void ToolGetCornerColor(const face_iterator* iterator, int32_t corner, int32_t channel, float* color);
// The host's own tangent frames of a map channel, for the corner number given (no mirror
// exchange); (0, 0, 1) where the host has none.
void ToolSelectTangentChannel(face_iterator* iterator, int32_t channel);
void ToolGetCornerTangent(const face_iterator* iterator, int32_t corner, float* tangent);
void ToolGetCornerBinormal(const face_iterator* iterator, int32_t corner, float* binormal);

// The names of vertex components, interned.
const char* ToolGetPositionName(StringTable* strings);
const char* ToolGetBoneWeightsName(StringTable* strings);
const char* ToolGetBoneIndicesName(StringTable* strings);
const char* ToolGetNormalName(StringTable* strings);
const char* ToolGetTangentName(StringTable* strings);
const char* ToolGetBinormalName(StringTable* strings);
const char* ToolGetTangentBinormalCrossName(StringTable* strings);
const char* ToolGetColorChannelName(StringTable* strings, int32_t index);
// Named for the host channel while the index is one of the handle's texture channels.
const char* ToolGetUVChannelName(const mesh_handle* handle, StringTable* strings, int32_t index);

// Triangle annotations: the host's per-face data channels, one value per face.
int32_t ToolCountTriangleAnnotations(const mesh_handle* handle);
const char* ToolGetTriangleAnnotationName(const mesh_handle* handle, int32_t index, StringTable* strings);
// The type of one value; null for a value type the file has none for.
const MemberDefinition* ToolGetTriangleAnnotationType(const mesh_handle* handle, int32_t index);
// Writes the current face's value as its type lays it out; false when the face has none.
bool ToolGetTriangleAnnotation(const face_iterator* iterator, int32_t index, void* value);
// Vertex annotations: the host offers none.
int32_t ToolCountVertexAnnotationSets(const mesh_handle* handle);
const char* ToolGetVertexAnnotationSetName(const mesh_handle* handle, int32_t index, StringTable* strings);
const MemberDefinition* ToolGetVertexAnnotationSetType(const mesh_handle* handle, int32_t index);
bool ToolGetVertexAnnotation(const mesh_handle* handle, int32_t index, int32_t vertex, void* value);

// Skins: the bones and weights of whichever skinning modifier the record's node carries.
// Null without a usable one or when it has no bone.
skin_handle* ToolOpenSkin(max_tool_interface* tool, mesh_record* record);
void ToolCloseSkin(skin_handle* skin); // null ignored
int32_t ToolCountSkinBones(skin_handle* skin);
// Null for a bone without node or without node record; its index still counts.
node_record* ToolGetSkinBone(max_tool_interface* tool, skin_handle* skin, int32_t index);
int32_t ToolCountSkinInfluences(skin_handle* skin, int32_t vertex);
bool ToolGetSkinInfluence(max_tool_interface* tool, skin_handle* skin, int32_t vertex, int32_t index,
                          int32_t* bone, float* weight);

// Morphs. The graph's morph records are numbered from 0.
uint32_t ToolCountMorphRecords(max_tool_interface* tool, tool_node_graph* graph);
// A channel index counts the morph modifier's active channels only.
uint8_t ToolMeshHasMorpher(max_tool_interface* tool, mesh_record* record);
int32_t ToolCountMeshMorphChannels(max_tool_interface* tool, mesh_record* record);
const char* ToolGetMeshMorphChannelName(max_tool_interface* tool, mesh_record* record, StringTable* strings,
                                        int32_t index);
// The mesh with the channel applied at full weight, never changing the scene's own; closed
// with ToolCloseMesh. Null without the channel.
mesh_handle* ToolOpenMeshMorphTarget(max_tool_interface* tool, mesh_record* record, int32_t index);
int32_t ToolCountMorphRecordChannels(max_tool_interface* tool, tool_node_graph* graph, int32_t record);
const char* ToolGetMorphRecordChannelName(max_tool_interface* tool, tool_node_graph* graph, int32_t record,
                                          StringTable* strings, int32_t index);
// One weight per active channel at the current time, 1 for full weight.
void ToolSampleMorphRecordWeights(float* weights, max_tool_interface* tool, tool_node_graph* graph,
                                  int32_t record);
