/*
 * Walks an object tree by its type definitions and appends objects, arrays, strings and types to a
 * file builder, with fixups for the pointers between them. One ObjectRecord per address remembers
 * where the data went and in which pass, so shared data is stored once and cycles end.
 * DataTreeWriterWrite starts at the root object and then stores the root type. Objects are
 * normalised in the caller's memory before their bytes go to the builder. Sections have to be
 * chosen before the write, because a record takes its section when it is created.
 */
#include "rt/tv2/tarvo_data_tree_writer_internal.h"

#include <cstddef>
#include <cstring>

#include "rt/tv2/tarvo_basic_types.h"
#include "rt/base/tarvo_crc32.h"
#include "rt/tv2/tarvo_file_builder.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_string_table.h"

namespace {
constexpr int32_t RecordsPerBlock = 65536;
constexpr uint32_t PointerBytes = sizeof(void*);

// Native field positions inside a member's data.
constexpr uint32_t ArrayCountOffset = 0;
// The pointer follows the 4-byte count without padding, so with 8-byte pointers it is often not
// aligned.
constexpr uint32_t ArrayPointerOffset = 4;
constexpr uint32_t VariantTypeOffset = 0;
constexpr uint32_t VariantObjectOffset = PointerBytes;
constexpr uint32_t VariantArrayCountOffset = PointerBytes;
// With 8-byte pointers a variant array has its type at 0, its count at 8 and its array pointer at
// 12.
constexpr uint32_t VariantArrayPointerOffset = PointerBytes + 4;

// Copies byte by byte, since a pointer inside packed member data may lie at an address too odd for
// a direct load.
void* ReadPointer(const uint8_t* data, uint32_t offset)
{
    void* value = nullptr;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

void WritePointer(uint8_t* data, uint32_t offset, const void* value)
{
    std::memcpy(data + offset, &value, sizeof value);
}

uint32_t ReadCount(const uint8_t* data, uint32_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

void WriteCount(uint8_t* data, uint32_t offset, uint32_t value)
{
    std::memcpy(data + offset, &value, sizeof value);
}

// A null type is not an empty one; callers test for null themselves where it matters.
bool IsEmptyType(const TypeDefinition* type) { return type != nullptr && type->MemberKind == EndMember; }

// ---- Records -----------------------------------------------------------------------------

ObjectRecord* NewRecord(DataTreeWriter* writer, const void* address, uint32_t section)
{
    int32_t index = -1;
    // The address map and LastTypeRecord keep pointers to records, so a record has to stay where
    // it was pushed.
    ObjectRecord* record = static_cast<ObjectRecord*>(StackAllocatorPush(&writer->Records, &index));
    if (record == nullptr)
        return nullptr;
    *record = ObjectRecord{0, section, 0, 0, 0, writer->DefaultObjectSection, 0};
    if (!PointerHashAdd(writer->AddressMap, address, record))
    {
        // The record just pushed is the top one, so popping one entry takes back exactly that
        // record.
        StackAllocatorPop(&writer->Records, 1);
        return nullptr;
    }
    return record;
}

// Null is a valid key: it finds the record that NewDataTreeWriter makes for the null address.
ObjectRecord* FindRecord(DataTreeWriter* writer, const void* address)
{
    void* found = nullptr;
    PointerHashFind(writer->AddressMap, address, &found);
    return static_cast<ObjectRecord*>(found);
}

// Finds the record of an address or makes one, whose section comes from the record of its type. If
// section 3 was set for a type, a new object of that type goes to section 3. An address already
// known keeps its record, whatever type is passed now. Passing no type, as for type definitions,
// takes the section from the null record. The recursion goes one level deep, since a type is
// itself looked up without a type.
ObjectRecord* LookUpRecord(DataTreeWriter* writer, const void* address, const TypeDefinition* type)
{
    if (ObjectRecord* record = FindRecord(writer, address))
        return record;
    ObjectRecord* owner = nullptr;
    if (type == nullptr)
        owner = FindRecord(writer, nullptr);
    else if (type == writer->LastType)
        owner = writer->LastTypeRecord; // runs of objects of one type are the common case
    else if ((owner = LookUpRecord(writer, type, nullptr)) != nullptr)
    {
        writer->LastType = type;
        writer->LastTypeRecord = owner;
    }
    // The default is needed only when no record could be had for the type.
    uint32_t section = owner != nullptr ? owner->ObjectSection : writer->DefaultObjectSection;
    ObjectRecord* record = NewRecord(writer, address, section);
    if (record == nullptr)
        TARVO_LOG_ERROR(LogCategoryFileWriting, "Data tree writer: no memory for an object record");
    return record;
}

StreamReference ReferenceOf(const ObjectRecord* record)
{
    return StreamReference{record->Section, record->Stream, record->Offset};
}

void TakeReference(ObjectRecord* record, const StreamReference& reference)
{
    record->Section = reference.Section;
    record->Stream = reference.Stream;
    record->Offset = reference.Offset;
}

// Tells the builder that the pointer at offset within from leads to the target. The target's place
// is read from its record now, so the target has to be appended first. A null target means that
// nothing was stored, and no fixup is made.
void AddFixup(DataTreeWriter* writer, const StreamReference& from, uint32_t offset,
              const ObjectRecord* target)
{
    if (target == nullptr)
        return;
    StreamReference to = ReferenceOf(target);
    FileBuilderAddPointerFixup(writer->Builder, &from, offset, &to);
}

// ---- Type checksums ----------------------------------------------------------------------

struct ChecksumChain
{
    // The type whose checksum is being computed at this level. The chain lives on the call stack
    // and leads outward to the types that refer to it.
    const TypeDefinition* Type;
    const ChecksumChain* Outer;
};

bool IsOnChain(const ChecksumChain* chain, const TypeDefinition* type)
{
    for (; chain != nullptr; chain = chain->Outer)
        if (chain->Type == type)
            return true;
    return false;
}

// Inline members are not among these: their element type adds nothing to the checksum beyond the
// member's own kind, name and length.
bool ChecksumFollowsElement(MemberKind kind)
{
    return kind == ReferenceMember || kind == ReferenceToArrayMember || kind == ArrayOfReferencesMember;
}

// Folds each member's kind, name, element checksum and array length, in that order; another order
// would give other checksums. A type that is null or empty gives 0.
uint32_t ChecksumOf(const TypeDefinition* type, const ChecksumChain* outer)
{
    if (type == nullptr || IsEmptyType(type))
        return 0;
    ChecksumChain chain = {type, outer};
    Crc32State state;
    Crc32Begin(&state);
    for (const MemberDefinition* member = type; member->MemberKind != EndMember; ++member)
    {
        int32_t kind = member->MemberKind;
        Crc32Add(&state, sizeof kind, &kind);
        if (member->Name != nullptr)
            Crc32Add(&state, static_cast<uint32_t>(std::strlen(member->Name)), member->Name);
        const TypeDefinition* element = member->ElementType;
        // Leaves out the type itself and the types around it, or the recursion would not end. A
        // node type whose member refers to its own type adds only that member's kind, name and
        // length.
        if (ChecksumFollowsElement(member->MemberKind) && element != nullptr && element != type &&
            !IsOnChain(outer, element))
        {
            uint32_t elementChecksum = ChecksumOf(element, &chain);
            Crc32Add(&state, sizeof elementChecksum, &elementChecksum);
        }
        int32_t length = member->ArrayLength;
        Crc32Add(&state, sizeof length, &length);
    }
    return Crc32End(&state);
}

// The one registered definition equal to this one, registering it when it is the first.
const TypeDefinition* CanonicalType(DataTreeWriter* writer, const TypeDefinition* type)
{
    uint32_t checksum = ChecksumOf(type, nullptr);
    // Equal checksums only narrow the search. Definitions that share one hang in a list from a
    // single tree node, and the comparison in the loop decides.
    TypeTreeNode* first = BalancedTreeFind(&writer->TypeTree, checksum);
    TypeTreeNode* last = nullptr;
    for (TypeTreeNode* node = first; node != nullptr; node = node->NextWithChecksum)
    {
        if (node->Type == type || TypesMatchByName(node->Type, type))
            return node->Type;
        last = node;
    }
    TypeTreeNode* node = BalancedTreeTakeNode(&writer->TypeTree);
    if (node == nullptr)
        return type; // stored as given, only not shared with its equals
    node->Checksum = checksum;
    node->Type = type;
    node->NextWithChecksum = nullptr;
    // The tree keeps one node per checksum, so a further definition goes to the end of the list.
    // The tree outlives a pass, so a later write settles on the same definitions.
    if (last != nullptr)
        last->NextWithChecksum = node;
    else
        BalancedTreeInsert(&writer->TypeTree, node);
    return type;
}

// ---- Storing -----------------------------------------------------------------------------

ObjectRecord* StoreString(DataTreeWriter* writer, const char* text);
ObjectRecord* StoreType(DataTreeWriter* writer, const TypeDefinition* type);
ObjectRecord* StoreObject(DataTreeWriter* writer, const TypeDefinition* type, void* address);
ObjectRecord* StoreArray(DataTreeWriter* writer, const TypeDefinition* elementType, uint32_t ownerSection,
                         uint32_t count, void* address);
void StoreMembers(DataTreeWriter* writer, const TypeDefinition* type, const StreamReference& reference,
                  uint8_t* address);

// Comparing pass numbers makes every record unwritten again as soon as Pass goes up, without
// visiting them. A new record holds 0 and the first write is pass 1.
bool IsWritten(const DataTreeWriter* writer, const ObjectRecord* record)
{
    return record->WrittenPass == writer->Pass;
}

ObjectRecord* StoreString(DataTreeWriter* writer, const char* text)
{
    // Equal texts come back as one copy, whose address is the key of the record, so a name used by
    // many members is stored once.
    const char* copy = StringTableIntern(writer->Strings, text);
    if (copy == nullptr)
        return nullptr;
    ObjectRecord* record = LookUpRecord(writer, copy, StringsType);
    if (record == nullptr || IsWritten(writer, record))
        return record;
    record->WrittenPass = writer->Pass;
    record->ElementCount = 1;
    StreamReference reference = {record->Section, 0, 0}; // kept when the builder refuses the section
    // The length includes the final zero: "Normal" takes 7 bytes.
    FileBuilderAppend(writer->Builder, static_cast<int32_t>(record->Section), Marshalling8Bit,
                      static_cast<uint32_t>(std::strlen(copy) + 1), copy, &reference);
    TakeReference(record, reference);
    return record;
}

// Static definitions already end in an all-zero record and may live in read-only memory.
void ClearEndRecord(const TypeDefinition* type)
{
    const MemberDefinition* end = type;
    while (end->MemberKind != EndMember)
        ++end;
    static const MemberDefinition zero = {};
    if (std::memcmp(end, &zero, sizeof zero) != 0)
        std::memset(const_cast<MemberDefinition*>(end), 0, sizeof zero);
}

// Inline members join the kinds that the checksum follows, because a reader needs the inline type
// to know the member's layout. For other kinds the ElementType field gets no fixup.
bool TypeFieldFollowed(MemberKind kind) { return kind == InlineMember || ChecksumFollowsElement(kind); }

ObjectRecord* StoreType(DataTreeWriter* writer, const TypeDefinition* type)
{
    if (type == nullptr)
        return nullptr;
    // Has to come before the look-up: records go by address, and equal definitions at different
    // addresses would otherwise be stored separately.
    type = CanonicalType(writer, type);
    ClearEndRecord(type);
    ObjectRecord* record = LookUpRecord(writer, type, nullptr);
    if (record == nullptr || IsWritten(writer, record))
        return record;
    // Marked before the members are followed, so a type that refers to itself finds its record
    // here and only gets a fixup.
    record->WrittenPass = writer->Pass;
    record->ElementCount = 1;
    StreamReference reference = {record->Section, 0, 0}; // kept when the builder refuses the section
    FileBuilderAppend(writer->Builder, static_cast<int32_t>(record->Section), Marshalling32Bit,
                      TypeDefinitionSize(type), type, &reference);
    // The record needs its place before the loop, since a member may lead back to this type and
    // read it.
    TakeReference(record, reference);
    for (uint32_t index = 0; type[index].MemberKind != EndMember; ++index)
    {
        const MemberDefinition* member = &type[index];
        // Where this member's record starts within the stored definition; the fixups below add the
        // offset of the field to it.
        uint32_t base = index * uint32_t{sizeof(MemberDefinition)};
        if (member->Name != nullptr)
            AddFixup(writer, reference, base + offsetof(MemberDefinition, Name),
                     StoreString(writer, member->Name));
        if (TypeFieldFollowed(member->MemberKind) && member->ElementType != nullptr)
            AddFixup(writer, reference, base + offsetof(MemberDefinition, ElementType),
                     StoreType(writer, member->ElementType));
    }
    return record;
}

// A reference that asks for more elements than an address holds would send readers past
// the stored bytes: the count is cut to what is there, with an error.
uint32_t ClaimElements(DataTreeWriter* writer, const TypeDefinition* elementType, void* address,
                       uint32_t count)
{
    ObjectRecord* record = LookUpRecord(writer, address, elementType);
    if (record == nullptr)
        return count;
    // Not stored in this pass yet, so the longest request can still be met. If references of 3 and
    // 8 elements name one address, the record grows to 8 and both counts stand; had 3 already been
    // stored, the 8 would be cut to 3.
    if (!IsWritten(writer, record))
    {
        if (count > record->ElementCount)
            record->ElementCount = count;
        return count;
    }
    if (count <= record->ElementCount)
        return count;
    TARVO_LOG_ERROR(LogCategoryFileWriting,
                    "Data tree writer: an array of %u elements at an address that holds %u; the count is cut",
                    count, record->ElementCount);
    return record->ElementCount;
}

void NormaliseObject(DataTreeWriter* writer, const TypeDefinition* type, uint8_t* address);

// Brings one member into the form the file keeps: half-filled references become fully empty, and
// array counts are claimed. It changes the caller's memory, and it has to run before the append,
// because the bytes go out as they lie.
void NormaliseMember(DataTreeWriter* writer, const MemberDefinition* member, uint8_t* data)
{
    switch (member->MemberKind)
    {
    case InlineMember: {
        // Inline objects lie one after another within the member, so each is normalised in place
        // at its own offset.
        uint32_t unit = TypeObjectSize(member->ElementType);
        for (uint32_t element = 0; element < MemberArrayLength(member); ++element)
            NormaliseObject(writer, member->ElementType, data + element * unit);
        break;
    }
    case ReferenceMember:
        if (IsEmptyType(member->ElementType))
            WritePointer(data, 0, nullptr);
        break;
    case ReferenceToArrayMember:
    case ArrayOfReferencesMember: {
        uint32_t count = ReadCount(data, ArrayCountOffset);
        void* array = ReadPointer(data, ArrayPointerOffset);
        // A count without an array and an array without a count both become count 0 with a null
        // pointer, so a reader can rely on either field.
        if (count == 0 || array == nullptr)
        {
            WriteCount(data, ArrayCountOffset, 0);
            WritePointer(data, ArrayPointerOffset, nullptr);
        }
        else
            WriteCount(
                data, ArrayCountOffset,
                ClaimElements(writer,
                              member->MemberKind == ReferenceToArrayMember ? member->ElementType : nullptr,
                              array, count));
        break;
    }
    case VariantReferenceMember: {
        const void* variantType = ReadPointer(data, VariantTypeOffset);
        void* object = ReadPointer(data, VariantObjectOffset);
        // Type and object are kept together or dropped together. The one exception is an empty
        // type, which stays while its object becomes null.
        if (variantType == nullptr || object == nullptr)
        {
            WritePointer(data, VariantTypeOffset, nullptr);
            WritePointer(data, VariantObjectOffset, nullptr);
        }
        else if (IsEmptyType(static_cast<const TypeDefinition*>(variantType)))
            WritePointer(data, VariantObjectOffset, nullptr);
        break;
    }
    case ReferenceToVariantArrayMember: {
        const auto* variantType = static_cast<const TypeDefinition*>(ReadPointer(data, VariantTypeOffset));
        uint32_t count = ReadCount(data, VariantArrayCountOffset);
        void* array = ReadPointer(data, VariantArrayPointerOffset);
        // Unlike the single variant above, an array of an empty type loses its type as well.
        if (variantType == nullptr || count == 0 || array == nullptr || IsEmptyType(variantType))
        {
            WritePointer(data, VariantTypeOffset, nullptr);
            WriteCount(data, VariantArrayCountOffset, 0);
            WritePointer(data, VariantArrayPointerOffset, nullptr);
        }
        else
            WriteCount(data, VariantArrayCountOffset, ClaimElements(writer, variantType, array, count));
        break;
    }
    case EmptyReferenceMember:
        // Written as null whatever the object holds, so no address from memory reaches the file
        // through it.
        WritePointer(data, 0, nullptr);
        break;
    default:
        break;
    }
}

void NormaliseObject(DataTreeWriter* writer, const TypeDefinition* type, uint8_t* address)
{
    for (const MemberDefinition* member = type; member != nullptr && member->MemberKind != EndMember;
         ++member)
    {
        NormaliseMember(writer, member, address);
        // Members lie packed, each right behind the one before, so the sizes add up to the
        // offsets.
        address += MemberSize(member);
    }
}

// A block of one number width can have its bytes swapped as a whole. With mixed widths the type
// has to tell them apart, so the type is stored too and named in a swap fixup with the object and
// the count.
void AddSwapFixupIfMixed(DataTreeWriter* writer, const TypeDefinition* type, const StreamReference& object,
                         uint32_t count)
{
    if (!IsMixedMarshalling(TypeMarshalling(type)))
        return;
    ObjectRecord* typeRecord = StoreType(writer, type);
    if (typeRecord == nullptr)
        return;
    StreamReference typeReference = ReferenceOf(typeRecord);
    FileBuilderAddSwapFixup(writer->Builder, &typeReference, &object, count);
}

// Stores count consecutive objects that the record's reference names.
void StoreElements(DataTreeWriter* writer, const TypeDefinition* type, ObjectRecord* record, uint32_t count,
                   uint8_t* address)
{
    // Works in a fixed order: normalise each element, append them as one block, note the place in
    // the record, then follow the references.
    uint32_t size = TypeObjectSize(type);
    for (uint32_t element = 0; element < count; ++element)
        NormaliseObject(writer, type, address + uint64_t{element} * size);
    // Multiplied in 64 bits: 70000 objects of 70000 bytes make 4900000000, which 32 bits would
    // turn into 605032704 and let past the limit.
    uint64_t bytes = uint64_t{count} * size;
    if (bytes > MaxStreamBytes)
    {
        TARVO_LOG_ERROR(LogCategoryFileWriting,
                        "Data tree writer: an array of %u objects of %u bytes is too large", count, size);
        return;
    }
    StreamReference reference = {record->Section, 0, 0}; // kept when the builder refuses the section
    FileBuilderAppend(writer->Builder, static_cast<int32_t>(record->Section), TypeMarshalling(type),
                      static_cast<uint32_t>(bytes), address, &reference);
    // Has to come before the members are followed. If A refers to B and B back to A, B's fixup
    // reads A's place while A is still being stored.
    TakeReference(record, reference);
    AddSwapFixupIfMixed(writer, type, reference, count);
    // Plain data such as vertices ends here, which spares a walk over each element.
    if (!TypeHasReferences(type))
        return;
    for (uint32_t element = 0; element < count; ++element)
    {
        StreamReference elementReference;
        // The elements were appended as one block, so each one's place is the start of the block
        // plus its number times the size.
        FileBuilderOffsetReference(writer->Builder, &reference, element * size, &elementReference);
        StoreMembers(writer, type, elementReference, address + uint64_t{element} * size);
    }
}

// Stores an object once per pass and returns its record, so the caller can aim a fixup at it.
// Records go by starting address: a reference to the first element of an array shares the array's
// record, while one to a later element has a record of its own.
ObjectRecord* StoreObject(DataTreeWriter* writer, const TypeDefinition* type, void* address)
{
    ObjectRecord* record = LookUpRecord(writer, address, type);
    if (record == nullptr || IsWritten(writer, record))
        return record;
    // Set before the object's references are followed; a cycle that comes back here then returns
    // the record instead of storing again.
    record->WrittenPass = writer->Pass;
    // A longer array reference seen before this address was reached asks for its elements.
    uint32_t count = record->ElementCount > 1 ? record->ElementCount : 1;
    record->ElementCount = count;
    StoreElements(writer, type, record, count, static_cast<uint8_t*>(address));
    return record;
}

// The record of an array about to be stored in this pass, or null when there is nothing to
// store (already stored, or no record); count becomes the longest count asked for.
ObjectRecord* BeginArray(DataTreeWriter* writer, uint32_t ownerSection, void* address, uint32_t* count,
                         ObjectRecord** existing)
{
    // No type is passed because the section this look-up gives a new record is replaced below.
    ObjectRecord* record = LookUpRecord(writer, address, nullptr);
    *existing = record;
    if (record == nullptr || IsWritten(writer, record))
        return nullptr;
    record->WrittenPass = writer->Pass;
    // An array goes to the section of the object that first refers to it in this pass, unless
    // DataTreeWriterSetObjectSection has fixed another.
    if (!record->SectionFixed)
        record->Section = ownerSection;
    if (record->ElementCount > *count)
        *count = record->ElementCount;
    record->ElementCount = *count;
    return record;
}

// Returns the record also when the array was stored earlier, since each further reference still
// needs its fixup.
ObjectRecord* StoreArray(DataTreeWriter* writer, const TypeDefinition* elementType, uint32_t ownerSection,
                         uint32_t count, void* address)
{
    ObjectRecord* existing = nullptr;
    if (ObjectRecord* record = BeginArray(writer, ownerSection, address, &count, &existing))
        StoreElements(writer, elementType, record, count, static_cast<uint8_t*>(address));
    return existing;
}

// Stores the table of pointers as one block, then the objects it names. Three entries of 8 bytes
// make a table of 24 bytes with up to three fixups.
ObjectRecord* StorePointerArray(DataTreeWriter* writer, const TypeDefinition* elementType,
                                uint32_t ownerSection, uint32_t count, void** entries)
{
    ObjectRecord* existing = nullptr;
    ObjectRecord* record = BeginArray(writer, ownerSection, entries, &count, &existing);
    if (record == nullptr)
        return existing;
    StreamReference reference = {record->Section, 0, 0}; // kept when the builder refuses the section
    FileBuilderAppend(writer->Builder, static_cast<int32_t>(record->Section), MarshallingPointersOnly,
                      count * PointerBytes, entries, &reference);
    TakeReference(record, reference);
    for (uint32_t entry = 0; entry < count; ++entry)
    {
        // A null entry is stored as null and needs no fixup.
        if (entries[entry] == nullptr)
            continue;
        AddFixup(writer, reference, entry * PointerBytes, StoreObject(writer, elementType, entries[entry]));
    }
    return record;
}

// Follows the references of one member whose own bytes are already appended; only targets and
// fixups are added here. The fields are read at the same offsets as in NormaliseMember, which has
// already emptied the half-filled ones.
void StoreMember(DataTreeWriter* writer, const MemberDefinition* member, const StreamReference& reference,
                 uint8_t* data)
{
    switch (member->MemberKind)
    {
    // Inline objects are part of the block already stored, so nothing is appended; their members
    // are visited at the matching place in memory and in the file.
    case InlineMember: {
        uint32_t unit = TypeObjectSize(member->ElementType);
        for (uint32_t element = 0; element < MemberArrayLength(member); ++element)
        {
            StreamReference elementReference;
            FileBuilderOffsetReference(writer->Builder, &reference, element * unit, &elementReference);
            StoreMembers(writer, member->ElementType, elementReference, data + element * unit);
        }
        break;
    }
    case ReferenceMember:
        if (void* target = ReadPointer(data, 0))
        {
            // The target is stored while the arguments are evaluated, so its record has its place
            // by the time the fixup reads it.
            AddFixup(writer, reference, 0, StoreObject(writer, member->ElementType, target));
        }
        break;
    case ReferenceToArrayMember: {
        uint32_t count = ReadCount(data, ArrayCountOffset);
        void* array = ReadPointer(data, ArrayPointerOffset);
        // Passes on the section in which the owner lies, so the array is placed beside it.
        if (count != 0 && array != nullptr)
            AddFixup(writer, reference, ArrayPointerOffset,
                     StoreArray(writer, member->ElementType, reference.Section, count, array));
        break;
    }
    case ArrayOfReferencesMember: {
        uint32_t count = ReadCount(data, ArrayCountOffset);
        auto** entries = static_cast<void**>(ReadPointer(data, ArrayPointerOffset));
        if (count != 0 && entries != nullptr)
            AddFixup(writer, reference, ArrayPointerOffset,
                     StorePointerArray(writer, member->ElementType, reference.Section, count, entries));
        break;
    }
    case VariantReferenceMember: {
        const auto* type = static_cast<const TypeDefinition*>(ReadPointer(data, VariantTypeOffset));
        // After normalising, a null type means the whole variant is empty.
        if (type == nullptr)
            break;
        AddFixup(writer, reference, VariantTypeOffset, StoreType(writer, type));
        // Null here goes with an empty type: the type is stored and the object pointer stays null.
        if (void* object = ReadPointer(data, VariantObjectOffset))
        {
            AddFixup(writer, reference, VariantObjectOffset, StoreObject(writer, type, object));
        }
        break;
    }
    case ReferenceToVariantArrayMember: {
        const auto* type = static_cast<const TypeDefinition*>(ReadPointer(data, VariantTypeOffset));
        if (type == nullptr)
            break;
        // The type gets its own fixup even when other variants share it; StoreType then returns
        // the record already there.
        AddFixup(writer, reference, VariantTypeOffset, StoreType(writer, type));
        uint32_t count = ReadCount(data, VariantArrayCountOffset);
        void* array = ReadPointer(data, VariantArrayPointerOffset);
        if (count != 0 && array != nullptr)
            AddFixup(writer, reference, VariantArrayPointerOffset,
                     StoreArray(writer, type, reference.Section, count, array));
        break;
    }
    case StringMember:
        if (const char* text = static_cast<const char*>(ReadPointer(data, 0)))
            AddFixup(writer, reference, 0, StoreString(writer, text));
        break;
    default:
        break;
    }
}

void StoreMembers(DataTreeWriter* writer, const TypeDefinition* type, const StreamReference& reference,
                  uint8_t* address)
{
    // The cursor runs through the file in step with the address in memory, as the block was stored
    // in its memory layout. After a member of three reals both stand 12 bytes further on, so a
    // string pointer behind it gets its fixup at offset 12.
    StreamReference cursor = reference;
    for (const MemberDefinition* member = type; member != nullptr && member->MemberKind != EndMember;
         ++member)
    {
        StoreMember(writer, member, cursor, address);
        uint32_t size = MemberSize(member);
        address += size;
        cursor.Offset += size;
    }
}
} // namespace

uint32_t TypeChecksum(const TypeDefinition* type) { return ChecksumOf(type, nullptr); }

// Makes a writer for one root object; nothing is stored until DataTreeWriterWrite. Returns null,
// with whatever was made so far freed, when memory runs out.
DataTreeWriter* NewDataTreeWriter(const TypeDefinition* rootType, void* rootObject,
                                  uint32_t defaultTypeSection, uint32_t defaultObjectSection)
{
    auto* writer = static_cast<DataTreeWriter*>(
        TARVO_ALLOCATE(alignof(DataTreeWriter), sizeof(DataTreeWriter), MemoryUsageBuilder));
    if (writer == nullptr)
        return nullptr;
    // The zeros matter: Pass starts at 0, no last type is remembered, and FreeDataTreeWriter can
    // tell a missing map from a made one.
    std::memset(static_cast<void*>(writer), 0, sizeof *writer);
    writer->RootType = rootType;
    writer->RootObject = rootObject;
    writer->DefaultTypeSection = defaultTypeSection;
    writer->DefaultObjectSection = defaultObjectSection;
    writer->AddressMap = PointerHashCreate();
    bool ready = writer->AddressMap != nullptr &&
                 StackAllocatorInit(&writer->Records, sizeof(ObjectRecord), RecordsPerBlock);
    // The null address gets a record of its own, which LookUpRecord uses as the owner of whatever
    // is looked up without a type.
    ObjectRecord* nullRecord = ready ? NewRecord(writer, nullptr, defaultTypeSection) : nullptr;
    if (nullRecord == nullptr)
    {
        FreeDataTreeWriter(writer);
        return nullptr;
    }
    // NewRecord has put the default object section here; this sends type definitions to the
    // default type section instead.
    nullRecord->ObjectSection = defaultTypeSection;
    return writer;
}

// Frees the map, the records, the type tree and the writer itself. The root object and the type
// definitions stay the caller's.
void FreeDataTreeWriter(DataTreeWriter* writer)
{
    if (writer == nullptr)
        return;
    if (writer->AddressMap != nullptr)
        PointerHashDestroy(writer->AddressMap);
    StackAllocatorRelease(&writer->Records);
    BalancedTreeFreeBlocks(&writer->TypeTree);
    TARVO_DEALLOCATE(writer);
}

void DataTreeWriterSetFlags(DataTreeWriter* writer, uint32_t flags)
{
    if (writer != nullptr)
        writer->Flags = flags;
}

// Sets the section for objects of this type, not for the definition itself. Only records made
// later take it, and the type is matched by address, so an equal definition elsewhere is not
// affected.
void DataTreeWriterSetTypeSection(DataTreeWriter* writer, const TypeDefinition* type, uint32_t section)
{
    if (writer == nullptr || type == nullptr)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileWriting);
        return;
    }
    if (ObjectRecord* record = LookUpRecord(writer, type, nullptr))
        record->ObjectSection = section;
}

