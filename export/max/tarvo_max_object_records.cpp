/*
 * Copies what the host knows about lights, simple particle systems and IK controllers into named
 * members of nested variants. Each public Add function first checks that the object is of its kind
 * and returns without a trace if it is not; it then creates a fresh builder, fills it and attaches
 * it to the bone's builder as the last step. Texts are interned in the string table, while arrays
 * and nested variants use the arena passed in. Light and IK values are read at the tool's current
 * time, particle values at time 0.
 */
#include "export/max/tarvo_max_object_records.h"

#include "export/max/tarvo_max_extended_data.h"
#include "export/max/tarvo_max_scene_walk.h"
#include "export/max/tarvo_max_text.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_format.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/base/tarvo_pointer_hash.h"
#include "rt/base/tarvo_string.h"
#include "rt/tv2/tarvo_basic_types.h"
#include "rt/tv2/tarvo_exported_types.h"
#include "rt/tv2/tarvo_variant_builder.h"

namespace {

// The file's material record type, once the run-time describes it; until then null, and no
// material record can have been made either.
const TypeDefinition* MaterialRecordType()
{
    // The table carries no count: a row with tag 0 ends it, so that row's name is not looked at.
    for (const ExportedType* row = ExportedTypeTable; row->Tag != 0; ++row)
    {
        if (StringsMatch(row->Name, "material"))
            return row->Definition;
    }
    return nullptr;
}

void AddTriple(VariantBuilder* builder, const char* name, const Point3& p)
{
    AddReal32Triple(builder, name, p.x, p.y, p.z);
}

// Values come from two sources: the light's own getters at time t, and the state the caller has
// already evaluated for the same time. The member names are the keys under which a reader finds
// the values, so a changed spelling changes the exported data.
void AddLightValues(GenLight* light, TimeValue t, const LightState& state, VariantBuilder* info)
{
    VariantBuilderAddInt32(info, "Use", light->GetUseLight() ? 1 : 0);
    VariantBuilderAddReal32(info, "Hotspot", light->GetHotspot(t));
    VariantBuilderAddReal32(info, "Falloff", light->GetFallsize(t));
    VariantBuilderAddInt32(info, "Use Near Attenuation", state.useNearAtten);
    VariantBuilderAddReal32(info, "Near Attenuation Start", state.nearAttenStart);
    VariantBuilderAddReal32(info, "Near Attenuation End", state.nearAttenEnd);
    VariantBuilderAddInt32(info, "Use Far Attenuation", state.useAtten);
    VariantBuilderAddReal32(info, "Far Attenuation Start", state.attenStart);
    VariantBuilderAddReal32(info, "Far Attenuation End", state.attenEnd);
    VariantBuilderAddReal32(info, "Target Distance", light->GetTDist(t));
    VariantBuilderAddInt32(info, "Cone Display", light->GetConeDisplay() ? 1 : 0);
    VariantBuilderAddInt32(info, "Shadow Method", light->GetShadowMethod());
    AddTriple(info, "Color", light->GetRGBColor(t));
    VariantBuilderAddReal32(info, "Intensity", light->GetIntensity(t));
    VariantBuilderAddReal32(info, "Aspect", light->GetAspect(t));
    VariantBuilderAddReal32(info, "Map Bias", light->GetMapBias(t));
    VariantBuilderAddReal32(info, "Map Size", float(light->GetMapSize(t)));
    VariantBuilderAddReal32(info, "Ray Bias", light->GetRayBias(t));
    VariantBuilderAddInt32(info, "Use Global", light->GetUseGlobal() ? 1 : 0);
    VariantBuilderAddInt32(info, "Shadow", light->GetShadow() ? 1 : 0);
    VariantBuilderAddInt32(info, "Shadow Type", light->GetShadowType());
    VariantBuilderAddInt32(info, "Absolute Map Bias", light->GetAbsMapBias() ? 1 : 0);
    VariantBuilderAddInt32(info, "Overshoot", light->GetOvershoot() ? 1 : 0);
    VariantBuilderAddInt32(info, "Projector", light->GetProjector() ? 1 : 0);
    VariantBuilderAddInt32(info, "Type", state.type);
    VariantBuilderAddInt32(info, "Shape", state.shape);
    VariantBuilderAddInt32(info, "Affect Diffuse", state.affectDiffuse ? 1 : 0);
    VariantBuilderAddInt32(info, "Affect Specular", state.affectSpecular ? 1 : 0);
    VariantBuilderAddInt32(info, "Ambient Only", state.ambientOnly ? 1 : 0);
    VariantBuilderAddInt32(info, "Extra", int32_t(state.extra));
    // The host keeps one node list per light, and this flag tells how to read it: 1 means that
    // only the listed nodes are lit, 0 that the listed nodes are left out. The list itself is not
    // written.
    VariantBuilderAddInt32(info, "Include", light->GetExclList().TestFlag(NT_INCLUDE) ? 1 : 0);
}

// Links the light to the record of the map it projects. The lookup goes by the map's pointer, so
// the member appears only if that very map was entered in the tool's material records before this
// call; a light with no map, or with an unrecorded one, gets no member.
void AddProjectedMaterial(GenLight* light, max_tool_interface* tool, VariantBuilder* info)
{
    Texmap* map = light->GetProjMap();
    void* found = nullptr;
    if (!map || !PointerHashFind(tool->MaterialRecords, map, &found) || !found)
        return;
    VariantBuilderAddReference(info, "Projected Material", MaterialRecordType(),
                               static_cast<material_record*>(found)->ParserSlot);
}

// Writes one parameter under the given name, with a member type that follows the block's own type
// for it. GetValue is overloaded on the variable it fills, so each case declares a variable of the
// matching type. A parameter of any other type adds no member.
void AddParticleValue(IParamBlock* block, int index, const char* name, VariantBuilder* info)
{
    // The host narrows this interval to the time the value holds for; it is needed for the call
    // and not read afterwards.
    Interval valid = FOREVER;
    switch (block->GetParameterType(index))
    {
    case PARAM_FLOAT: {
        float value = 0;
        block->GetValue(index, 0, value, valid);
        VariantBuilderAddReal32(info, name, value);
        break;
    }
    case PARAM_INT:
    case PARAM_BOOL: {
        int value = 0;
        block->GetValue(index, 0, value, valid);
        VariantBuilderAddInt32(info, name, value);
        break;
    }
    case PARAM_RGBA: {
        Color value;
        block->GetValue(index, 0, value, valid);
        // A colour is stored like a point, with red, green and blue as x, y and z.
        AddTriple(info, name, Point3(value.r, value.g, value.b));
        break;
    }
    case PARAM_POINT3: {
        Point3 value;
        block->GetValue(index, 0, value, valid);
        AddTriple(info, name, value);
        break;
    }
    default:
        break;
    }
}

// Asks one yes-or-no question about three neighbouring axes and stores the answers as one array in
// x, y, z order. It relies on the host numbering the axes of a group in sequence: from RotX, i = 2
// gives RotZ. A joint free about x and z only gives 1, 0, 1.
void AddAxisFlags(VariantBuilder* info, const char* name, IIKControl* joint, int firstAxis,
                  bool (IIKControl::*flag)(IKSys::DofAxis))
{
    int32_t values[3];
    for (int i = 0; i < 3; ++i)
        values[i] = (joint->*flag)(IKSys::DofAxis(firstAxis + i)) ? 1 : 0;
    VariantBuilderAddInt32Array(info, name, 3, values);
}

// The names of the chains' nodes, a null entry for a missing node; no member for none.
void AddChainNames(VariantBuilder* info, const char* name, const Tab<INode*>& chains, MemoryArena* arena,
                   StringTable* strings)
{
    const int count = chains.Count();
    if (count <= 0)
        return;
    // The size is worked out in 64 bits, so a large count cannot overflow an int. The array
    // belongs to the arena and is not freed here; if there is no room, the member is left out and
    // the rest of the record goes on.
    auto* names = static_cast<const char**>(MemoryArenaAlloc(arena, int64_t(count) * int64_t(sizeof(char*))));
    if (!names)
        return;
    // A missing node keeps its place as a null, so entry i still speaks of chain i.
    for (int i = 0; i < count; ++i)
        names[i] = chains[i] ? InternHostText(strings, chains[i]->GetName()) : nullptr;
    VariantBuilderAddReferenceArray(info, name, uint32_t(count), StringsType, names);
}

// Writes the joint's flags, limits and preferred pose. The flags are asked per axis and so pass
// through AddAxisFlags, once from TransX and once from RotX for each question, whereas the host
// gives limits as whole triples. Only the preferred position and rotation depend on the time.
void AddJointInfo(IIKControl* joint, TimeValue t, VariantBuilder* builder, MemoryArena* arena,
                  StringTable* strings)
{
    VariantBuilder* info = VariantBuilderCreate(strings);
    if (!info)
        return;
    AddAxisFlags(info, "TranslationDOFActive", joint, IKSys::TransX, &IIKControl::DofActive);
    AddAxisFlags(info, "RotationDOFActive", joint, IKSys::RotX, &IIKControl::DofActive);
    AddAxisFlags(info, "TranslationLowerLimited", joint, IKSys::TransX, &IIKControl::DofLowerLimited);
    AddAxisFlags(info, "TranslationUpperLimited", joint, IKSys::TransX, &IIKControl::DofUpperLimited);
    AddAxisFlags(info, "RotationLowerLimited", joint, IKSys::RotX, &IIKControl::DofLowerLimited);
    AddAxisFlags(info, "RotationUpperLimited", joint, IKSys::RotX, &IIKControl::DofUpperLimited);
    AddChainNames(info, "IKChains_SlidingJoint", joint->IKChains(IKSys::SlidingJoint), arena, strings);
    AddChainNames(info, "IKChains_RotationalJoint", joint->IKChains(IKSys::RotationalJoint), arena, strings);
    AddTriple(info, "TransLowerLimits", joint->TransLowerLimits());
    AddTriple(info, "TransUpperLimits", joint->TransUpperLimits());
    AddTriple(info, "RotLowerLimits", joint->RotLowerLimits());
    AddTriple(info, "RotUpperLimits", joint->RotUpperLimits());
    AddTriple(info, "PrefPosition", joint->PrefPosition(t));
    AddTriple(info, "PrefRotation", joint->PrefRotation(t));
    // Attached once all members are in; when no builder could be made, the bone simply has no such
    // member.
    AddNestedVariant(builder, "IKControlInfo", info, arena);
}

// The solver's record goes one level deeper than the others: it hangs from the chain's record, not
// from the bone's. If its builder cannot be made, the chain's record is still written without it.
void AddSolverInfo(IIKSolver* solver, VariantBuilder* chainInfo, MemoryArena* arena, StringTable* strings)
{
    VariantBuilder* info = VariantBuilderCreate(strings);
    if (!info)
        return;
    VariantBuilderAddInt32(info, "IsHistoryDependent", solver->IsHistoryDependent() ? 1 : 0);
    VariantBuilderAddInt32(info, "DoesOneChainOnly", solver->DoesOneChainOnly() ? 1 : 0);
    VariantBuilderAddInt32(info, "IsInteractive", solver->IsInteractive() ? 1 : 0);
    VariantBuilderAddInt32(info, "UseSlidingJoint", solver->UseSlidingJoint() ? 1 : 0);
    VariantBuilderAddInt32(info, "UseSwivelAngle", solver->UseSwivelAngle() ? 1 : 0);
    VariantBuilderAddInt32(info, "IsAnalytic", solver->IsAnalytic() ? 1 : 0);
    VariantBuilderAddInt32(info, "DoesRootJointLimits", solver->DoesRootJointLimits() ? 1 : 0);
    VariantBuilderAddInt32(info, "DoesJointLimitsButRoot", solver->DoesJointLimitsButRoot() ? 1 : 0);
    VariantBuilderAddInt32(info, "SolveEERotation", solver->SolveEERotation() ? 1 : 0);
    VariantBuilderAddReal32(info, "PosThreshold", solver->GetPosThreshold());
    VariantBuilderAddReal32(info, "RotThreshold", solver->GetRotThreshold());
    VariantBuilderAddUInt32(info, "MaxIteration", solver->GetMaxIteration());
    AddNestedVariant(chainInfo, "Solver", info, arena);
}

void AddChainInfo(IIKChainControl* chain, TimeValue t, VariantBuilder* builder, MemoryArena* arena,
                  StringTable* strings)
{
    VariantBuilder* info = VariantBuilderCreate(strings);
    if (!info)
        return;
    AddTriple(info, "ChainNormal", chain->ChainNormal(t));
    AddTriple(info, "InitPlane", chain->InitPlane(t));
    AddTriple(info, "EEAxis", chain->InitEEAxis(t));
    VariantBuilderAddReal32(info, "InitChainLength", chain->InitChainLength(t));
    VariantBuilderAddReal32(info, "SwivelAngle", chain->SwivelAngle(t));
    VariantBuilderAddInt32(info, "SwivelAngleParent", chain->SwivelAngleParent());
    // A chain can be without a solver. It then has no Solver member, but the members after it,
    // such as SolverEnabled, are still written.
    if (IIKSolver* solver = chain->Solver())
        AddSolverInfo(solver, info, arena, strings);
    VariantBuilderAddInt32(info, "SolverEnabled", chain->SolverEnabled(t) ? 1 : 0);
    VariantBuilderAddInt32(info, "CanAutoEnable", chain->CanAutoEnable() ? 1 : 0);
    VariantBuilderAddInt32(info, "AutoEnableSet", chain->AutoEnableSet() ? 1 : 0);
    VariantBuilderAddInt32(info, "Valid", chain->Valid() ? 1 : 0);
    AddNestedVariant(builder, "IKChainControlInfo", info, arena);
}

} // namespace

