/*
 * Answers questions about record layouts described by arrays of member definitions that run up to
 * an EndMember record: how large a record is, how its parts are marshalled, whether it holds
 * references, whether two descriptions match, and how to reset an object in memory. Answers for
 * one member come from the kind table, and answers for a type add up or combine its members. An
 * inline member leads back into the type functions, so nested records are handled by mutual
 * recursion. Sizes use the native pointer width, except where a caller passes one to
 * MemberKindSize.
 */
#include "rt/tv2/tarvo_type_system.h"

#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_string.h"
#include "rt/math/tarvo_transform.h"

#include <cstring>

// Indexed directly by kind, so the rows must stay in the order of the MemberKind values. The sizes
// are packed: ReferenceToVariantArrayMember takes two pointers and four more bytes, 2*4+4 = 12 or
// 2*8+4 = 20. InlineMember has zeros because its size and marshalling come from its element type.
const MemberKindInfo MemberTypeTable[MemberKindCount] = {
    {"EndMember", 0, 0, 0, ""},
    {"InlineMember", 0, 0, 0, ""},
    {"ReferenceMember", 4, 8, 0, "void *"},
    {"ReferenceToArrayMember", 8, 12, 4, "void *"},
    {"ArrayOfReferencesMember", 8, 12, 4, "void **"},
    {"VariantReferenceMember", 8, 16, 0, "void *"},
    {"__REMOVED", 0, 0, 0, "unsupported"},
    {"ReferenceToVariantArrayMember", 12, 20, 4, "void *"},
    {"StringMember", 4, 8, 4, "char *"},
    {"TransformMember", 68, 68, 4, "tarvo_transform"},
    {"Real32Member", 4, 4, 4, "tarvo_real32"},
    {"Int8Member", 1, 1, 1, "tarvo_int8"},
    {"UInt8Member", 1, 1, 1, "tarvo_uint8"},
    {"BinormalInt8Member", 1, 1, 1, "tarvo_int8"},
    {"NormalUInt8Member", 1, 1, 1, "tarvo_uint8"},
    {"Int16Member", 2, 2, 2, "tarvo_int16"},
    {"UInt16Member", 2, 2, 2, "tarvo_uint16"},
    {"BinormalInt16Member", 2, 2, 2, "tarvo_int16"},
    {"NormalUInt16Member", 2, 2, 2, "tarvo_uint16"},
    {"Int32Member", 4, 4, 4, "tarvo_int32"},
    {"UInt32Member", 4, 4, 4, "tarvo_uint32"},
    {"Real16Member", 2, 2, 2, "tarvo_real16"},
    {"EmptyReferenceMember", 4, 8, 0, "void *"},
};

