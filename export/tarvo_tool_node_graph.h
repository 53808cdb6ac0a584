#pragma once
// The neutral scene between the host and the exporter. The tool interface
// fills it in one walk of the host scene; every exportable object is one
// small record pointing back at its host object. The records of one model
// share a node_group. Every list is singly linked with new records pushed
// at the head, so lists run newest first.
//
// Records live on a heap of the graph's creator (the host's, inside the
// host), so that the host side can free what it hands out the same way.

#include <cstddef>
#include <cstdint>

struct settings_item;
struct tool_node_graph;
struct node_group;
struct node_record;
struct material_record;
struct parameter_record;

struct tool_graph_heap
{
    void* (*Allocate)(size_t size); // null when out of memory
    void (*Free)(void* block);
};

struct typed_curve_reference
{
    const void* Type;
    void* Curve;
};

struct mesh_record
{
    settings_item* SettingsItem;
    void* ParserSlot; // the file mesh built for it
    node_group* Group;
    mesh_record* GroupLink;
    mesh_record* GraphLink;
    // Vertex morph curves, kept between the morph and the vertex passes.
    uint32_t MorphCurveCapacity;
    int32_t MorphCurveCount;
    const char** MorphCurveNames;
    typed_curve_reference* MorphCurves;
    void* HostNode;
};

struct node_record
{
    settings_item* BoneSettingsItem;
    settings_item* BoneAnimationSettingsItem;
    int32_t BoneIndex; // -1 until the skeleton is built
    void* Bone; // the file bone built for it
    node_group* Group;
    node_record* GroupLink;
    node_record* GraphLink;
    void* HostNode;
};

// A material or a texture map.
struct material_record
{
    settings_item* SettingsItem;
    void* ParserSlot;
    node_group* Group;
    material_record* GroupLink;
    material_record* GraphLink;
    uint8_t TwoSided;
    void* HostMaterial;
};

struct max_tool_interface;
// Fills whichever outputs are given with the parameter's value at the tool's
// current time; names are at most 512 bytes with the terminator.
typedef void parameter_sampler(max_tool_interface* tool, parameter_record* parameter,
                               uint32_t* componentCount, float* values, char* name);

// An animated host parameter.
struct parameter_record
{
    node_record* OwnerNode;
    material_record* OwnerMaterial;
    int32_t Index; // -1 at creation
    node_group* Group;
    parameter_record* GroupLink;
    parameter_record* GraphLink;
    uint32_t ComponentCount; // 0 (a type without a track), 1, 3, 4 or 9
    void* HostObject;
    void* HostMaterial;
    void* HostParameterBlock;
    int32_t ParameterId;
    uint8_t AlwaysKept; // the track stays even when constant
    parameter_sampler* Sampler;
};

struct texture_record
{
    settings_item* SettingsItem;
    char* Name; // a private copy, or null
    void* ParserSlot;
    uint8_t UsedAsBump;
    texture_record* Next;
    void* HostMap;
    int32_t SubIndex; // -1: the map itself; else one of the bitmaps it hands out
};

// A mesh node that carries a morph modifier.
struct morph_record
{
    settings_item* SettingsItem;
    morph_record* Next;
    void* HostNode;
    void* HostMorphModifier;
};

struct animation_record
{
    settings_item* SettingsItem;
    animation_record* Next;
    void* HostNode; // the scene root node for the whole-scene animation
    void* Reserved;
    int32_t StartTick;
    int32_t EndTick;
    int32_t TicksPerFrame;
    int32_t FrameCount;
};

// The records of one model.
struct node_group
{
    settings_item* ModelSettingsItem; // null for a group without node records
    settings_item* TrackGroupSettingsItem;
    void* Reserved;
    void* Skeleton;
    node_group* Next;
    node_group* Previous;
    uint32_t MeshCount;
    mesh_record* Meshes;
    uint32_t NodeCount;
    node_record* Nodes;
    uint32_t MaterialCount;
    material_record* Materials;
    uint32_t ParameterCount;
    parameter_record* Parameters;
};

