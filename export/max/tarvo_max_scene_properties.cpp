/*
 * Builds the scene's extended data: a variant with one nested variant for each document property
 * set that has properties, plus the named selection sets and the layers with their node names.
 * ToolBuildSceneExtendedData drives it, and AddDocumentPropertyMember turns one host property into
 * a member, calling itself through AddVariantVector for vectors of variants. Names are interned in
 * the string table or copied into the arena, so the result does not point into host text. A
 * builder is either aborted or handed on, and is not touched afterwards.
 */
#include "export/max/tarvo_max_scene_properties.h"

#include "export/max/tarvo_max_extended_data.h"
#include "export/max/tarvo_max_text.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/tarvo_tool_interface.h"
#include "rt/base/tarvo_format.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/base/tarvo_string_table.h"
#include "rt/tv2/tarvo_basic_types.h"
#include "rt/tv2/tarvo_file_root.h"
#include "rt/tv2/tarvo_variant_builder.h"

#include <cstdio>
#include <cstring>

// Describes the named_node_list entries that FillList writes; Objects covers both the count and
// the pointer.
constinit const TypeDefinition NamedNodeListType[] = {
    Member(StringMember, "Name"),
    Member(ReferenceToArrayMember, "Objects", StringsType),
    EndOfMembers(),
};

// A single string member, so an array of plain char pointers can be passed as an array of this
// type, as AddTextVector does.
constinit const TypeDefinition DocumentTextValueType[] = {Member(StringMember, "Value"), EndOfMembers()};