namespace {

bool IsKnownKind(MemberKind kind) { return kind >= 0 && kind < MemberKindCount; }

// Walks over a definition stop at this record alone, so an array without an EndMember would be
// read past its end.
bool IsEnd(const MemberDefinition* member) { return member->MemberKind == EndMember; }

// Kinds that hold one pointer-sized value (or one array header) and take no array length.
bool IsSingleValueKind(MemberKind kind)
{
    switch (kind)
    {
    case ReferenceMember:
    case ReferenceToArrayMember:
    case ArrayOfReferencesMember:
    case VariantReferenceMember:
    case ReferenceToVariantArrayMember:
    case StringMember:
    case EmptyReferenceMember:
        return true;
    default:
        return false;
    }
}

// Plain reference kinds count when they name an element type, while variants and strings count
// regardless. Inline records are searched, but the targets of references are not, so a type that
// points to itself cannot cause endless recursion.
bool MemberHasReferences(const MemberDefinition* member)
{
    switch (member->MemberKind)
    {
    case VariantReferenceMember:
    case ReferenceToVariantArrayMember:
    case StringMember:
        return true;
    case ReferenceMember:
    case ReferenceToArrayMember:
    case ArrayOfReferencesMember:
        return member->ElementType != nullptr;
    case InlineMember:
        return TypeHasReferences(member->ElementType);
    default:
        return false;
    }
}

// The pairs of types under comparison further up the recursion.
struct ComparisonChain
{
    const TypeDefinition* A;
    const TypeDefinition* B;
    const ComparisonChain* Outer;
};

bool IsOnChain(const ComparisonChain* chain, const TypeDefinition* a, const TypeDefinition* b)
{
    for (; chain; chain = chain->Outer)
        if ((chain->A == a && chain->B == b) || (chain->A == b && chain->B == a))
            return true;
    return false;
}

bool TypesMatch(const TypeDefinition* a, const TypeDefinition* b, StringComparator* compareNames,
                const ComparisonChain* chain);

bool MembersMatch(const MemberDefinition* a, const MemberDefinition* b, StringComparator* compareNames,
                  const ComparisonChain* chain)
{
    if (a->MemberKind != b->MemberKind || a->ArrayLength != b->ArrayLength ||
        compareNames(a->Name, b->Name) != 0)
        return false;
    // A removed member matches once kind, length and name agree; its element types are not
    // compared.
    if (a->MemberKind == RemovedMember)
    {
        TARVO_LOG_WARNING(LogCategoryGeneral, "Switchable types no longer supported in Tarvo 2.7+");
        return true;
    }
    return TypesMatch(a->ElementType, b->ElementType, compareNames, chain);
}

bool TypesMatch(const TypeDefinition* a, const TypeDefinition* b, StringComparator* compareNames,
                const ComparisonChain* chain)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    // A pair already being compared further up is taken as equal, which ends the recursion for
    // types that refer to themselves. A real difference is still found by the outer comparison,
    // which fails the whole match.
    if (IsOnChain(chain, a, b))
        return true;
    // The link lives in this stack frame and is passed only down the recursion, so the chain needs
    // no allocation.
    ComparisonChain link = {a, b, chain};
    for (; !IsEnd(a) && !IsEnd(b); ++a, ++b)
        if (!MembersMatch(a, b, compareNames, &link))
            return false;
    // Both must end together; a type that is merely a prefix of the other does not match.
    return IsEnd(a) && IsEnd(b);
}

uint32_t ClearTransforms(uint32_t count, unsigned char* data)
{
    Transform identity;
    ResetTransform(&identity);
    for (uint32_t i = 0; i < count; ++i) // members need not lie on 4-byte boundaries
        std::memcpy(data + i * sizeof(Transform), &identity, sizeof(Transform));
    // ClearTypedObject places the next member by this count, so sizeof(Transform) has to agree
    // with the 68 bytes in the kind table.
    return count * uint32_t(sizeof(Transform));
}

uint32_t ClearInlineElements(const MemberDefinition* member, unsigned char* data)
{
    uint32_t covered = 0;
    uint32_t count = MemberArrayLength(member);
    for (uint32_t i = 0; i < count; ++i)
        covered += ClearTypedObject(member->ElementType, data + covered);
    return covered;
}

} // namespace

uint32_t MemberKindSize(MemberKind kind, uint32_t pointerBits)
{
    // An inline member's size depends on its element type, which a kind alone does not give, so it
    // is refused here and handled in MemberUnitSize.
    if (!IsKnownKind(kind) || kind == InlineMember)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryDataTypes);
        return 0;
    }
    if (pointerBits == 32)
        return MemberTypeTable[kind].Size32;
    if (pointerBits == 64)
        return MemberTypeTable[kind].Size64;
    return 0;
}

uint32_t MemberUnitSize(const MemberDefinition* member)
{
    if (!member || !IsKnownKind(member->MemberKind))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryDataTypes);
        return 0;
    }
    if (member->MemberKind != InlineMember)
        return MemberKindSize(member->MemberKind, NativePointerBits);
    if (!member->ElementType)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryDataTypes);
        return 0;
    }
    return TypeObjectSize(member->ElementType);
}

bool MemberKindHoldsOneValue(MemberKind kind) { return IsSingleValueKind(kind); }

