/*
 * Builds small graphs of nodes, meshes, parameters, materials, textures, morphs and animations,
 * then checks the group list, the counters and the links between records after each change. Two
 * helpers flatten the graph's iterators into vectors, so that order can be compared by index. Each
 * graph sits in a smart pointer whose deleter hands it to DeleteToolNodeGraph. The last test swaps
 * in a heap with a countdown of allocations, a namespace-wide variable that has to be set again
 * before each call that should fail.
 */
#include "export/tarvo_tool_node_graph.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct graph_deleter
{
    void operator()(tool_node_graph* graph) const { DeleteToolNodeGraph(graph); }
};
typedef std::unique_ptr<tool_node_graph, graph_deleter> graph_ptr;

// The vector keeps the iterator's order, so index 0 is the head of the graph's group list. Nothing
// is copied but pointers, which are good until a merge or a deletion removes a group.
std::vector<node_group*> GroupsInOrder(const tool_node_graph* graph)
{
    std::vector<node_group*> groups;
    group_iterator it;
    for (node_group* g = FirstNodeGroup(&it, graph); g; g = NextNodeGroup(&it))
        groups.push_back(g);
    return groups;
}

// Unlike the group walk, the end is read from the iterator's Current, which turns null after the
// last node; an empty group gives an empty vector.
std::vector<node_record*> GroupNodes(const node_group* group)
{
    std::vector<node_record*> nodes;
    for (node_iterator it = FirstGroupNodeRecord(group); it.Current; NextNodeRecord(&it))
        nodes.push_back(it.Current);
    return nodes;
}

// A heap that refuses the allocation numbered FailAt (counted from 1).
int AllocationsLeft = -1;
void* FailingAllocate(size_t size)
{
    // The counter has three states: -1 allows any number, 0 refuses, and n > 0 lets n calls
    // through before refusing. With 1, the first call succeeds and leaves 0, and the second
    // returns null.
    if (AllocationsLeft == 0)
        return nullptr;
    if (AllocationsLeft > 0)
        --AllocationsLeft;
    return malloc(size);
}

} // namespace

TEST(ToolNodeGraph, EmptyGraphAndNewestGroupFirst)
{
    graph_ptr graph(CreateToolNodeGraph(nullptr));
    ASSERT_TRUE(graph);
    EXPECT_TRUE(GroupsInOrder(graph.get()).empty());
    EXPECT_EQ(graph->GroupCount, 0u);

    // Every new record starts in a group of its own whatever its kind, so a node, a mesh and a
    // parameter give three groups. The parameter's owner is a plain link and does not put it into
    // the node's group.
    node_record* first = NewNodeRecord(graph.get());
    mesh_record* second = NewMeshRecord(graph.get());
    parameter_record* third = NewObjectParameterRecord(graph.get(), first);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->BoneIndex, -1);
    EXPECT_EQ(third->Index, -1);
    EXPECT_EQ(third->OwnerNode, first);
    EXPECT_EQ(graph->GroupCount, 3u);
    std::vector<node_group*> groups = GroupsInOrder(graph.get());
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0], third->Group);
    EXPECT_EQ(groups[1], second->Group);
    EXPECT_EQ(groups[2], first->Group);
}

TEST(ToolNodeGraph, MergeKeepsTheLargerGroupAndMovesRecordsNewestFirst)
{
    graph_ptr graph(CreateToolNodeGraph(nullptr));
    mesh_record* meshA = NewMeshRecord(graph.get());
    mesh_record* meshB = NewMeshRecord(graph.get());
    MergeNodeGroups(graph.get(), meshA->Group, meshB->Group);
    node_group* meshes = meshA->Group;
    EXPECT_EQ(meshB->Group, meshes);

    // The two nodes are merged first so that the later merge moves more than one record, which is
    // what makes a change of order visible.
    node_record* boneA = NewNodeRecord(graph.get());
    node_record* boneB = NewNodeRecord(graph.get());
    MergeNodeGroups(graph.get(), boneA->Group, boneB->Group);
    node_group* bones = boneA->Group;
    ASSERT_EQ(bones->NodeCount, 2u);
    // The order is saved before the merge, because afterwards these nodes can be reached only
    // through the mesh group.
    std::vector<node_record*> before = GroupNodes(bones);

    // Merging a group with itself must do nothing; if it moved or released anything, the count of
    // two (meshes and bones) would drop.
    MergeNodeGroups(graph.get(), meshes, meshes);
    EXPECT_EQ(graph->GroupCount, 2u);

    // 2 meshes against 2 nodes: a tie keeps the first group.
    MergeNodeGroups(graph.get(), meshes, bones);
    EXPECT_EQ(graph->GroupCount, 1u);
    EXPECT_EQ(boneA->Group, meshes);
    EXPECT_EQ(boneB->Group, meshes);
    EXPECT_EQ(meshes->MeshCount, 2u);
    EXPECT_EQ(meshes->NodeCount, 2u);
    std::vector<node_record*> after = GroupNodes(meshes);
    ASSERT_EQ(after.size(), 2u);
    // Moved one by one from the old head, so the order reverses.
    EXPECT_EQ(after[0], before[1]);
    EXPECT_EQ(after[1], before[0]);

    // The lone node's group holds one record against four, so the second argument survives here.
    // Callers must therefore read the surviving group back through a record, as the test does with
    // lone->Group.
    node_record* lone = NewNodeRecord(graph.get());
    MergeNodeGroups(graph.get(), lone->Group, meshes);
    EXPECT_EQ(lone->Group, meshes);
    EXPECT_EQ(GroupNodes(meshes)[0], lone);
    EXPECT_EQ(graph->NodeCount, 3u);
}

