/*
 * Copies host parameters into variant builders, so that a parameter block becomes a set of named,
 * typed members. Each parameter's type code is mapped to a value_form, and that form picks the
 * reader, the element type and the element size. AddAnimatableMembers handles one object's blocks
 * and custom attributes, and AddObjectPipelineMembers repeats it down a modifier stack. An
 * attribute is itself read through AddAnimatableMembers into a nested variant, so the two paths
 * call each other. Names and text values are interned in a string table passed along by the
 * caller.
 */
#include "export/max/tarvo_max_extended_data.h"

#include "export/max/tarvo_max_node_properties.h"
#include "export/max/tarvo_max_parameters_walk.h"
#include "export/max/tarvo_max_text.h"
#include "export/max/tarvo_max_tool_object.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/base/tarvo_string.h"
#include "rt/base/tarvo_string_table.h"
#include "rt/tv2/tarvo_basic_types.h"
#include "rt/tv2/tarvo_variant_builder.h"

namespace {

// How a parameter type reaches the file.
enum class value_form
{
    Real32,
    Int32,
    Real32Triple, // colours and points
    Real32Quadruple, // single values only
    String,
    Node,
    Bitmap, // single values only
    None,
};

// Expects the code without its table flag. Values are passed on as the host stores them: an angle
// or a percentage is not converted to what the user interface shows, and a time stays in ticks. A
// type that is not listed gives None, and its parameter is left out.
value_form FormOfType(int base)
{
    switch (base)
    {
    case PARAM_FLOAT:
    case PARAM_ANGLE:
    case PARAM_PCNT_FRAC:
    case PARAM_WORLD:
    case PARAM_COLOR_CHANNEL:
        return value_form::Real32;
    case PARAM_INT:
    case PARAM_BOOL:
    case PARAM_TIMEVALUE:
    case PARAM_RADIOBTN_INDEX:
    case PARAM_INDEX:
        return value_form::Int32;
    case PARAM_RGBA:
    case PARAM_POINT3:
    case PARAM_HSV:
        return value_form::Real32Triple;
    case PARAM_POINT4:
    case PARAM_FRGBA:
        return value_form::Real32Quadruple;
    case PARAM_STRING:
    case PARAM_FILENAME:
        return value_form::String;
    case PARAM_INODE:
        return value_form::Node;
    case PARAM_BITMAP:
        return value_form::Bitmap;
    default:
        return value_form::None;
    }
}

struct parameter
{
    IParamBlock2* Block;
    ParamID Id;
    int Base; // the type code without the table flag
};

float ReadFloat(const parameter& p, int tab)
{
    // The result of GetValue is not examined, so this zero is what a parameter that delivers
    // nothing yields. The read is at time 0, which means an animated parameter contributes its
    // value at that time alone.
    float value = 0;
    Interval valid = FOREVER;
    p.Block->GetValue(p.Id, 0, value, valid, tab);
    return value;
}

int32_t ReadInt(const parameter& p, int tab)
{
    int value = 0;
    Interval valid = FOREVER;
    p.Block->GetValue(p.Id, 0, value, valid, tab);
    return int32_t(value);
}

// Colours as the host keeps them, points as they are.
void ReadTriple(const parameter& p, int tab, float* out)
{
    Interval valid = FOREVER;
    // The base type selects the GetValue overload: a point is read as Point3, and the two colour
    // types as Color.
    if (p.Base == PARAM_POINT3)
    {
        Point3 point;
        p.Block->GetValue(p.Id, 0, point, valid, tab);
        out[0] = point.x, out[1] = point.y, out[2] = point.z;
        return;
    }
    Color color;
    p.Block->GetValue(p.Id, 0, color, valid, tab);
    out[0] = color.r, out[1] = color.g, out[2] = color.b;
}

// The host owns the text it returns, so the caller gets the interned pointer instead of the
// host's.
const char* ReadString(const parameter& p, int tab, StringTable* strings)
{
    const MCHAR* text = nullptr;
    Interval valid = FOREVER;
    p.Block->GetValue(p.Id, 0, text, valid, tab);
    return InternHostText(strings, text);
}

// Null when the block gives no node.
const char* ReadNodeName(const parameter& p, int tab, StringTable* strings)
{
    INode* node = nullptr;
    Interval valid = FOREVER;
    if (!p.Block->GetValue(p.Id, 0, node, valid, tab) || !node)
        return nullptr;
    return InternHostText(strings, node->GetName());
}

// Reads element 0, the only one a parameter without the table flag has. Bitmaps do not come this
// way, because AddParameterBlockMembers sends them to AddBitmapValue.
void AddSingleValue(const parameter& p, value_form form, const char* name, StringTable* strings,
                    VariantBuilder* builder)
{
    switch (form)
    {
    case value_form::Real32:
        VariantBuilderAddReal32(builder, name, ReadFloat(p, 0));
        break;
    case value_form::Int32:
        VariantBuilderAddInt32(builder, name, ReadInt(p, 0));
        break;
    case value_form::Real32Triple: {
        float triple[3];
        ReadTriple(p, 0, triple);
        VariantBuilderAddReal32Array(builder, name, 3, triple);
        break;
    }
    case value_form::Real32Quadruple: {
        Point4 point;
        Interval valid = FOREVER;
        p.Block->GetValue(p.Id, 0, point, valid, 0);
        const float quadruple[4] = {point.x, point.y, point.z, point.w};
        VariantBuilderAddReal32Array(builder, name, 4, quadruple);
        break;
    }
    case value_form::String:
        VariantBuilderAddString(builder, name, ReadString(p, 0, strings));
        break;
    case value_form::Node: {
        const char* node = ReadNodeName(p, 0, strings);
        // An unset node still gives a member with an empty string, so the parameter stays visible.
        // Inside a table ReadElement stores the null pointer instead.
        VariantBuilderAddString(builder, name, node ? node : "");
        break;
    }
    default:
        break;
    }
}

// A bitmap parameter goes by its internal name; its value is the image's file name.
void AddBitmapValue(const parameter& p, StringTable* strings, VariantBuilder* builder)
{
    const char* name = InternHostText(strings, p.Block->GetParamDef(p.Id).int_name);
    PBBitmap* bitmap = nullptr;
    Interval valid = FOREVER;
    p.Block->GetValue(p.Id, 0, bitmap, valid, 0);
    // An image of width 0 counts as no image. In that case an empty string is written, provided
    // the parameter has an internal name; without one, no member is added.
    if (bitmap && bitmap->bi && bitmap->bi->Width() != 0)
        VariantBuilderAddString(builder, name, InternHostText(strings, bitmap->bi->Name()));
    else if (name && name[0])
        VariantBuilderAddString(builder, name, "");
}

// A null result means the form cannot be a table element. This is how AddTable comes to leave out
// tables of four-component values.
const TypeDefinition* ElementTypeOf(value_form form)
{
    switch (form)
    {
    case value_form::Real32:
        return Real32Type;
    case value_form::Int32:
        return Int32Type;
    case value_form::Real32Triple:
        return Real32TripleType;
    case value_form::String:
    case value_form::Node:
        return StringsType;
    default:
        return nullptr;
    }
}

// Has to agree with ElementTypeOf and with what ReadElement writes, since AddTable uses it as the
// stride. A table of five points takes 5 * 12 = 60 bytes, and its third element starts at byte 24.
// Strings and nodes are stored as pointers, so their size follows the platform.
uint32_t ElementBytes(value_form form)
{
    switch (form)
    {
    case value_form::Real32Triple:
        return 12;
    case value_form::String:
    case value_form::Node:
        return uint32_t(sizeof(const char*));
    default:
        return 4;
    }
}

// The element must have room for ElementBytes of the same form; a form outside the listed cases
// leaves it unwritten.
void ReadElement(const parameter& p, value_form form, int tab, StringTable* strings, void* element)
{
    switch (form)
    {
    case value_form::Real32:
        *static_cast<float*>(element) = ReadFloat(p, tab);
        break;
    case value_form::Int32:
        *static_cast<int32_t*>(element) = ReadInt(p, tab);
        break;
    case value_form::Real32Triple:
        ReadTriple(p, tab, static_cast<float*>(element));
        break;
    case value_form::String:
        *static_cast<const char**>(element) = ReadString(p, tab, strings);
        break;
    case value_form::Node:
        *static_cast<const char**>(element) = ReadNodeName(p, tab, strings);
        break;
    default:
        break;
    }
}

void AddTable(const parameter& p, value_form form, const char* name, StringTable* strings, MemoryArena* arena,
              VariantBuilder* builder)
{
    const TypeDefinition* elementType = ElementTypeOf(form);
    if (!elementType)
        return;
    const int count = p.Block->Count(p.Id);
    if (count <= 0)
    {
        // An empty list of nodes is no list at all; other empty tables still say they exist.
        if (form != value_form::Node)
            VariantBuilderAddReferenceArray(builder, name, 0, elementType, nullptr);
        return;
    }
    // The count is widened to 64 bits before the multiplication, so a long table cannot overflow a
    // 32-bit product. If the arena has no room, the whole member is left out rather than
    // shortened.
    const uint32_t bytes = ElementBytes(form);
    auto* elements = static_cast<uint8_t*>(MemoryArenaAlloc(arena, int64_t(count) * bytes));
    if (!elements)
        return;
    for (int k = 0; k < count; ++k)
        ReadElement(p, form, k, strings, elements + size_t(k) * bytes);
    VariantBuilderAddReferenceArray(builder, name, uint32_t(count), elementType, elements);
}

// The attributes' variants are cached for the tool object's life, so they are built over its
// own string table and arena: a parse that ends frees its own, not what the cache refers to.
const VariantReference* AttributeValue(max_tool_interface* tool, CustAttrib* attribute)
{
    // An attribute held by many objects is looked up here first, so its parameters are read just
    // for the first of them.
    if (const VariantReference* cached = FindCachedAttributeBlockValue(tool, attribute))
        return cached;
    VariantBuilder* nested = VariantBuilderCreate(tool->Strings);
    if (!nested)
        return nullptr;
    // The final 0 asks for the attribute's own parameter blocks, where its values live. It stays 0
    // even when the outer call wanted user attributes only, which would otherwise give empty
    // variants.
    AddAnimatableMembers(tool, tool->Strings, tool->Arena, nested, attribute, 0);
    return CachedAttributeBlockValue(tool, attribute, nested);
}

void AddCustomAttributeMembers(max_tool_interface* tool, StringTable* strings, VariantBuilder* builder,
                               Animatable* object)
{
    ICustAttribContainer* container = object->GetCustAttribContainer();
    // The container is null for an object without custom attributes, and the loop condition covers
    // that case.
    for (int j = 0; container && j < container->GetNumCustAttribs(); ++j)
    {
        CustAttrib* attribute = container->GetCustAttrib(j);
        if (!attribute)
            continue;
        // The member's name goes into the caller's string table, although the value it refers to
        // belongs to the tool object.
        if (const VariantReference* value = AttributeValue(tool, attribute))
            VariantBuilderAddReference(builder, InternHostText(strings, attribute->GetName()), value->Type,
                                       value->Object);
    }
}

// Equal when the host text, made 8-bit, is the name with letters folded.
bool HostNameMatches(const MCHAR* host, const char* name)
{
    // Names that fit are converted on the stack. A longer one takes the heap copy below, so it is
    // compared in full and not cut off at the buffer's end. A failed copy counts as no match.
    char narrow[256];
    if (HostTextToNarrow(host, narrow, sizeof narrow))
        return StringsMatchIgnoringCase(narrow, name);
    char* copy = CopyHostText(host);
    const bool match = copy && StringsMatchIgnoringCase(copy, name);
    TARVO_DEALLOCATE(copy);
    return match;
}

const char* FindStringInBlock(IParamBlock2* block, const char* name, StringTable* strings)
{
    for (int i = 0; i < block->NumParams(); ++i)
    {
        ParamID id = block->IndextoID(i);
        // The full type code is compared, table flag included, so string tables are passed over,
        // and so are file names.
        if (block->GetParameterType(id) != PARAM_STRING)
            continue;
        if (HostNameMatches(block->GetLocalName(id, -1).data(), name))
            return ReadString({block, id, PARAM_STRING}, 0, strings);
    }
    return nullptr;
}

} // namespace

