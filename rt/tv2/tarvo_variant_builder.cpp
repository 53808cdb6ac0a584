/*
 * Collects members in a linked list, each node holding a definition record and a private copy of
 * the value, and then flattens the list into two contiguous blocks, one for the type and one for
 * the object. Running totals let the caller size both blocks before finishing. Both blocks are
 * written in the order of adding, which is what makes the summed member sizes match the data
 * offsets. Finishing or aborting frees the builder, so sizes must be asked for earlier and the
 * pointer must not be used again.
 */
#include "rt/tv2/tarvo_variant_builder.h"

#include <cstring>

#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/base/tarvo_string_table.h"

#pragma pack(push, 4)
// The stored form of a ReferenceToArrayMember. Packing puts the pointer straight after the count,
// 12 bytes with 64-bit pointers; natural alignment would insert four bytes and break the layout.
struct ReferenceArrayValue
{
    uint32_t Count;
    void* Array;
};
#pragma pack(pop)

// One allocation: the node, then the member's data.
struct VariantMemberNode
{
    MemberDefinition Member;
    // Points just behind the node in the same allocation, so it is never freed separately.
    uint8_t* Data;
    VariantMemberNode* Next;
};

struct VariantBuilder
{
    StringTable* Strings;
    uint32_t MemberCount; // members added plus the end record
    // Sum of the member sizes, without padding.
    uint32_t DataSize;
    VariantMemberNode* First;
    // The tail, so that appending keeps the order of adding without walking the list.
    VariantMemberNode* Last;
};

namespace {
// Shared by all the add functions. The value is copied at once, so the caller's variable may go
// away afterwards; what a copied pointer leads to is not copied.
void AddMember(VariantBuilder* builder, MemberKind kind, const char* name, const TypeDefinition* elementType,
               int32_t arrayLength, uint32_t copyBytes, const void* value)
{
    if (builder == nullptr)
        return;
    MemberDefinition member = Member(kind, StringTableIntern(builder->Strings, name), elementType,
                                     arrayLength);
    // The size comes from the definition, not from copyBytes, so it agrees with what later walks
    // of the finished type compute.
    uint32_t size = MemberSize(&member);
    auto* node = static_cast<VariantMemberNode*>(
        TARVO_ALLOCATE(alignof(VariantMemberNode), sizeof(VariantMemberNode) + size, MemoryUsageBuilder));
    // Leaves before anything is linked or counted, so the totals keep matching the list.
    if (node == nullptr)
        return;
    node->Member = member;
    node->Data = reinterpret_cast<uint8_t*>(node + 1);
    node->Next = nullptr;
    // Zeroing first gives a defined value to whatever the copy does not cover, such as the single
    // element of an empty array.
    std::memset(node->Data, 0, size);
    if (copyBytes != 0)
        std::memcpy(node->Data, value, copyBytes < size ? copyBytes : size);
    if (builder->Last != nullptr)
        builder->Last->Next = node;
    else
        builder->First = node;
    builder->Last = node;
    ++builder->MemberCount;
    builder->DataSize += size;
}

void FreeNodes(VariantBuilder* builder)
{
    for (VariantMemberNode* node = builder->First; node != nullptr;)
    {
        // The link must be read before its node is freed.
        VariantMemberNode* next = node->Next;
        TARVO_DEALLOCATE(node);
        node = next;
    }
    TARVO_DEALLOCATE(builder);
}

// Negative counts are treated as 0. A positive count with null values keeps its length but stays
// zero: three reals become 12 zero bytes.
template <typename T>
void AddArray(VariantBuilder* builder, MemberKind kind, const char* name, int32_t count, const T* values)
{
    // Nothing is read of an empty array: the caller's pointer may be null or point nowhere.
    uint32_t elements = count > 0 && values != nullptr ? static_cast<uint32_t>(count) : 0;
    AddMember(builder, kind, name, nullptr, count > 0 ? count : 0, elements * uint32_t{sizeof(T)}, values);
}
} // namespace

VariantBuilder* VariantBuilderCreate(StringTable* strings)
{
    auto* builder = static_cast<VariantBuilder*>(
        TARVO_ALLOCATE(alignof(VariantBuilder), sizeof(VariantBuilder), MemoryUsageBuilder));
    // The count starts at 1 for the end record. After an Int32 and an array of three reals it is 3
    // and the data size is 16.
    if (builder != nullptr)
        *builder = VariantBuilder{strings, 1, 0, nullptr, nullptr};
    return builder;
}

void VariantBuilderAddInt32(VariantBuilder* builder, const char* name, int32_t value)
{
    AddMember(builder, Int32Member, name, nullptr, 0, sizeof value, &value);
}