// Returns the first match in reference order. Reference slots can be empty, and a null object
// gives null because the loop condition tests it before asking for the count.
IParamBlock* FindClassicParameterBlock(ReferenceMaker* object)
{
    for (int i = 0; object && i < object->NumRefs(); ++i)
    {
        ReferenceTarget* target = object->GetReference(i);
        // Both ids must match before the cast, since a parameter block of another class has a
        // different interface.
        if (target && target->SuperClassID() == SUPER_CLASS_PARAMETER_BLOCK &&
            target->ClassID() == CLASS_CLASSIC_PARAMETER_BLOCK)
            return static_cast<IParamBlock*>(target);
    }
    return nullptr;
}

void AddLightInfo(Object* evaluated, max_tool_interface* tool, VariantBuilder* builder, MemoryArena* arena,
                  StringTable* strings)
{
    // The super class is a cheap first test; the cast then drops lights that are not built on
    // GenLight, which lack the getters used below.
    GenLight* light = evaluated && evaluated->SuperClassID() == SUPER_CLASS_LIGHT
                          ? dynamic_cast<GenLight*>(evaluated)
                          : nullptr;
    if (!light)
        return;
    const TimeValue t = tool->CurrentTime;
    // A light that gives no state leaves these zeros.
    LightState state{};
    Interval valid = FOREVER;
    light->EvalLightState(t, valid, &state);
    VariantBuilder* info = VariantBuilderCreate(strings);
    if (!info)
        return;
    MSTR className;
    light->GetClassName(className);
    VariantBuilderAddString(info, "typeName", InternHostText(strings, className.data()));
    AddLightValues(light, t, state, info);
    // The projected map is added apart from the plain values because it needs the tool's material
    // records.
    AddProjectedMaterial(light, tool, info);
    AddNestedVariant(builder, "LightInfo", info, arena);
}

