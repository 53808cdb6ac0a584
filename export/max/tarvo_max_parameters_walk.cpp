/*
 * Creates the parameter records of the scene's nodes and materials in the tool's node graph.
 * Records come from two sources: the parameter blocks found on an object, its modifiers and their
 * custom attributes, and fixed families of samplers for values kept outside blocks. Both go
 * through a parameter_owner, which says whether a node or a material owns the record and which
 * host object it is read from. The record's group is merged with its owner's group, so the owner
 * must already be in the graph.
 */
#include "export/max/tarvo_max_parameters_walk.h"

#include "export/max/tarvo_max_parameter_samplers.h"
#include "export/max/tarvo_max_scene_walk.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/tarvo_tool_node_graph.h"

namespace {

constexpr Class_ID SingleBlockClassId(0x67C1CD47, 0x7782F878);

// Where new parameter records go: owned by a node (host object = the node)
// or by a material (host material = the object).
struct parameter_owner
{
    tool_node_graph* Graph;
    node_record* Node;
    material_record* Material;
    Animatable* Host;
    bool EveryType; // material parameters keep types without a track
};

// Node takes precedence over Material, so an owner without a Node must have a Material. Returns
// null when the graph gives no record, and the callers then skip that parameter and go on.
parameter_record* NewOwnedRecord(const parameter_owner& owner)
{
    parameter_record* record = owner.Node ? NewObjectParameterRecord(owner.Graph, owner.Node)
                                          : NewMapParameterRecord(owner.Graph, owner.Material);
    if (!record)
        return nullptr;
    if (owner.Node)
    {
        record->HostObject = owner.Host;
        MergeNodeGroups(owner.Graph, record->Group, owner.Node->Group);
    }
    else
    {
        record->HostMaterial = owner.Host;
        MergeNodeGroups(owner.Graph, record->Group, owner.Material->Group);
    }
    return record;
}

// A null block adds nothing. Ids need not run from 0 without gaps, so each index is turned into
// its id before the type is asked. A type without a track has 0 components: it is skipped for a
// node, but recorded with ComponentCount 0 where EveryType is set.
void AddBlockParameters(const parameter_owner& owner, IParamBlock2* block)
{
    for (int i = 0; block && i < block->NumParams(); ++i)
    {
        ParamID id = block->IndextoID(i);
        uint32_t components = ParameterComponentCount(block->GetParameterType(id));
        if (!components && !owner.EveryType)
            continue;
        if (parameter_record* record = NewOwnedRecord(owner))
        {
            record->HostParameterBlock = block;
            record->ParameterId = id;
            record->ComponentCount = components;
        }
    }
}

// Calls itself for custom attributes, because an attribute is an Animatable that can hold blocks
// and attributes of its own. The owner is passed on unchanged, so those records still belong to
// the outer node or material.
void AddBlocksAndAttributes(const parameter_owner& owner, Animatable* object)
{
    if (!object)
        return;
    int blocks = ParameterBlockCount(object);
    for (int b = 0; b < blocks; ++b)
        AddBlockParameters(owner, object->GetParamBlock(b));
    ICustAttribContainer* attributes = object->GetCustAttribContainer();
    for (int a = 0; attributes && a < attributes->GetNumCustAttribs(); ++a)
        AddBlocksAndAttributes(owner, attributes->GetCustAttrib(a));
}

// A record per sampler, which it asks once for its component count.
void InstallSamplers(max_tool_interface* tool, const parameter_owner& owner,
                     parameter_sampler* const* samplers, uint32_t count, bool alwaysKept)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        parameter_record* record = NewOwnedRecord(owner);
        if (!record)
            continue;
        record->Sampler = samplers[i];
        record->AlwaysKept = alwaysKept ? 1 : 0;
        // The record already has its host from NewOwnedRecord; null for the values and the name
        // asks for the count alone.
        samplers[i](tool, record, &record->ComponentCount, nullptr, nullptr);
    }
}

} // namespace