TEST(ToolNodeGraph, DeleteGroupRemovesItsNodesAndParametersFromTheGraph)
{
    graph_ptr graph(CreateToolNodeGraph(nullptr));
    node_record* keep = NewNodeRecord(graph.get());
    node_record* drop = NewNodeRecord(graph.get());
    parameter_record* dropParameter = NewObjectParameterRecord(graph.get(), drop);
    parameter_record* keepParameter = NewObjectParameterRecord(graph.get(), keep);
    // Four records make four groups, and each merge removes one, which leaves the two asserted
    // below.
    MergeNodeGroups(graph.get(), drop->Group, dropParameter->Group);
    MergeNodeGroups(graph.get(), keep->Group, keepParameter->Group);
    ASSERT_EQ(graph->GroupCount, 2u);

    // A stray material in the doomed group leaves the graph with it.
    material_record* stray = NewMaterialRecord(graph.get());
    MergeNodeGroups(graph.get(), drop->Group, stray->Group);
    ASSERT_EQ(graph->MaterialCount, 1u);

    // From here on only keep and keepParameter are read, since the other three records go with
    // their group.
    DeleteNodeGroup(graph.get(), drop->Group);
    EXPECT_EQ(graph->MaterialCount, 0u);
    EXPECT_EQ(graph->Materials, nullptr);
    EXPECT_EQ(graph->GroupCount, 1u);
    EXPECT_EQ(graph->NodeCount, 1u);
    EXPECT_EQ(graph->Nodes, keep);
    // As the one node left, keep is both head and tail of the graph's list, so its link must be
    // null and not still lead to the deleted node.
    EXPECT_EQ(keep->GraphLink, nullptr);
    EXPECT_EQ(graph->ParameterCount, 1u);
    EXPECT_EQ(graph->Parameters, keepParameter);
    EXPECT_EQ(GroupsInOrder(graph.get())[0], keep->Group);
}

TEST(ToolNodeGraph, TextureLookupsAndListRecords)
{
    graph_ptr graph(CreateToolNodeGraph(nullptr));
    // A null name is accepted. This record is here to show that lookups by name pass over it,
    // including the lookup with a null name.
    texture_record* nameless = NewTextureRecord(graph.get(), nullptr);
    texture_record* skin = NewTextureRecord(graph.get(), "c:\\maps\\skin.tga");
    ASSERT_TRUE(nameless && skin);
    EXPECT_EQ(skin->SubIndex, -1);
    // Names match without regard to case or to the direction of slashes. The next check drops the
    // last letter, so a mere prefix must not match.
    EXPECT_EQ(FindTextureRecordByName(graph.get(), "C:/Maps/Skin.TGA"), skin);
    EXPECT_EQ(FindTextureRecordByName(graph.get(), "C:/Maps/Skin.TG"), nullptr);
    EXPECT_EQ(FindTextureRecordByName(graph.get(), nullptr), nullptr);
    EXPECT_EQ(FindTextureRecord(graph.get(), nullptr, nullptr), nullptr);
    auto nameIsNull = [](const texture_record* r, void*) { return r->Name == nullptr; };
    EXPECT_EQ(FindTextureRecord(graph.get(), nameIsNull, nullptr), nameless);
    EXPECT_EQ(FirstTextureRecord(graph.get()), skin);
    EXPECT_EQ(NextTextureRecord(skin), nameless);

    morph_record* m0 = NewMorphRecord(graph.get());
    morph_record* m1 = NewMorphRecord(graph.get());
    // Indices count from the newest record: 0 is m1, 1 is m0, and 2 is past the end and gives
    // null.
    EXPECT_EQ(GetMorphRecord(graph.get(), 0), m1);
    EXPECT_EQ(GetMorphRecord(graph.get(), 1), m0);
    EXPECT_EQ(GetMorphRecord(graph.get(), 2), nullptr);
    animation_record* a = NewAnimationRecord(graph.get());
    EXPECT_EQ(FirstAnimationRecord(graph.get()), a);
    EXPECT_EQ(NextListRecord(a), nullptr);
    EXPECT_EQ(graph->AnimationCount, 1u);
}

TEST(ToolNodeGraph, FailedAllocationsLeaveTheGraphUnchanged)
{
    // FailingAllocate takes its memory from malloc, so free is the matching release function.
    tool_graph_heap heap{FailingAllocate, free};
    AllocationsLeft = -1;
    graph_ptr graph(CreateToolNodeGraph(&heap));
    ASSERT_TRUE(graph);
    // 0: the record itself fails; 1: its group fails and the record is given back.
    for (int left : {0, 1})
    {
        // The countdown is used up by each call, so it is set anew for the node and again for the
        // mesh.
        AllocationsLeft = left;
        EXPECT_EQ(NewNodeRecord(graph.get()), nullptr);
        AllocationsLeft = left;
        EXPECT_EQ(NewMeshRecord(graph.get()), nullptr);
    }
    AllocationsLeft = 0;
    EXPECT_EQ(NewTextureRecord(graph.get(), "a.tga"), nullptr);
    AllocationsLeft = -1;
    // Zero counters and an empty group list show that a record is not linked before its group
    // exists.
    EXPECT_EQ(graph->GroupCount, 0u);
    EXPECT_EQ(graph->NodeCount, 0u);
    EXPECT_EQ(graph->MeshCount, 0u);
    EXPECT_EQ(graph->TextureCount, 0u);
    EXPECT_TRUE(GroupsInOrder(graph.get()).empty());
}