void AddParticleInfo(Object* evaluated, VariantBuilder* builder, MemoryArena* arena, StringTable* strings)
{
    // GetInterface returns an untyped pointer to a ParticleObject, so it must become that type
    // first. Only from there can dynamic_cast find the SimpleParticle; a direct cast from the
    // untyped pointer could give a wrong address.
    void* offered = evaluated ? evaluated->GetInterface(ULONG(ParticleObjectInterfaceId)) : nullptr;
    SimpleParticle* system = offered ? dynamic_cast<SimpleParticle*>(static_cast<ParticleObject*>(offered))
                                     : nullptr;
    if (!system)
        return;
    VariantBuilder* info = VariantBuilderCreate(strings);
    if (!info)
        return;
    // A system without a classic block still gets a ParticleInfo, with no members in it.
    IParamBlock* block = FindClassicParameterBlock(system);
    for (int i = 0; block && i < block->NumParams(); ++i)
    {
        const char* name = InternHostText(strings, system->GetParameterName(i).data());
        char unnamed[32];
        if (!name[0])
        {
            // The index keeps the names of nameless parameters apart: the third one becomes
            // UnnamedParam_2. The longest index still fits in the 32 bytes.
            FormatString(sizeof unnamed, unnamed, "UnnamedParam_%d", i);
            name = unnamed;
        }
        AddParticleValue(block, i, name, info);
    }
    AddNestedVariant(builder, "ParticleInfo", info, arena);
}

void AddIKControlInfo(INode* node, max_tool_interface* tool, VariantBuilder* builder, MemoryArena* arena,
                      StringTable* strings)
{
    Control* control = node->GetTMController();
    if (!control)
        return;
    const TimeValue t = tool->CurrentTime;
    // The two questions are independent: a controller can answer both, and then the bone gets both
    // records, the joint first.
    if (void* joint = control->GetInterface(ULONG(I_IKCONTROL)))
        AddJointInfo(static_cast<IIKControl*>(joint), t, builder, arena, strings);
    void* chain = control->GetInterface(ULONG(I_IKCHAINCONTROL));
    // A chain controller knows the node it belongs to. The comparison keeps the chain's record on
    // that node alone, even if another node's controller hands out the same chain.
    if (chain && static_cast<IIKChainControl*>(chain)->GetNode() == node)
        AddChainInfo(static_cast<IIKChainControl*>(chain), t, builder, arena, strings);
}
