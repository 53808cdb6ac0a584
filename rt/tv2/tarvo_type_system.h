#pragma once
// Static descriptions of every record that goes into a file. Generic code sizes, clears,
// compares, writes and converts records only by walking these definitions.
//
// A TypeDefinition is a contiguous array of MemberDefinition records ended by one whose
// MemberKind is EndMember (static definitions end with an all-zero record). The records'
// layout is file format too: files store type trees in the native layout.

#include <cstdint>

enum MemberKind : int32_t
{
    EndMember = 0,
    InlineMember = 1, // objects of ElementType embedded in place
    ReferenceMember = 2, // pointer to one ElementType object (or null)
    ReferenceToArrayMember = 3, // u32 count, pointer to that many ElementType objects
    ArrayOfReferencesMember = 4, // u32 count, pointer to that many pointers
    VariantReferenceMember = 5, // pointer to a type definition, pointer to one object
    RemovedMember = 6, // a retired kind ("__REMOVED"); it has no size
    ReferenceToVariantArrayMember = 7, // type pointer, u32 count, pointer to the objects
    StringMember = 8, // pointer to NUL-terminated 8-bit text
    TransformMember = 9, // one Transform, 68 bytes on every platform
    Real32Member = 10,
    Int8Member = 11,
    UInt8Member = 12,
    BinormalInt8Member = 13, // v / 127
    NormalUInt8Member = 14, // v / 255
    Int16Member = 15,
    UInt16Member = 16,
    BinormalInt16Member = 17, // v / 32767
    NormalUInt16Member = 18, // v / 65535
    Int32Member = 19,
    UInt32Member = 20,
    Real16Member = 21, // half-float bits
    EmptyReferenceMember = 22, // a pointer that is always written as null
    MemberKindCount = 23,
};

// The byte-order handling data needs on a platform of the other byte order; a type's class
// is the OR of its members', and a class with more than one bit set is mixed.
enum : uint32_t
{
    MarshallingPointersOnly = 0,
    Marshalling8Bit = 1,
    Marshalling16Bit = 2,
    Marshalling32Bit = 4,
};

struct MemberKindInfo
{
    const char* Name;
    uint32_t Size32; // unit size with 32-bit pointers
    uint32_t Size64; // unit size with 64-bit pointers
    uint32_t Marshalling;
    const char* CTypeName;
};
extern const MemberKindInfo MemberTypeTable[MemberKindCount];

#pragma pack(push, 4)
struct MemberDefinition
{
    ::MemberKind MemberKind;
    const char* Name;
    const MemberDefinition* ElementType; // null for plain values, strings, transforms, variants
    int32_t ArrayLength; // 0 and 1 both mean one value
    int32_t ReservedInts[3];
    const void* ReservedPointer;
};

// The value of a VariantReferenceMember.
struct VariantReference
{
    const MemberDefinition* Type;
    void* Object;
};
#pragma pack(pop)

typedef MemberDefinition TypeDefinition;

constexpr uint32_t NativePointerBits = uint32_t(sizeof(void*) * 8);
static_assert(sizeof(MemberDefinition) == (NativePointerBits == 64 ? 44 : 32),
              "member records are file format");

// For the static definitions: constant-initialised, so usable before any constructor runs.
constexpr MemberDefinition Member(::MemberKind kind, const char* name,
                                  const TypeDefinition* elementType = nullptr, int32_t arrayLength = 0)
{
    return MemberDefinition{kind, name, elementType, arrayLength, {0, 0, 0}, nullptr};
}
constexpr MemberDefinition EndOfMembers() { return Member(EndMember, nullptr); }

// Errors log the parameter check (data types) and give the neutral value: 0 or false.
uint32_t MemberKindSize(::MemberKind kind, uint32_t pointerBits); // InlineMember: an error
uint32_t MemberUnitSize(const MemberDefinition* member);
uint32_t MemberArrayLength(const MemberDefinition* member);
// Kinds that hold one pointer or one array header whatever their ArrayLength says.
bool MemberKindHoldsOneValue(::MemberKind kind);
uint32_t MemberSize(const MemberDefinition* member);
uint32_t TypeObjectSize(const TypeDefinition* type);
uint32_t TypeDefinitionSize(const TypeDefinition* type); // the end record included
uint32_t MemberMarshalling(const MemberDefinition* member);
uint32_t TypeMarshalling(const TypeDefinition* type);
bool IsMixedMarshalling(uint32_t marshalling);
// Whether objects of the type hold anything a writer must follow (strings, variants,
// references to typed objects); empty references and untyped references do not count.
bool TypeHasReferences(const TypeDefinition* type);
// Structural equality with member names compared byte for byte; types that refer to
// themselves compare without endless recursion.
bool TypesMatchByName(const TypeDefinition* a, const TypeDefinition* b);
// Transforms become the identity, everything else zero; the result is the bytes covered.
uint32_t ClearMember(const MemberDefinition* member, void* data);
uint32_t ClearTypedObject(const TypeDefinition* type, void* object);
