#include "rt/tv2/tarvo_platform_convert.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_assert.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_operations.h"
#include "rt/tv2/tarvo_type_system.h"

namespace {

constexpr LogCategory Category = LogCategoryDataTypes;
// Zero bytes after every flattened section: twice the Quenzo1 compressor's read-ahead.
constexpr uint32_t FlatSectionTailBytes = 16;
// Deeper nesting than this (references, element types, inline members) is refused rather
// than allowed to exhaust the stack.
constexpr uint32_t MaxNestingDepth = 1024;
constexpr uint32_t StreamCount = 3;

struct Place
{
    uint32_t Section;
    uint32_t Stream;
    uint32_t Offset;
};

// Types, strings and data (objects, arrays, pointer tables) are mapped apart, so that no
// location is ever taken for a kind of thing it was not converted as.
enum class EntryKind : uint32_t
{
    Type = 0,
    String = 1,
    Data = 2,
};

struct MapKey
{
    uint32_t Section;
    uint32_t Offset;
    EntryKind Kind;
};

enum class LayoutState : uint32_t
{
    Unknown = 0,
    Measuring, // an inline member leads back to the type itself
    Known,
};

struct MapEntry
{
    MapKey Source;
    Place Target;
    union
    {
        // Type entries: the record count without the end record.
        uint32_t MemberCount;
        // Data entries: the objects placed there. Claims: the longest array any reference
        // asked for at a place that a pass converted with fewer elements, such as an object
        // met through a single reference before the array that starts with it.
        uint32_t ElementCount;
    };
    // Type entries, once known: the layout of objects of the type on both platforms.
    LayoutState Layout;
    uint32_t SourceSize;
    uint32_t TargetSize;
    uint32_t Marshalling;
    bool HasReferences; // objects hold something CopySubObjects follows
    uint32_t Next; // the next entry of the same bucket, index + 1; 0 ends the bucket
};

// An open-addressed index over the claims: each slot holds a claim's index + 1, or 0 when
// empty, in a table of at least twice as many slots as claims, so a probe ends after a step or
// two. (Map entries and source fixups are found through their section's buckets instead.)
struct RecordIndex
{
    uint32_t* Slots;
    uint32_t Mask; // slot count - 1, a power of two less one
};

uint64_t IndexSlotsFor(uint64_t records)
{
    uint64_t slots = 4;
    while (slots < 2 * records)
        slots *= 2;
    return slots;
}

uint32_t HashPlace(uint32_t section, uint32_t offset, uint32_t kind)
{
    uint64_t key = (uint64_t{section} << 34) ^ (uint64_t{kind} << 32) ^ offset;
    return uint32_t((key * 0x9E3779B97F4A7C15ull) >> 32);
}

struct ConvertedPointerFixup
{
    Place From;
    Place To;
};

struct ConvertedSwapFixup
{
    Place Object;
    Place Type;
    uint32_t Count;
};

struct ConvertedSection
{
    uint32_t StreamSize[StreamCount];
    uint32_t StreamStart[StreamCount];
    uint32_t BufferSize[StreamCount];
    uint8_t* StreamBuffer[StreamCount];
    uint8_t* Flat;
    uint32_t FlatSize;
    uint32_t PointerFixupCount;
    uint32_t SwapFixupCount;
    // The section's source locations in buckets of (1 << BucketShift) bytes, in address order,
    // so that a walk that moves forward through the file touches the buckets in order:
    // FixupBuckets[b] is the first source pointer fixup at or after the bucket's start (with
    // one more entry at the end), MapBuckets[b] the first map entry of the bucket (index + 1).
    uint32_t BucketShift;
    uint32_t BucketCount;
    uint32_t* FixupBuckets;
    uint32_t* MapBuckets;
};

struct PlatformLayout
{
    uint32_t PointerBits;
    uint32_t PointerBytes;
    bool LittleEndian;
    uint32_t RecordSize;
    uint32_t NamePosition;
    uint32_t ElementTypePosition;
    uint32_t ArrayLengthPosition;
};

struct ConversionState
{
    bool Copying; // the second pass; the first only measures
    LoadedFile* File;
    PointerFixup** SourcePointerFixups;
    MapEntry* Map;
    uint32_t MapCapacity;
    uint32_t MapCount;
    uint32_t* BucketSlots; // every section's buckets, one block
    uint64_t BucketSlotCount;
    // Claims are kept from pass to pass, so that the next pass places the whole array the
    // first time; at most one per map entry. Few files have any: allocated at the first, with
    // their index after them.
    MapEntry* Claims;
    uint32_t ClaimCount;
    RecordIndex ClaimIndex;
    bool ClaimsGrew; // the pass placed something too short: its places do not hold
    ConvertedPointerFixup* PointerFixups;
    uint32_t PointerFixupCount;
    uint32_t PointerFixupCapacity;
    ConvertedSwapFixup* SwapFixups;
    uint32_t SwapFixupCount;
    uint32_t SwapFixupCapacity;
    int32_t SectionCount;
    ConvertedSection* Sections;
    PlatformLayout Source;
    PlatformLayout Target;
    bool OmitTypeTree; // kept for the caller; the converted file keeps its whole type tree
    uint32_t Depth;
    // Types and strings met lately, by their source place: most objects share a few types
    // and many share their strings.
    MapEntry* RecentTypes[64];
    MapEntry* RecentStrings[64];
};

PlatformLayout LayoutOf(uint32_t pointerBits, bool littleEndian)
{
    if (pointerBits == 64)
        return PlatformLayout{64, 8, littleEndian, 44, 4, 12, 20};
    return PlatformLayout{32, 4, littleEndian, 32, 4, 8, 12};
}

// ---- Source access -------------------------------------------------------------------

const SectionHeader& SourceSection(const ConversionState* state, uint32_t section)
{
    return *LoadedSectionHeader(state->File, int32_t(section));
}

bool SourceInside(const ConversionState* state, uint32_t section, uint64_t offset, uint64_t bytes)
{
    if (section >= uint32_t(state->SectionCount) || !state->File->Sections[section])
        return false;
    return offset + bytes <= SourceSection(state, section).UnpackedSize;
}

const uint8_t* SourceBytes(const ConversionState* state, uint32_t section, uint32_t offset)
{
    return static_cast<const uint8_t*>(state->File->Sections[section]) + offset;
}

// Once loaded, the 32-bit and 16-bit parts are in host order; the byte part is still in the
// source's order. The host is little-endian.
bool SourceReversed(const ConversionState* state, uint32_t section, uint32_t offset)
{
    return !state->Source.LittleEndian && offset >= SourceSection(state, section).Split8;
}

// Whether units read at this place must be reversed on their way to the target.
bool ReverseOnCopy(const ConversionState* state, uint32_t section, uint32_t offset)
{
    return SourceReversed(state, section, offset) != !state->Target.LittleEndian;
}

// The caller has checked the four bytes lie inside the section.
uint32_t SourceWord(const ConversionState* state, uint32_t section, uint32_t offset)
{
    uint32_t value;
    std::memcpy(&value, SourceBytes(state, section, offset), 4);
    return SourceReversed(state, section, offset) ? ReverseBytes32(value) : value;
}

uint32_t TargetWord(const ConversionState* state, uint32_t value)
{
    return state->Target.LittleEndian ? value : ReverseBytes32(value);
}

// The section's first pointer fixup (in sorted order) from slotOffset: searched among the
// fixups of the slot's bucket, a few in a file of small records.
const PointerFixup* FindSourceFixup(const ConversionState* state, uint32_t section, uint64_t slotOffset)
{
    if (section >= uint32_t(state->SectionCount) || slotOffset >= SourceSection(state, section).UnpackedSize)
        return nullptr;
    const PointerFixup* fixups = state->SourcePointerFixups[section];
    const ConvertedSection& converted = state->Sections[section];
    if (!fixups || !converted.FixupBuckets)
        return nullptr;
    uint32_t bucket = uint32_t(slotOffset >> converted.BucketShift);
    const PointerFixup* first = fixups + converted.FixupBuckets[bucket];
    const PointerFixup* end = fixups + converted.FixupBuckets[bucket + 1];
    while (end - first > 8)
    {
        const PointerFixup* middle = first + (end - first) / 2;
        if (middle->FromOffset < slotOffset)
            first = middle + 1;
        else
            end = middle + 1;
    }
    for (; first < end; ++first)
    {
        if (first->FromOffset >= slotOffset)
            return first->FromOffset == slotOffset ? first : nullptr;
    }
    return nullptr;
}

SectionReference FixupTarget(const PointerFixup* fixup)
{
    return SectionReference{fixup->ToSection, fixup->ToOffset};
}

// ---- Map and fixups ------------------------------------------------------------------

bool SameKey(const MapKey& key, SectionReference source, EntryKind kind)
{
    return key.Section == source.Section && key.Offset == source.Offset && key.Kind == kind;
}

// The slot of the index that holds the entry of the key, or the empty slot where it would go.
uint32_t& IndexSlot(const RecordIndex& index, const MapEntry* entries, SectionReference source,
                    EntryKind kind)
{
    uint32_t at = HashPlace(source.Section, source.Offset, uint32_t(kind)) & index.Mask;
    while (index.Slots[at] != 0 && !SameKey(entries[index.Slots[at] - 1].Source, source, kind))
        at = (at + 1) & index.Mask;
    return index.Slots[at];
}

MapEntry* FindEntry(ConversionState* state, SectionReference source, EntryKind kind)
{
    if (source.Section >= uint32_t(state->SectionCount))
        return nullptr;
    const ConvertedSection& converted = state->Sections[source.Section];
    uint64_t bucket = source.Offset >> converted.BucketShift;
    if (bucket >= converted.BucketCount)
        return nullptr;
    for (uint32_t index = converted.MapBuckets[bucket]; index != 0; index = state->Map[index - 1].Next)
    {
        if (SameKey(state->Map[index - 1].Source, source, kind))
            return &state->Map[index - 1];
    }
    return nullptr;
}

MapEntry*& RecentSlot(MapEntry** recent, SectionReference source)
{
    return recent[(source.Offset / 4 + source.Section * 17) % 64];
}

// FindEntry through a small cache of the entries of one kind found or added lately.
MapEntry* FindRecentEntry(ConversionState* state, MapEntry** recent, SectionReference source, EntryKind kind)
{
    MapEntry*& slot = RecentSlot(recent, source);
    if (slot && slot->Source.Section == source.Section && slot->Source.Offset == source.Offset)
        return slot;
    MapEntry* found = FindEntry(state, source, kind);
    if (found)
        slot = found;
    return found;
}

MapEntry* AddEntry(ConversionState* state, SectionReference source, EntryKind kind, Place target)
{
    if (state->MapCount >= state->MapCapacity)
    {
        TARVO_LOG_ERROR(Category,
                        "PlatformConversion: the file holds more records than its fixups account for");
        return nullptr;
    }
    // Every place is mapped once per pass, and lies inside its section.
    TARVO_ASSERT(!FindEntry(state, source, kind));
    ConvertedSection& converted = state->Sections[source.Section];
    uint64_t bucket = source.Offset >> converted.BucketShift;
    TARVO_ASSERT(bucket < converted.BucketCount);
    MapEntry* entry = &state->Map[state->MapCount++];
    *entry = MapEntry{};
    entry->Next = converted.MapBuckets[bucket];
    converted.MapBuckets[bucket] = state->MapCount;
    entry->Source = MapKey{source.Section, source.Offset, kind};
    entry->Target = target;
    if (kind == EntryKind::Data)
        entry->ElementCount = 1;
    return entry;
}

MapEntry* FindClaim(ConversionState* state, SectionReference source)
{
    if (!state->Claims)
        return nullptr;
    uint32_t slot = IndexSlot(state->ClaimIndex, state->Claims, source, EntryKind::Data);
    return slot != 0 ? &state->Claims[slot - 1] : nullptr;
}

uint32_t ClaimedElements(ConversionState* state, SectionReference source)
{
    MapEntry* claim = FindClaim(state, source);
    return claim ? claim->ElementCount : 0;
}

bool AllocateClaims(ConversionState* state)
{
    uint64_t slots = IndexSlotsFor(state->MapCapacity);
    uint64_t entryBytes = uint64_t(state->MapCapacity) * sizeof(MapEntry);
    auto* memory = static_cast<uint8_t*>(TARVO_ALLOCATE(8, entryBytes + 4 * slots, MemoryUsageFile));
    if (!memory)
        return false;
    state->Claims = reinterpret_cast<MapEntry*>(memory);
    state->ClaimIndex = RecordIndex{reinterpret_cast<uint32_t*>(memory + entryBytes), uint32_t(slots - 1)};
    std::memset(state->ClaimIndex.Slots, 0, size_t(4 * slots));
    return true;
}

// Records that count elements belong at source, which this pass placed shorter. The copying
// pass repeats a measuring pass that claimed nothing, so it never claims.
bool ClaimElements(ConversionState* state, SectionReference source, uint32_t count)
{
    if (state->Copying || (ClaimedElements(state, source) == 0 && state->ClaimCount >= state->MapCapacity))
    {
        TARVO_LOG_ERROR(Category, "PlatformConversion: an array at section %d offset %d outgrows its place",
                        int32_t(source.Section), int32_t(source.Offset));
        return false;
    }
    if (!state->Claims && !AllocateClaims(state))
        return false;
    state->ClaimsGrew = true;
    uint32_t& slot = IndexSlot(state->ClaimIndex, state->Claims, source, EntryKind::Data);
    if (slot == 0)
    {
        state->Claims[state->ClaimCount++] = MapEntry{};
        slot = state->ClaimCount;
        state->Claims[slot - 1].Source = MapKey{source.Section, source.Offset, EntryKind::Data};
    }
    MapEntry* claim = &state->Claims[slot - 1];
    claim->ElementCount = count;
    return true;
}

bool AddPointerFixup(ConversionState* state, Place from, uint32_t offset, Place to)
{
    if (state->PointerFixupCount >= state->PointerFixupCapacity)
    {
        TARVO_LOG_ERROR(Category, "PlatformConversion: the file needs more pointer fixups than it has");
        return false;
    }
    from.Offset += offset;
    state->PointerFixups[state->PointerFixupCount++] = ConvertedPointerFixup{from, to};
    return true;
}

bool AddSwapFixup(ConversionState* state, Place object, Place type, uint32_t count)
{
    if (state->SwapFixupCount >= state->SwapFixupCapacity)
    {
        TARVO_LOG_ERROR(Category, "PlatformConversion: the file needs more swap fixups than it has");
        return false;
    }
    state->SwapFixups[state->SwapFixupCount++] = ConvertedSwapFixup{object, type, count};
    return true;
}

// ---- Target streams ------------------------------------------------------------------

uint32_t StreamOfMarshalling(uint32_t marshalling)
{
    if (marshalling == Marshalling32Bit)
        return 0;
    if (marshalling == Marshalling16Bit)
        return 1;
    return 2;
}

// Takes bytes at the end of a stream, aligned first when asked; *bytesOut is the place's
// memory in the second pass and null in the first.
bool TakePlace(ConversionState* state, uint32_t section, uint32_t stream, uint64_t bytes, bool align,
               Place* place, uint8_t** bytesOut)
{
    ConvertedSection& converted = state->Sections[section];
    uint64_t start = converted.StreamSize[stream];
    if (align)
        start = AlignUp(start, SourceSection(state, section).LoadAlignment);
    uint64_t end = start + bytes;
    if (end > MaxSectionUnpackedBytes || (state->Copying && end > converted.BufferSize[stream]))
    {
        TARVO_LOG_ERROR(Category, "PlatformConversion: converted section %d outgrows its stream",
                        int32_t(section));
        return false;
    }
    converted.StreamSize[stream] = uint32_t(end);
    *place = Place{section, stream, uint32_t(start)};
    *bytesOut = state->Copying ? converted.StreamBuffer[stream] + start : nullptr;
    return true;
}

// ---- Type definitions ----------------------------------------------------------------

struct MemberRecord
{
    MemberKind Kind;
    uint32_t Count; // how many units the member holds
    uint32_t Offset; // of the record in its section
};

// Counted as the type system counts native members: 0 and negative lengths are one unit, and
// kinds that hold one pointer or one array header always hold one.
uint32_t MemberUnitCount(MemberKind kind, uint32_t arrayLength)
{
    if (MemberKindHoldsOneValue(kind) || int32_t(arrayLength) <= 0)
        return 1;
    return arrayLength;
}

MemberRecord ReadMemberRecord(const ConversionState* state, const MapEntry* type, uint32_t index)
{
    uint32_t offset = type->Source.Offset + index * state->Source.RecordSize;
    uint32_t section = type->Source.Section;
    MemberKind kind = MemberKind(SourceWord(state, section, offset));
    uint32_t arrayLength = SourceWord(state, section, offset + state->Source.ArrayLengthPosition);
    return MemberRecord{kind, MemberUnitCount(kind, arrayLength), offset};
}

// Counts the records up to the end record; every one must lie in the section and name a
// known kind.
bool CountMemberRecords(const ConversionState* state, SectionReference type, uint32_t* count)
{
    uint32_t record = state->Source.RecordSize;
    for (uint64_t i = 0;; ++i)
    {
        uint64_t offset = type.Offset + i * record;
        if (!SourceInside(state, type.Section, offset, record))
            return false;
        uint32_t kind = SourceWord(state, type.Section, uint32_t(offset));
        if (kind >= MemberKindCount)
            return false;
        if (kind == EndMember)
        {
            *count = uint32_t(i);
            return true;
        }
    }
}

bool HasElementType(MemberKind kind)
{
    return kind == InlineMember || kind == ReferenceMember || kind == ReferenceToArrayMember ||
           kind == ArrayOfReferencesMember;
}

const PointerFixup* ElementTypeFixup(const ConversionState* state, const MapEntry* type,
                                     const MemberRecord& member)
{
    return FindSourceFixup(state, type->Source.Section,
                           uint64_t(member.Offset) + state->Source.ElementTypePosition);
}

class DepthGuard
{
public:
    explicit DepthGuard(ConversionState* state) : m_state(state) { ++m_state->Depth; }
    ~DepthGuard() { --m_state->Depth; }
    bool TooDeep() const
    {
        if (m_state->Depth <= MaxNestingDepth)
            return false;
        TARVO_LOG_ERROR(Category, "PlatformConversion: the file nests its records too deeply");
        return true;
    }

private:
    ConversionState* m_state;
};

bool ConvertString(ConversionState* state, SectionReference slot, Place targetSlot);
MapEntry* ConvertType(ConversionState* state, SectionReference type);

void WriteTargetRecords(const ConversionState* state, const MapEntry* type, uint8_t* target)
{
    for (uint32_t i = 0; i <= type->MemberCount; ++i)
    {
        uint32_t offset = type->Source.Offset + i * state->Source.RecordSize;
        uint32_t kind = TargetWord(state, SourceWord(state, type->Source.Section, offset));
        uint32_t length = TargetWord(
            state, SourceWord(state, type->Source.Section, offset + state->Source.ArrayLengthPosition));
        uint8_t* record = target + i * state->Target.RecordSize;
        std::memcpy(record, &kind, 4);
        std::memcpy(record + state->Target.ArrayLengthPosition, &length, 4);
    }
}

bool ConvertMemberReferences(ConversionState* state, const MapEntry* type)
{
    for (uint32_t i = 0; i < type->MemberCount; ++i)
    {
        MemberRecord member = ReadMemberRecord(state, type, i);
        Place record = type->Target;
        record.Offset += i * state->Target.RecordSize;
        SectionReference nameSlot = {type->Source.Section, member.Offset + state->Source.NamePosition};
        Place nameTarget = record;
        nameTarget.Offset += state->Target.NamePosition;
        if (!ConvertString(state, nameSlot, nameTarget))
            return false;
        if (!HasElementType(member.Kind))
            continue;
        const PointerFixup* elementFixup = ElementTypeFixup(state, type, member);
        if (!elementFixup)
            continue;
        MapEntry* element = ConvertType(state, FixupTarget(elementFixup));
        if (!element || !AddPointerFixup(state, record, state->Target.ElementTypePosition, element->Target))
            return false;
    }
    return true;
}

// Places a type definition at the end of stream 0 of its section, unaligned, once.
MapEntry* ConvertType(ConversionState* state, SectionReference type)
{
    DepthGuard depth(state);
    if (depth.TooDeep())
        return nullptr;
    if (MapEntry* known = FindRecentEntry(state, state->RecentTypes, type, EntryKind::Type))
        return known;
    uint32_t memberCount = 0;
    if (!CountMemberRecords(state, type, &memberCount))
        return nullptr;
    Place place;
    uint8_t* target = nullptr;
    uint64_t bytes = (uint64_t(memberCount) + 1) * state->Target.RecordSize;
    if (!TakePlace(state, type.Section, 0, bytes, false, &place, &target))
        return nullptr;
    MapEntry* entry = AddEntry(state, type, EntryKind::Type, place);
    if (!entry)
        return nullptr;
    entry->MemberCount = memberCount;
    if (target)
        WriteTargetRecords(state, entry, target);
    return ConvertMemberReferences(state, entry) ? entry : nullptr;
}

// The element type of an inline member, which converting the owner's type has mapped; null
// when the member has none.
MapEntry* InlineElementType(ConversionState* state, const MapEntry* type, const MemberRecord& member)
{
    const PointerFixup* fixup = ElementTypeFixup(state, type, member);
    return fixup ? FindEntry(state, FixupTarget(fixup), EntryKind::Type) : nullptr;
}

bool MeasureType(ConversionState* state, MapEntry* type);

// One member record with the unit sizes on both platforms and the class of its data.
struct MeasuredMember
{
    MemberRecord Record;
    uint64_t SourceUnit;
    uint64_t TargetUnit;
    uint32_t Marshalling;
    bool HasReferences;
    uint64_t SourceBytes() const { return SourceUnit * Record.Count; }
    uint64_t TargetBytes() const { return TargetUnit * Record.Count; }
};

// Inline members take their element's sizes and class.
bool MeasureMember(ConversionState* state, const MapEntry* type, uint32_t index, MeasuredMember* member)
{
    *member = MeasuredMember{ReadMemberRecord(state, type, index), 0, 0, 0, false};
    MemberKind kind = member->Record.Kind;
    if (kind != InlineMember)
    {
        const MemberKindInfo& info = MemberTypeTable[kind];
        member->SourceUnit = state->Source.PointerBits == 64 ? info.Size64 : info.Size32;
        member->TargetUnit = state->Target.PointerBits == 64 ? info.Size64 : info.Size32;
        member->Marshalling = info.Marshalling;
        member->HasReferences = kind == ReferenceMember || kind == ReferenceToArrayMember ||
                                kind == ArrayOfReferencesMember || kind == VariantReferenceMember ||
                                kind == ReferenceToVariantArrayMember || kind == StringMember;
        return true;
    }
    // Walked for sub-objects either way: an inline member without element type fails there.
    member->HasReferences = true;
    const PointerFixup* fixup = ElementTypeFixup(state, type, member->Record);
    if (!fixup)
        return true; // an inline member without element type takes no room
    MapEntry* element = FindEntry(state, FixupTarget(fixup), EntryKind::Type);
    if (!element || !MeasureType(state, element))
        return false;
    member->SourceUnit = element->SourceSize;
    member->TargetUnit = element->TargetSize;
    member->Marshalling = element->Marshalling;
    member->HasReferences = element->HasReferences;
    return true;
}

// Object sizes on both platforms and the class, computed once per type.
bool MeasureType(ConversionState* state, MapEntry* type)
{
    if (type->Layout == LayoutState::Known)
        return true;
    DepthGuard depth(state);
    if (type->Layout == LayoutState::Measuring || depth.TooDeep())
        return false;
    type->Layout = LayoutState::Measuring;
    uint64_t sourceSize = 0, targetSize = 0;
    uint32_t marshalling = 0;
    bool hasReferences = false;
    for (uint32_t i = 0; i < type->MemberCount; ++i)
    {
        MeasuredMember member;
        if (!MeasureMember(state, type, i, &member))
            return false;
        sourceSize += member.SourceBytes();
        targetSize += member.TargetBytes();
        marshalling |= member.Marshalling;
        hasReferences = hasReferences || member.HasReferences;
        if (sourceSize > MaxSectionUnpackedBytes || targetSize > MaxSectionUnpackedBytes)
            return false;
    }
    type->SourceSize = uint32_t(sourceSize);
    type->TargetSize = uint32_t(targetSize);
    type->Marshalling = marshalling;
    type->HasReferences = hasReferences;
    type->Layout = LayoutState::Known;
    return true;
}

// ---- Object data ---------------------------------------------------------------------

// count units of unitBytes, reversed unit by unit when the orders differ.
void CopyUnits(const ConversionState* state, uint32_t section, uint32_t offset, uint32_t unitBytes,
               uint64_t count, uint8_t* target)
{
    const uint8_t* source = SourceBytes(state, section, offset);
    std::memcpy(target, source, size_t(unitBytes * count));
    if (unitBytes == 1 || !ReverseOnCopy(state, section, offset))
        return;
    if (unitBytes == 4)
        ReverseBytes32Array(uint32_t(4 * count), target);
    else
        ReverseBytes16Array(uint32_t(2 * count), target);
}

// The u32 count of an array member, in host order.
uint32_t SourceCount(const ConversionState* state, uint32_t section, uint32_t offset)
{
    return SourceWord(state, section, offset);
}

void CopyCount(const ConversionState* state, uint32_t section, uint32_t offset, uint8_t* target)
{
    uint32_t value = TargetWord(state, SourceCount(state, section, offset));
    std::memcpy(target, &value, 4);
}

uint32_t UnitBytesOfValueKind(MemberKind kind)
{
    switch (kind)
    {
    case TransformMember:
    case Real32Member:
    case Int32Member:
    case UInt32Member:
        return 4;
    case Int8Member:
    case UInt8Member:
    case BinormalInt8Member:
    case NormalUInt8Member:
        return 1;
    case Int16Member:
    case UInt16Member:
    case BinormalInt16Member:
    case NormalUInt16Member:
    case Real16Member:
        return 2;
    default:
        return 0;
    }
}

bool CopyMembers(ConversionState* state, const MapEntry* type, uint32_t section, uint32_t sourceOffset,
                 uint8_t* target);

bool CopyMemberData(ConversionState* state, const MapEntry* type, const MeasuredMember& member,
                    uint32_t section, uint32_t sourceOffset, uint8_t* target)
{
    uint32_t sp = state->Source.PointerBytes;
    MemberKind kind = member.Record.Kind;
    if (kind == InlineMember && member.SourceUnit != 0)
    {
        const MapEntry* element = InlineElementType(state, type, member.Record);
        for (uint32_t j = 0; j < member.Record.Count; ++j)
        {
            if (!CopyMembers(state, element, section, uint32_t(sourceOffset + j * member.SourceUnit),
                             target + j * member.TargetUnit))
                return false;
        }
    }
    else if (kind == ReferenceToArrayMember || kind == ArrayOfReferencesMember)
        CopyCount(state, section, sourceOffset, target);
    else if (kind == ReferenceToVariantArrayMember)
        CopyCount(state, section, sourceOffset + sp, target + state->Target.PointerBytes);
    else if (uint32_t unit = UnitBytesOfValueKind(kind))
        CopyUnits(state, section, sourceOffset, unit, member.SourceUnit / unit * member.Record.Count, target);
    return true;
}

// Copies one object's members from a range the caller has checked into target (null in the
// measuring pass): values converted, counts copied, pointer slots left zero.
bool CopyMembers(ConversionState* state, const MapEntry* type, uint32_t section, uint32_t sourceOffset,
                 uint8_t* target)
{
    DepthGuard depth(state);
    if (depth.TooDeep())
        return false;
    for (uint32_t i = 0; i < type->MemberCount; ++i)
    {
        MeasuredMember member;
        if (!MeasureMember(state, type, i, &member))
            return false;
        if (target && !CopyMemberData(state, type, member, section, sourceOffset, target))
            return false;
        if (target)
            target += member.TargetBytes();
        sourceOffset += uint32_t(member.SourceBytes());
    }
    return true;
}

// ---- The walk ------------------------------------------------------------------------

bool TraverseTree(ConversionState* state, SectionReference object, SectionReference type, Place* objectPlace);
bool CopySubObjects(ConversionState* state, const MapEntry* type, uint32_t section, uint32_t sourceOffset,
                    Place target);

bool ReferenceInside(const ConversionState* state, SectionReference reference)
{
    return SourceInside(state, reference.Section, reference.Offset, 1);
}

bool ConvertString(ConversionState* state, SectionReference slot, Place targetSlot)
{
    const PointerFixup* fixup = FindSourceFixup(state, slot.Section, slot.Offset);
    if (!fixup)
        return true;
    SectionReference text = FixupTarget(fixup);
    MapEntry* entry = FindRecentEntry(state, state->RecentStrings, text, EntryKind::String);
    if (!entry)
    {
        if (!ReferenceInside(state, text))
            return false;
        const uint8_t* start = SourceBytes(state, text.Section, text.Offset);
        uint32_t available = SourceSection(state, text.Section).UnpackedSize - text.Offset;
        const void* nul = std::memchr(start, 0, available);
        if (!nul)
            return false;
        uint32_t bytes = uint32_t(static_cast<const uint8_t*>(nul) - start) + 1;
        Place place;
        uint8_t* target = nullptr;
        if (!TakePlace(state, text.Section, 2, bytes, false, &place, &target))
            return false;
        if (target)
            std::memcpy(target, start, bytes);
        entry = AddEntry(state, text, EntryKind::String, place);
        if (!entry)
            return false;
    }
    return AddPointerFixup(state, targetSlot, 0, entry->Target);
}

// count consecutive objects of the type, placed once (only the first aligned), then their
// sub-objects.
bool CopyArray(ConversionState* state, SectionReference array, MapEntry* element, uint32_t count,
               Place* arrayPlace, const char* dataFailure, const char* subObjectFailure)
{
    count = std::max(count, ClaimedElements(state, array));
    if (MapEntry* known = FindEntry(state, array, EntryKind::Data))
    {
        *arrayPlace = known->Target;
        return known->ElementCount >= count || ClaimElements(state, array, count);
    }
    if (!MeasureType(state, element) ||
        !SourceInside(state, array.Section, array.Offset, uint64_t(count) * element->SourceSize))
    {
        TARVO_LOG_ERROR(Category, "%s", dataFailure);
        return false;
    }
    uint8_t* target = nullptr;
    uint32_t stream = StreamOfMarshalling(element->Marshalling);
    if (!TakePlace(state, array.Section, stream, uint64_t(count) * element->TargetSize, true, arrayPlace,
                   &target))
        return false;
    // Elements without bytes hold nothing to copy or follow, however many the count claims.
    uint32_t walked = element->SourceSize != 0 ? count : 0;
    for (uint32_t i = 0; i < walked; ++i)
    {
        uint8_t* elementTarget = target ? target + uint64_t(i) * element->TargetSize : nullptr;
        if (!CopyMembers(state, element, array.Section, array.Offset + i * element->SourceSize,
                         elementTarget))
        {
            TARVO_LOG_ERROR(Category, "%s", dataFailure);
            return false;
        }
    }
    MapEntry* entry = AddEntry(state, array, EntryKind::Data, *arrayPlace);
    if (!entry)
        return false;
    entry->ElementCount = count;
    if (IsMixedMarshalling(element->Marshalling) && !AddSwapFixup(state, *arrayPlace, element->Target, count))
        return false;
    for (uint32_t i = 0; element->HasReferences && i < walked; ++i)
    {
        Place elementPlace = *arrayPlace;
        elementPlace.Offset += i * element->TargetSize;
        if (!CopySubObjects(state, element, array.Section, array.Offset + i * element->SourceSize,
                            elementPlace))
        {
            TARVO_LOG_ERROR(Category, "%s", subObjectFailure);
            return false;
        }
    }
    return true;
}

// The element type of a reference member, converted; null when the member has none.
MapEntry* ReferencedType(ConversionState* state, const MapEntry* type, const MemberRecord& member)
{
    const PointerFixup* fixup = ElementTypeFixup(state, type, member);
    return fixup ? FindEntry(state, FixupTarget(fixup), EntryKind::Type) : nullptr;
}

bool CopyReference(ConversionState* state, const MapEntry* type, const MemberRecord& member,
                   SectionReference slot, Place target)
{
    const PointerFixup* fixup = FindSourceFixup(state, slot.Section, slot.Offset);
    if (!fixup)
        return true;
    const PointerFixup* typeFixup = ElementTypeFixup(state, type, member);
    if (!typeFixup)
        return false;
    Place objectPlace;
    return TraverseTree(state, FixupTarget(fixup), FixupTarget(typeFixup), &objectPlace) &&
           AddPointerFixup(state, target, 0, objectPlace);
}

bool CopyReferenceToArray(ConversionState* state, MapEntry* element, uint32_t count, SectionReference slot,
                          Place target, const char* dataFailure, const char* subObjectFailure)
{
    const PointerFixup* fixup = FindSourceFixup(state, slot.Section, slot.Offset);
    if (!fixup)
        return true;
    if (!element)
        return false;
    Place arrayPlace;
    return CopyArray(state, FixupTarget(fixup), element, count, &arrayPlace, dataFailure, subObjectFailure) &&
           AddPointerFixup(state, target, 0, arrayPlace);
}

bool CopyArrayOfReferences(ConversionState* state, const MapEntry* type, const MemberRecord& member,
                           uint32_t count, SectionReference slot, Place target)
{
    const PointerFixup* fixup = FindSourceFixup(state, slot.Section, slot.Offset);
    if (!fixup)
        return true;
    SectionReference table = FixupTarget(fixup);
    MapEntry* known = FindEntry(state, table, EntryKind::Data);
    if (known)
        return AddPointerFixup(state, target, 0, known->Target);
    uint32_t sp = state->Source.PointerBytes, tp = state->Target.PointerBytes;
    if (!SourceInside(state, table.Section, table.Offset, uint64_t(count) * sp))
        return false;
    Place tablePlace;
    uint8_t* unused = nullptr;
    if (!TakePlace(state, table.Section, 2, uint64_t(count) * tp, true, &tablePlace, &unused) ||
        !AddEntry(state, table, EntryKind::Data, tablePlace))
        return false;
    const PointerFixup* typeFixup = ElementTypeFixup(state, type, member);
    for (uint32_t i = 0; i < count; ++i)
    {
        const PointerFixup* entry = FindSourceFixup(state, table.Section, table.Offset + uint64_t(i) * sp);
        if (!entry)
            continue;
        Place objectPlace;
        if (!typeFixup || !TraverseTree(state, FixupTarget(entry), FixupTarget(typeFixup), &objectPlace) ||
            !AddPointerFixup(state, tablePlace, i * tp, objectPlace))
            return false;
    }
    return AddPointerFixup(state, target, 0, tablePlace);
}

bool CopyVariant(ConversionState* state, SectionReference typeSlot, SectionReference objectSlot, Place target)
{
    const PointerFixup* typeFixup = FindSourceFixup(state, typeSlot.Section, typeSlot.Offset);
    if (!typeFixup)
        return true;
    MapEntry* type = ConvertType(state, FixupTarget(typeFixup));
    if (!type || !AddPointerFixup(state, target, 0, type->Target))
        return false;
    const PointerFixup* objectFixup = FindSourceFixup(state, objectSlot.Section, objectSlot.Offset);
    if (!objectFixup)
        return true;
    Place objectPlace;
    return TraverseTree(state, FixupTarget(objectFixup), FixupTarget(typeFixup), &objectPlace) &&
           AddPointerFixup(state, target, state->Target.PointerBytes, objectPlace);
}

bool CopyVariantArray(ConversionState* state, uint32_t section, uint32_t memberOffset, Place target)
{
    uint32_t sp = state->Source.PointerBytes, tp = state->Target.PointerBytes;
    const PointerFixup* typeFixup = FindSourceFixup(state, section, memberOffset);
    if (!typeFixup)
        return true;
    MapEntry* type = ConvertType(state, FixupTarget(typeFixup));
    if (!type || !AddPointerFixup(state, target, 0, type->Target))
        return false;
    uint32_t count = SourceCount(state, section, memberOffset + sp);
    Place arrayTarget = target;
    arrayTarget.Offset += tp + 4;
    return CopyReferenceToArray(
        state, type, count, SectionReference{section, memberOffset + sp + 4}, arrayTarget,
        "PlatformConversion::CopySubObjects: Failed to copy ReferenceToVariantArrayMember object data",
        "PlatformConversion::CopySubObjects: Failed to copy ReferenceToVariantArrayMember SubObjects");
}

bool CopyMemberSubObjects(ConversionState* state, const MapEntry* type, const MeasuredMember& measured,
                          uint32_t section, uint32_t sourceOffset, Place target)
{
    uint32_t sp = state->Source.PointerBytes;
    SectionReference at = {section, sourceOffset};
    const MemberRecord& member = measured.Record;
    switch (member.Kind)
    {
    case InlineMember: {
        if (!measured.HasReferences)
            return true; // nothing inside to follow, however many elements there are
        MapEntry* element = InlineElementType(state, type, member);
        if (!element)
            return false;
        // Elements without bytes all lie at one place, so one walk stands for all of them; a
        // file must not make the conversion walk a huge count of nothing.
        uint32_t count = measured.SourceUnit == 0 && member.Count > 1 ? 1 : member.Count;
        for (uint32_t j = 0; j < count; ++j)
        {
            Place elementPlace = target;
            elementPlace.Offset += uint32_t(j * measured.TargetUnit);
            if (!CopySubObjects(state, element, section, uint32_t(sourceOffset + j * measured.SourceUnit),
                                elementPlace))
                return false;
        }
        return true;
    }
    case ReferenceMember:
        return CopyReference(state, type, member, at, target);
    case ReferenceToArrayMember: {
        Place slot = target;
        slot.Offset += 4;
        return CopyReferenceToArray(
            state, ReferencedType(state, type, member), SourceCount(state, section, sourceOffset),
            SectionReference{section, sourceOffset + 4}, slot,
            "PlatformConversion::CopySubObjects: Failed to copy ReferenceToArrayMember object data",
            "PlatformConversion::CopySubObjects: Failed to copy ReferenceToArrayMember SubObjects");
    }
    case ArrayOfReferencesMember: {
        Place slot = target;
        slot.Offset += 4;
        return CopyArrayOfReferences(state, type, member, SourceCount(state, section, sourceOffset),
                                     SectionReference{section, sourceOffset + 4}, slot);
    }
    case VariantReferenceMember:
        return CopyVariant(state, at, SectionReference{section, sourceOffset + sp}, target);
    case ReferenceToVariantArrayMember:
        return CopyVariantArray(state, section, sourceOffset, target);
    case StringMember:
        return ConvertString(state, at, target);
    default:
        return true;
    }
}

bool CopySubObjects(ConversionState* state, const MapEntry* type, uint32_t section, uint32_t sourceOffset,
                    Place target)
{
    DepthGuard depth(state);
    if (depth.TooDeep())
        return false;
    for (uint32_t i = 0; i < type->MemberCount; ++i)
    {
        MeasuredMember member;
        if (!MeasureMember(state, type, i, &member) ||
            !CopyMemberSubObjects(state, type, member, section, sourceOffset, target))
            return false;
        sourceOffset += uint32_t(member.SourceBytes());
        target.Offset += uint32_t(member.TargetBytes());
    }
    return true;
}

bool TraverseTree(ConversionState* state, SectionReference object, SectionReference type, Place* objectPlace)
{
    DepthGuard depth(state);
    if (depth.TooDeep() || !ReferenceInside(state, object) || !ReferenceInside(state, type))
        return false;
    MapEntry* typeEntry = ConvertType(state, type);
    if (!typeEntry)
    {
        TARVO_LOG_ERROR(Category, "PlatformConversion::TraverseTree: Failed to copy type");
        return false;
    }
    if (MapEntry* known = FindEntry(state, object, EntryKind::Data))
    {
        *objectPlace = known->Target;
        return true;
    }
    // The first element of an array that an earlier pass found: placed with its array.
    if (uint32_t claimed = ClaimedElements(state, object); claimed > 1)
        return CopyArray(state, object, typeEntry, claimed, objectPlace,
                         "PlatformConversion::TraverseTree: Failed to ObjectData",
                         "PlatformConversion::TraverseTree: Failed to CopySubObjects");
    uint8_t* target = nullptr;
    if (!MeasureType(state, typeEntry) ||
        !SourceInside(state, object.Section, object.Offset, typeEntry->SourceSize) ||
        !TakePlace(state, object.Section, StreamOfMarshalling(typeEntry->Marshalling), typeEntry->TargetSize,
                   true, objectPlace, &target) ||
        !CopyMembers(state, typeEntry, object.Section, object.Offset, target))
    {
        TARVO_LOG_ERROR(Category, "PlatformConversion::TraverseTree: Failed to ObjectData");
        return false;
    }
    if (!AddEntry(state, object, EntryKind::Data, *objectPlace))
        return false;
    if (IsMixedMarshalling(typeEntry->Marshalling) &&
        !AddSwapFixup(state, *objectPlace, typeEntry->Target, 1))
        return false;
    if (!CopySubObjects(state, typeEntry, object.Section, object.Offset, *objectPlace))
    {
        TARVO_LOG_ERROR(Category, "PlatformConversion::TraverseTree: Failed to CopySubObjects");
        return false;
    }
    return true;
}

// ---- State ---------------------------------------------------------------------------

uint64_t TotalPointerFixups(const LoadedFile* file)
{
    uint64_t total = 0;
    for (int32_t i = 0; i < file->SectionCount; ++i)
        total += LoadedSectionHeader(file, i)->PointerFixupsCount;
    return total;
}

// A stable sort by FromOffset in passes of 11 bits, linear in records; a pass whose digit is
// the same in every record is skipped. Records of equal offsets keep their order.
bool RadixSortFixups(PointerFixup* fixups, uint32_t count)
{
    constexpr uint32_t kDigitBits = 11;
    constexpr uint32_t kBuckets = 1u << kDigitBits;
    auto* spare = static_cast<PointerFixup*>(
        TARVO_ALLOCATE(8, uint64_t(count) * sizeof(PointerFixup) + 4 * kBuckets, MemoryUsageWorking));
    if (!spare)
        return false;
    auto* starts = reinterpret_cast<uint32_t*>(spare + count);
    PointerFixup* from = fixups;
    PointerFixup* to = spare;
    for (uint32_t shift = 0; shift < 32; shift += kDigitBits)
    {
        std::memset(starts, 0, 4 * kBuckets);
        for (uint32_t i = 0; i < count; ++i)
            starts[(from[i].FromOffset >> shift) & (kBuckets - 1)]++;
        if (starts[(from[0].FromOffset >> shift) & (kBuckets - 1)] == count)
            continue;
        uint32_t sum = 0;
        for (uint32_t b = 0; b < kBuckets; ++b)
        {
            uint32_t here = starts[b];
            starts[b] = sum;
            sum += here;
        }
        for (uint32_t i = 0; i < count; ++i)
            to[starts[(from[i].FromOffset >> shift) & (kBuckets - 1)]++] = from[i];
        std::swap(from, to);
    }
    if (from != fixups)
        std::memcpy(fixups, from, size_t(count) * sizeof(PointerFixup));
    TARVO_DEALLOCATE(spare);
    return true;
}

void SortSourceFixups(ConversionState* state)
{
    for (int32_t i = 0; i < state->SectionCount; ++i)
    {
        PointerFixup* fixups = state->SourcePointerFixups[i];
        uint32_t count = LoadedSectionHeader(state->File, i)->PointerFixupsCount;
        auto earlier = [](const PointerFixup& a, const PointerFixup& b) {
            return a.FromOffset < b.FromOffset;
        };
        if (!fixups || std::is_sorted(fixups, fixups + count, earlier))
            continue;
        // Without room for the spare copy, an in-place sort does.
        if (!RadixSortFixups(fixups, count))
            std::stable_sort(fixups, fixups + count, earlier);
    }
}

// Buckets of a section: about one per pointer fixup, at least 8 bytes wide.
uint32_t BucketShiftOf(const SectionHeader* section)
{
    uint64_t perFixup = section->UnpackedSize / (uint64_t{section->PointerFixupsCount} + 1);
    uint32_t shift = 3;
    while ((uint64_t{1} << shift) < perFixup)
        ++shift;
    return shift;
}

uint64_t BucketCountOf(const SectionHeader* section)
{
    return (uint64_t{section->UnpackedSize} >> BucketShiftOf(section)) + 1;
}

uint64_t TotalBucketSlots(const LoadedFile* file)
{
    uint64_t slots = 0;
    for (int32_t i = 0; i < file->SectionCount; ++i)
        slots += 2 * BucketCountOf(LoadedSectionHeader(file, i)) + 1;
    return slots;
}

// One pass over each section's sorted fixups gives every bucket its first fixup.
void BucketSourceFixups(ConversionState* state)
{
    uint32_t* slots = state->BucketSlots;
    for (int32_t i = 0; i < state->SectionCount; ++i)
    {
        const SectionHeader* header = LoadedSectionHeader(state->File, i);
        ConvertedSection& section = state->Sections[i];
        section.BucketShift = BucketShiftOf(header);
        section.BucketCount = uint32_t(BucketCountOf(header));
        section.MapBuckets = slots;
        std::memset(section.MapBuckets, 0, 4 * size_t{section.BucketCount});
        slots += section.BucketCount;
        const PointerFixup* fixups = state->SourcePointerFixups[i];
        uint32_t count = header->PointerFixupsCount;
        section.FixupBuckets = slots;
        slots += section.BucketCount + 1;
        uint32_t at = 0;
        for (uint32_t bucket = 0; bucket <= section.BucketCount; ++bucket)
        {
            uint64_t start = uint64_t{bucket} << section.BucketShift;
            while (fixups && at < count && fixups[at].FromOffset < start)
                ++at;
            section.FixupBuckets[bucket] = fixups ? at : 0;
        }
    }
}

// The state record and its sections start cleared; the block's pointers stay as placed.
void ClearRecordAndSections(ConversionState* state, int32_t sectionCount)
{
    ConversionState placed = *state;
    *state = ConversionState{};
    state->Map = placed.Map;
    state->PointerFixups = placed.PointerFixups;
    state->SwapFixups = placed.SwapFixups;
    state->Sections = placed.Sections;
    state->BucketSlots = placed.BucketSlots;
    for (int32_t i = 0; i < sectionCount; ++i)
        state->Sections[i] = ConvertedSection{};
}

ConversionState* NewConversionState(LoadedFile* file, PointerFixup** pointerFixups, PlatformLayout source,
                                    PlatformLayout target, bool omitTypeTree)
{
    // Each record is reached through one pointer fixup, except the root object and its type.
    uint64_t capacity = TotalPointerFixups(file) + 2;
    if (capacity > 0x7FFFFFFFu / sizeof(MapEntry))
        return nullptr;
    uint64_t bucketSlots = TotalBucketSlots(file);
    ConversionState* state = nullptr;
    AggrBlockBuilder block;
    AggrBlockInit(&block, __FILE__, __LINE__);
    AggrBlockSetAlignment(&block, 8);
    AggrBlockAddArray(&block, &state, sizeof(ConversionState));
    AggrBlockAddMemberArray(&block, 0, offsetof(ConversionState, Map), capacity * sizeof(MapEntry));
    AggrBlockAddMemberArray(&block, 0, offsetof(ConversionState, PointerFixups),
                            capacity * sizeof(ConvertedPointerFixup));
    AggrBlockAddMemberArray(&block, 0, offsetof(ConversionState, SwapFixups),
                            capacity * sizeof(ConvertedSwapFixup));
    AggrBlockAddMemberArray(&block, 0, offsetof(ConversionState, Sections),
                            uint64_t(file->SectionCount) * sizeof(ConvertedSection));
    AggrBlockAddMemberArray(&block, 0, offsetof(ConversionState, BucketSlots), 4 * bucketSlots);
    // Not cleared as a whole: the record arrays are filled as they grow, and most of the fixup
    // capacity is never touched.
    state = static_cast<ConversionState*>(AggrBlockAllocate(&block, __FILE__, __LINE__, MemoryUsageFile));
    if (!state)
        return nullptr;
    ClearRecordAndSections(state, file->SectionCount);
    state->File = file;
    state->SourcePointerFixups = pointerFixups;
    state->MapCapacity = state->PointerFixupCapacity = state->SwapFixupCapacity = uint32_t(capacity);
    state->BucketSlotCount = bucketSlots;
    state->SectionCount = file->SectionCount;
    state->Source = source;
    state->Target = target;
    state->OmitTypeTree = omitTypeTree;
    SortSourceFixups(state);
    BucketSourceFixups(state);
    return state;
}

void FreeFlatSections(ConversionState* state)
{
    for (int32_t i = 0; i < state->SectionCount; ++i)
    {
        TARVO_DEALLOCATE(state->Sections[i].Flat);
        state->Sections[i].Flat = nullptr;
    }
}

void FreeConversionState(ConversionState* state)
{
    if (!state)
        return;
    FreeFlatSections(state);
    TARVO_DEALLOCATE(state->Claims);
    TARVO_DEALLOCATE(state);
}

// Between passes: every place and record forgotten; the claims stay.
void ForgetPlaces(ConversionState* state)
{
    for (int32_t i = 0; i < state->SectionCount; ++i)
        std::memset(state->Sections[i].MapBuckets, 0, 4 * size_t{state->Sections[i].BucketCount});
    state->MapCount = state->PointerFixupCount = state->SwapFixupCount = 0;
    std::memset(state->RecentTypes, 0, sizeof state->RecentTypes);
    std::memset(state->RecentStrings, 0, sizeof state->RecentStrings);
    for (int32_t i = 0; i < state->SectionCount; ++i)
    {
        for (uint32_t j = 0; j < StreamCount; ++j)
            state->Sections[i].StreamSize[j] = 0;
    }
}

// The streams of a section follow each other, each raised to the section's alignment; the
// flattened section has a zero tail after them.
bool AllocateFlatSection(ConversionState* state, int32_t index)
{
    ConvertedSection& section = state->Sections[index];
    uint32_t alignment = LoadedSectionHeader(state->File, index)->LoadAlignment;
    uint64_t size = 0;
    for (uint32_t j = 0; j < StreamCount; ++j)
    {
        section.StreamStart[j] = uint32_t(size);
        size += AlignUp(section.StreamSize[j], alignment);
    }
    if (size == 0)
        return true;
    uint64_t bytes = size + FlatSectionTailBytes;
    if (size <= MaxSectionUnpackedBytes)
        section.Flat = static_cast<uint8_t*>(TARVO_ALLOCATE(alignment, bytes, MemoryUsageFile));
    if (!section.Flat)
    {
        TARVO_LOG_ERROR(Category,
                        "WriteFixupsAndFlattenSections: Failed to create flattened array (attempting: %d",
                        int32_t(bytes));
        return false;
    }
    section.FlatSize = uint32_t(size);
    std::memset(section.Flat, 0, size_t(bytes));
    return true;
}

// Before the copying pass: the flattened sections at the measured sizes, each stream copied
// straight to its place in them.
bool PrepareCopyingPass(ConversionState* state)
{
    for (int32_t i = 0; i < state->SectionCount; ++i)
    {
        if (!AllocateFlatSection(state, i))
            return false;
        ConvertedSection& section = state->Sections[i];
        for (uint32_t j = 0; j < StreamCount; ++j)
        {
            section.BufferSize[j] = section.StreamSize[j];
            section.StreamBuffer[j] = section.Flat ? section.Flat + section.StreamStart[j] : nullptr;
        }
    }
    ForgetPlaces(state);
    state->Copying = true;
    return true;
}

bool SecondPassRepeatedFirst(const ConversionState* state)
{
    for (int32_t i = 0; i < state->SectionCount; ++i)
    {
        for (uint32_t j = 0; j < StreamCount; ++j)
        {
            if (state->Sections[i].StreamSize[j] != state->Sections[i].BufferSize[j])
                return false;
        }
    }
    return true;
}

// ---- Flattening ----------------------------------------------------------------------

uint32_t FlatOffset(const ConversionState* state, Place place)
{
    return state->Sections[place.Section].StreamStart[place.Stream] + place.Offset;
}

// Gives the fixup arrays room for the converted records: an array smaller than its new count
// is replaced.
template <typename Record>
bool ReserveFixupArrays(const ConversionState* state, Record** arrays, uint32_t SectionHeader::*countField,
                        uint32_t ConvertedSection::*newCount)
{
    for (int32_t i = 0; i < state->SectionCount; ++i)
    {
        uint32_t have = LoadedSectionHeader(state->File, i)->*countField;
        uint32_t need = state->Sections[i].*newCount;
        if (need <= have)
            continue;
        auto* larger = static_cast<Record*>(
            TARVO_ALLOCATE(4, uint64_t(need) * sizeof(Record), MemoryUsageFile));
        if (!larger)
            return false;
        TARVO_DEALLOCATE(arrays[i]);
        arrays[i] = larger;
    }
    return true;
}

void CountFixupsPerSection(ConversionState* state)
{
    for (uint32_t i = 0; i < state->PointerFixupCount; ++i)
        state->Sections[state->PointerFixups[i].From.Section].PointerFixupCount++;
    for (uint32_t i = 0; i < state->SwapFixupCount; ++i)
        state->Sections[state->SwapFixups[i].Object.Section].SwapFixupCount++;
}

void WriteConvertedFixups(ConversionState* state, PointerFixup** pointerFixups, SwapFixup** swapFixups)
{
    for (int32_t i = 0; i < state->SectionCount; ++i)
        state->Sections[i].PointerFixupCount = state->Sections[i].SwapFixupCount = 0;
    for (uint32_t i = 0; i < state->PointerFixupCount; ++i)
    {
        const ConvertedPointerFixup& fixup = state->PointerFixups[i];
        // Every slot was placed inside its converted section, and points at or into one.
        TARVO_ASSERT(uint64_t{FlatOffset(state, fixup.From)} + state->Target.PointerBytes <=
                     state->Sections[fixup.From.Section].FlatSize);
        TARVO_ASSERT(FlatOffset(state, fixup.To) <= state->Sections[fixup.To.Section].FlatSize);
        uint32_t& written = state->Sections[fixup.From.Section].PointerFixupCount;
        pointerFixups[fixup.From.Section][written++] = PointerFixup{
            FlatOffset(state, fixup.From), fixup.To.Section, FlatOffset(state, fixup.To)};
    }
    for (uint32_t i = 0; i < state->SwapFixupCount; ++i)
    {
        const ConvertedSwapFixup& fixup = state->SwapFixups[i];
        TARVO_ASSERT(FlatOffset(state, fixup.Object) <= state->Sections[fixup.Object.Section].FlatSize);
        TARVO_ASSERT(FlatOffset(state, fixup.Type) <= state->Sections[fixup.Type.Section].FlatSize);
        uint32_t& written = state->Sections[fixup.Object.Section].SwapFixupCount;
        swapFixups[fixup.Object.Section][written++] = SwapFixup{
            fixup.Count, FlatOffset(state, fixup.Object), fixup.Type.Section, FlatOffset(state, fixup.Type)};
    }
}

bool WriteFixupsAndFlattenSections(ConversionState* state, PointerFixup** pointerFixups,
                                   SwapFixup** swapFixups)
{
    CountFixupsPerSection(state);
    if (!ReserveFixupArrays(state, pointerFixups, &SectionHeader::PointerFixupsCount,
                            &ConvertedSection::PointerFixupCount) ||
        !ReserveFixupArrays(state, swapFixups, &SectionHeader::SwapFixupsCount,
                            &ConvertedSection::SwapFixupCount))
    {
        FreeFlatSections(state);
        return false;
    }
    WriteConvertedFixups(state, pointerFixups, swapFixups);
    return true;
}

// The converted sections replace the loaded ones.
void StoreResults(ConversionState* state, Place rootType, Place rootObject)
{
    LoadedFile* file = state->File;
    for (int32_t i = 0; i < state->SectionCount; ++i)
    {
        ConvertedSection& converted = state->Sections[i];
        SectionHeader* section = LoadedSectionHeader(file, i);
        TARVO_DEALLOCATE(file->Sections[i]);
        file->Sections[i] = converted.Flat;
        converted.Flat = nullptr;
        section->UnpackedSize = converted.FlatSize;
        section->Split16 = converted.StreamStart[1];
        section->Split8 = converted.StreamStart[2];
        section->PointerFixupsCount = converted.PointerFixupCount;
        section->SwapFixupsCount = converted.SwapFixupCount;
    }
    file->Header->RootTypeRef = SectionReference{rootType.Section, FlatOffset(state, rootType)};
    file->Header->RootObjectRef = SectionReference{rootObject.Section, FlatOffset(state, rootObject)};
    file->Swapped = state->Target.LittleEndian ? 0 : 1;
    file->PointerBytes = state->Target.PointerBytes;
}

bool RootIsRawType(ConversionState* state, SectionReference rootType)
{
    if (!SourceInside(state, rootType.Section, rootType.Offset, 4))
        return false;
    return SourceWord(state, rootType.Section, rootType.Offset) == EndMember;
}

bool RunPass(ConversionState* state, Place* rootType, Place* rootObject)
{
    const FileHeader* header = state->File->Header;
    if (!TraverseTree(state, header->RootObjectRef, header->RootTypeRef, rootObject))
        return false;
    MapEntry* type = FindEntry(state, header->RootTypeRef, EntryKind::Type);
    if (!type)
        return false;
    *rootType = type->Target;
    return true;
}

// Measures until a pass places every array whole: each repeat knows at least one array more,
// and no file holds more arrays than pointer fixups.
bool RunMeasuringPasses(ConversionState* state, Place* rootType, Place* rootObject)
{
    for (uint32_t pass = 0; pass <= state->MapCapacity; ++pass)
    {
        state->ClaimsGrew = false;
        if (!RunPass(state, rootType, rootObject))
            return false;
        if (!state->ClaimsGrew)
            return true;
        ForgetPlaces(state);
    }
    return false;
}

bool ArgumentsValid(uint32_t sourcePointerBits, uint32_t targetPointerBits, const LoadedFile* file,
                    PointerFixup** pointerFixups, SwapFixup** swapFixups)
{
    bool bitsValid = (sourcePointerBits == 32 || sourcePointerBits == 64) &&
                     (targetPointerBits == 32 || targetPointerBits == 64);
    return bitsValid && file && file->Header && pointerFixups && swapFixups;
}

} // namespace

