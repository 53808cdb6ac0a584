/*
 * Turns host nodes into records of a new tool node graph, starting from the scene root or from a
 * given list of nodes. Each node is classified by its evaluated object, its transform controller
 * and its modifiers, and the kind decides which records it gets. Adding one node can recurse into
 * its skin's bones and its parents; two maps on the tool, from host node to record, keep a node
 * reached twice from being recorded twice. The animation step follows the walk because it goes
 * through the mesh records already made.
 */
#include "export/max/tarvo_max_scene_walk.h"

#include "export/max/tarvo_max_bone_hierarchy.h"
#include "export/max/tarvo_max_materials_walk.h"
#include "export/max/tarvo_max_modifiers.h"
#include "export/max/tarvo_max_object.h"
#include "export/max/tarvo_max_parameters_walk.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/max/tarvo_max_weights_extractor.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_pointer_hash.h"

uint8_t separate_texture_records = 0;

namespace {

// What the walk classifies by. The host knows these objects, controllers and modifiers only by
// their numbers; the names say what the walk makes of them. The particle interface's is in
// the header: the extended data asks with it too.
// A target object: of the kind of the node that looks at it.
constexpr uint32_t TargetClassWord = 0x1020;
// First class-id words of the objects that become listed-class nodes.
constexpr uint32_t ListedClassWords[] = {0x0A,   0xAA,   0x1040,     0x1065,     0x1097,    0x1993,
                                         0x1996, 0x1999, 0x93257030, 0xA2B72EF6, 0xFAEAD70C};
// Second class-id words of the helpers the walk skips.
constexpr uint32_t SkippedHelperClassWords[] = {0x1EB34100, 0x1EB34200, 0x1EB34300, 0x1EB34400};
// Transform controllers that move a node by a rig of their own: such a node is never a bone.
constexpr Class_ID ForeignRigControllerClassIds[] = {Class_ID(0x9154, 0), Class_ID(0x9156, 0),
                                                     Class_ID(0x3011, 0)};
// Modifiers that make their node an "other" node, whatever its object.
constexpr Class_ID OtherNodeModifierClassIds[] = {Class_ID(0x2E6A0C09, 0x43D5C9C0),
                                                  Class_ID(0x73DC4833, 0x65C93CAA)};

template <typename Value, size_t Count>
bool IsOneOf(const Value (&values)[Count], const Value& value)
{
    for (const Value& entry : values)
    {
        if (entry == value)
            return true;
    }
    return false;
}

bool HasNonBoneController(INode* node)
{
    Control* control = node->GetTMController();
    return control && IsOneOf(ForeignRigControllerClassIds, control->ClassID());
}

tool_node_kind ClassifyNodeAtDepth(INode* node, uint32_t depth);

// Targets looking at each other in a ring must not recurse for ever.
constexpr uint32_t TargetChainLimit = 16;

tool_node_kind GeometryKind(INode* node, Object* object, uint32_t depth)
{
    Class_ID id = object->ClassID();
    // Capsules are matched on the whole class id, ahead of the switch, which looks at the first
    // word alone. The particle test also comes first, so an object with that interface is not
    // taken for a sphere, a box or a target.
    if (id == CLASS_CAPSULE)
        return NodeKindCapsule;
    if (object->GetInterface(ParticleObjectInterfaceId))
        return NodeKindParticles;
    switch (id.PartA())
    {
    case CLASS_SPHERE.PartA():
        return NodeKindSphere;
    case CLASS_BOX.PartA():
        return NodeKindBox;
    case TargetClassWord: {
        // A target is of the kind of what looks at it.
        INode* looker = node->GetLookatNode();
        // The looker is classified in full, so its own overrides carry over to the target. Two
        // targets looking at each other go from depth 0 to depth 16, where the chain ends with
        // NodeKindOther.
        return looker && depth < TargetChainLimit ? ClassifyNodeAtDepth(looker, depth + 1) : NodeKindOther;
    }
    default:
        return IsOneOf(ListedClassWords, id.PartA()) ? NodeKindListedClass : NodeKindMesh;
    }
}

tool_node_kind KindOfObject(INode* node, Object* object, uint32_t depth)
{
    switch (object->SuperClassID())
    {
    case SUPER_CLASS_CAMERA:
        return NodeKindCamera;
    case SUPER_CLASS_LIGHT:
        return NodeKindLight;
    case SUPER_CLASS_GEOMETRIC:
    case SUPER_CLASS_SHAPE:
        return GeometryKind(node, object, depth);
    default:
        return NodeKindOther;
    }
}

bool HasRecord(PointerHash* map, INode* node)
{
    void* record = nullptr;
    return PointerHashFind(map, node, &record) && record;
}

struct walk
{
    max_tool_interface* Tool;
    tool_node_graph* Graph;
};

void AddNodeAndAncestors(walk& w, INode* node, bool force);

// A skinned mesh needs its bones, wherever they are and whether or not they are selected.
void AddSkinBones(walk& w, INode* node)
{
    vormax::weights_extractor* skin = CreateWeightsExtractor(node);
    if (!skin)
        return;
    const int32_t bones = skin->bone_count();
    for (int32_t i = 0; i < bones; ++i)
    {
        // Force gives the bone and its ancestors node records only; a bone with geometry gets its
        // mesh record if the walk also reaches it as an ordinary node.
        if (INode* bone = skin->bone_node(i))
            AddNodeAndAncestors(w, bone, true);
    }
    DeleteWeightsExtractor(skin);
}

void AddMeshPart(walk& w, INode* node)
{
    mesh_record* mesh = NewMeshRecord(w.Graph);
    if (!mesh)
        return;
    mesh->HostNode = node;
    PointerHashSet(w.Tool->MeshRecords, node, mesh);
    if (Mtl* material = node->GetMtl())
        AddMaterial(w.Tool, w.Graph, material);
    AddSkinBones(w, node);
}

void CollectProjectorMap(walk& w, INode* node)
{
    // The light is evaluated at the tool's current time, while classification uses time 0.
    Object* object = node->EvalWorldState(w.Tool->CurrentTime).obj;
    Texmap* map = object ? LightProjectorMap(object) : nullptr;
    if (!map)
        return;
    AddMaterial(w.Tool, w.Graph, map);
    if (IsBitmapTexture(map))
        AddTexture(w.Tool, w.Graph, map, -1);
}

// The records of one node; false for a skipped node, whose children the
// caller still walks.
bool AddNodeRecords(walk& w, INode* node, bool withMesh, bool force)
{
    tool_node_kind kind = ClassifyNode(node);
    // Kinds 0 to 3 (mesh, sphere, box, capsule) get a mesh record. This test precedes the node
    // record test because a node first reached as a skin bone has a node record but no mesh record
    // yet.
    if (withMesh && kind <= NodeKindCapsule && !HasRecord(w.Tool->MeshRecords, node))
        AddMeshPart(w, node);
    // Adding the mesh above may already have made this node's record, when one of its skin bones
    // sits below it.
    if (HasRecord(w.Tool->NodeRecords, node))
        return true;
    if (kind == NodeKindLight)
        CollectProjectorMap(w, node);
    if (kind == NodeKindSkipped)
        return false;
    node_record* record = NewNodeRecord(w.Graph);
    if (!record)
        return true;
    record->HostNode = node;
    // Registered before the parent is added, so that a parent whose skin uses this node as a bone
    // finds the record and stops.
    PointerHashSet(w.Tool->NodeRecords, node, record);
    INode* parent = node->GetParentNode();
    // The climb ends below the scene root, which gets no record. Without force an ancestor with
    // geometry gets its mesh record too, even if it is unselected in a selected-only walk.
    if (parent && parent != w.Tool->SceneRootNode)
        AddNodeAndAncestors(w, parent, force);
    AddObjectParameters(w.Tool, w.Graph, node, record);
    InstallNodeSamplers(w.Tool, w.Graph, node, record, kind);
    return true;
}

void AddNodeAndAncestors(walk& w, INode* node, bool force) { AddNodeRecords(w, node, !force, force); }

void WalkChildren(walk& w, INode* node)
{
    for (int i = 0; i < node->NumberOfChildren(); ++i)
    {
        INode* child = node->GetChildNode(i);
        if (!child)
            continue;
        // The selection decides only about the child itself; the walk still goes below it, so a
        // selected node under an unselected one is found.
        if (!w.Tool->SelectedOnly || child->Selected())
            AddNodeRecords(w, child, true, false);
        WalkChildren(w, child);
    }
}

void AddSceneAnimation(walk& w)
{
    Interval range = w.Tool->Host->GetAnimRange();
    int32_t ticksPerFrame = GetTicksPerFrame();
    // Whole frames, rounded down: ticks 0 to 16000 at 160 ticks per frame give 100. A range
    // shorter than one frame gives 0, and then no morph records are made either.
    int32_t frames = ticksPerFrame ? (range.End() - range.Start()) / ticksPerFrame : 0;
    if (frames == 0)
        return;
    animation_record* animation = NewAnimationRecord(w.Graph);
    if (animation)
    {
        animation->HostNode = w.Tool->SceneRootNode;
        animation->StartTick = range.Start();
        animation->EndTick = range.End();
        animation->TicksPerFrame = ticksPerFrame;
        animation->FrameCount = frames;
    }
    for (mesh_iterator it = FirstMeshRecord(w.Graph); it.Current; NextMeshOrMaterialRecord(&it))
    {
        INode* node = static_cast<INode*>(it.Current->HostNode);
        Modifier* morpher = FindModifier(node, CLASS_MORPHER);
        if (!morpher)
            continue;
        if (morph_record* morph = NewMorphRecord(w.Graph))
        {
            morph->HostNode = node;
            morph->HostMorphModifier = morpher;
        }
    }
}

tool_node_kind ClassifyNodeAtDepth(INode* node, uint32_t depth)
{
    // Always time 0, so the kind does not depend on the tool's current time.
    Object* object = node->EvalWorldState(0).obj;
    if (!object)
        return NodeKindOther;
    tool_node_kind kind = KindOfObject(node, object, depth);
    // The order of the overrides matters: a foreign rig makes the node "other", a skipped class
    // wins over that, and a listed modifier wins over both. A helper of a skipped class therefore
    // still gets a node record when it carries such a modifier.
    if (HasNonBoneController(node))
        kind = NodeKindOther;
    Class_ID id = object->ClassID();
    if (id == TarvoObjectClassId || IsOneOf(SkippedHelperClassWords, id.PartB()))
        kind = NodeKindSkipped;
    for (const Class_ID& modifier : OtherNodeModifierClassIds)
    {
        if (FindModifier(node, modifier))
            kind = NodeKindOther;
    }
    return kind;
}

void* HostAllocate(size_t size) { return MAX_malloc(size); }

tool_node_graph* CreateHostGraph()
{
    // Static, so the address handed to the graph stays valid after this function returns.
    static const tool_graph_heap heap = {HostAllocate, MAX_free};
    return CreateToolNodeGraph(&heap);
}

} // namespace

