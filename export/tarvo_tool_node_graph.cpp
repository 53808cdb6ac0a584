/*
 * Keeps the exporter's scene graph: one small record per exportable object. Meshes, nodes,
 * materials and parameters sit in two lists at once, one of their node_group and one of the graph,
 * while textures, morphs and animations hang on the graph alone. A new grouped record starts in a
 * group of its own, and MergeNodeGroups joins groups later. The groups form a ring closed by a
 * sentinel inside the graph. Blocks come from the graph's heap, except texture names, which use
 * the runtime allocator and must go back to it.
 */
#include "export/tarvo_tool_node_graph.h"

#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_string.h"

#include <cstdlib>
#include <cstring>

namespace {

void* CHeapAllocate(size_t size) { return malloc(size); }

void CHeapFree(void* block) { free(block); }

// No constructor runs, so the clearing is what gives a fresh record its null links.
template <class T>
T* AllocateCleared(tool_node_graph* graph)
{
    T* record = (T*)graph->Heap.Allocate(sizeof(T));
    if (record)
        memset(record, 0, sizeof(T));
    return record;
}

// The per-kind lists of a group and of the graph.
mesh_record*& GroupHead(node_group* g, mesh_record*) { return g->Meshes; }
// The unnamed second parameter is never read; its type picks the overload, so a caller without a
// record passes a typed null. The reference lets templates write in place.
node_record*& GroupHead(node_group* g, node_record*) { return g->Nodes; }
material_record*& GroupHead(node_group* g, material_record*) { return g->Materials; }
parameter_record*& GroupHead(node_group* g, parameter_record*) { return g->Parameters; }
uint32_t& GroupCount(node_group* g, mesh_record*) { return g->MeshCount; }
uint32_t& GroupCount(node_group* g, node_record*) { return g->NodeCount; }
uint32_t& GroupCount(node_group* g, material_record*) { return g->MaterialCount; }
uint32_t& GroupCount(node_group* g, parameter_record*) { return g->ParameterCount; }
mesh_record*& GraphHead(tool_node_graph* g, mesh_record*) { return g->Meshes; }
node_record*& GraphHead(tool_node_graph* g, node_record*) { return g->Nodes; }
material_record*& GraphHead(tool_node_graph* g, material_record*) { return g->Materials; }
parameter_record*& GraphHead(tool_node_graph* g, parameter_record*) { return g->Parameters; }
uint32_t& GraphCount(tool_node_graph* g, mesh_record*) { return g->MeshCount; }
uint32_t& GraphCount(tool_node_graph* g, node_record*) { return g->NodeCount; }
uint32_t& GraphCount(tool_node_graph* g, material_record*) { return g->MaterialCount; }
uint32_t& GraphCount(tool_node_graph* g, parameter_record*) { return g->ParameterCount; }

// Touches the group's side alone, so it serves new records and records moving between groups. It
// overwrites GroupLink, so a caller walking the old list must read that link first.
template <class T>
void PushOntoGroup(node_group* group, T* record)
{
    record->Group = group;
    record->GroupLink = GroupHead(group, record);
    GroupHead(group, record) = record;
    ++GroupCount(group, record);
}

// A cleared record in a group of its own, at the head of both lists.
template <class T>
T* NewGroupedRecord(tool_node_graph* graph)
{
    T* record = AllocateCleared<T>(graph);
    if (!record)
        return nullptr;
    node_group* group = NewNodeGroup(graph);
    if (!group)
    {
        // Nothing is linked yet, so giving back the record leaves the graph's lists as they were.
        graph->Heap.Free(record);
        return nullptr;
    }
    PushOntoGroup(group, record);
    record->GraphLink = GraphHead(graph, record);
    GraphHead(graph, record) = record;
    ++GraphCount(graph, record);
    return record;
}

// Pushing one record at a time turns the order round: A, B, C moved onto a list holding X gives C,
// B, A, X. The graph's own lists and totals do not change.
template <class T>
void MoveGroupList(node_group* from, node_group* to)
{
    T* record = GroupHead(from, (T*)nullptr);
    while (record)
    {
        T* next = record->GroupLink;
        PushOntoGroup(to, record);
        record = next;
    }
    GroupHead(from, (T*)nullptr) = nullptr;
    GroupCount(from, (T*)nullptr) = 0;
}

// Leaves the group's head and the graph's list as they are, so the caller must drop the group or
// have unlinked the records beforehand.
template <class T>
void FreeGroupList(tool_node_graph* graph, node_group* group)
{
    T* record = GroupHead(group, (T*)nullptr);
    while (record)
    {
        T* next = record->GroupLink;
        graph->Heap.Free(record);
        record = next;
    }
}

// Unlinks the group's records of this kind from the graph's list and frees them.
template <class T>
void DeleteGroupList(tool_node_graph* graph, node_group* group)
{
    // Holding the address of the link makes removal at the head the same as in the middle. With A
    // and C in the group and B outside it, the list A, B, C shrinks to B.
    T** link = &GraphHead(graph, (T*)nullptr);
    while (*link)
    {
        if ((*link)->Group == group)
        {
            *link = (*link)->GraphLink;
            --GraphCount(graph, (T*)nullptr);
        }
        else
        {
            // Step on just when the record stays; after a removal the link already holds the next
            // candidate.
            link = &(*link)->GraphLink;
        }
    }
    // Unlinking comes first because it reads Group and GraphLink from the records freed here.
    // GroupLink is still intact, so the group's list reaches them.
    FreeGroupList<T>(graph, group);
    GroupHead(group, (T*)nullptr) = nullptr;
    GroupCount(group, (T*)nullptr) = 0;
}

template <class T>
void FreeChain(tool_node_graph* graph, T* record)
{
    while (record)
    {
        T* next = record->Next;
        graph->Heap.Free(record);
        record = next;
    }
}

// The ring has no null ends, so no end case is needed. The group's records must have been moved or
// freed before.
void UnlinkGroup(tool_node_graph* graph, node_group* group)
{
    group->Previous->Next = group->Next;
    group->Next->Previous = group->Previous;
    graph->Heap.Free(group);
    --graph->GroupCount;
}

// Parameters carry no weight: a group of one mesh and one node weighs 2 and beats a group of one
// node with ten parameters, which weighs 1.
uint32_t GroupWeight(const node_group* group)
{
    return group->MeshCount + group->NodeCount + group->MaterialCount;
}

} // namespace