void DataTreeWriterSetObjectSection(DataTreeWriter* writer, const void* object, uint32_t section)
{
    if (writer == nullptr)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileWriting);
        return;
    }
    if (ObjectRecord* record = LookUpRecord(writer, object, nullptr))
    {
        record->Section = section;
        // Keeps BeginArray from moving the address to the section of whoever refers to it.
        record->SectionFixed = 1;
    }
}

bool DataTreeWriterWrite(DataTreeWriter* writer, FileBuilder* builder)
{
    if (writer == nullptr || builder == nullptr)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryFileWriting);
        return false;
    }
    // Makes the records of earlier writes count as unwritten, so one writer can write its tree
    // again.
    ++writer->Pass;
    // The re-encoding a foreign target goes through refuses raw files: the real root type is
    // stored and the builder leaves the types out afterwards.
    if (!FileBuilderTargetIsNative(builder))
    {
        FileBuilderSetOmitTypeTree(builder, (writer->Flags & DataTreeWriterRawFile) != 0);
        writer->Flags &= ~DataTreeWriterRawFile;
    }
    writer->Strings = StringTableCreate();
    if (writer->Strings == nullptr)
    {
        TARVO_LOG_ERROR(LogCategoryFileWriting, "Unable to create file string table builder");
        return false;
    }
    writer->Builder = builder;
    ObjectRecord* objectRecord = nullptr;
    // Without a root object or a root type nothing is stored here, and the root object reference
    // below stays all zero.
    if (writer->RootObject != nullptr && writer->RootType != nullptr)
        objectRecord = StoreObject(writer, writer->RootType, writer->RootObject);
    // A raw file gets the empty type as its root, so a reader finds no members described.
    const TypeDefinition* rootType = (writer->Flags & DataTreeWriterRawFile) ? EmptyType : writer->RootType;
    // The root type may already be stored, by a swap fixup or a variant; its record is then simply
    // returned.
    ObjectRecord* typeRecord = StoreType(writer, rootType);
    StreamReference typeReference = typeRecord ? ReferenceOf(typeRecord) : StreamReference{};
    StreamReference objectReference = objectRecord ? ReferenceOf(objectRecord) : StreamReference{};
    FileBuilderSetRootReferences(builder, &typeReference, &objectReference);
    // Strings are interned for one pass only, and the table has to last until the final type name
    // is stored.
    StringTableDestroy(writer->Strings);
    writer->Strings = nullptr;
    writer->Builder = nullptr;
    return true;
}