tool_node_kind ClassifyNode(INode* node) { return ClassifyNodeAtDepth(node, 0); }

tool_node_graph* ToolBuildNodeGraph(max_tool_interface* tool)
{
    walk w{tool, CreateHostGraph()};
    if (!w.Graph)
        return nullptr;
    if (tool->SceneRootNode)
        WalkChildren(w, tool->SceneRootNode);
    AddSceneAnimation(w);
    FindSceneRootBone(tool, w.Graph);
    MergeGroupsAlongParents(tool, w.Graph);
    MergeGroupsAlongSkins(tool, w.Graph);
    return w.Graph;
}

tool_node_graph* ToolBuildNodeGraphFromNodes(max_tool_interface* tool, INodeTab& nodes)
{
    walk w{tool, CreateHostGraph()};
    if (!w.Graph)
        return nullptr;
    for (int i = 0; i < nodes.Count(); ++i)
    {
        // The selection is not consulted, and the children of a listed node are not walked.
        if (nodes[i])
            AddNodeAndAncestors(w, nodes[i], false);
    }
    MtlBaseLib* materials = tool->Host->GetSceneMtls();
    for (int i = 0; materials && i < materials->Count(); ++i)
    {
        if (MtlBase* material = (*materials)[i])
            AddMaterial(tool, w.Graph, material);
    }
    return w.Graph;
}

void ToolFreeNodeGraph(max_tool_interface* tool, tool_node_graph* graph) { DeleteToolNodeGraph(graph); }

uint32_t ToolCountMorphRecords(max_tool_interface* tool, tool_node_graph* graph) { return graph->MorphCount; }