tool_node_graph* CreateToolNodeGraph(const tool_graph_heap* heap)
{
    // The function pointers are copied, so the caller's struct need not outlive the call.
    tool_graph_heap use = heap ? *heap : tool_graph_heap{CHeapAllocate, CHeapFree};
    tool_node_graph* graph = (tool_node_graph*)use.Allocate(sizeof(tool_node_graph));
    if (!graph)
        return nullptr;
    memset(graph, 0, sizeof(*graph));
    graph->Heap = use;
    graph->Sentinel.Next = &graph->Sentinel;
    graph->Sentinel.Previous = &graph->Sentinel;
    return graph;
}

void DeleteToolNodeGraph(tool_node_graph* graph)
{
    if (!graph)
        return;
    // Each grouped record is in exactly one group, so walking the groups frees it once; the
    // graph's lists run through the same records and are not walked.
    node_group* group = graph->Sentinel.Next;
    while (group != &graph->Sentinel)
    {
        node_group* next = group->Next;
        FreeGroupList<mesh_record>(graph, group);
        FreeGroupList<node_record>(graph, group);
        FreeGroupList<parameter_record>(graph, group);
        FreeGroupList<material_record>(graph, group);
        graph->Heap.Free(group);
        group = next;
    }
    for (texture_record* texture = graph->Textures; texture;)
    {
        texture_record* next = texture->Next;
        TARVO_DEALLOCATE(texture->Name);
        graph->Heap.Free(texture);
        texture = next;
    }
    FreeChain(graph, graph->Animations);
    FreeChain(graph, graph->Morphs);
    // Last, because the heap's Free pointer is read from the graph itself.
    graph->Heap.Free(graph);
}