bool ConvertLoadedFilePlatform(uint32_t sourcePointerBits, bool sourceLittleEndian,
                               uint32_t targetPointerBits, bool targetLittleEndian, bool omitTypeTree,
                               LoadedFile* file, PointerFixup** pointerFixups, SwapFixup** swapFixups)
{
    if (!ArgumentsValid(sourcePointerBits, targetPointerBits, file, pointerFixups, swapFixups))
    {
        TARVO_LOG_PARAMETER_CHECK(Category);
        return false;
    }
    ConversionState* state = NewConversionState(
        file, pointerFixups, LayoutOf(sourcePointerBits, sourceLittleEndian),
        LayoutOf(targetPointerBits, targetLittleEndian), omitTypeTree);
    if (!state)
    {
        TARVO_LOG_ERROR(Category, "PlatformConversion unable to initialize conversion state");
        return false;
    }
    bool ok = false;
    Place rootType = {}, rootObject = {};
    if (RootIsRawType(state, file->Header->RootTypeRef))
        TARVO_LOG_ERROR(Category,
                        "PlatformConversion: Cannot convert Raw File types (empty type as root object "
                        "type detected)");
    else if (!RunMeasuringPasses(state, &rootType, &rootObject))
        TARVO_LOG_ERROR(Category, "PlatformConversion: Initial tree traversal failed");
    else if (!PrepareCopyingPass(state))
        TARVO_LOG_ERROR(Category, "PlatformConversion unable to allocate converted streams");
    else if (!RunPass(state, &rootType, &rootObject) || !SecondPassRepeatedFirst(state))
        TARVO_LOG_ERROR(Category, "PlatformConversion: Secondary tree traversal failed");
    else if (!WriteFixupsAndFlattenSections(state, pointerFixups, swapFixups))
        TARVO_LOG_ERROR(Category, "PlatformConversion: Failed to write flattened sections and fixups");
    else
    {
        StoreResults(state, rootType, rootObject);
        ok = true;
    }
    FreeConversionState(state);
    return ok;
}
