/*
 * Turns an object into indented text using nothing but its type definition. DescribeVariant starts
 * the output string and hands it to Describe, which steps through the members while moving a data
 * pointer along by each member's size. DescribeMember writes one line per member and, for records
 * and arrays, goes back into Describe one level deeper, through DescribeElements when there are
 * several. The string, depth and element limit are passed down the whole way, so no state is kept
 * between calls.
 */
#pragma once
// A typed object written out as a tree of its members, one line each, nested records and
// arrays indented below their member: how the tools show extended data, and how tests
// compare a variant read back from a file with the one that was written.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "rt/tv2/tarvo_type_system.h"

namespace tarvo_tree {

// Files are outside input: a record that refers back to itself must not recurse for ever.
constexpr int DepthLimit = 32;

// Two spaces per level. The depth must not be negative, as the cast to size_t would turn it into a
// huge count.
inline void Line(std::string& out, int depth, const char* text)
{
    out.append(size_t(depth) * 2, ' ');
    out += text;
    out += '\n';
}

// Members are packed without regard to alignment, so values are copied out bytewise instead of
// being read through a cast pointer.
template <typename T>
T Read(const uint8_t* data, uint32_t offset = 0)
{
    T value;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

// Normalised integers are shown as the raw integers stored, not scaled to a fraction, and a Real16
// as its 16-bit pattern. Byte values are widened to int first so they print as numbers.
inline void AppendScalar(std::string& text, MemberKind kind, const uint8_t* data)
{
    char value[64];
    switch (kind)
    {
    case Real32Member:
        // Nine significant digits are enough to tell any two different floats apart, so equal text
        // means equal values.
        std::snprintf(value, sizeof value, "%.9g", double(Read<float>(data)));
        break;
    case Int8Member:
    case BinormalInt8Member:
        std::snprintf(value, sizeof value, "%d", int(Read<int8_t>(data)));
        break;
    case UInt8Member:
    case NormalUInt8Member:
        std::snprintf(value, sizeof value, "%u", unsigned(Read<uint8_t>(data)));
        break;
    case Int16Member:
    case BinormalInt16Member:
        std::snprintf(value, sizeof value, "%d", int(Read<int16_t>(data)));
        break;
    case UInt16Member:
    case NormalUInt16Member:
    case Real16Member:
        std::snprintf(value, sizeof value, "%u", unsigned(Read<uint16_t>(data)));
        break;
    case Int32Member:
        std::snprintf(value, sizeof value, "%d", Read<int32_t>(data));
        break;
    case UInt32Member:
        std::snprintf(value, sizeof value, "%u", Read<uint32_t>(data));
        break;
    default:
        std::snprintf(value, sizeof value, "?");
        break;
    }
    text += value;
}

// Declared ahead because the functions call each other in a ring: Describe, DescribeMember,
// DescribeElements and Describe again.
inline void Describe(std::string& out, const TypeDefinition* type, const void* object, int depth,
                     uint32_t limit);

// At most `limit` elements are shown; a line says how many more there are.
inline void DescribeElements(std::string& out, const TypeDefinition* type, uint32_t count, const void* array,
                             int depth, uint32_t limit)
{
    const uint32_t size = TypeObjectSize(type);
    for (uint32_t i = 0; i < count; ++i)
    {
        char heading[48];
        // With 20 elements and a limit of 16, [0] to [15] are described and the pass for i = 16
        // prints "... 4 more" and stops. The default limit of UINT32_MAX is never reached, since i
        // stays below count.
        if (i == limit)
        {
            std::snprintf(heading, sizeof heading, "... %u more", count - i);
            Line(out, depth, heading);
            return;
        }
        std::snprintf(heading, sizeof heading, "[%u]", i);
        Line(out, depth, heading);
        Describe(out, type, static_cast<const uint8_t*>(array) + size_t(i) * size, depth + 1, limit);
    }
}

inline void DescribeMember(std::string& out, const MemberDefinition* member, const uint8_t* data, int depth,
                           uint32_t limit)
{
    std::string text = member->Name ? member->Name : "(unnamed)";
    text += ": ";
    const uint32_t pointer = uint32_t(sizeof(void*));
    switch (member->MemberKind)
    {
    case StringMember: {
        const char* value = Read<const char*>(data);
        text += value ? "\"" + std::string(value) + "\"" : "(null)";
        Line(out, depth, text.c_str());
        return;
    }
    case ReferenceMember:
    case VariantReferenceMember: {
        // Both kinds end in a single record and differ in where the type comes from: a plain
        // reference has it in the member definition, a variant stores it in the data ahead of the
        // object pointer.
        const bool variant = member->MemberKind == VariantReferenceMember;
        const TypeDefinition* type = variant ? Read<const TypeDefinition*>(data) : member->ElementType;
        const void* object = Read<const void*>(data, variant ? pointer : 0);
        text += object && type ? "record" : "(none)";
        Line(out, depth, text.c_str());
        if (object && type)
            Describe(out, type, object, depth + 1, limit);
        return;
    }
    case ReferenceToArrayMember: {
        const uint32_t count = Read<uint32_t>(data);
        const void* array = Read<const void*>(data, 4);
        text += std::to_string(count) + (count == 1 ? " element" : " elements");
        Line(out, depth, text.c_str());
        if (array && member->ElementType)
            DescribeElements(out, member->ElementType, count, array, depth + 1, limit);
        return;
    }
    // Here the element type is in the data too: type pointer, 4-byte count, array pointer, at
    // offsets 0, 8 and 12 on a 64-bit build.
    case ReferenceToVariantArrayMember: {
        const TypeDefinition* type = Read<const TypeDefinition*>(data);
        const uint32_t count = Read<uint32_t>(data, pointer);
        const void* array = Read<const void*>(data, pointer + 4);
        text += std::to_string(count) + (count == 1 ? " element" : " elements");
        Line(out, depth, text.c_str());
        if (array && type)
            DescribeElements(out, type, count, array, depth + 1, limit);
        return;
    }
    case InlineMember:
        text += "inline";
        Line(out, depth, text.c_str());
        DescribeElements(out, member->ElementType, MemberArrayLength(member), data, depth + 1, limit);
        return;
    // These kinds show only the name of their kind, and their contents are not written out.
    // Describe has already checked that the kind lies inside the table.
    case TransformMember:
    case ArrayOfReferencesMember:
    case EmptyReferenceMember:
    case RemovedMember:
        text += MemberTypeTable[member->MemberKind].Name;
        Line(out, depth, text.c_str());
        return;
    default:
        break;
    }
    // Only plain values get this far. Several are joined in brackets, so three floats read "(1, 0,
    // 0.5)", while a single one stands alone.
    const uint32_t length = MemberArrayLength(member);
    const uint32_t unit = MemberUnitSize(member);
    if (length > 1)
        text += "(";
    for (uint32_t i = 0; i < length; ++i)
    {
        if (i != 0)
            text += ", ";
        AppendScalar(text, member->MemberKind, data + size_t(i) * unit);
    }
    if (length > 1)
        text += ")";
    Line(out, depth, text.c_str());
}

inline void Describe(std::string& out, const TypeDefinition* type, const void* object, int depth,
                     uint32_t limit)
{
    // The caller's starting depth counts towards the limit, so a tree begun at depth 3 may nest
    // three levels less than one begun at 0.
    if (depth > DepthLimit)
    {
        Line(out, depth, "(deeper records left out)");
        return;
    }
    const uint8_t* data = static_cast<const uint8_t*>(object);
    for (const MemberDefinition* member = type; member->MemberKind != EndMember; ++member)
    {
        // Without a known kind the member's size is unknown as well, so the members after it
        // cannot be located and the record ends here.
        if (member->MemberKind < 0 || member->MemberKind >= MemberKindCount)
        {
            Line(out, depth, "(a member of an unknown kind ends the record)");
            return;
        }
        DescribeMember(out, member, data, depth, limit);
        data += MemberSize(member);
    }
}

} // namespace tarvo_tree

// The variant's members as indented lines, at most `limit` elements of each array; nothing
// for an empty variant.
inline std::string DescribeVariant(const VariantReference& variant, int depth = 0,
                                   uint32_t limit = UINT32_MAX)
{
    std::string out;
    if (variant.Type && variant.Object)
        tarvo_tree::Describe(out, variant.Type, variant.Object, depth, limit);
    return out;
}