node_group* NewNodeGroup(tool_node_graph* graph)
{
    node_group* group = AllocateCleared<node_group>(graph);
    if (!group)
        return nullptr;
    // The group goes in just before the sentinel, so Sentinel.Previous is the newest and
    // Sentinel.Next the oldest. The former newest must be linked to it before sentinel->Previous
    // is overwritten; in an empty ring that is the sentinel itself.
    node_group* sentinel = &graph->Sentinel;
    group->Next = sentinel;
    group->Previous = sentinel->Previous;
    sentinel->Previous->Next = group;
    sentinel->Previous = group;
    ++graph->GroupCount;
    return group;
}

mesh_record* NewMeshRecord(tool_node_graph* graph) { return NewGroupedRecord<mesh_record>(graph); }

node_record* NewNodeRecord(tool_node_graph* graph)
{
    node_record* record = NewGroupedRecord<node_record>(graph);
    if (record)
        record->BoneIndex = -1;
    return record;
}

material_record* NewMaterialRecord(tool_node_graph* graph)
{
    return NewGroupedRecord<material_record>(graph);
}

parameter_record* NewParameterRecord(tool_node_graph* graph)
{
    parameter_record* record = NewGroupedRecord<parameter_record>(graph);
    if (record)
        record->Index = -1;
    return record;
}

// The owner is just stored: the parameter still starts in a group of its own and shares the
// owner's group after a MergeNodeGroups call.
parameter_record* NewObjectParameterRecord(tool_node_graph* graph, node_record* owner)
{
    parameter_record* record = NewParameterRecord(graph);
    if (record)
        record->OwnerNode = owner;
    return record;
}

parameter_record* NewMapParameterRecord(tool_node_graph* graph, material_record* owner)
{
    parameter_record* record = NewParameterRecord(graph);
    if (record)
        record->OwnerMaterial = owner;
    return record;
}

texture_record* NewTextureRecord(tool_node_graph* graph, const char* name)
{
    texture_record* record = AllocateCleared<texture_record>(graph);
    if (!record)
        return nullptr;
    if (name)
    {
        // Copied before the record is linked, so a failed copy can free the record without
        // touching the list.
        size_t size = strlen(name) + 1;
        record->Name = (char*)TARVO_ALLOCATE(1, size, 0);
        if (!record->Name)
        {
            graph->Heap.Free(record);
            return nullptr;
        }
        memcpy(record->Name, name, size);
    }
    record->SubIndex = -1;
    record->Next = graph->Textures;
    graph->Textures = record;
    ++graph->TextureCount;
    return record;
}

morph_record* NewMorphRecord(tool_node_graph* graph)
{
    morph_record* record = AllocateCleared<morph_record>(graph);
    if (!record)
        return nullptr;
    record->Next = graph->Morphs;
    graph->Morphs = record;
    ++graph->MorphCount;
    return record;
}

animation_record* NewAnimationRecord(tool_node_graph* graph)
{
    animation_record* record = AllocateCleared<animation_record>(graph);
    if (!record)
        return nullptr;
    record->Next = graph->Animations;
    graph->Animations = record;
    ++graph->AnimationCount;
    return record;
}

// Index 0 is the newest record: after making A, B and C, index 0 gives C, 2 gives A and 3 gives
// null.
morph_record* GetMorphRecord(const tool_node_graph* graph, uint32_t index)
{
    morph_record* record = graph->Morphs;
    for (; record && index; --index)
        record = record->Next;
    return record;
}

bool TexturePathsEqual(const char* a, const char* b) { return a && b && PathsMatchIgnoringCase(a, b); }

// With several records of the same path, the newest is returned.
texture_record* FindTextureRecordByName(const tool_node_graph* graph, const char* path)
{
    for (texture_record* record = graph->Textures; record; record = record->Next)
    {
        if (TexturePathsEqual(record->Name, path))
            return record;
    }
    return nullptr;
}

