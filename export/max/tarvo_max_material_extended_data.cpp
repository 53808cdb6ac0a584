/*
 * Gathers what a material or texture map carries beyond its record into one variant that is
 * finished in the caller's arena. ToolBuildMaterialExtendedData picks the source: a composite
 * material's number tables are read directly, while other objects go through the general parameter
 * walk. It then adds the class name, the values of a scripted material's delegate, and either
 * plain shading values or a map's placement. All of these steps write into the same builder, so
 * its members appear in the order of the calls. Table elements are allocated in the arena and are
 * not freed here.
 */
#include "export/max/tarvo_max_material_extended_data.h"

#include "export/max/tarvo_max_extended_data.h"
#include "export/max/tarvo_max_materials_walk.h"
#include "export/max/tarvo_max_text.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_format.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/tv2/tarvo_basic_types.h"
#include "rt/tv2/tarvo_variant_builder.h"

namespace {

// Parameter ids in the composite material's block. They must agree with the host's own numbering,
// since blocks are read by them.
enum : ParamID
{
    LayerMaterialsId = 0,
    MixTypesId = 1,
    AmountsId = 3,
};
// The mix type whose amounts Get limits to MultiplyMixLimit.
constexpr int MultiplyMix = 2;
constexpr float MultiplyMixLimit = 100.0f;

bool IsComposite(Animatable* object) { return object->ClassID() == CLASS_COMPOSITE_MATERIAL; }

// The composite's tables are taken from its first parameter block; a null owner gives no block.
IParamBlock2* OwnerBlock(ReferenceMaker* owner) { return owner ? owner->GetParamBlock(0) : nullptr; }

// Tables of numbers by their type code; 0 for everything else.
const TypeDefinition* CompositeTableType(int type)
{
    // The type codes are the table flag plus an element type, so a single value of the same
    // element type falls to the default and is skipped, as are tables of materials or maps.
    switch (type)
    {
    case PARAM_TABLE + PARAM_FLOAT:
    case PARAM_TABLE + PARAM_ANGLE:
    case PARAM_TABLE + PARAM_PCNT_FRAC:
    case PARAM_TABLE + PARAM_WORLD:
    case PARAM_TABLE + PARAM_COLOR_CHANNEL:
        return Real32Type;
    case PARAM_TABLE + PARAM_INT:
    case PARAM_TABLE + PARAM_BOOL:
    case PARAM_TABLE + PARAM_TIMEVALUE:
    case PARAM_TABLE + PARAM_RADIOBTN_INDEX:
    case PARAM_TABLE + PARAM_INDEX:
        return Int32Type;
    default:
        return nullptr;
    }
}

void AddCompositeTable(MemoryArena* arena, VariantBuilder* builder, IParamBlock2* block, ParamID id,
                       const TypeDefinition* elementType, const char* name)
{
    const int count = block->Count(id);
    if (count <= 0)
    {
        // An empty table is still added with length 0, so a reader can tell it from one that does
        // not exist.
        VariantBuilderAddReferenceArray(builder, name, 0, elementType, nullptr);
        return;
    }
    // Both element types are 4 bytes wide, so one allocation serves either: 5 elements take 20
    // bytes.
    void* elements = MemoryArenaAlloc(arena, int64_t(count) * 4);
    // When the arena is full, the table is left out of the variant altogether.
    if (!elements)
        return;
    float* reals = static_cast<float*>(elements);
    int32_t* integers = static_cast<int32_t*>(elements);
    for (int k = 0; k < count; ++k)
    {
        Interval valid = FOREVER;
        float real = 0;
        int integer = 0;
        // Elements are read at time 0, whatever the tool's current time, and k picks the place in
        // the table.
        if (elementType == Real32Type && block->GetValue(id, 0, real, valid, k))
            reals[k] = real;
        else if (elementType == Int32Type && block->GetValue(id, 0, integer, valid, k))
            integers[k] = int32_t(integer);
        else
            integers[k] = 0;
    }
    VariantBuilderAddReferenceArray(builder, name, uint32_t(count), elementType, elements);
}

void AddColor(VariantBuilder* builder, const char* name, const Color& color)
{
    AddReal32Triple(builder, name, color.r, color.g, color.b);
}

// Reads the shading values through the general material interface at sub-material 0 and the front
// side, so it works for any material class.
void AddPlainMaterialValues(Mtl* material, VariantBuilder* builder)
{
    AddColor(builder, "Ambient Color", material->GetAmbient(0, 0));
    AddColor(builder, "Diffuse Color", material->GetDiffuse(0, 0));
    AddColor(builder, "Specular Color", material->GetSpecular(0, 0));
    VariantBuilderAddReal32(builder, "Shininess", material->GetShininess(0, 0));
    VariantBuilderAddReal32(builder, "Shininess Strength", material->GetShinStr(0, 0));
    VariantBuilderAddReal32(builder, "Transparency", material->GetXParency(0, 0));
    VariantBuilderAddReal32(builder, "Self Illumination", material->GetSelfIllum(0, 0));
    // Tells a reader which of the two self-illumination values applies, the scalar or the color;
    // both are written in either case.
    VariantBuilderAddInt32(builder, "SelfIlluminationIsOn", material->GetSelfIllumColorOn(0, 0) ? 1 : 0);
    AddColor(builder, "Self Illumination Color", material->GetSelfIllumColor(0, 0));
}

// Unlike the plain shading values, these are read at the time passed in. Flags are written as 0 or
// 1, and the noise level is converted to float.
void AddStandardUVGenerator(StdUVGen* uv, TimeValue t, VariantBuilder* builder)
{
    VariantBuilderAddReal32(builder, "Blur", uv->GetBlur(t));
    VariantBuilderAddReal32(builder, "BlurOffset", uv->GetBlurOffs(t));
    VariantBuilderAddReal32(builder, "NoiseAmount", uv->GetNoiseAmt(t));
    VariantBuilderAddReal32(builder, "NoiseSize", uv->GetNoiseSize(t));
    VariantBuilderAddReal32(builder, "NoiseLevel", float(uv->GetNoiseLev(t)));
    VariantBuilderAddReal32(builder, "NoisePhase", uv->GetNoisePhs(t));
    VariantBuilderAddInt32(builder, "HideMapBack", uv->GetHideMapBackFlag() ? 1 : 0);
    VariantBuilderAddInt32(builder, "UseRealWorldScale", uv->GetUseRealWorldScale() ? 1 : 0);
}

// Only a map with a texture record of its own is placed on a surface.
void AddMapPlacement(max_tool_interface* tool, Texmap* map, VariantBuilder* builder)
{
    // Looks for the record of the map as a whole, index -1. A map that holds a list of bitmaps has
    // records from index 0 up, so it gets no placement here.
    texture_record* texture = FindTextureOfMap(tool, map, -1);
    MtlBase* host = texture ? static_cast<MtlBase*>(texture->HostMap) : nullptr;
    if (!host || host->SuperClassID() != SUPER_CLASS_TEXMAP)
        return;
    Texmap* placed = static_cast<Texmap*>(host);
    Matrix3 uv;
    placed->GetUVTransform(uv);
    float transposed[9];
    for (int r = 0; r < 3; ++r)
    {
        // Swaps rows and columns of the upper 3x3 part: element 1 of the result is the first
        // component of row 1, and element 3 is the second component of row 0.
        for (int c = 0; c < 3; ++c)
            transposed[r * 3 + c] = uv.GetRow(c)[r];
    }
    // The fourth row of the host's matrix is the translation, which is written apart from the 3x3
    // part.
    const Point3& offset = uv.GetRow(3);
    const float offsets[3] = {offset.x, offset.y, offset.z};
    VariantBuilderAddReal32Array(builder, "UVWTransform", 9, transposed);
    VariantBuilderAddReal32Array(builder, "UVWOffset", 3, offsets);
    VariantBuilderAddInt32(builder, "UVWTiling", placed->GetTextureTiling());
    VariantBuilderAddInt32(builder, "UVWSource", placed->GetUVWSource());
    VariantBuilderAddInt32(builder, "UVWChannel", placed->GetMapChannel());
    UVGen* generator = placed->GetUVGen();
    // The cast below is valid only for a standard generator; with another kind the blur and noise
    // values are left out.
    if (generator && generator->IsStdUVGen())
        AddStandardUVGenerator(static_cast<StdUVGen*>(generator), tool->CurrentTime, builder);
}

void AddScriptedMaterialDelegate(max_tool_interface* tool, MtlBase* object, uint8_t userAttributesOnly,
                                 MemoryArena* arena, StringTable* strings, VariantBuilder* builder)
{
    // For an object that is not a scripted material, or whose delegate is not a material, the
    // casts give null and nothing is added.
    MSPluginMtl* scripted = dynamic_cast<MSPluginMtl*>(object);
    Mtl* delegate = scripted ? dynamic_cast<Mtl*>(scripted->GetDelegate()) : nullptr;
    if (!delegate)
        return;
    // A delegate gets the same choice as the object itself, so a scripted material that extends a
    // composite also has its tables written.
    if (IsComposite(delegate))
        AddDelegateCompositeMembers(arena, builder, delegate);
    else
        AddAnimatableMembers(tool, strings, arena, builder, delegate, userAttributesOnly);
}

} // namespace