uint32_t MemberArrayLength(const MemberDefinition* member)
{
    if (!member)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryDataTypes);
        return 0;
    }
    // Zero means a single value, so lengths 0 and 1 both give one element. Negative lengths, and
    // any nonzero length on a single-value kind, are logged and counted as one.
    int32_t length = member->ArrayLength;
    if ((IsSingleValueKind(member->MemberKind) && length != 0) || length < 0)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryDataTypes);
        return 1;
    }
    return length == 0 ? 1u : uint32_t(length);
}

uint32_t MemberSize(const MemberDefinition* member)
{
    return MemberUnitSize(member) * MemberArrayLength(member);
}

uint32_t TypeObjectSize(const TypeDefinition* type)
{
    // Members are summed without padding, so a UInt8Member followed by a ReferenceMember takes 1+8
    // = 9 bytes with 64-bit pointers. A null type has size 0.
    uint32_t size = 0;
    for (const MemberDefinition* member = type; member && !IsEnd(member); ++member)
        size += MemberSize(member);
    return size;
}

uint32_t TypeDefinitionSize(const TypeDefinition* type)
{
    if (!type)
        return 0;
    // Starts at one to count the EndMember record too: a type with two members takes three
    // records.
    uint32_t records = 1;
    while (!IsEnd(type++))
        ++records;
    return records * uint32_t(sizeof(MemberDefinition));
}

uint32_t MemberMarshalling(const MemberDefinition* member)
{
    if (!member || !IsKnownKind(member->MemberKind))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryDataTypes);
        return 0;
    }
    if (member->MemberKind == InlineMember)
        return TypeMarshalling(member->ElementType);
    return MemberTypeTable[member->MemberKind].Marshalling;
}

uint32_t TypeMarshalling(const TypeDefinition* type)
{
    uint32_t marshalling = 0;
    // The table's values 1, 2 and 4 are separate bits, so the result shows which of them occur
    // anywhere in the type, inline records included.
    for (const MemberDefinition* member = type; member && !IsEnd(member); ++member)
        marshalling |= MemberMarshalling(member);
    return marshalling;
}

// Clearing the lowest set bit leaves something only if two or more were set: 4|1 = 5 gives 5&4 =
// 4, mixed, while 4 gives 4&3 = 0. Zero is not mixed.
bool IsMixedMarshalling(uint32_t marshalling) { return (marshalling & (marshalling - 1)) != 0; }

bool TypeHasReferences(const TypeDefinition* type)
{
    for (const MemberDefinition* member = type; member && !IsEnd(member); ++member)
        if (MemberHasReferences(member))
            return true;
    return false;
}

bool TypesMatchByName(const TypeDefinition* a, const TypeDefinition* b)
{
    return TypesMatch(a, b, CompareStringsCallback, nullptr);
}

uint32_t ClearMember(const MemberDefinition* member, void* data)
{
    if (!member || !data)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryDataTypes);
        return 0;
    }
    unsigned char* bytes = static_cast<unsigned char*>(data);
    switch (member->MemberKind)
    {
    case InlineMember:
        return ClearInlineElements(member, bytes);
    // Transforms get the state ResetTransform sets rather than zero bytes, and inline records are
    // descended into so that transforms nested in them do too.
    case TransformMember:
        return ClearTransforms(MemberArrayLength(member), bytes);
    default: {
        uint32_t size = MemberSize(member);
        std::memset(bytes, 0, size);
        return size;
    }
    }
}

uint32_t ClearTypedObject(const TypeDefinition* type, void* object)
{
    if (type && !object)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryDataTypes);
        return 0;
    }
    unsigned char* bytes = static_cast<unsigned char*>(object);
    uint32_t covered = 0;
    // Each call returns the bytes it covered, which is the offset of the next member; the offsets
    // therefore follow the same packed layout as TypeObjectSize.
    for (const MemberDefinition* member = type; member && !IsEnd(member); ++member)
        covered += ClearMember(member, bytes + covered);
    return covered;
}