// Handles parameters in index order, while the values are fetched by ID. Types without a form are
// dropped before their name is interned, so they leave nothing behind in the string table.
void AddParameterBlockMembers(StringTable* strings, MemoryArena* arena, VariantBuilder* builder,
                              IParamBlock2* block)
{
    for (int i = 0; i < block->NumParams(); ++i)
    {
        const ParamID id = block->IndextoID(i);
        const int type = block->GetParameterType(id);
        // A table of floats carries PARAM_FLOAT plus the table flag; with the flag removed it gets
        // the same form as a single float. The flag is tested again below to choose between
        // AddTable and AddSingleValue.
        const parameter p = {block, id, type & ~PARAM_TABLE};
        const value_form form = FormOfType(p.Base);
        if (form == value_form::None)
            continue;
        // Comes before the name is read because AddBitmapValue uses the internal name, not the
        // display name. Tables of bitmaps are skipped.
        if (form == value_form::Bitmap)
        {
            if (!(type & PARAM_TABLE))
                AddBitmapValue(p, strings, builder);
            continue;
        }
        const char* name = InternHostText(strings, block->GetLocalName(id, -1).data());
        if (type & PARAM_TABLE)
            AddTable(p, form, name, strings, arena, builder);
        else
            AddSingleValue(p, form, name, strings, builder);
    }
}