struct tool_node_graph
{
    tool_graph_heap Heap;
    uint32_t MeshCount;
    mesh_record* Meshes;
    uint32_t NodeCount;
    node_record* Nodes;
    uint32_t ParameterCount;
    parameter_record* Parameters;
    uint32_t MaterialCount;
    material_record* Materials;
    uint32_t TextureCount;
    texture_record* Textures;
    uint32_t GroupCount; // the sentinel not counted
    node_group Sentinel; // heads the group ring; its lists stay empty
    uint32_t MorphCount;
    morph_record* Morphs;
    uint32_t AnimationCount;
    animation_record* Animations;
};

// A null heap means the C heap.
tool_node_graph* CreateToolNodeGraph(const tool_graph_heap* heap);
void DeleteToolNodeGraph(tool_node_graph* graph);

node_group* NewNodeGroup(tool_node_graph* graph);
mesh_record* NewMeshRecord(tool_node_graph* graph);
node_record* NewNodeRecord(tool_node_graph* graph);
material_record* NewMaterialRecord(tool_node_graph* graph);
parameter_record* NewParameterRecord(tool_node_graph* graph);
parameter_record* NewObjectParameterRecord(tool_node_graph* graph, node_record* owner);
parameter_record* NewMapParameterRecord(tool_node_graph* graph, material_record* owner);
// The name is copied; a null name stays null.
texture_record* NewTextureRecord(tool_node_graph* graph, const char* name);
morph_record* NewMorphRecord(tool_node_graph* graph);
animation_record* NewAnimationRecord(tool_node_graph* graph);

// Counted from the list head; null past the end.
morph_record* GetMorphRecord(const tool_node_graph* graph, uint32_t index);
// Letters compared without case, '/' and '\' equal; a null name never matches.
texture_record* FindTextureRecordByName(const tool_node_graph* graph, const char* path);
typedef bool texture_predicate(const texture_record* record, void* user);
texture_record* FindTextureRecord(const tool_node_graph* graph, texture_predicate* predicate, void* user);
bool TexturePathsEqual(const char* a, const char* b);

// The group with more records survives; nothing happens for one group.
void MergeNodeGroups(tool_node_graph* graph, node_group* a, node_group* b);
// Frees the group with every record in it, taking them out of the graph's
// lists too; the walk uses it for a group of one node record.
void DeleteNodeGroup(tool_node_graph* graph, node_group* group);

// Iterators: the flag picks the group list (0) or the graph list (1).
template <class Record>
struct tool_record_iterator
{
    Record* Current;
    uint8_t GraphList;
};
typedef tool_record_iterator<mesh_record> mesh_iterator;
typedef tool_record_iterator<node_record> node_iterator;
typedef tool_record_iterator<material_record> material_iterator;
typedef tool_record_iterator<parameter_record> parameter_iterator;

struct group_iterator
{
    const node_group* Sentinel;
    node_group* Current;
};

mesh_iterator FirstMeshRecord(const tool_node_graph* graph);
mesh_iterator FirstGroupMeshRecord(const node_group* group);
node_iterator FirstNodeRecord(const tool_node_graph* graph);
node_iterator FirstGroupNodeRecord(const node_group* group);
material_iterator FirstMaterialRecord(const tool_node_graph* graph);
material_iterator FirstGroupMaterialRecord(const node_group* group);
parameter_iterator FirstGroupParameterRecord(const node_group* group);
texture_record* FirstTextureRecord(const tool_node_graph* graph);
animation_record* FirstAnimationRecord(const tool_node_graph* graph);
// Newest group first; null on an empty ring.
node_group* FirstNodeGroup(group_iterator* iterator, const tool_node_graph* graph);

void NextMeshOrMaterialRecord(mesh_iterator* iterator);
void NextMeshOrMaterialRecord(material_iterator* iterator);
void NextNodeRecord(node_iterator* iterator);
void NextParameterRecord(parameter_iterator* iterator);
texture_record* NextTextureRecord(const texture_record* record);
animation_record* NextListRecord(const animation_record* record);
// The next older group, or null at the sentinel.
node_group* NextNodeGroup(group_iterator* iterator);