namespace {

struct property_set
{
    int HostSet;
    const char* Name;
};

constexpr property_set PropertySets[] = {
    {PROPSET_SUMMARYINFO, "SummaryInfo"},
    {PROPSET_DOCSUMMARYINFO, "DocumentContents"},
    {PROPSET_USERDEFINED, "UserDefined"},
};

struct numbered_property
{
    int HostSet;
    PROPID Id;
    const char* Name;
};

// Ids are unique only within their set: 2 is Title in the summary set and Category in the document
// set, so a lookup must compare both.
constexpr numbered_property NumberedProperties[] = {
    {PROPSET_SUMMARYINFO, 2, "Title"},       {PROPSET_SUMMARYINFO, 3, "Subject"},
    {PROPSET_SUMMARYINFO, 4, "Author"},      {PROPSET_SUMMARYINFO, 5, "Keywords"},
    {PROPSET_SUMMARYINFO, 6, "Comments"},    {PROPSET_DOCSUMMARYINFO, 2, "Category"},
    {PROPSET_DOCSUMMARYINFO, 12, "Headers"}, {PROPSET_DOCSUMMARYINFO, 13, "Elements"},
    {PROPSET_DOCSUMMARYINFO, 14, "Manager"}, {PROPSET_DOCSUMMARYINFO, 15, "Company"},
};

// An id without a row is named by its number, so id 9 of the summary set becomes "9". That text is
// interned because the buffer ends with the call, while the table's names are literals.
const char* NumberedPropertyName(int set, PROPID id, StringTable* strings)
{
    for (const numbered_property& row : NumberedProperties)
    {
        if (row.HostSet == set && row.Id == id)
            return row.Name;
    }
    char number[16];
    FormatString(sizeof number, number, "%d", int(id));
    return StringTableIntern(strings, number);
}

// Null when a wide name cannot be converted: the property is then left out.
const char* PropertyName(int set, const PROPSPEC* spec, StringTable* strings)
{
    // The kind says which member of the PROPSPEC union is valid: a wide name or a numeric id.
    if (spec->ulKind != PRSPEC_LPWSTR)
        return NumberedPropertyName(set, spec->propid, strings);
    char* converted = WideToMultiByte(spec->lpwstr);
    if (!converted)
        return nullptr;
    const char* name = StringTableIntern(strings, converted);
    // The buffer came from MAX_new_array and must go back through MAX_delete_array, once the name
    // is interned.
    MAX_delete_array(converted);
    return name;
}

// Writes text such as "2009/03/07 - 14:05:09". The conversion applies no time zone, so the text is
// in UTC, as file times are.
void AddFileTime(VariantBuilder* builder, const char* name, const FILETIME& time)
{
    // The system's conversion refuses times with the top bit set, and not every system fills
    // the calendar when it refuses: such a time has no text.
    SYSTEMTIME calendar;
    if ((time.dwHighDateTime & 0x80000000u) != 0 || !FileTimeToSystemTime(&time, &calendar))
        return;
    // The run-time's formatter knows no field widths; the C library pads the fields.
    char text[64];
    std::snprintf(text, sizeof text, "%d/%02d/%02d - %02d:%02d:%02d", int(calendar.wYear),
                  int(calendar.wMonth), int(calendar.wDay), int(calendar.wHour), int(calendar.wMinute),
                  int(calendar.wSecond));
    VariantBuilderAddString(builder, name, text);
}

// The elements become members named by their position, "0", "1", "2" and so on. An element of an
// unsupported type adds no member but still uses up its number.
void AddVariantVector(VariantBuilder* builder, const char* name, const CAPROPVARIANT& values,
                      MemoryArena* arena, StringTable* strings)
{
    VariantBuilder* nested = VariantBuilderCreate(strings);
    if (!nested)
        return;
    for (ULONG k = 0; k < values.cElems; ++k)
    {
        char index[16];
        FormatString(sizeof index, index, "%d", int(k));
        AddDocumentPropertyMember(nested, index, &values.pElems[k], arena, strings);
    }
    AddNestedVariant(builder, name, nested, arena);
}

// An empty vector is still added, as an array of count 0 with a null pointer. If the arena has no
// room, the property is left out. The size is computed in 64 bits so that a large count cannot
// wrap.
void AddTextVector(VariantBuilder* builder, const char* name, const CALPSTR& texts, MemoryArena* arena,
                   StringTable* strings)
{
    const uint32_t count = texts.cElems;
    const char** values = nullptr;
    if (count != 0)
    {
        values = static_cast<const char**>(MemoryArenaAlloc(arena, int64_t(count) * int64_t(sizeof(char*))));
        if (!values)
            return;
        for (uint32_t k = 0; k < count; ++k)
            values[k] = StringTableIntern(strings, texts.pElems[k]);
    }
    VariantBuilderAddReferenceArray(builder, name, count, DocumentTextValueType, values);
}

// An arena copy of the host text; never null where the arena has room.
const char* ArenaHostText(MemoryArena* arena, const MCHAR* text)
{
    // Short names need no heap allocation. When the text does not go into the small buffer, a heap
    // copy is made, copied into the arena and freed.
    char small[256];
    if (HostTextToNarrow(text, small, sizeof small))
        return static_cast<const char*>(MemoryArenaCopyString(arena, small));
    char* copy = CopyHostText(text);
    const char* inArena = copy ? static_cast<const char*>(MemoryArenaCopyString(arena, copy)) : nullptr;
    TARVO_DEALLOCATE(copy);
    return inArena;
}

// Entries are zeroed because some may never be filled: a null layer keeps its entry with no name
// and no objects. Null means either that there is nothing to list or that the arena is full, which
// callers tell apart by the count.
named_node_list* AllocateLists(MemoryArena* arena, int count)
{
    if (count <= 0)
        return nullptr;
    auto* lists = static_cast<named_node_list*>(
        MemoryArenaAlloc(arena, int64_t(count) * int64_t(sizeof(named_node_list))));
    if (lists)
        std::memset(lists, 0, size_t(count) * sizeof(named_node_list));
    return lists;
}

// The count is set only together with the array, so an entry without room for its objects keeps
// count 0. A null node keeps its place as a null name.
void FillList(named_node_list* list, const MCHAR* name, const Tab<INode*>& nodes, MemoryArena* arena)
{
    list->Name = ArenaHostText(arena, name);
    const int count = nodes.Count();
    auto* objects = count > 0 ? static_cast<const char**>(
                                    MemoryArenaAlloc(arena, int64_t(count) * int64_t(sizeof(char*))))
                              : nullptr;
    if (!objects)
        return;
    for (int k = 0; k < count; ++k)
        objects[k] = nodes[k] ? ArenaHostText(arena, nodes[k]->GetName()) : nullptr;
    list->ObjectCount = uint32_t(count);
    list->Objects = objects;
}

void AddSelectionSets(Interface* host, VariantBuilder* builder, MemoryArena* arena)
{
    auto* manager = static_cast<INamedSelectionSetManager*>(
        host->GetInterface(NAMED_SELECTION_SET_MANAGER_INTERFACE));
    // Without a manager the count is 0, AllocateLists gives null and no "SelectionSets" member is
    // added.
    const int count = manager ? manager->GetNumNamedSelSets() : 0;
    named_node_list* lists = AllocateLists(arena, count);
    if (!lists)
        return;
    for (int j = 0; j < count; ++j)
    {
        Tab<INode*> items;
        for (int k = 0; k < manager->GetNamedSelSetItemCount(j); ++k)
        {
            // Null items are appended as well, since FillList handles them.
            INode* item = manager->GetNamedSelSetItem(j, k);
            items.Append(1, &item);
        }
        FillList(&lists[j], manager->GetNamedSelSetName(j), items, arena);
    }
    VariantBuilderAddReferenceArray(builder, "SelectionSets", uint32_t(count), NamedNodeListType, lists);
}

void AddLayers(Interface* host, VariantBuilder* builder, MemoryArena* arena)
{
    auto* manager = static_cast<ILayerManager*>(host->GetInterface(LAYER_MANAGER_INTERFACE));
    // A missing manager is treated as a single layer, so the function returns before the manager
    // is used.
    const int count = manager ? manager->GetLayerCount() : 1;
    // One layer is the default layer alone: nothing the user arranged.
    if (count == 1)
        return;
    named_node_list* lists = AllocateLists(arena, count);
    // Null lists are a failure only when there are layers to hold; with a count of 0 an empty
    // "Layers" array is still added.
    if (!lists && count > 0)
        return;
    for (int j = 0; j < count; ++j)
    {
        ILayer* layer = manager->GetLayer(j);
        if (!layer)
            continue;
        Tab<INode*> nodes;
        layer->GetNodes(nodes);
        FillList(&lists[j], layer->GetName(), nodes, arena);
    }
    VariantBuilderAddReferenceArray(builder, "Layers", uint32_t(count > 0 ? count : 0), NamedNodeListType,
                                    lists);
}

// The set's properties as a nested variant; false when the set gave none.
bool AddPropertySet(Interface* host, const property_set& set, VariantBuilder* scene, MemoryArena* arena,
                    StringTable* strings)
{
    VariantBuilder* builder = VariantBuilderCreate(strings);
    if (!builder)
        return false;
    int counted = 0;
    // A property counts once it has a value, a spec and a usable name, even if its type then adds
    // no member. The set is therefore left out only when no property got that far.
    for (int i = 0; i < host->GetNumProperties(set.HostSet); ++i)
    {
        const PROPVARIANT* value = host->GetPropertyVariant(set.HostSet, i);
        const PROPSPEC* spec = host->GetPropertySpec(set.HostSet, i);
        const char* name = value && spec ? PropertyName(set.HostSet, spec, strings) : nullptr;
        if (!name)
            continue;
        AddDocumentPropertyMember(builder, name, value, arena, strings);
        ++counted;
    }
    if (counted == 0)
    {
        VariantBuilderAbort(builder);
        return false;
    }
    AddNestedVariant(scene, set.Name, builder, arena);
    return true;
}

} // namespace