// A null object adds nothing, which lets callers pass on a modifier or an object reference without
// testing it.
void AddAnimatableMembers(max_tool_interface* tool, StringTable* strings, MemoryArena* arena,
                          VariantBuilder* builder, Animatable* object, uint8_t userAttributesOnly)
{
    if (!object)
        return;
    if (!userAttributesOnly)
    {
        const int blocks = ParameterBlockCount(object);
        for (int b = 0; b < blocks; ++b)
        {
            if (IParamBlock2* block = object->GetParamBlock(b))
                AddParameterBlockMembers(strings, arena, builder, block);
        }
    }
    AddCustomAttributeMembers(tool, strings, builder, object);
}

// For a derived object with two modifiers over a mesh, the order is the derived object, modifier
// 0, modifier 1, then the mesh. Members are appended to the same builder throughout, without a
// level for each object.
void AddObjectPipelineMembers(max_tool_interface* tool, StringTable* strings, MemoryArena* arena,
                              VariantBuilder* builder, Object* reference, uint8_t userAttributesOnly)
{
    AddAnimatableMembers(tool, strings, arena, builder, reference, userAttributesOnly);
    Object* current = reference;
    while (current && current->SuperClassID() == SUPER_CLASS_DERIVED_OBJECT)
    {
        IDerivedObject* derived = static_cast<IDerivedObject*>(current);
        for (int i = 0; i < derived->NumModifiers(); ++i)
            AddAnimatableMembers(tool, strings, arena, builder, derived->GetModifier(i), userAttributesOnly);
        // The object below is added here and then becomes the subject of the loop test, so no
        // object is added twice. A null reference adds nothing and ends the loop.
        current = derived->GetObjRef();
        AddAnimatableMembers(tool, strings, arena, builder, current, userAttributesOnly);
    }
}