void VariantBuilderAddUInt32(VariantBuilder* builder, const char* name, uint32_t value)
{
    AddMember(builder, UInt32Member, name, nullptr, 0, sizeof value, &value);
}

void VariantBuilderAddReal32(VariantBuilder* builder, const char* name, float value)
{
    AddMember(builder, Real32Member, name, nullptr, 0, sizeof value, &value);
}

void VariantBuilderAddInt32Array(VariantBuilder* builder, const char* name, int32_t count,
                                 const int32_t* values)
{
    AddArray(builder, Int32Member, name, count, values);
}

void VariantBuilderAddReal32Array(VariantBuilder* builder, const char* name, int32_t count,
                                  const float* values)
{
    AddArray(builder, Real32Member, name, count, values);
}

void VariantBuilderAddString(VariantBuilder* builder, const char* name, const char* text)
{
    // Checked here as well as in AddMember, because the string table is reached through the
    // builder first.
    if (builder == nullptr)
        return;
    // Null text stays a null pointer and is not interned. The member's value is the pointer
    // itself, hence the address of the copy below.
    const char* copy = text != nullptr ? StringTableIntern(builder->Strings, text) : nullptr;
    AddMember(builder, StringMember, name, nullptr, 0, sizeof copy, &copy);
}

// Stores only the pointer, so the object and its type must outlive the finished variant.
void VariantBuilderAddReference(VariantBuilder* builder, const char* name, const TypeDefinition* type,
                                void* object)
{
    AddMember(builder, ReferenceMember, name, type, 0, sizeof object, &object);
}

void VariantBuilderAddReferenceArray(VariantBuilder* builder, const char* name, uint32_t count,
                                     const TypeDefinition* elementType, void* array)
{
    ReferenceArrayValue value = {count, array};
    AddMember(builder, ReferenceToArrayMember, name, elementType, 0, sizeof value, &value);
}

uint32_t VariantBuilderTypeSize(const VariantBuilder* builder)
{
    return builder != nullptr ? builder->MemberCount * uint32_t{sizeof(MemberDefinition)} : 0;
}

uint32_t VariantBuilderObjectSize(const VariantBuilder* builder)
{
    if (builder == nullptr)
        return 0;
    // A builder without data still asks for four bytes: finishing treats null object memory as
    // failure, so even an empty object needs an address.
    return builder->DataSize != 0 ? builder->DataSize : 4;
}

// Both blocks must have at least the sizes reported above; they are not checked here. The outputs
// are nulled first, so a failed call leaves no stale pointers.
bool VariantBuilderFinishInPlace(VariantBuilder* builder, void* typeMemory, TypeDefinition** type,
                                 void* objectMemory, void** object)
{
    if (type != nullptr)
        *type = nullptr;
    if (object != nullptr)
        *object = nullptr;
    if (builder == nullptr)
        return false;
    bool written = typeMemory != nullptr && objectMemory != nullptr;
    if (written)
    {
        auto* members = static_cast<MemberDefinition*>(typeMemory);
        auto* data = static_cast<uint8_t*>(objectMemory);
        for (const VariantMemberNode* node = builder->First; node != nullptr; node = node->Next)
        {
            std::memcpy(members++, &node->Member, sizeof node->Member);
            uint32_t size = MemberSize(&node->Member);
            std::memcpy(data, node->Data, size);
            data += size;
        }
        // A whole end record: readers and the writer's type checks look at every field of it.
        const MemberDefinition end = EndOfMembers();
        std::memcpy(members, &end, sizeof end);
        if (type != nullptr)
            *type = static_cast<TypeDefinition*>(typeMemory);
        if (object != nullptr)
            *object = objectMemory;
    }
    // Reached with or without memory, so a caller must not abort after a failed finish.
    FreeNodes(builder);
    return written;
}

void VariantBuilderAbort(VariantBuilder* builder)
{
    if (builder != nullptr)
        FreeNodes(builder);
}

bool VariantBuilderFinishInArena(VariantBuilder* builder, MemoryArena* arena, VariantReference* value)
{
    value->Type = nullptr;
    value->Object = nullptr;
    if (builder == nullptr)
        return false;
    // Both sizes are read before finishing frees the builder. A null block is passed on, because
    // FinishInPlace then still frees the nodes and reports failure.
    void* typeMemory = MemoryArenaAlloc(arena, VariantBuilderTypeSize(builder));
    void* objectMemory = MemoryArenaAlloc(arena, VariantBuilderObjectSize(builder));
    TypeDefinition* type = nullptr;
    void* object = nullptr;
    if (!VariantBuilderFinishInPlace(builder, typeMemory, &type, objectMemory, &object))
        return false;
    value->Type = type;
    value->Object = object;
    return true;
}