// Limits the amount of a multiply layer to 100: with mix type 2 at the same table index, 150
// becomes 100 and 80 stays. Other parameters and other mix types pass unchanged.
void CompositeMatPBAccessor::Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t,
                                 Interval& valid)
{
    IParamBlock2* block = id == AmountsId ? OwnerBlock(owner) : nullptr;
    int mix = 0;
    if (block && block->GetValue(MixTypesId, t, mix, valid, tabIndex) && mix == MultiplyMix &&
        v.f > MultiplyMixLimit)
        v.f = MultiplyMixLimit;
}

void CompositeMatPBAccessor::Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t)
{
    Interval valid = FOREVER;
    // Setting applies the same limit as reading, so both ends agree; the validity interval is
    // needed only for the call.
    Get(v, owner, id, tabIndex, t, valid);
}

MSTR CompositeMatPBAccessor::GetLocalName(ReferenceMaker* owner, ParamID id, int tabIndex)
{
    // Large enough for the longest layer name: 511 characters of name plus the word, number and
    // separators before it.
    char name[600];
    // Amounts are numbered from 1, so index 0 is "Amount 1".
    if (id == AmountsId)
        FormatString(sizeof name, name, "%s %d", "Amount", tabIndex + 1);
    else if (id == LayerMaterialsId)
    {
        IParamBlock2* block = OwnerBlock(owner);
        Mtl* layer = block ? block->GetMtl(LayerMaterialsId, 0, tabIndex) : nullptr;
        // A missing material is named as one without a name.
        char layerName[512];
        HostTextToNarrow(layer ? layer->GetName().data() : nullptr, layerName, sizeof layerName);
        // The first layer is the base and has no number; the later ones use their index, so index
        // 2 gives "Material 2: " and the layer's name.
        if (tabIndex == 0)
            FormatString(sizeof name, name, "%s: %s", "Base", layerName);
        else
            FormatString(sizeof name, name, "%s %d: %s", "Material", tabIndex, layerName);
    }
    else
        name[0] = 0;
    return MSTR_from_8bit(name);
}