// Objects of the single-block class count at most one block, whatever they report: 3 becomes 1 and
// 0 stays 0.
int ParameterBlockCount(Animatable* object)
{
    int count = object->NumParamBlocks();
    if (object->ClassID() == SingleBlockClassId)
        return count > 0 ? 1 : 0;
    return count;
}

// Gives the number of floats ToolSampleParameter writes for the type, so a type added here needs a
// matching case in SampleBlockParameter.
uint32_t ParameterComponentCount(int type)
{
    switch (type)
    {
    case 0:
    case 1:
    case 4:
    case 5:
    case 6:
    case 7:
    case 11:
    case 12:
    case 13:
    case 19:
        return 1;
    case 2:
    case 3:
    case 10:
        return 3;
    case 22:
    case 23:
        return 4;
    default:
        return 0;
    }
}

// Works on the node's object reference, not on the evaluated result, because the modifiers are
// reachable only through the derived object. A plain object is finished after the first call; a
// derived one goes on to its modifiers and then to the base object beneath them. The node is the
// host of all these records.
void AddObjectParameters(max_tool_interface* tool, tool_node_graph* graph, INode* node, node_record* record)
{
    parameter_owner owner{graph, record, nullptr, node, false};
    Object* object = node->GetObjectRef();
    AddBlocksAndAttributes(owner, object);
    if (!object || object->SuperClassID() != SUPER_CLASS_DERIVED_OBJECT)
        return;
    IDerivedObject* derived = static_cast<IDerivedObject*>(object);
    for (int i = 0; i < derived->NumModifiers(); ++i)
        AddBlocksAndAttributes(owner, derived->GetModifier(i));
    AddBlocksAndAttributes(owner, derived->FindBaseObject());
}

void AddMapParameters(max_tool_interface* tool, tool_node_graph* graph, MtlBase* object,
                      material_record* record)
{
    parameter_owner owner{graph, nullptr, record, object, true};
    AddBlocksAndAttributes(owner, object);
}

// Visibility is recorded only for a node that has a visibility controller, and it is the one
// sampler marked AlwaysKept. Camera and light samplers need both the record's kind and the class
// of the object evaluated at the current time to agree.
void InstallNodeSamplers(max_tool_interface* tool, tool_node_graph* graph, INode* node, node_record* record,
                         uint32_t kind)
{
    parameter_owner owner{graph, record, nullptr, node, false};
    if (node->GetVisController())
    {
        parameter_sampler* const visibility[] = {SampleVisibility};
        InstallSamplers(tool, owner, visibility, 1, true);
    }
    Object* object = node->EvalWorldState(tool->CurrentTime).obj;
    SClass_ID super = object ? object->SuperClassID() : 0;
    if (kind == NodeKindCamera && super == SUPER_CLASS_CAMERA)
        InstallSamplers(tool, owner, CameraSamplers, CameraSamplerCount, false);
    if (kind == NodeKindLight && super == SUPER_CLASS_LIGHT)
        InstallSamplers(tool, owner, LightSamplers, LightSamplerCount, false);
}

void InstallMaterialSamplers(max_tool_interface* tool, tool_node_graph* graph, material_record* record)
{
    // The record's HostMaterial must already be set, as it becomes the host of the new parameter
    // records.
    parameter_owner owner{graph, nullptr, record, static_cast<MtlBase*>(record->HostMaterial), false};
    InstallSamplers(tool, owner, MaterialSamplers, MaterialSamplerCount, false);
}

void InstallMapSamplers(max_tool_interface* tool, tool_node_graph* graph, MtlBase* object,
                        material_record* record)
{
    // Materials also arrive as MtlBase, so the superclass check keeps the map samplers to texture
    // maps.
    if (object->SuperClassID() != SUPER_CLASS_TEXMAP)
        return;
    parameter_owner owner{graph, nullptr, record, object, false};
    InstallSamplers(tool, owner, MapSamplers, MapSamplerCount, false);
}