void AddNestedVariant(VariantBuilder* outer, const char* name, VariantBuilder* nested, MemoryArena* arena)
{
    VariantReference value;
    if (VariantBuilderFinishInArena(nested, arena, &value))
        VariantBuilderAddReference(outer, name, value.Type, value.Object);
}

void AddReal32Triple(VariantBuilder* builder, const char* name, float x, float y, float z)
{
    const float values[3] = {x, y, z};
    VariantBuilderAddReal32Array(builder, name, 3, values);
}

// Goes through attributes, then their blocks, then the parameters of a block, and stops at the
// first text found. Only attributes on the object itself are searched, not those of its modifiers
// or of objects below it. A null object gives null.
const char* ToolFindStringAttribute(Animatable* object, const char* name, StringTable* strings)
{
    ICustAttribContainer* container = object ? object->GetCustAttribContainer() : nullptr;
    for (int j = 0; container && j < container->GetNumCustAttribs(); ++j)
    {
        CustAttrib* attribute = container->GetCustAttrib(j);
        for (int b = 0; attribute && b < attribute->NumParamBlocks(); ++b)
        {
            IParamBlock2* block = attribute->GetParamBlock(b);
            if (const char* found = block ? FindStringInBlock(block, name, strings) : nullptr)
                return found;
        }
    }
    return nullptr;
}