texture_record* FindTextureRecord(const tool_node_graph* graph, texture_predicate* predicate, void* user)
{
    if (!predicate)
        return nullptr;
    for (texture_record* record = graph->Textures; record; record = record->Next)
    {
        if (predicate(record, user))
            return record;
    }
    return nullptr;
}

// The lighter group is freed, or b on equal weight, so pointers to it are dead afterwards. Just
// the four lists are carried over; its settings items and skeleton pointer are not.
void MergeNodeGroups(tool_node_graph* graph, node_group* a, node_group* b)
{
    if (!a || !b || a == b)
        return;
    node_group* survivor = GroupWeight(a) >= GroupWeight(b) ? a : b;
    node_group* gone = survivor == a ? b : a;
    MoveGroupList<mesh_record>(gone, survivor);
    MoveGroupList<node_record>(gone, survivor);
    MoveGroupList<material_record>(gone, survivor);
    MoveGroupList<parameter_record>(gone, survivor);
    UnlinkGroup(graph, gone);
}

void DeleteNodeGroup(tool_node_graph* graph, node_group* group)
{
    // Meshes and materials are never meant to be in such a group; should one be,
    // it goes with the group rather than stay behind in the graph's lists.
    DeleteGroupList<mesh_record>(graph, group);
    DeleteGroupList<node_record>(graph, group);
    DeleteGroupList<material_record>(graph, group);
    DeleteGroupList<parameter_record>(graph, group);
    UnlinkGroup(graph, group);
}

mesh_iterator FirstMeshRecord(const tool_node_graph* graph) { return {graph->Meshes, 1}; }

mesh_iterator FirstGroupMeshRecord(const node_group* group) { return {group->Meshes, 0}; }

node_iterator FirstNodeRecord(const tool_node_graph* graph) { return {graph->Nodes, 1}; }

node_iterator FirstGroupNodeRecord(const node_group* group) { return {group->Nodes, 0}; }

material_iterator FirstMaterialRecord(const tool_node_graph* graph) { return {graph->Materials, 1}; }

material_iterator FirstGroupMaterialRecord(const node_group* group) { return {group->Materials, 0}; }

parameter_iterator FirstGroupParameterRecord(const node_group* group) { return {group->Parameters, 0}; }

texture_record* FirstTextureRecord(const tool_node_graph* graph) { return graph->Textures; }

animation_record* FirstAnimationRecord(const tool_node_graph* graph) { return graph->Animations; }

node_group* FirstNodeGroup(group_iterator* iterator, const tool_node_graph* graph)
{
    iterator->Sentinel = &graph->Sentinel;
    iterator->Current = graph->Sentinel.Previous;
    if (iterator->Current == iterator->Sentinel)
        iterator->Current = nullptr;
    return iterator->Current;
}

// The link is read from the current record, so step on before freeing it; a merge also rewrites
// GroupLink under a group walk. A null Current stays null.
template <class T>
static void StepRecord(tool_record_iterator<T>* iterator)
{
    if (iterator->Current)
        iterator->Current = iterator->GraphList ? iterator->Current->GraphLink : iterator->Current->GroupLink;
}

void NextMeshOrMaterialRecord(mesh_iterator* iterator) { StepRecord(iterator); }

void NextMeshOrMaterialRecord(material_iterator* iterator) { StepRecord(iterator); }

void NextNodeRecord(node_iterator* iterator) { StepRecord(iterator); }

void NextParameterRecord(parameter_iterator* iterator) { StepRecord(iterator); }

texture_record* NextTextureRecord(const texture_record* record) { return record ? record->Next : nullptr; }

animation_record* NextListRecord(const animation_record* record) { return record ? record->Next : nullptr; }

node_group* NextNodeGroup(group_iterator* iterator)
{
    if (!iterator->Current)
        return nullptr;
    // Current must still be in the ring, so step on before merging or deleting the group just
    // visited.
    iterator->Current = iterator->Current->Previous;
    if (iterator->Current == iterator->Sentinel)
        iterator->Current = nullptr;
    return iterator->Current;
}