// Returns a buffer the caller frees with MAX_delete_array, or null for null text or a failed
// conversion. The length of -1 makes both calls include the terminator, so "abc" takes 4 bytes in
// a single-byte code page. The second call must write exactly the size the first one announced,
// otherwise the buffer is dropped.
char* WideToMultiByteInCodePage(const wchar_t* text, unsigned codePage)
{
    if (!text)
        return nullptr;
    // The system says how many bytes the text takes: a character may need up to four.
    const int size = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return nullptr;
    char* converted = MAX_new_array<char>(size_t(size));
    if (!converted)
        return nullptr;
    if (WideCharToMultiByte(codePage, 0, text, -1, converted, size, nullptr, nullptr) != size)
    {
        MAX_delete_array(converted);
        return nullptr;
    }
    return converted;
}

// CP_ACP is the system's ANSI code page, so the result depends on the machine, and characters it
// lacks are replaced.
char* WideToMultiByte(const wchar_t* text) { return WideToMultiByteInCodePage(text, CP_ACP); }

// Maps the host's value types to what the variant holds: 32-bit integers, 32-bit reals, strings,
// arrays and nested variants. Doubles are narrowed to float. A type without a case, or a wide
// string that cannot be converted, adds no member.
void AddDocumentPropertyMember(VariantBuilder* builder, const char* name, const PROPVARIANT* value,
                               MemoryArena* arena, StringTable* strings)
{
    switch (value->vt)
    {
    case VT_I2:
        VariantBuilderAddInt32(builder, name, int32_t(value->iVal));
        break;
    case VT_I4:
        VariantBuilderAddInt32(builder, name, int32_t(value->lVal));
        break;
    case VT_UI4:
        VariantBuilderAddInt32(builder, name, int32_t(value->ulVal));
        break;
    case VT_R4:
        VariantBuilderAddReal32(builder, name, value->fltVal);
        break;
    case VT_R8:
        VariantBuilderAddReal32(builder, name, float(value->dblVal));
        break;
    case VT_BOOL:
        // The host's true is -1, so any nonzero value is stored as 1.
        VariantBuilderAddInt32(builder, name, value->boolVal != 0 ? 1 : 0);
        break;
    case VT_I1:
        // Plain char may be signed or unsigned depending on the compiler; going through int8_t
        // makes byte 0xFF give -1 everywhere, while the unsigned case below gives 255.
        VariantBuilderAddInt32(builder, name, int32_t(int8_t(value->cVal)));
        break;
    case VT_UI1:
        VariantBuilderAddInt32(builder, name, int32_t(value->bVal));
        break;
    case VT_UI2:
        VariantBuilderAddInt32(builder, name, int32_t(value->uiVal));
        break;
    case VT_LPSTR:
        VariantBuilderAddString(builder, name, value->pszVal);
        break;
    case VT_LPWSTR:
        if (char* converted = WideToMultiByte(value->pwszVal))
        {
            VariantBuilderAddString(builder, name, converted);
            MAX_delete_array(converted);
        }
        break;
    case VT_FILETIME:
        AddFileTime(builder, name, value->filetime);
        break;
    case VT_VECTOR | VT_VARIANT:
        AddVariantVector(builder, name, value->capropvar, arena, strings);
        break;
    case VT_VECTOR | VT_LPSTR:
        AddTextVector(builder, name, value->calpstr, arena, strings);
        break;
    default:
        break;
    }
}

// The result is cleared first, so each early return leaves info without extended data. Only
// property sets are counted in added; selection sets and layers go into the same variant and are
// dropped with it when it is aborted.
void ToolBuildSceneExtendedData(max_tool_interface* tool, art_tool_info* info, uint8_t userAttributesOnly,
                                MemoryArena* arena, StringTable* strings)
{
    info->ExtendedData.Type = nullptr;
    info->ExtendedData.Object = nullptr;
    VariantBuilder* scene = VariantBuilderCreate(strings);
    if (!scene)
        return;
    int added = 0;
    for (const property_set& set : PropertySets)
    {
        if (AddPropertySet(tool->Host, set, scene, arena, strings))
            ++added;
    }
    AddSelectionSets(tool->Host, scene, arena);
    AddLayers(tool->Host, scene, arena);
    // Selection sets and layers alone do not make the scene's record.
    if (added == 0)
    {
        VariantBuilderAbort(scene);
        return;
    }
    VariantBuilderFinishInArena(scene, arena, &info->ExtendedData);
}