void AddCompositeMaterialMembers(MemoryArena* arena, VariantBuilder* builder, IParamBlock2* block, Mtl* owner)
{
    CompositeMatPBAccessor accessor;
    for (int i = 0; i < block->NumParams(); ++i)
    {
        const ParamID id = block->IndextoID(i);
        const TypeDefinition* elementType = CompositeTableType(block->GetParameterType(id));
        if (!elementType)
            continue;
        // The accessor is asked about index 0, so the whole amounts table is filed under "Amount
        // 1".
        MSTR local = accessor.GetLocalName(owner, id, 0);
        if (local.isNull())
            local = block->GetLocalName(id, -1);
        // The builder interns the name itself.
        char* name = CopyHostText(local.data());
        // A table whose name could not be copied is skipped.
        if (name)
            AddCompositeTable(arena, builder, block, id, elementType, name);
        TARVO_DEALLOCATE(name);
    }
}

void AddDelegateCompositeMembers(MemoryArena* arena, VariantBuilder* builder, Mtl* delegate)
{
    if (IParamBlock2* block = delegate->GetParamBlock(0))
        AddCompositeMaterialMembers(arena, builder, block, delegate);
}

void ToolBuildMaterialExtendedData(max_tool_interface* tool, material_record* record,
                                   VariantReference* extendedData, uint8_t userAttributesOnly,
                                   MemoryArena* arena, StringTable* strings)
{
    VariantBuilder* builder = VariantBuilderCreate(strings);
    MtlBase* object = static_cast<MtlBase*>(record->HostMaterial);
    if (builder && object)
    {
        const SClass_ID super = object->SuperClassID();
        // Both tests are needed: the class ID picks composites, and the superclass makes the cast
        // to Mtl valid. Composites do not look at userAttributesOnly.
        if (IsComposite(object) && super == SUPER_CLASS_MATERIAL)
            AddDelegateCompositeMembers(arena, builder, static_cast<Mtl*>(object));
        else
            AddAnimatableMembers(tool, strings, arena, builder, object, userAttributesOnly);
        MSTR className;
        object->GetClassName(className);
        VariantBuilderAddString(builder, "typeName", InternHostText(strings, className.data()));
        AddScriptedMaterialDelegate(tool, object, userAttributesOnly, arena, strings, builder);
        // Only a material without sub-materials has shading values written; one that combines
        // others is described by its parameters.
        if (super == SUPER_CLASS_MATERIAL && static_cast<Mtl*>(object)->NumSubMtls() == 0)
            AddPlainMaterialValues(static_cast<Mtl*>(object), builder);
        if (super == SUPER_CLASS_TEXMAP)
            AddMapPlacement(tool, static_cast<Texmap*>(object), builder);
    }
    // Runs even when the record has no host object, so extendedData is still handed over to be
    // finished, just without members.
    VariantBuilderFinishInArena(builder, arena, extendedData);
}

const char* ToolGetMaterialStringAttribute(max_tool_interface* tool, material_record* record,
                                           const char* name, StringTable* strings)
{
    return ToolFindStringAttribute(static_cast<MtlBase*>(record->HostMaterial), name, strings);
}
